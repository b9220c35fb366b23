// The rewrite-rule interface of the rule-driven simplifier and the settings
// of one simplifier run. The derivation steps rules produce (RewriteStep,
// DerivationLog, Derived) are the kernel's (kernel/derivation.h).
//
// A rule looks at exactly one node and answers a replacement together with
// the steps that justify it, nothing (it declines), or the budget's refusal
// that stopped its inner computation (RuleOutcome). Rules hold no state;
// the engine (simplify/engine.h) decides where and in which order they run
// and never looks inside a rule. A rule advertises the node kinds it can act
// on as a 16-bit mask, so that the engine skips it with one bit test.
#pragma once

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/assumption_fact.h"
#include "kernel/derivation.h"
#include "kernel/pool.h"

namespace tessaryn {

// --- node-kind bits ---------------------------------------------------------

inline constexpr uint16_t KIND_ADD = 0x001;
inline constexpr uint16_t KIND_MUL = 0x002;
inline constexpr uint16_t KIND_POW = 0x004;
inline constexpr uint16_t KIND_FUNC = 0x008;
inline constexpr uint16_t KIND_INTEGER = 0x010;
inline constexpr uint16_t KIND_RATIONAL = 0x020;
inline constexpr uint16_t KIND_FLOAT = 0x040;
inline constexpr uint16_t KIND_SYMBOL = 0x080;
inline constexpr uint16_t KIND_OTHER = 0x100;  // Piecewise, Predicate, Forall, Exists, BigO, RootSum
inline constexpr uint16_t KIND_ANY = 0xFFFF;

namespace rules {
// The kind mask of the rules that test the shape of a node in their own
// apply: every node kind is offered to them, those outside the eight named
// bits included.
constexpr uint16_t any_kind_mask() noexcept { return KIND_ANY; }
}  // namespace rules

// The bit of a node kind.
constexpr uint16_t kind_bit(Kind k) noexcept {
  switch (k) {
    case Kind::Add: return KIND_ADD;
    case Kind::Mul: return KIND_MUL;
    case Kind::Pow: return KIND_POW;
    case Kind::Func: return KIND_FUNC;
    case Kind::Integer: return KIND_INTEGER;
    case Kind::Rational: return KIND_RATIONAL;
    case Kind::Float: return KIND_FLOAT;
    case Kind::Symbol: return KIND_SYMBOL;
    default: return KIND_OTHER;
  }
}
inline uint16_t node_kind_bit(const ExprPool& pool, ExprId id) { return kind_bit(pool.kind(id)); }

// --- rules ------------------------------------------------------------------

// Most applications are one step: that one is held inline.
struct RuleApplication {
  ExprId result = 0;
  absl::InlinedVector<RewriteStep, 1> steps;
};

// What a rule answers at a node: a rewrite (the replacement and its steps),
// nothing (the rule does not apply), or the budget's refusal that stopped
// the rule's inner computation (an expansion's size admission, the poll of
// a loop over a wide operand list), which the engine takes as the stop of
// the whole run. As a bool it is true for a rewrite only, and `*` and `->`
// give the rewrite, as with an optional; stopped() and stop() tell the
// refusal. The engines test declined() first, the one test of their hot
// path (one byte, as an optional's), and tell a rewrite from a stop only
// past it. A declining answer holds nothing and destroys nothing.
class RuleOutcome {
  static constexpr bool kMovesQuietly = std::is_nothrow_move_constructible_v<RuleApplication>;

 public:
  RuleOutcome() noexcept {}
  RuleOutcome(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  RuleOutcome(RuleApplication app) : state_(State::Applied) {  // NOLINT(google-explicit-constructor)
    std::construct_at(&app_, std::move(app));
  }
  // A rewrite with no steps yet, made in place.
  explicit RuleOutcome(std::in_place_t) : state_(State::Applied) { std::construct_at(&app_); }
  RuleOutcome(std::unexpected<budget::BudgetError> stop) noexcept  // NOLINT(google-explicit-constructor)
      : state_(State::Stopped) {
    std::construct_at(&stop_, stop.error());
  }
  RuleOutcome(RuleOutcome&& o) noexcept(kMovesQuietly) : state_(o.state_) {
    if (state_ == State::Applied) std::construct_at(&app_, std::move(o.app_));
    else if (state_ == State::Stopped) std::construct_at(&stop_, o.stop_);
  }
  RuleOutcome& operator=(RuleOutcome&& o) noexcept(kMovesQuietly) {
    if (this == &o) return *this;
    reset();
    state_ = o.state_;
    if (state_ == State::Applied) std::construct_at(&app_, std::move(o.app_));
    else if (state_ == State::Stopped) std::construct_at(&stop_, o.stop_);
    return *this;
  }
  RuleOutcome(const RuleOutcome&) = delete;
  RuleOutcome& operator=(const RuleOutcome&) = delete;
  ~RuleOutcome() { reset(); }

  // The rule does not apply.
  bool declined() const noexcept { return state_ == State::Declined; }
  // The budget stopped the rule's inner computation (stop() is the refusal).
  bool stopped() const noexcept { return state_ == State::Stopped; }
  // A rewrite.
  bool has_value() const noexcept { return state_ == State::Applied; }
  explicit operator bool() const noexcept { return has_value(); }

  // The rewrite (has_value() only).
  RuleApplication& operator*() noexcept { return app_; }
  const RuleApplication& operator*() const noexcept { return app_; }
  RuleApplication* operator->() noexcept { return &app_; }
  const RuleApplication* operator->() const noexcept { return &app_; }
  // The refusal (stopped() only).
  const budget::BudgetError& stop() const noexcept { return stop_; }

 private:
  enum class State : uint8_t { Declined, Applied, Stopped };
  static_assert(std::is_trivially_destructible_v<budget::BudgetError>);
  void reset() noexcept {
    if (state_ == State::Applied) std::destroy_at(&app_);
    state_ = State::Declined;
  }
  union {
    RuleApplication app_;
    budget::BudgetError stop_;
  };
  State state_ = State::Declined;
};

// A one-step application whose step carries no side conditions, made in
// place in the answer (no temporary application to move in and destroy).
inline RuleOutcome one_step(std::string_view rule, ExprId before, ExprId after) {
  RuleOutcome app(std::in_place);
  app->result = after;
  app->steps.push_back(RewriteStep{rule, before, after, {}});
  return app;
}

class SimplifyRule {
 public:
  virtual ~SimplifyRule() = default;
  // The rule's name, written into every step it logs.
  virtual std::string_view name() const noexcept = 0;
  // The replacement of `node` and its steps, nothing when the rule does not
  // apply, or the refusal that stopped the rule's inner computation (never
  // "nothing" for a stop). Never returns `node` itself as the replacement.
  virtual RuleOutcome apply(ExprId node, ExprPool& pool) const = 0;
  // The node kinds the rule is tried on.
  virtual uint16_t kind_mask() const noexcept = 0;
};

// An ordered list of shared, stateless rules.
using RuleList = std::vector<const SimplifyRule*>;

// Appends to `out`, in list order, the rules of `rules` whose kind mask
// admits nodes of kind `k`: the rules a node of that kind is offered.
template <class Out>
void append_rules_for_kind(const RuleList& rules, Kind k, Out& out) {
  const uint16_t bit = kind_bit(k);
  for (const SimplifyRule* rule : rules) {
    if ((rule->kind_mask() & bit) != 0) out.push_back(rule);
  }
}

// --- settings -----------------------------------------------------------------

struct SimplifyConfig {
  std::vector<AssumptionFact> facts;  // asserted by the caller
  uint64_t max_iterations = 100;      // pass limit; 0 runs no pass
  bool expand = false;                // adds the expansion rules to the default list
};

}  // namespace tessaryn
