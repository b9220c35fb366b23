// Weighted square-root integrals ∫ B·√P dx, P a polynomial in x and B the
// weight of the radical, by the degree of P: a constant radicand is pulled
// out of the integral, linear and quadratic radicands get closed forms, and
// radicands of degree three and above go to the decision pipeline (an
// algebraic part b·√P from two Risch equations, then the residue divisor of
// the logarithmic part with certified verdicts). Every antiderivative built
// here multiplies or contains the caller's radical node r, never a freshly
// built root.
//
// Outcomes: the antiderivative, NotImplemented (E-INT-001: the route does
// not apply or could not decide) or NonElementary (E-INT-004: proved). A
// NonElementary is given only when its certificate is complete; everything
// else is reported as undecided, saying which certificate is missing.
//
// Closed forms are real on the real line where P > 0: the integral of 1/√P
// for a quadratic P is an inverse hyperbolic tangent or sine when the
// leading coefficient is positive, an arcsine when it is negative (never a
// logarithm of a negative number).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/curves/quadratic_forms.h"
#include "integrate/errors.h"
#include "kernel/pool.h"
#include "poly/ratfn.h"
#include "simplify/rule.h"

namespace tessaryn::genus_zero {

using Outcome = std::expected<ExprId, integrate::IntegrationError>;

// Named limits on sizes that come from the input: the degree of a
// polynomial weight, |k| of a weight P^k, and the number of unknowns of the
// quadratic reduction.
inline constexpr int64_t kMaxWeightDegree = 256;
inline constexpr int64_t kMaxWeightExponent = 256;
inline constexpr std::size_t kMaxQuadraticUnknowns = 520;

// The radicand P as a polynomial over ℚ: an expanded sum of monomials with
// number coefficients directly; a product of polynomials, a power of one or
// a coefficient that is a sum of numbers as a fraction over ℚ(x) whose
// denominator is a number. Nothing for anything else; the budget's refusal
// (also recorded) when it stops the conversion to a fraction.
std::expected<std::optional<RatUniPoly>, budget::BudgetError> radicand_polynomial_or_stop(ExprId P, ExprId x,
                                                                                         ExprPool& pool);

// The entry: an antiderivative of B·r, r = sqrt(P) (or P^(1/2)), in x. A
// polynomial radicand P = S²·Q of degree three or more with deg S ≥ 1 is
// integrated as (B·S)·w on w² = Q, w = r/S (either root of Q as the sign
// of S changes); an answer of the nested integrator on (B·S)·√Q is read on
// w only when it differentiates back on both roots.
Outcome integrate_weighted_sqrt(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                std::vector<RewriteStep>& steps);

Outcome integrate_const_radicand(ExprId B, ExprId r, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps);
Outcome integrate_linear_radicand(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                  std::vector<RewriteStep>& steps);
// `branch` says whether r is the principal root of P or either root of
// r² = P (coates::RootBranch).
Outcome integrate_quadratic_radicand(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                     std::vector<RewriteStep>& steps,
                                     coates::RootBranch branch = coates::RootBranch::Principal);
Outcome integrate_sqrt_high_degree(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                   std::vector<RewriteStep>& steps);

// The derivative gate of the curve toolkit on y² = P
// (genus_zero::derivative_gate_or_stop with n = 2): a budget stop answered
// as the budget's refusal.
std::expected<bool, budget::BudgetError> numeric_derivative_check_or_stop(ExprId F, std::span<const RatFn> coefficients,
                                                                          std::span<const Rational> P, ExprId x,
                                                                          ExprPool& pool);

// num/den as an expression in x.
ExprId qfrac_to_expr(std::span<const Rational> num, std::span<const Rational> den, ExprId x, ExprPool& pool);

// u^k: Integer 1 for k = 0, u for k = 1, else Pow(u, k).
ExprId int_power(ExprId u, int64_t k, ExprPool& pool);

}  // namespace tessaryn::genus_zero
