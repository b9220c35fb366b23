// Closed forms of the integrals of Q^p sqrt(Q), p = -1, 0, 1, for a
// quadratic Q = alpha x^2 + beta x + gamma, built directly in the pool
// (without simplification), with one recorded derivation step. With
// rational coefficients the integral of 1/sqrt(Q) inside them is written in
// a form that is real wherever Q is positive.
//
// `branch` says what s stands for: the principal root sqrt(Q) (the
// default), or either root of s^2 = Q, whose sign may change from one
// interval to the next (s = sqrt(P)/S for P = S^2 Q); the forms for the
// latter are built from s alone, so their derivative is the integrand on
// both roots.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::coates {

enum class RootBranch : std::uint8_t { Principal, Either };

// Why quadratic_sqrt_power_integral gives no form: the text of an exponent
// without a form or of a vanishing alpha, or the budget's stop of alpha's
// evaluation (the refusal, also recorded; the text then empty).
struct QuadraticFormError {
  std::string text;
  std::optional<budget::BudgetError> refusal;
  const budget::BudgetError* budget_refusal() const { return refusal ? &*refusal : nullptr; }
  std::string message() const { return refusal ? refusal->message() : text; }
};

// s is the expression sqrt(Q), q the node of Q (the step's before
// expression). On success the antiderivative, with one step appended
// ("alg_j0_quad", "alg_sqrt_quad_base" or "alg_p_3_2_quad"); a failure
// (other exponents, or alpha = 0, where the forms would divide by zero, or
// a stop while alpha is tested for zero) appends nothing.
std::expected<ExprId, QuadraticFormError> quadratic_sqrt_power_integral(int64_t p, ExprId q, ExprId s, ExprId x, ExprId alpha,
                                                                 ExprId beta, ExprId gamma, ExprPool& pool,
                                                                 std::vector<RewriteStep>& steps,
                                                                 RootBranch branch = RootBranch::Principal);
// The integral of sqrt(Q): (2 alpha x + beta) s / (4 alpha) + (4 alpha gamma - beta^2) J0 / (8 alpha).
ExprId sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprId gamma, ExprPool& pool,
                               RootBranch branch = RootBranch::Principal);
// J0 = alpha^(-1/2) log(2 sqrt(alpha) s + 2 alpha x + beta), the integral of 1/sqrt(Q).
ExprId inverse_sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprPool& pool);
// The integral of 1/sqrt(Q) for rational a != 0, b, c in a form that is real
// wherever Q > 0 (the logarithm above is complex on part of that set: for
// a < 0 everywhere, for a > 0 left of the roots): with disc = b^2 - 4ac,
//   a > 0, disc > 0:  a^(-1/2) atanh(2 sqrt(a) s / (2a x + b)),
//   a > 0, disc < 0:  a^(-1/2) asinh((2a x + b) / sqrt(-disc)),
//   a < 0, disc > 0:  -(-a)^(-1/2) asin((2a x + b) / sqrt(disc));
// for either root the last two are written with s, equal to them where
// s = sqrt(Q) > 0:
//   a > 0, disc < 0:  a^(-1/2) atanh((2a x + b) / (2 sqrt(a) s)),
//   a < 0, disc > 0:  -(-a)^(-1/2) atan((2a x + b) / (2 sqrt(-a) s)).
// Nothing when disc = 0 (Q a constant times a square), a = 0, or Q < 0 on
// the whole line.
std::optional<ExprId> real_inverse_sqrt_quadratic_integral(ExprId s, ExprId x, const Rational& a, const Rational& b,
                                                           const Rational& c, ExprPool& pool,
                                                           RootBranch branch = RootBranch::Principal);
// J0 as the closed forms use it: the real form when alpha, beta and gamma
// are rational numbers and it exists, else the logarithm above.
ExprId inverse_sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprId gamma, ExprPool& pool,
                                       RootBranch branch = RootBranch::Principal);

}  // namespace tessaryn::coates
