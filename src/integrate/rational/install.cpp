#include "integrate/rational/install.h"

#include <optional>
#include <vector>

#include "budget/budget.h"
#include "integrate/engine.h"
#include "integrate/sqrt_dispatch.h"
#include "integrate/rational/constant_field.h"
#include "integrate/rational/radical.h"
#include "integrate/rational/rational.h"
#include "integrate/rational/rootsum_expand.h"
#include "simplify/ambient.h"
#include "simplify/engine.h"

namespace tessaryn::rational_integrate {
namespace {

using integrate::IntegralResult;
using integrate::IntegrationError;

// The engine's method: the exact antiderivative of a rational function of
// var, simplified, with its root sums written out where they expand.
std::optional<IntegralResult> method(ExprId expr, ExprId var, ExprPool& pool) {
  // A substituted integrand is integrated for an outer method that needs
  // explicit functions: no RootSum then.
  std::optional<rootsum_policy::Scope> scope;
  if (integrate::substitution_mode() != 0) scope.emplace(RootSumPolicy::Refuse);
  const Checked<ExprId> rational = integrate_rational_checked(expr, var, pool);
  if (!rational) return IntegralResult(std::unexpected(IntegrationError::stopped(rational.error())));
  std::optional<ExprId> raw = *rational;
  // Radical constants are constants of the coefficient field: the integrand
  // is split over a basis of that field into fractions over ℚ(x).
  if (!raw) {
    auto over = k_rational_integrate::integrate_over_constants(expr, var, pool);
    if (!over) return IntegralResult(std::unexpected(IntegrationError::stopped(over.error())));
    raw = *over;
  }
  // A quadratic denominator whose coefficients hold parameters.
  const char* tag = "rational_function_integration";
  if (!raw) {
    ParametricOutcome p = integrate_parametric_quadratic(expr, var, pool);
    if (p.stop) return IntegralResult(std::unexpected(IntegrationError::stopped(*p.stop)));
    if (p.refusal) return IntegralResult(std::unexpected(IntegrationError::not_implemented(*p.refusal)));
    if (p.value) {
      raw = p.value;
      tag = "parametric_quadratic_integration";
    }
  }
  // Each route answered its stop above; a refusal pending from before this
  // method is answered by the poll in the engine's run_methods after the
  // Rothstein–Trager stage, which this method's "nothing" reaches.
  if (!raw) return std::nullopt;
  auto d = rules::simplify_or_stop(*raw, pool);
  if (!d) return IntegralResult(std::unexpected(IntegrationError::stopped(d.error())));
  std::vector<RewriteStep> steps;
  steps.push_back(RewriteStep{tag, expr, *raw, {}});
  for (auto& st : d->log.steps) steps.push_back(std::move(st));
  ExprId value = d->value;
  const std::expected<bool, budget::BudgetError> has_root_sum = rootsum_expand::contains_root_sum_or_stop(value, pool);
  if (!has_root_sum) return IntegralResult(std::unexpected(IntegrationError::stopped(has_root_sum.error())));
  if (*has_root_sum) {
    const auto expanded = rootsum_expand::expand_root_sums_or_stop(value, pool);
    if (!expanded) return IntegralResult(std::unexpected(IntegrationError::stopped(expanded.error())));
    if (const std::optional<ExprId>& x = *expanded) {
      // Clean-up: simplify, powers of square roots, simplify, like terms, simplify.
      auto e = rules::simplify_or_stop(*x, pool);
      if (!e) return IntegralResult(std::unexpected(IntegrationError::stopped(e.error())));
      for (auto& st : e->log.steps) steps.push_back(std::move(st));
      auto e2 = rules::simplify_or_stop(rootsum_expand::reduce_sqrt_powers(e->value, pool), pool);
      if (!e2) return IntegralResult(std::unexpected(IntegrationError::stopped(e2.error())));
      for (auto& st : e2->log.steps) steps.push_back(std::move(st));
      auto e3 = rules::simplify_or_stop(rootsum_expand::collect_like_terms(e2->value, pool), pool);
      if (!e3) return IntegralResult(std::unexpected(IntegrationError::stopped(e3.error())));
      for (auto& st : e3->log.steps) steps.push_back(std::move(st));
      steps.push_back(RewriteStep{"root_sum_expansion", value, e3->value, {}});
      value = e3->value;
    }
  }
  Derived out;
  out.log.steps = std::move(steps);
  out.value = value;
  return IntegralResult(std::move(out));
}

// The simple radical route, run inside the engine's algebraic fallback.
std::optional<IntegralResult> radical_method(ExprId expr, ExprId var, ExprPool& pool) {
  RouteOutcome r = simple_radical_risch(expr, var, pool);
  switch (r.kind) {
    case RouteOutcome::Kind::Solved: {
      Derived d;
      d.log.steps = std::move(r.steps);
      d.value = r.value;
      return IntegralResult(std::move(d));
    }
    case RouteOutcome::Kind::Failed:
      return IntegralResult(std::unexpected(*r.error));
    case RouteOutcome::Kind::Declined:
      break;
  }
  return std::nullopt;
}

// The square-root dispatcher's split over the field of radical constants.
std::expected<std::optional<integrate::ConstantSplit>, budget::BudgetError> constant_splitter(
    std::span<const ExprId> parts, ExprId var, ExprPool& pool) {
  auto s = k_rational_integrate::split_over_constants(parts, var, pool);
  if (!s) return std::unexpected(s.error());
  if (!*s) return std::optional<integrate::ConstantSplit>{};
  integrate::ConstantSplit out;
  out.constants = (*s)->constants;
  for (const auto& row : (*s)->coordinates) {
    std::vector<ExprId> exprs;
    for (const auto& c : row) exprs.push_back(c.expr);
    out.parts.push_back(std::move(exprs));
  }
  return out;
}

}  // namespace

void install() noexcept {
  // The per-thread integration state travels onto stack segments.
  simplify::register_ambient_carrier({rootsum_policy::carried, rootsum_policy::adopt});
  simplify::register_ambient_carrier({log_case::carried_set, log_case::adopt_set});
  integrate::install_rational(method);
  integrate::install_simple_radical_route(radical_method);
  integrate::install_constant_splitter(constant_splitter);
}

}  // namespace tessaryn::rational_integrate
