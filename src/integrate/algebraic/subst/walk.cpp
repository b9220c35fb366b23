/*
 * Runs nested integrations under a root-sum policy with a limit on their depth, and reports budget
 * stops apart from other errors. integrate_under() checks for a pending stop, then the depth, and
 * only then raises the counter. That counter is per thread and private to this code, so only
 * nested integrations started through this integrate_under() count towards it.
 */
#include "integrate/algebraic/subst/walk.h"

#include "budget/budget.h"
#include "simplify/engine.h"

namespace tessaryn::subst_walk {
namespace {

thread_local uint32_t t_route_depth = 0;

struct DepthGuard {
  DepthGuard() { ++t_route_depth; }
  ~DepthGuard() { --t_route_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

std::optional<integrate::IntegrationError> budget_stop() {
  // A refusal already in the thread's slot is reported before a new check is made. The dereference
  // on the next line needs stop_requested() to have filled the slot.
  if (auto& slot = budget::refusal_slot()) return integrate::IntegrationError::from_budget(*slot);
  if (budget::stop_requested()) return integrate::IntegrationError::from_budget(*budget::refusal_slot());
  return std::nullopt;
}

uint32_t route_depth() noexcept { return t_route_depth; }

Nested integrate_under(ExprId h, ExprId t, RootSumPolicy policy, ExprPool& pool) {
  Nested out;
  if (auto b = budget_stop()) {
    out.budget = *b;
    return out;
  }
  if (t_route_depth >= kMaxRouteDepth) {
    out.error = integrate::IntegrationError::not_implemented("substitution routes nested too deeply");
    return out;
  }
  integrate::IntegralResult r = [&] {
    DepthGuard depth;
    rootsum_policy::Scope scope(policy);
    return integrate::integrate_nested(h, t, pool);
  }();
  if (r) {
    out.value = std::move(*r);
  } else if (r.error().is_budget_marked() || budget::stopped()) {
    // A stop keeps its own budget code: the refusal travels beside the
    // message, or sits in the thread's slot.
    if (r.error().refusal()) out.budget = integrate::IntegrationError::from_budget(*r.error().refusal());
    else if (auto b = budget_stop()) out.budget = *b;
    else out.budget = r.error();
  } else {
    out.error = r.error();
  }
  return out;
}

// Returns only the simplified expression; whatever else the result of rules::simplify carries is
// dropped.
ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }
ExprId real_symbol(ExprPool& pool, std::string_view name) { return pool.symbol(name, Domain::Real); }

}  // namespace tessaryn::subst_walk
