/*
 * Shared support for the substitution routes: nested integration with a nesting limit, a walk that
 * gathers radicals, and sample plans for the gate. A route first asks too_deep_or_nested() and
 * later hands its reduced integrand to integrate_under(); both read the same per-thread counter,
 * which is raised only while a nested integration runs. Budget stops become integration errors and
 * travel in their own field of Nested, so a caller can tell a stop from an ordinary failure.
 */
#include "integrate/algebraic/subst/route_support.h"

#include "budget/budget.h"
#include "integrate/algebraic/subst/radical_tools.h"
#include "simplify/engine.h"

namespace tessaryn::subst::detail {
namespace {

thread_local uint32_t t_route_depth = 0;

// Raises the counter for one scope and lowers it on every way out, exceptions included. A copy
// would lower it twice for one raise, hence no copying.
struct DepthGuard {
  DepthGuard() { ++t_route_depth; }
  ~DepthGuard() { --t_route_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

std::optional<integrate::IntegrationError> budget_stop() {
  if (auto s = budget::poll(); !s) return integrate::IntegrationError::stopped(s.error());
  return std::nullopt;
}

std::expected<ExprId, integrate::IntegrationError> simplified_or_stop(ExprId e, ExprPool& pool) {
  auto r = rules::simplified_or_stop(e, pool);
  if (!r) return std::unexpected(integrate::IntegrationError::stopped(r.error()));
  return *r;
}

uint32_t route_depth() noexcept { return t_route_depth; }

Nested integrate_under(ExprId h, ExprId t, RootSumPolicy policy, ExprPool& pool) {
  Nested out;
  if (auto b = budget_stop()) {
    out.budget = *b;
    return out;
  }
  // Tested before the guard raises the counter: with kMaxRouteDepth at 3, calls made at depths 0,
  // 1 and 2 go ahead and one made at depth 3 is refused.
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
  } else if (r.error().budget_refusal()) {
    // A stop keeps its own budget code (integrate_nested answers a refusal
    // left pending below it as its stop).
    out.budget = r.error();
  } else {
    out.error = r.error();
  }
  return out;
}

bool too_deep_or_nested(ExprId f, const ExprPool& pool) {
  return pool.depth(f) > kMaxWalkDepth || t_route_depth >= kMaxRouteDepth;
}

ExprId rebuild(const ExprData& d, std::vector<ExprId> ops, ExprPool& pool) {
  if (d.kind() == Kind::Add) return pool.add(std::move(ops));
  if (d.kind() == Kind::Mul) return pool.mul(std::move(ops));
  return pool.func(d.name(), std::move(ops));
}

walk::WalkedOutcome collect_roots(ExprId e, ExprId x, const ExprPool& pool, bool inside_functions,
                                  std::vector<std::pair<uint64_t, ExprId>>& out) {
  // A recorded radical is not entered; sums and products are, and the
  // bases of other powers; other applications with `inside_functions`.
  return walk::for_each_node(
      e, pool,
      [&](ExprId, const ExprData& d) {
        if (d.kind() == Kind::Pow) {
          const ExprData& k = pool.node(d.exp());
          // Only the denominator is kept, so R^(1/2) and R^(3/2) both record index 2 with base R.
          // The fit test must come before mpz_get_si below, which would otherwise truncate.
          if (k.kind() == Kind::Rational && mpz_fits_slong_p(k.rational().den_ptr()) &&
              mpz_cmp_ui(k.rational().den_ptr(), 1) > 0 && pool.contains_free(d.base(), x)) {
            out.emplace_back(static_cast<uint64_t>(mpz_get_si(k.rational().den_ptr())), d.base());
            return false;
          }
        } else if (d.kind() == Kind::Func) {
          const bool root = (d.name() == "sqrt" || d.name() == "cbrt") && d.args().size() == 1;
          if (root && pool.contains_free(d.args()[0], x)) {
            out.emplace_back(d.name() == "sqrt" ? 2u : 3u, d.args()[0]);
            return false;
          }
        }
        return true;
      },
      [&](ExprId, const ExprData& d) -> std::span<const ExprId> {
        if (d.kind() == Kind::Add || d.kind() == Kind::Mul) return d.ids();
        // Only the base is followed, so a radical inside an exponent is not recorded.
        if (d.kind() == Kind::Pow) return d.ids().first(1);
        if (d.kind() == Kind::Func && inside_functions) return d.ids();
        return {};
      });
}

integrate::gate::SamplePlan interval_plan(const std::vector<double>& grid, const std::function<bool(double)>& in_domain) {
  integrate::gate::SamplePlan plan;
  plan.points = grid;
  plan.in_domain = in_domain;
  // in_domain is already called here, so a predicate that records a failure must be checked once
  // the plan is built, not only after the gate has used it.
  for (const auto& iv : log_case::admissible_intervals(grid, in_domain)) plan.boxes.push_back({iv.lo, iv.hi});
  return plan;
}

ExprId real_symbol(ExprPool& pool, std::string_view name) { return pool.symbol(name, Domain::Real); }

}  // namespace tessaryn::subst::detail
