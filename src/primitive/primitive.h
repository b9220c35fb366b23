// The built-in primitive functions and their registry.
//
// Each of the fifty built-in functions (sin, cos, ... dilog, trigamma) is a
// stateless object implementing PrimitiveFunction: its name, display text, a
// simplification hook, forward and reverse derivative, double-precision and
// ball value and the name of a Lean lemma on its derivative. Consumers look a
// function node's name up in a PrimitiveRegistry and call the operation they
// need; an operation that does not apply answers nothing (std::nullopt).
//
// The capability mask of an entry says which operations actually deliver
// something; it is filled by probing the implementer (see PrimitiveRegistry).
//
// Tables outside the registry name built-in functions too: the kernel's
// reserved names with their arities (kernel/builtin_names.h) and the
// printers' renamed functions (display::function_names), which stand below
// the registry and cannot read it, and validated numerics' Taylor and
// interval rules (taylor::rule_names, bounds::interval_function_names),
// which map names to rules of their own. The registry's tests check that
// each names registered functions only (and the reserved names every one).
// The module's order of public names places each Python builder, and the
// module refuses at start-up a builder without a place.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ball/ball.h"
#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn {

// A derivative, none, or the refusal of a budget stop met while forming it
// (the differentiation of an argument that stopped).
using CheckedDerivative = std::expected<std::optional<ExprId>, budget::BudgetError>;

// Capability bits, with the names the Python side reports.
struct Capability {
  static constexpr uint32_t kSimplify = 1;
  static constexpr uint32_t kDiffForward = 2;
  static constexpr uint32_t kDiffReverse = 4;
  static constexpr uint32_t kNumericF64 = 8;
  static constexpr uint32_t kNumericBall = 16;
  static constexpr uint32_t kLowerLlvm = 32;  // never set
  static constexpr uint32_t kLeanTheorem = 64;
  static constexpr uint32_t kTaylorModel = 128;
  // "simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball",
  // "lower_llvm", "lean_theorem", "taylor_model", in bit order.
  static constexpr std::string_view kNames[8] = {"simplify",     "diff_forward", "diff_reverse",
                                                 "numeric_f64",  "numeric_ball", "lower_llvm",
                                                 "lean_theorem", "taylor_model"};
};

// The interface of a built-in function. Implementers hold no data.
//
// `display`, `simplify`, `diff_forward` and `diff_reverse` may read their
// arguments by position: a list shorter than the function's arity is a broken
// invariant (panic "index out of range"). Every id they return is interned in
// the pool passed in. The defaults answer nothing.
class PrimitiveFunction {
 public:
  virtual ~PrimitiveFunction() = default;

  virtual std::string_view name() const noexcept = 0;
  virtual std::string display(std::span<const ExprId> args, const ExprPool& pool) const = 0;
  // A simpler expression equal to the whole application.
  virtual std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const;
  // The derivative of the whole application with respect to `var`, chain rule
  // included.
  virtual std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                             ExprPool& pool) const;
  // diff_forward answering a budget stop met by the derivative of an
  // argument as its refusal; the default answers diff_forward.
  virtual CheckedDerivative diff_forward_or_stop(std::span<const ExprId> args, ExprId var, ExprPool& pool) const;
  // One id per argument: the adjoint times the partial derivative with respect
  // to that argument.
  virtual std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args,
                                                          ExprId adjoint, ExprPool& pool) const;
  virtual std::optional<double> numeric_f64(std::span<const double> values) const;
  virtual std::optional<ArbBall> numeric_ball(std::span<const ArbBall> balls) const;
  // The name of a Mathlib lemma on the function's derivative.
  virtual std::optional<std::string_view> lean_theorem() const noexcept;
};

// One row of PrimitiveRegistry::sorted_names.
struct PrimitiveRow {
  std::string name;
  uint32_t capabilities = 0;  // completed mask
  const PrimitiveFunction* function = nullptr;
};

// The map from a built-in function's name to its implementer and its stored
// capability mask. Immutable once built; safe to share between threads.
class PrimitiveRegistry {
 public:
  // The fifty implementers; with `probe` set every entry's mask is filled by
  // probe_capabilities, otherwise it stays 0.
  explicit PrimitiveRegistry(bool probe);
  ~PrimitiveRegistry();
  PrimitiveRegistry(PrimitiveRegistry&&) noexcept;
  PrimitiveRegistry& operator=(PrimitiveRegistry&&) noexcept;
  // The full registry with every entry's capabilities probed (the
  // constructor with `probe` set).
  static PrimitiveRegistry with_capabilities();
  // Files `f` under its name with capability set 0, replacing the entry of
  // that name; a replaced primitive that the registry owns is destroyed.
  void register_primitive(std::unique_ptr<PrimitiveFunction> f);
  PrimitiveRegistry(const PrimitiveRegistry&) = delete;
  PrimitiveRegistry& operator=(const PrimitiveRegistry&) = delete;

  // The process-wide instance built with probing (numeric evaluators,
  // register programs), built on first use.
  static const PrimitiveRegistry& global_lookup();
  // The process-wide instance built without probing (differentiation, ball
  // evaluation), built on first use.
  static const PrimitiveRegistry& global_unprobed();

  // The static part of an implementer's mask (simplify, diff_forward,
  // diff_reverse, numeric_f64, lean_theorem), found by calling it on probe
  // arguments.
  static uint32_t probe_capabilities(const PrimitiveFunction& f);
  // `stored` plus the taylor_model and numeric_ball bits, each decided once
  // per name per process.
  static uint32_t complete_capabilities(std::string_view name, uint32_t stored,
                                        const PrimitiveFunction& f);
  // Whether the validated-numerics subsystem can bound the function applied to
  // `arity` fresh symbols (1 to 3; any other arity answers false). Memoised
  // per (arity, name).
  static bool probe_taylor_support(std::string_view name, uint32_t arity);

  // The entry of `name` (exact bytes), or nullptr.
  const PrimitiveFunction* find(std::string_view name) const;
  // The stored (not completed) mask of `name`; 0 when absent.
  uint32_t stored_capabilities(std::string_view name) const;
  std::size_t size() const;

  // --- look-ups by name ------------------------------------------------------
  // Each answers nothing for an unregistered name, and for a reserved name
  // whose built-in arity range excludes the argument count (a name the arity
  // table does not know skips that check).
  std::optional<ExprId> diff_forward_by_name(std::string_view name, std::span<const ExprId> args,
                                             ExprId var, ExprPool& pool) const;
  // diff_forward_by_name answering a budget stop met by the derivative of an
  // argument as its refusal.
  CheckedDerivative diff_forward_by_name_or_stop(std::string_view name, std::span<const ExprId> args, ExprId var,
                                                 ExprPool& pool) const;
  std::optional<std::vector<ExprId>> diff_reverse_by_name(std::string_view name,
                                                          std::span<const ExprId> args,
                                                          ExprId adjoint, ExprPool& pool) const;
  std::optional<ArbBall> ball_by_name(std::string_view name, std::span<const ArbBall> args) const;
  std::optional<double> numeric_f64(std::string_view name,
                                            std::span<const double> values) const;
  std::optional<ExprId> simplify_by_name(std::string_view name, std::span<const ExprId> args,
                                         ExprPool& pool) const;
  // The completed mask; 0 for a name that is not registered.
  uint32_t capabilities_by_name(std::string_view name) const;
  bool is_registered(std::string_view name) const;
  // One row per entry, sorted by name in ascending byte order.
  std::vector<PrimitiveRow> sorted_names() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace primitive {

// The fifty implementers in registration order.
std::span<const PrimitiveFunction* const> all_primitives();

// The derivative of an argument with respect to `var`, as the derivative
// slots of the primitives need it (the derivation log is discarded);
// nothing when it cannot be formed, the refusal when the budget stopped it.
CheckedDerivative diff_argument_or_stop(ExprId u, ExprId var, ExprPool& pool);
// The same with a stop answered as nothing.
std::optional<ExprId> diff_argument(ExprId u, ExprId var, ExprPool& pool);

// The symbolic differentiator sits above the primitives and calls their
// derivative slots, which in turn need the derivatives of their arguments:
// it installs itself here at start-up (startup/startup.h). A derivative slot
// reached before that is a broken invariant. It answers as
// diff_argument_or_stop does.
using ArgumentDifferentiator = CheckedDerivative (*)(ExprId u, ExprId var, ExprPool& pool);
void install_argument_differentiator(ArgumentDifferentiator differentiator) noexcept;

// Installs the registry's ball values as the function evaluator of ball
// evaluation (ball/eval.h).
void install_ball_functions() noexcept;

}  // namespace primitive

}  // namespace tessaryn
