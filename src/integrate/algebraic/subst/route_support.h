// Helpers private to this folder: the depth bound of the recursive walks,
// the nested integration of a reduced integrand under a root-sum policy with
// a cap on how deeply the substitution routes nest, and budget stops turned
// into budget errors.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "integrate/engine.h"
#include "integrate/gate.h"
#include "integrate/rational/rational.h"
#include "kernel/id_hash.h"
#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::subst::detail {

// Expressions deeper than this are declined by every walk of this folder, so
// the recursive walks stay far from the stack's end.
inline constexpr uint32_t kMaxWalkDepth = 400;

// At most this many substitution or parametrisation routes may be active on
// one thread at once (each nested integration they start counts one level).
inline constexpr uint32_t kMaxRouteDepth = 3;

// A budget stop pending on this thread (or met by a fresh check), as the
// budget error of the integration.
std::optional<integrate::IntegrationError> budget_stop();

// rules::simplified_or_stop, its stop as the budget error of the integration.
std::expected<ExprId, integrate::IntegrationError> simplified_or_stop(ExprId e, ExprPool& pool);

// The outcome of one nested integration.
struct Nested {
  std::optional<Derived> value;                        // success
  std::optional<integrate::IntegrationError> budget;   // a budget stop: pass it on
  std::optional<integrate::IntegrationError> error;    // any other error
};
// integrate_nested(h, t) with the thread's root-sum policy set to `policy`
// for its duration (restored on every exit) and the route depth raised by
// one; refused (an error "nested too deeply") beyond kMaxRouteDepth.
Nested integrate_under(ExprId h, ExprId t, RootSumPolicy policy, ExprPool& pool);

// The number of routes of this folder active on the thread.
uint32_t route_depth() noexcept;

// A route declines f outright when f is deeper than kMaxWalkDepth or the
// route depth already stands at kMaxRouteDepth.
bool too_deep_or_nested(ExprId f, const ExprPool& pool);

// The Add, Mul or function node d rebuilt over new operands.
ExprId rebuild(const ExprData& d, std::vector<ExprId> ops, ExprPool& pool);

// The memoised recursive rewrite of e: step(id, go) gives the result for
// the node id, calling go for the nodes it needs, so shared nodes are
// rewritten once. The recursion is as deep as e: callers bound the depth
// (kMaxWalkDepth) first.
template <class R, class Step>
R memo_rewrite(ExprId e, Step&& step) {
  std::unordered_map<ExprId, R, ExprIdHash> memo;
  std::function<R(ExprId)> go = [&](ExprId id) -> R {
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    R r = step(id, go);
    memo.emplace(id, r);
    return r;
  };
  return go(e);
}

// go applied to each operand in order; nothing as soon as one gives nothing
// (the later operands are then not visited).
template <class Go>
std::optional<std::vector<ExprId>> map_operands(std::span<const ExprId> args, Go&& go) {
  std::vector<ExprId> ops;
  ops.reserve(args.size());
  for (ExprId c : args) {
    auto m = go(c);
    if (!m) return std::nullopt;
    ops.push_back(*m);
  }
  return ops;
}

// The radicals of e whose radicand contains x, as (index, radicand) pairs in
// pre-order with repeats (shared nodes visited once): powers with a
// non-integer rational exponent (index = denominator, when it fits a long),
// sqrt (2) and cbrt (3). Sums and products are entered, and the bases of
// other powers; with `inside_functions` the operands of other functions (and
// of sqrt and cbrt of x-free radicands) too.
// The walk's outcome: kStopped, with the refusal, when the budget stops it
// (`out` then partial).
walk::WalkedOutcome collect_roots(ExprId e, ExprId x, const ExprPool& pool, bool inside_functions,
                                  std::vector<std::pair<uint64_t, ExprId>>& out);

// The gate's sample plan over `grid`: its points in order, `in_domain` as the
// domain test, and the admissible intervals of the grid under it as boxes.
integrate::gate::SamplePlan interval_plan(const std::vector<double>& grid, const std::function<bool(double)>& in_domain);

ExprId real_symbol(ExprPool& pool, std::string_view name);

}  // namespace tessaryn::subst::detail
