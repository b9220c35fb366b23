// The exponential case with a rational, non-polynomial exponent derivative,
// as a stand-alone route over ℚ(x): the caller has split the integrand into
// its θ-free part (already integrated to c) and the terms a_k·θ^k.
#include <fmt/format.h>

#include "integrate/rational/qx_fraction.h"
#include "integrate/risch/exp_case.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/rde.h"
#include "integrate/tower/common.h"
#include "integrate/tower/tower.h"
#include "poly/ratfn.h"

namespace tessaryn {

using namespace tower_detail;

namespace exp_case {

// Integrates each a·θ^k by looking for a rational v with v' + k·η'·v = a, where η' =
// eta_num/eta_den; v·θ^k is then the antiderivative of that term. A coefficient is stripped of its
// constant factor, read as a polynomial or a fraction in x and handed to the equation solver, and
// the result is multiplied back and summed with c. One term without an answer ends the whole call
// with an error, even if earlier terms succeeded. Non-elementarity is claimed only once θ is known
// not to be algebraic.
LevelResult integrate_rational_eta(ExprId c, const std::vector<std::pair<ExprId, std::int64_t>>& terms, ExprId eta,
                                   ExprId theta, RatUniPoly eta_num, RatUniPoly eta_den, ExprId x, ExprPool& pool,
                                   std::vector<RewriteStep>& steps) {
  std::vector<ExprId> parts;
  if (!is_integer_zero(c, pool)) parts.push_back(c);
  // Decided once, and only when an equation has no rational solution.
  std::optional<ExpAlgebraicity> kind;
  for (const auto& [a, k] : terms) {
    if (auto b = budget_error()) return std::unexpected(*b);
    const ExprId power = generator_power(k, eta, theta, pool);
    auto [ca, r] = poly_rde::split_constant_factor(a, x, pool);
    // k goes into the numerator alone, so k·η' = fn/eta_den. With η' held as −1/x² and k = 2, fn
    // is −2 over x²; the coefficient 1 − 2/x then gives v = x, since 1 + (−2/x²)·x = 1 − 2/x.
    const RatUniPoly fn = qpoly::scale(eta_num, Rational(k, 1));
    RatUniPoly gn, gd;
    std::string_view rule;
    // Polynomials are tried first, so they get the denominator 1 and their own rule name; 1 − 2/x
    // takes the second branch.
    if (auto g = poly_rde::qpoly_from_expr(r, x, pool)) {
      gn = std::move(*g);
      gd = qpoly::one();
      rule = "risch_exp_rde_rational_eta";
    } else if (auto q = ratfn::expr_to_qx_fraction(r, x, pool, parametrize::kQxFractionRules)) {
      gn = std::move(q->num);
      gd = std::move(q->den);
      rule = "risch_exp_rde_rational_eta_rational_coeff";
    } else {
      return std::unexpected(IntegrationError::not_implemented(
          fmt::format("coefficient {} of exp(η)^{} is not a rational function in {}; algebraic/mixed coefficients "
                      "with rational exponents are not yet supported",
                      integrate::message_text(pool, a), k, integrate::message_text(pool, x))));
    }
    const RdeOutcome v = rational_rde::solve_rde(fn, eta_den, gn, gd);
    if (v.is_no_solution()) {
      // For k = 0 the missing rational solution only says the antiderivative
      // needs logarithms; for an algebraic θ the field ℚ(x)(θ) is not a
      // transcendental extension and the equation proves nothing.
      if (k == 0)
        return std::unexpected(IntegrationError::not_implemented(fmt::format(
            "the θ-free coefficient {} has no rational antiderivative; this route integrates only powers θ^k with "
            "k ≠ 0",
            integrate::message_text(pool, a))));
      if (!kind) kind = exp_algebraicity(eta_num, eta_den);
      if (*kind == ExpAlgebraicity::Undecided) {
        // An undecided answer may come from an exhausted budget, so a stop is reported as such
        // before the case is declined.
        if (auto b = budget_error()) return std::unexpected(*b);
        return std::unexpected(IntegrationError::not_implemented(fmt::format(
            "could not decide whether exp({}) is transcendental over the rational functions of {}; declining",
            integrate::message_text(pool, eta), integrate::message_text(pool, x))));
      }
      if (*kind == ExpAlgebraicity::Algebraic)
        return std::unexpected(IntegrationError::not_implemented(fmt::format(
            "exp({}) is algebraic over the rational functions of {} (η' has simple poles with rational residues "
            "only), so a missing rational solution of the Risch equation proves nothing; declining",
            integrate::message_text(pool, eta), integrate::message_text(pool, x))));
      // Here k ≠ 0 and θ is transcendental, so distinct powers of θ cannot cancel each other: one
      // unsolvable equation rules out an elementary integral of the whole sum.
      return std::unexpected(IntegrationError::non_elementary(
          fmt::format("the Risch DE v'(x) + {}·η'(x)·v(x) = {}(x) has no rational solution; the integrand ∫ {} · "
                      "exp(η)^{} dx is not an elementary function (η = {})",
                      k, integrate::message_text(pool, a), integrate::message_text(pool, a), k, integrate::message_text(pool, eta))));
    }
    // A refusal is not a proof of no solution, so it must never end in the non-elementary verdict
    // above.
    if (v.is_refused()) {
      if (v.budget) return std::unexpected(budget_error_or(v.budget));
      const std::string what =
          fmt::format("∫ {} · exp(η)^{} dx (η = {})", integrate::message_text(pool, a), k, integrate::message_text(pool, eta));
      return std::unexpected(IntegrationError::not_implemented(
          fmt::format("the Risch differential equation for {} could not be decided: {}", what, fmt(v.error))));
    }
    const ExprId ve = ratfn_to_expr(RatFn::make(v.num, v.den), x, pool);
    // The equation was solved for r, without the constant ca; it is linear, so ca can be
    // multiplied back here.
    const ExprId term = mul_unless_one(ca, mul_unless_one(ve, power, pool), pool);
    add_step(steps, rule, a, term);
    parts.push_back(term);
  }
  const ExprId total = build::sum_of(parts, pool);
  const ExprId s = simp_into(total, pool, steps);
  add_step(steps, "risch_exp_rational_eta", pool.integer_i32(0), s);
  return s;
}

}  // namespace exp_case
}  // namespace tessaryn
