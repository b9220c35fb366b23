/*
 * Solves a_2·y'' + a_1·y' + a_0·y = r by finding two independent solutions of the homogeneous
 * equation. The Euler–Cauchy routes get them from the indicial equation, reduction of order from a
 * trial solution and an integral. The routes meet in from_fundamental_pair, which adds a
 * particular solution when r is not zero, checks the result against the request and builds the
 * candidate. An unexpected value carries an error such as a budget stop, while an empty optional
 * says that the route does not apply and another may be tried. Steps run through Checked must be
 * followed by a look at its stop before their values are relied on.
 */
#include "ode/dsolve/second_order.h"

#include <gmp.h>

#include <cmath>

#include "eval/tree_f64.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "ode/dsolve/constant_coeff.h"
#include "ode/dsolve/shared.h"
#include "ode/dsolve/variation.h"
#include "ode/dsolve/verify.h"
#include "zero_test/zero_test.h"

namespace tessaryn::second_order {

using dsolve::DsolveError;
using dsolve::Checked;

namespace {

using Found = std::expected<std::optional<ExprId>, DsolveError>;

// The exact value of a numeric leaf (a Float as its binary value).
std::optional<Rational> leaf_value(ExprId e, const ExprPool& pool) {
  if (auto q = pool.as_rational(e)) return q;
  if (pool.kind(e) == Kind::Float) {
    std::optional<double> v = eval_const::node_to_f64(pool, e);
    // An infinity or a NaN has no rational value, so it must not reach mpq_set_d.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    Rational q;
    mpq_set_d(q.get(), *v);
    return q;
  }
  return std::nullopt;
}

ExprId rational_expr(const Rational& q, ExprPool& pool) { return pool.rational_from_mpq_owned(Rational(q)); }

// √q for a rational q >= 0: a rational when q is a square, else q^(1/2).
ExprId rational_sqrt(Checked& ck, const Rational& q, ExprPool& pool) {
  Integer num(mpq_numref(q.get())), den(mpq_denref(q.get()));
  // For a fraction in lowest terms, q is a square just when numerator and denominator both are:
  // 9/4 gives 3/2, while 1/2 stays (1/2)^(1/2).
  if (mpz_perfect_square_p(num.get()) && mpz_perfect_square_p(den.get())) {
    Integer rn, rd;
    mpz_sqrt(rn.get(), num.get());
    mpz_sqrt(rd.get(), den.get());
    return ck.simplified(pool.mul({pool.integer(rn), pool.pow(pool.integer(rd), pool.integer_i64(-1))}));
  }
  return ck.simplified(pool.pow(rational_expr(q, pool), dsolve::rational_i64(1, 2, pool)));
}

ExprId x_power(Checked& ck, ExprId x, ExprId s, ExprPool& pool) { return ck.simplified(pool.pow(x, s)); }

}  // namespace

namespace {

// Euler–Cauchy with coefficients free of x that are not all numbers
// (x²·y'' + b·x·y' + y, say): x = e^t turns it into the constant-coefficient
// equation c_2·y'' + (c_1 − c_2)·y' + c_0·y = 0 in t = log x, whose symbolic
// closed forms (with the side conditions and notes that route records, such
// as a discriminant of the indicial equation that must not vanish) are
// taken with t = log x. A route that yields nothing leaves no side
// condition or note behind.
Route symbolic_euler_cauchy(const dsolve::DsolveRequest& rq, const ExprId (&e)[3], ExprId r, ExprId leading,
                            dsolve::DsolveContext& ctx, ExprPool& pool) {
  using Out = std::optional<dsolve::SolutionCandidate>;
  const auto conditions = ctx.side_conditions;
  const auto notes = ctx.notes;
  auto restore = [&] {
    ctx.side_conditions = conditions;
    ctx.notes = notes;
  };
  const ExprId L = pool.func("log", {rq.x});
  // With t = log x, x·y' = y_t and x²·y'' = y_tt − y_t, so c_2 is taken off the first-order
  // coefficient: x²·y'' + b·x·y' + y becomes y_tt + (b − 1)·y_t + y.
  auto delta = dsolve::sub_or_stop(e[1], e[2], pool);
  if (!delta) return std::unexpected(delta.error());
  const std::vector<ExprId> indicial{e[0], *delta, e[2]};
  auto basis = constant_coeff::symbolic_fundamental_set(indicial, L, ctx, pool);
  // Only a stop is passed on. Any other error of the symbolic route means that it found no basis,
  // which is answered as not applicable once the context is restored.
  if (!basis && basis.error().is_stopped()) return std::unexpected(basis.error());
  if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
  if (!basis || basis->size() != 2) {
    restore();
    return Out{};
  }
  // The basis is already written in log x, so the pair goes with the coefficient and right side of
  // the equation in x, not with those of the equation in t.
  auto out = from_fundamental_pair(rq, (*basis)[0], (*basis)[1], leading, r, "euler_cauchy", ctx, pool);
  if (!out || !*out) restore();
  return out;
}

}  // namespace

Route from_fundamental_pair(const dsolve::DsolveRequest& rq, ExprId y1, ExprId y2, ExprId leading, ExprId r,
                            std::string_view method, dsolve::DsolveContext& ctx, ExprPool& pool) {
  using Out = std::optional<dsolve::SolutionCandidate>;
  // The constants are drawn before it is known whether the attempt succeeds. The rollback on
  // declining hands them back, so that a later route starts from the same supply; the error
  // returns do not roll back.
  const auto snap = ctx.constant_supply.snapshot();
  const ExprId C1 = ctx.constant_supply.fresh(pool);
  const ExprId C2 = ctx.constant_supply.fresh(pool);
  auto y = dsolve::simplified_or_stop(pool.add({pool.mul({C1, y1}), pool.mul({C2, y2})}), pool);
  if (!y) return std::unexpected(y.error());
  auto homogeneous = dsolve::is_zero_or_stop(r, pool);
  if (!homogeneous) return std::unexpected(homogeneous.error());
  if (!*homogeneous) {
    // The particular solution is computed for the equation divided by its leading coefficient:
    // x²·y'' + … = x³ is passed on with g = x.
    auto g = dsolve::quotient_or_stop(r, leading, pool);
    if (!g) return std::unexpected(g.error());
    auto yp = variation::particular_solution({y1, y2}, *g, rq.x, pool);
    if (!yp) return std::unexpected(yp.error());
    if (!*yp) {
      ctx.constant_supply.rollback(snap);
      return Out{};
    }
    y = dsolve::simplified_or_stop(pool.add({*y, **yp}), pool);
    if (!y) return std::unexpected(y.error());
  }
  const ExprId constants[] = {C1, C2};
  // The combined solution is put to the check whatever route supplied the pair, which matters for
  // trial solutions accepted on samples alone. A failed check declines the route, while a stop is
  // passed on as an error.
  if (auto v = verify::check_explicit(rq, *y, constants, pool); !v) {
    if (v.error().is_stopped()) return std::unexpected(v.error());
    ctx.constant_supply.rollback(snap);
    return Out{};
  }
  dsolve::SolutionCandidate cand;
  cand.constants = {C1, C2};
  cand.form = dsolve::SolutionForm::Explicit;
  cand.expression = *y;
  cand.method = method;
  return Out{std::move(cand)};
}

Route euler_cauchy(const dsolve::DsolveRequest& rq, const std::vector<ExprId>& a, ExprId r,
                   dsolve::DsolveContext& ctx, ExprPool& pool) {
  using Out = std::optional<dsolve::SolutionCandidate>;
  const ExprId x = rq.x;
  Checked ck(pool);
  // e_k = a_k/x^k, with a indexed by the order of the derivative. The equation is of Euler–Cauchy
  // type when the three quotients are free of x: 2x²·y'' + 3x·y' − y gives e = (−1, 3, 2).
  const ExprId e[3] = {ck.simplified(a[0]), ck.simplified(pool.mul({a[1], pool.pow(x, pool.integer_i64(-1))})),
                       ck.simplified(pool.mul({a[2], pool.pow(x, pool.integer_i64(-2))}))};
  if (ck.stop()) return std::unexpected(*ck.stop());
  Rational c[3];
  bool numeric = true;
  for (int k = 0; k < 3; ++k)
    if (walk::depends_on(e[k], x, pool)) return Out{};
  for (int k = 0; k < 3 && numeric; ++k) {
    auto v = leaf_value(e[k], pool);
    if (v) c[k] = std::move(*v);
    else numeric = false;
  }
  // One coefficient that is not a numeric leaf sends the whole equation to the symbolic route,
  // since the sign of the discriminant below needs numbers.
  if (!numeric) return symbolic_euler_cauchy(rq, e, r, a[2], ctx, pool);
  // Without a second-order term there is no pair to find, and the divisions by 2c_2 below would
  // fail.
  if (mpq_sgn(c[2].get()) == 0) return Out{};
  // The indicial equation c_2·s² + δ·s + c_0 = 0.
  const Rational delta = c[1] - c[2];
  // Exact rationals make the sign of the discriminant exact, so a double root is not missed
  // through rounding. For c = (−1, 3, 2), δ = 1, the discriminant is 9, mid = −1/4 and half_root =
  // 3/4, giving the exponents 1/2 and −1.
  const Rational disc = delta * delta - Rational(4, 1) * c[2] * c[0];
  const Rational two_c2 = Rational(2, 1) * c[2];
  const Rational mid = Rational(0, 1) - delta / two_c2;  // -δ/(2c_2)
  const ExprId L = pool.func("log", {x});
  ExprId y1 = 0, y2 = 0;
  const int sign = mpq_sgn(disc.get());
  // A double root gives only x^s, and the factor log x supplies the second solution: x²·y'' − x·y'
  // + y has δ = −2 and s = 1, hence x and x·log x.
  if (sign == 0) {
    y1 = x_power(ck, x, rational_expr(mid, pool), pool);
    y2 = ck.simplified(pool.mul({y1, L}));
  } else if (sign > 0) {
    // s = -δ/(2c_2) ± √Δ/(2c_2).
    const ExprId half_root = ck.simplified(pool.mul({rational_sqrt(ck, disc, pool), rational_expr(Rational(1, 1) / two_c2, pool)}));
    const ExprId m = rational_expr(mid, pool);
    const ExprId s1 = ck.simplified(pool.add({m, half_root}));
    const ExprId s2 = ck.simplified(pool.add({m, pool.mul({pool.integer_i64(-1), half_root})}));
    y1 = x_power(ck, x, s1, pool);
    y2 = x_power(ck, x, s2, pool);
  } else {
    // Complex roots mid ± i·beta give x^mid times the cosine and sine of beta·log x. For x²·y'' +
    // x·y' + y the discriminant is −4 and beta = 1, hence cos(log x) and sin(log x). A negative
    // c_2 only flips the sign of beta, and the pair spans the same solutions.
    Rational neg = Rational(0, 1) - disc;
    const ExprId beta = ck.simplified(pool.mul({rational_sqrt(ck, neg, pool), rational_expr(Rational(1, 1) / two_c2, pool)}));
    const ExprId P = x_power(ck, x, rational_expr(mid, pool), pool);
    const ExprId t = ck.simplified(pool.mul({beta, L}));
    y1 = ck.simplified(pool.mul({P, pool.func("cos", {t})}));
    y2 = ck.simplified(pool.mul({P, pool.func("sin", {t})}));
  }
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
  return from_fundamental_pair(rq, y1, y2, a[2], r, "euler_cauchy", ctx, pool);
}

// Tries a fixed list of functions u in u'' + p·u' + q·u = 0 and answers the first that passes, so
// the order of the list decides which one is used. p and q must already be divided by the leading
// coefficient. With p = 0 and q = −1 the powers of x fail and exp(x) is found.
Found find_first_solution(ExprId p, ExprId q, ExprId x, ExprPool& pool) {
  using Out = std::optional<ExprId>;
  Checked ck(pool);
  auto xp = [&](std::int64_t k) { return ck.simplified(pool.pow(x, pool.integer_i64(k))); };
  auto ex = [&](std::int64_t c) {
    return ck.simplified(pool.func("exp", {ck.simplified(pool.mul({pool.integer_i64(c), x}))}));
  };
  const std::vector<ExprId> candidates{pool.integer_i64(1),
                                       x,
                                       xp(2),
                                       xp(3),
                                       xp(-1),
                                       xp(-2),
                                       ck.simplified(pool.pow(x, pool.rational_i32(1, 2))),
                                       ex(1),
                                       ex(-1),
                                       ex(2),
                                       ex(-2),
                                       pool.func("sin", {x}),
                                       pool.func("cos", {x}),
                                       pool.func("log", {x})};
  // The points are positive, so log x, √x and the negative powers of x are real and finite at each
  // of them.
  static constexpr double kPoints[5] = {0.37, 0.81, 1.29, 1.73, 2.11};
  for (ExprId u : candidates) {
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (auto s = dsolve::poll_stop()) return std::unexpected(*s);
    const bool vanishes = ck.is_zero(u);
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (vanishes) continue;
    auto d1 = constant_coeff::partial_coefficient(u, x, pool);
    if (!d1) return std::unexpected(d1.error());
    auto d2 = constant_coeff::partial_coefficient(*d1, x, pool);
    if (!d2) return std::unexpected(d2.error());
    const ExprId R = ck.simplified(
        pool.add({*d2, ck.simplified(pool.mul({p, *d1})), ck.simplified(pool.mul({q, u}))}));
    if (ck.stop()) return std::unexpected(*ck.stop());
    auto forms = dsolve::alternative_forms(R, pool);
    if (!forms) return std::unexpected(forms.error());
    const ExprId Z = forms->back();
    const bool solves = ck.is_zero(Z);
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (solves) return Out{u};
    // A residual the zero test proves non-zero rules the candidate out: the
    // samples below agree to 1e-9 with 10^-13·x as well (x solves
    // y'' + y'/x - (1 + 10^-13) y/x^2 = 0 to that tolerance).
    const zero_test::ZeroVerdict verdict = ck.verdict(Z);
    if (ck.stop()) return std::unexpected(*ck.stop());
    if (verdict == zero_test::ZeroVerdict::NonZero) continue;
    // Reached only when the zero test can neither confirm nor exclude zero. A missing value or a
    // finite one above 1e-9 rejects the candidate, an infinite or NaN value is passed over, and at
    // least three of the five points must give a finite value.
    int counted = 0;
    bool rejected = false;
    for (double pt : kPoints) {
      verify::RealBinding b;
      b.insert_or_assign(x, pt);
      // The checked evaluator: a stop is noted (and answered below) and
      // rejects the candidate.
      jit::MemoTable memo;
      const auto checked = jit::eval_f64_or_stop(Z, b, pool, memo);
      if (!checked) ck.note(dsolve::DsolveError::stopped(checked.error()));
      const std::optional<double> v = checked ? *checked : std::nullopt;
      if (!v || (std::isfinite(*v) && std::fabs(*v) > 1e-9)) {
        rejected = true;
        break;
      }
      if (std::isfinite(*v)) ++counted;
    }
    if (!rejected && counted >= 3) return Out{u};
  }
  // A stop noted while sampling the last candidate leaves the loop without being looked at, and
  // would otherwise be answered as no solution found.
  if (ck.stop()) return std::unexpected(*ck.stop());
  return Out{};
}

// Builds y2 = y1·∫ exp(−∫p)/y1² dx. For y1 = exp(x) and p = −2, E = exp(2x), the integrand w is 1,
// v = x and y2 = x·exp(x). y1 must not vanish identically, since its square is divided by.
Found second_solution(ExprId y1, ExprId p, ExprId x, ExprPool& pool) {
  using Out = std::optional<ExprId>;
  Checked ck(pool);
  const bool vanishes = ck.is_zero(y1);
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (vanishes) return Out{};
  auto I = constant_coeff::antiderivative({p}, x, pool);
  if (!I) return std::unexpected(I.error());
  const ExprId E = ck.exp_of(ck.simplified(pool.mul({pool.integer_i64(-1), *I})));
  const ExprId w = ck.quotient(E, ck.simplified(pool.pow(y1, pool.integer_i64(2))));
  if (ck.stop()) return std::unexpected(*ck.stop());
  auto v = constant_coeff::antiderivative({w}, x, pool);
  if (!v) return std::unexpected(v.error());
  const bool constant = ck.is_zero(*v);
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (constant) return Out{};
  const ExprId y2 = ck.simplified(pool.mul({y1, *v}));
  // If y2/y1 is free of x the two are proportional and cannot carry two independent constants, so
  // the pair is refused.
  const bool independent = walk::depends_on(ck.quotient(y2, y1), x, pool);
  if (ck.stop()) return std::unexpected(*ck.stop());
  if (!independent) return Out{};
  return Out{y2};
}

Route scaled_euler_cauchy(const dsolve::DsolveRequest& rq, const std::vector<ExprId>& a, ExprId r,
                          dsolve::DsolveContext& ctx, ExprPool& pool) {
  using Out = std::optional<dsolve::SolutionCandidate>;
  // Multiplies the equation by x²/a_2 so that its leading coefficient becomes x². For y'' −
  // (2/x²)·y = 0 the factor is x² and the scaled coefficients are (−2, 0, x²), from which
  // euler_cauchy gets the exponents 2 and −1.
  auto m = dsolve::quotient_or_stop(pool.pow(rq.x, pool.integer_i64(2)), a[2], pool);
  if (!m) return std::unexpected(m.error());
  std::vector<ExprId> scaled;
  for (ExprId ak : a) {
    auto s = dsolve::simplified_or_stop(pool.mul({ak, *m}), pool);
    if (!s) return std::unexpected(s.error());
    scaled.push_back(*s);
  }
  // Already of the form a_2 = c·x²: euler_cauchy has seen it.
  auto ratio = dsolve::quotient_or_stop(a[2], scaled[2], pool);
  if (!ratio) return std::unexpected(ratio.error());
  if (!walk::depends_on(*ratio, rq.x, pool)) return Out{};
  // The right side takes the same factor as the coefficients, otherwise the particular solution
  // would belong to another equation.
  auto rs = dsolve::simplified_or_stop(pool.mul({r, *m}), pool);
  if (!rs) return std::unexpected(rs.error());
  return euler_cauchy(rq, scaled, *rs, ctx, pool);
}

Route reduction_of_order(const dsolve::DsolveRequest& rq, const std::vector<ExprId>& a, ExprId r,
                         dsolve::DsolveContext& ctx, ExprPool& pool) {
  using Out = std::optional<dsolve::SolutionCandidate>;
  // Tested first because p and q are quotients by a_2.
  auto degenerate = dsolve::is_zero_or_stop(a[2], pool);
  if (!degenerate) return std::unexpected(degenerate.error());
  if (*degenerate) return Out{};
  auto p_ratio = dsolve::quotient_or_stop(a[1], a[2], pool);
  if (!p_ratio) return std::unexpected(p_ratio.error());
  auto p_forms = dsolve::alternative_forms(*p_ratio, pool);
  if (!p_forms) return std::unexpected(p_forms.error());
  auto q_ratio = dsolve::quotient_or_stop(a[0], a[2], pool);
  if (!q_ratio) return std::unexpected(q_ratio.error());
  auto q_forms = dsolve::alternative_forms(*q_ratio, pool);
  if (!q_forms) return std::unexpected(q_forms.error());
  const ExprId p = p_forms->back();
  const ExprId q = q_forms->back();
  // The search uses only p and q, so r has no influence on y1 and y2. from_fundamental_pair then
  // gets the undivided a_2 and r, because it forms r/a_2 itself.
  auto y1 = find_first_solution(p, q, rq.x, pool);
  if (!y1) return std::unexpected(y1.error());
  if (!*y1) return Out{};
  auto y2 = second_solution(**y1, p, rq.x, pool);
  if (!y2) return std::unexpected(y2.error());
  if (!*y2) return Out{};
  return from_fundamental_pair(rq, **y1, **y2, a[2], r, "reduction_of_order", ctx, pool);
}

}  // namespace tessaryn::second_order
