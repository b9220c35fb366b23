#include "ode/dsolve/dsolve.h"

#include <fmt/format.h>

#include "kernel/walk.h"
#include "ode/dsolve/constant_coeff.h"
#include "ode/dsolve/first_order.h"
#include "ode/dsolve/second_order.h"
#include "ode/dsolve/shared.h"

namespace tessaryn::dsolve {

std::expected<LinearCoefficients, DsolveError> linear_coefficients(const DsolveRequest& rq, ExprPool& pool) {
  std::vector<ExprId> unknowns{rq.y};
  unknowns.insert(unknowns.end(), rq.derivs.begin(), rq.derivs.end());
  auto mentions_unknown = [&](ExprId e) {
    for (ExprId u : unknowns)
      if (walk::depends_on(e, u, pool)) return true;
    return false;
  };
  LinearCoefficients out;
  for (ExprId u : unknowns) {
    auto d = constant_coeff::partial_coefficient(rq.equation, u, pool);
    if (!d) return std::unexpected(d.error());
    if (mentions_unknown(*d)) return std::unexpected(DsolveError::unsupported("equation is not linear in y and its derivatives"));
    auto a = simplified_or_stop(*d, pool);
    if (!a) return std::unexpected(a.error());
    out.a.push_back(*a);
  }
  ExprId R = rq.equation;
  for (std::size_t k = 0; k < unknowns.size(); ++k) {
    auto term = simplified_or_stop(pool.mul({out.a[k], unknowns[k]}), pool);
    if (!term) return std::unexpected(term.error());
    auto rest = sub_or_stop(R, *term, pool);
    if (!rest) return std::unexpected(rest.error());
    R = *rest;
  }
  if (mentions_unknown(R)) return std::unexpected(DsolveError::unsupported("equation is not affine in derivatives"));
  auto r = simplified_or_stop(pool.mul({pool.integer_i32(-1), R}), pool);
  if (!r) return std::unexpected(r.error());
  out.r = *r;
  return out;
}

namespace {

DsolveResult solve_request(const DsolveRequest& rq, const assumptions::AssumptionContext& assumptions,
                           ExprPool& pool) {
  DsolveContext ctx;
  ctx.assumptions = assumptions;
  {
    for (const std::string& n : walk::symbol_names(rq.equation, pool)) ctx.constant_supply.take(n);
  }
  const std::size_t n = rq.derivs.size();
  if (n == 0) return std::unexpected(DsolveError::unsupported("order 0 ODE"));
  // x, y and the derivative symbols stand for different quantities; a
  // request that names one thing twice (or uses a compound expression as
  // one of them) has no meaning as an ODE.
  {
    std::vector<ExprId> roles{rq.x, rq.y};
    roles.insert(roles.end(), rq.derivs.begin(), rq.derivs.end());
    for (std::size_t i = 0; i < roles.size(); ++i) {
      bool bad = pool.kind(roles[i]) != Kind::Symbol;
      for (std::size_t j = 0; j < i && !bad; ++j) bad = roles[j] == roles[i];
      if (bad)
        return std::unexpected(DsolveError::unsupported(
            "the independent variable, the unknown and the derivative symbols must be distinct symbols"));
    }
  }
  // The order is that of the highest derivative the simplified equation
  // uses: symbols listed past it stand for derivatives that do not occur and
  // are dropped (y' − y with [y', y''] is first order). An equation without
  // any derivative keeps its list, and with it the refusal of its order.
  if (n > 1) {
    auto eq = simplified_or_stop(rq.equation, pool);
    if (!eq) return std::unexpected(eq.error());
    std::size_t used = n;
    while (used > 0 && !walk::depends_on(*eq, rq.derivs[used - 1], pool)) --used;
    if (used > 0 && used < n) {
      DsolveRequest trimmed = rq;
      trimmed.derivs.resize(used);
      return solve_request(trimmed, assumptions, pool);
    }
  }
  if (n == 1) {
    auto r = first_order::solve(rq, ctx, pool);
    if (!r) return std::unexpected(r.error());
    return DsolveOutput{std::move(*r), std::move(ctx.side_conditions), std::move(ctx.notes)};
  }
  auto lc = linear_coefficients(rq, pool);
  if (!lc) return std::unexpected(lc.error());
  bool variable = false;
  for (ExprId a : lc->a)
    if (walk::depends_on(a, rq.x, pool)) variable = true;
  if (n >= 3 && variable)
    return std::unexpected(DsolveError::unsupported("higher-order non-constant-coefficient equations are not supported"));
  if (!variable) {
    auto r = constant_coeff::solve(rq, lc->a, lc->r, ctx, pool);
    if (!r) return std::unexpected(r.error());
    return DsolveOutput{std::move(*r), std::move(ctx.side_conditions), std::move(ctx.notes)};
  }
  // Second order with coefficients that depend on x: Euler-Cauchy, then
  // reduction of order, then Euler-Cauchy of the equation over x².
  for (auto route :
       {&second_order::euler_cauchy, &second_order::reduction_of_order, &second_order::scaled_euler_cauchy}) {
    auto r = route(rq, lc->a, lc->r, ctx, pool);
    if (!r) return std::unexpected(r.error());
    if (*r) return DsolveOutput{{std::move(**r)}, std::move(ctx.side_conditions), std::move(ctx.notes)};
  }
  return std::unexpected(DsolveError::unsupported(
      "second-order equation is neither constant-coefficient nor Euler–Cauchy, and no first solution was found for "
      "reduction of order"));
}

}  // namespace

DsolveResult solve(const DsolveRequest& rq, const assumptions::AssumptionContext& assumptions, ExprPool& pool) {
  return solve_request(rq, assumptions, pool);
}

}  // namespace tessaryn::dsolve
