/*
 * Builds antiderivatives of P^p·sqrt(P) for P = alpha·x^2 + beta·x + gamma and p from -1 to 1, as
 * expressions in which s stands for sqrt(P) and q for P. Each case rests on the one below: the
 * integral of P·sqrt(P) reduces to that of sqrt(P), and that to the integral of 1/sqrt(P). For
 * this last one, rational coefficients select an inverse hyperbolic or circular function by the
 * signs of alpha and the discriminant, and other inputs get a logarithm. The formulas divide by
 * alpha, so the entry point rules out a detected zero before calling them.
 */
#include "integrate/algebraic/curves/quadratic_forms.h"

#include <optional>

#include "eval/tree_f64.h"
#include "integrate/rational/rootsum_expand.h"
#include "kernel/walk.h"

namespace tessaryn::coates {
namespace {

// alpha is zero when it is the number 0 or a constant expression that
// evaluates to exactly 0; the budget's stop of the evaluation.
std::expected<bool, budget::BudgetError> is_zero_coefficient(ExprId alpha, ExprPool& pool) {
  if (std::optional<Rational> r = pool.as_rational(alpha)) return r->is_zero();
  // A coefficient with a symbol has no single number to test and is taken as non-zero, as is a
  // constant whose evaluation gives no value.
  if (pool.has_symbol(alpha)) return false;
  const auto v = eval::eval_f64_fresh_or_stop(alpha, jit::BindingMap{}, pool);
  if (!v) return std::unexpected(v.error());
  return *v && **v == 0.0;
}

}  // namespace

// With L = 2·sqrt(alpha)·s + 2·alpha·x + beta, L' = sqrt(alpha)·L/s, so log(L)/sqrt(alpha) has
// derivative 1/s. Needs alpha non-zero; no sign is checked.
ExprId inverse_sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprPool& pool) {
  const ExprId root_alpha = pool.func("sqrt", {alpha});
  const ExprId two = pool.integer_i32(2);
  const ExprId arg = pool.add({pool.mul({two, root_alpha, s}), pool.mul({two, alpha, x}), beta});
  return pool.mul({build::recip(root_alpha, pool), pool.func("log", {arg})});
}

std::optional<ExprId> real_inverse_sqrt_quadratic_integral(ExprId s, ExprId x, const Rational& a, const Rational& b,
                                                           const Rational& c, ExprPool& pool, RootBranch branch) {
  // This is b^2 - 4ac, the opposite sign to the disc built in the integrals of sqrt(P) and
  // P·sqrt(P).
  const Rational disc = b * b - Rational(4, 1) * a * c;
  // With disc = 0 the atanh argument would be ±1, and the asinh and asin forms would divide by a
  // zero root.
  if (a.is_zero() || disc.is_zero()) return std::nullopt;
  if (a.sign() < 0 && disc.sign() < 0) return std::nullopt;  // Q < 0 on the whole real line
  auto num = [&](const Rational& q) { return pool.rational_from_mpq_owned(q); };
  auto root = [&](const Rational& q) { return rootsum_expand::sqrt_rational(q, pool); };
  const ExprId lin = pool.add({pool.mul({num(Rational(2, 1) * a), x}), num(b)});
  if (a.sign() > 0) {
    const ExprId sa = root(a);
    if (disc.sign() > 0) {
      // (2ax + b)² − 4a·Q = disc > 0, so |2√a·√Q/(2ax + b)| < 1 wherever
      // Q > 0: the inverse hyperbolic tangent is real on both intervals.
      const ExprId v = pool.mul({pool.integer_i32(2), sa, s, build::recip(lin, pool)});
      return pool.mul({build::recip(sa, pool), pool.func("atanh", {v})});
    }
    // The Either form contains s in an odd function, so it changes sign with s and its derivative
    // stays 1/s for both roots. The asinh form omits s and fits only the positive root. For x^2 +
    // 1 they are atanh(x/s) and asinh(x).
    if (branch == RootBranch::Either) {
      // (2ax + b)² − 4a·Q = disc < 0: the argument lies in (−1, 1).
      const ExprId v = pool.mul({lin, build::recip(pool.mul({pool.integer_i32(2), sa, s}), pool)});
      return pool.mul({build::recip(sa, pool), pool.func("atanh", {v})});
    }
    return pool.mul({build::recip(sa, pool), pool.func("asinh", {pool.mul({lin, build::recip(root(-disc), pool)})})});
  }
  // Here a < 0 and disc > 0, as the early exits removed the rest. For 1 - x^2, lin = -2x and disc
  // = 4, so the asin form is -asin(-x), that is asin(x).
  const ExprId sma = root(-a);
  if (branch == RootBranch::Either) {
    const ExprId v = pool.mul({lin, build::recip(pool.mul({pool.integer_i32(2), sma, s}), pool)});
    return pool.mul({pool.integer_i32(-1), build::recip(sma, pool), pool.func("atan", {v})});
  }
  return pool.mul({pool.integer_i32(-1), build::recip(sma, pool),
                   pool.func("asin", {pool.mul({lin, build::recip(root(disc), pool)})})});
}

ExprId inverse_sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprId gamma, ExprPool& pool,
                                       RootBranch branch) {
  std::optional<Rational> a = pool.as_rational(alpha), b = pool.as_rational(beta), c = pool.as_rational(gamma);
  if (a && b && c) {
    // The real forms can decline, for instance when the discriminant is 0; the logarithm then
    // takes over, as it does when a coefficient is not rational.
    if (std::optional<ExprId> r = real_inverse_sqrt_quadratic_integral(s, x, *a, *b, *c, pool, branch)) return *r;
  }
  return inverse_sqrt_quadratic_integral(s, x, alpha, beta, pool);
}

// (2·alpha·x + beta)·s/(4·alpha) + (4·alpha·gamma - beta^2)/(8·alpha) times the integral of 1/s.
// For x^2 + 1 with s the positive root this is x·s/2 + asinh(x)/2.
ExprId sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprId gamma, ExprPool& pool,
                               RootBranch branch) {
  const ExprId lin = pool.add({pool.mul({pool.integer_i32(2), alpha, x}), beta});
  const ExprId first = pool.mul({build::recip(pool.mul({pool.integer_i32(4), alpha}), pool), lin, s});
  const ExprId disc = pool.add({pool.mul({pool.integer_i32(4), alpha, gamma}),
                                pool.mul({pool.integer_i32(-1), pool.pow(beta, pool.integer_i32(2))})});
  const ExprId j0 = inverse_sqrt_quadratic_integral(s, x, alpha, beta, gamma, pool, branch);
  const ExprId second = pool.mul({build::recip(pool.mul({pool.integer_i32(8), alpha}), pool), disc, j0});
  return pool.add({first, second});
}

std::expected<ExprId, QuadraticFormError> quadratic_sqrt_power_integral(int64_t p, ExprId q, ExprId s, ExprId x,
                                                                        ExprId alpha, ExprId beta, ExprId gamma,
                                                                        ExprPool& pool, std::vector<RewriteStep>& steps,
                                                                        RootBranch branch) {
  if (p < -1 || p > 1)
    return std::unexpected(QuadraticFormError{
        "∫ P^" + std::to_string(p) + "·sqrt(P) with quadratic P: higher powers not implemented", std::nullopt});
  const auto zero = is_zero_coefficient(alpha, pool);
  // A budget stop travels with an empty message, whereas the unsupported cases carry a message and
  // no stop.
  if (!zero) return std::unexpected(QuadraticFormError{{}, zero.error()});
  if (*zero)
    return std::unexpected(QuadraticFormError{
        "∫ P^" + std::to_string(p) + "·sqrt(P) with quadratic P: the coefficient of x^2 is 0, P is not quadratic",
        std::nullopt});
  ExprId result;
  std::string_view rule;
  if (p == -1) {
    result = inverse_sqrt_quadratic_integral(s, x, alpha, beta, gamma, pool, branch);
    rule = "alg_j0_quad";
  } else if (p == 0) {
    result = sqrt_quadratic_integral(s, x, alpha, beta, gamma, pool, branch);
    rule = "alg_sqrt_quad_base";
  } else {
    // (2·alpha·x + beta)·P·s/(8·alpha) + 3(4·alpha·gamma - beta^2)/(16·alpha) times the integral
    // of s. For x^2 + 1 the two factors are x/4 and 3/4.
    const ExprId lin = pool.add({pool.mul({pool.integer_i32(2), alpha, x}), beta});
    const ExprId first = pool.mul({build::recip(pool.mul({pool.integer_i32(8), alpha}), pool), lin, q, s});
    const ExprId disc = pool.add({pool.mul({pool.integer_i32(4), alpha, gamma}),
                                  pool.mul({pool.integer_i32(-1), pool.pow(beta, pool.integer_i32(2))})});
    const ExprId i0 = sqrt_quadratic_integral(s, x, alpha, beta, gamma, pool, branch);
    const ExprId second =
        pool.mul({build::recip(pool.mul({pool.integer_i32(16), alpha}), pool), pool.integer_i32(3), disc, i0});
    result = pool.add({first, second});
    rule = "alg_p_3_2_quad";
  }
  // Reached only on success, so a refused integral leaves steps as it was.
  steps.push_back(RewriteStep{rule, q, result, {}});
  return result;
}

}  // namespace tessaryn::coates
