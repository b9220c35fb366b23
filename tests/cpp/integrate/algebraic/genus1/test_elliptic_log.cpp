// The elliptic logarithmic part through integrate: pseudo-elliptic
// integrands built by differentiating log(A + B sqrt(P)) (cubic and quartic
// radicands, rational roots, points and places at infinity, Chebyshev's
// quartic), each answered by the route and checked by differentiating back
// at 20 random points in 128-bit balls; and the cases it must decline
// (non-torsion divisors, other genera, repeated roots) and the budget stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ball/ball.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "eval/evaluate.h"
#include "integrate/algebraic/genus1/elliptic_log.h"
#include "integrate/engine.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/display.h"
#include "simplify/engine.h"

namespace tessaryn::genus1_log::test_elliptic_log {
namespace {

Rational q(long n, long d = 1) { return Rational(n, d); }

struct Fx {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId poly(const RatUniPoly& c) { return qgcd::to_expr(c, x, p); }
  ExprId sqrt(ExprId a) { return p.func("sqrt", {a}); }
  ExprId log(ExprId a) { return p.func("log", {a}); }
  std::string text(ExprId e) {
    std::string s;
    display::fmt_plain(p, e, s);
    return s;
  }
  ExprId deriv(ExprId F) { return rules::simplify(diff_impl::diff(F, x, p)->value, p).value; }
};

double horner(const RatUniPoly& c, double t) {
  double v = 0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) v = v * t + mpq_get_d(it->get());
  return v;
}

// F' - f at 20 random points where P > 0.05 and |f| <= limit, evaluated in
// 128-bit balls: each ball must lie within 1e-20 (1 + |f|) of 0.
void expect_differentiates_back(Fx& f, ExprId F, ExprId integrand, const RatUniPoly& P, double limit = 50) {
  const ExprId residual = rules::simplify(f.p.add({f.deriv(F), f.p.mul({f.p.integer_i32(-1), integrand})}), f.p).value;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-6.0, 6.0);
  int checked = 0;
  for (int tries = 0; tries < 4000 && checked < 20; ++tries) {
    const double t = u(rng);
    if (horner(P, t) <= 0.05) continue;
    BallContext ctx;
    ctx.prec = 128;
    ctx.bindings.emplace(f.x, ArbBall::exact_f64(t, 128));
    // The antiderivative is real on the real curve.
    auto Fv = evaluate::eval_ball(F, f.p, ctx);
    ASSERT_TRUE(Fv && Fv->is_finite()) << f.text(F) << " is not real at " << t;
    auto r = evaluate::eval_ball(residual, f.p, ctx);
    auto v = evaluate::eval_ball(integrand, f.p, ctx);
    // Away from the poles of the integrand, where the expanded logarithm's
    // argument loses digits to cancellation.
    if (!r || !v || !v->is_finite() || std::fabs(v->mid().to_double()) > limit) continue;
    const double scale = 1.0 + std::fabs(v->mid().to_double());
    ASSERT_TRUE(r->is_finite()) << f.text(F) << " at " << t;
    EXPECT_LE(std::fabs(r->mid().to_double()) + r->radius_f64(), 1e-20 * scale) << f.text(F) << " at " << t;
    ++checked;
  }
  EXPECT_EQ(checked, 20) << f.text(F);
}

bool has_step(const Derived& d, std::string_view tag) {
  for (const auto& s : d.log.steps)
    if (s.rule == tag) return true;
  return false;
}

struct Case {
  const char* name;
  RatUniPoly P;
  RatUniPoly A;  // f = A + B sqrt(P)
  RatUniPoly B;
  Rational scale;     // integrand = scale * d/dx log f
  bool radical_only;  // integrand = scale * d/dx (1/2) log((A + B y)/(A - B y))
};

// A, N with P = A^2 - N (B = 1): f = A + y vanishes to order m at (r, -A(r))
// for each root r of N of multiplicity m, and has its poles at infinity.
RatUniPoly sub(const RatUniPoly& a, const RatUniPoly& b) { return qgcd::sub(a, b); }
RatUniPoly mul(const RatUniPoly& a, const RatUniPoly& b) { return qgcd::mul_charged(a, b); }
RatUniPoly addp(const RatUniPoly& a, const RatUniPoly& b) { return qgcd::add(a, b); }
RatUniPoly lin(long r) { return {q(-r), q(1)}; }

std::vector<Case> cases() {
  std::vector<Case> out;
  // y^2 = x^3 + 1 and f = y - 1: div f = 3[(0, 1)] - 3[inf].
  out.push_back({"cubic x^3+1", {q(1), q(0), q(0), q(1)}, {q(-1)}, {q(1)}, q(1), false});
  out.push_back({"cubic x^3+1 radical part", {q(1), q(0), q(0), q(1)}, {q(-1)}, {q(1)}, q(3, 2), true});
  // A large multiple: the residue multiples share the factor 5000, which is
  // divided out before the point sum (the multiples stay within the bound).
  out.push_back({"cubic x^3+1 times 5000", {q(1), q(0), q(0), q(1)}, {q(-1)}, {q(1)}, q(5000), false});
  // Cubic P = N + a^2 with N = c (x - r1)(x - r2)(x - r3): f = y - a.
  {
    const RatUniPoly N = mul(mul(lin(1), lin(-2)), mul(lin(3), {q(2)}));
    out.push_back({"cubic three rational zeros", addp(N, {q(4)}), {q(-2)}, {q(1)}, q(-2, 3), false});
    out.push_back({"cubic three rational zeros radical part", addp(N, {q(4)}), {q(-2)}, {q(1)},
                   q(5), true});
  }
  // Quartic P = A^2 - N with A = x^2 + x - 1, N = 3 (x - 1)^2 (x + 2): places at
  // infinity (lc 1) and a point model or root model as P dictates.
  {
    const RatUniPoly A{q(-1), q(1), q(1)};
    const RatUniPoly N = mul(mul(lin(1), lin(1)), mul(lin(-2), {q(3)}));
    out.push_back({"quartic double zero", sub(mul(A, A), N), A, {q(1)}, q(1), false});
    out.push_back({"quartic double zero radical part", sub(mul(A, A), N), A, {q(1)}, q(1, 4), true});
  }
  {
    const RatUniPoly A{q(2), q(0), q(1)};
    const RatUniPoly N = mul(mul(lin(0), lin(3)), lin(-1));
    out.push_back({"quartic three simple zeros", sub(mul(A, A), N), A, {q(1)}, q(7, 3), false});
  }
  // A quartic with a rational root r: N = c (x - 1)(x + 1)(x - 2) with c
  // chosen so that P(3) = A(3)^2 - N(3) = 0.
  {
    const RatUniPoly A{q(1), q(-1), q(1)};  // A(3) = 7
    const RatUniPoly N = mul(mul(mul(lin(1), lin(-1)), lin(2)), {q(49, 8)});  // N(3) = 8 c
    out.push_back({"quartic with a rational root", sub(mul(A, A), N), A, {q(1)}, q(1), false});
    out.push_back({"quartic with a rational root radical part", sub(mul(A, A), N), A, {q(1)}, q(2), true});
  }
  return out;
}

// The integrand as c0 + c1 y with c0, c1 in Q(x) (the form the dispatcher
// reads, and one the logarithmic-derivative rule does not recognise): with
// f = A + B y, f'/f = (A' + C y)(A - B y)/N, C = B' + B P'/(2P) and
// N = A^2 - B^2 P. The radical-only variant keeps the y part alone, the
// derivative of (1/2) log((A + B y)/(A - B y)).
std::vector<RatFn> integrand_coefficients(const Case& c) {
  auto rf = [](const RatUniPoly& p) { return RatFn::make(p, {q(1)}); };
  const RatFn A = rf(c.A), B = rf(c.B), P = rf(c.P);
  const RatFn dA = rf(qgcd::derivative(c.A)), dB = rf(qgcd::derivative(c.B));
  const RatFn dP = rf(qgcd::derivative(c.P));
  const RatFn C = RatFn::add(dB, RatFn::mul(RatFn::mul(B, dP), RatFn::make({q(1, 2)}, c.P)));
  const RatFn N = RatFn::add(RatFn::mul(A, A), RatFn::neg(RatFn::mul(RatFn::mul(B, B), P)));
  const RatFn invN = RatFn::make(N.den, N.num);
  const RatFn s = RatFn::make({c.scale}, {q(1)});
  RatFn c0 = RatFn::mul(s, RatFn::mul(invN, RatFn::add(RatFn::mul(dA, A), RatFn::neg(RatFn::mul(RatFn::mul(C, B), P)))));
  RatFn c1 = RatFn::mul(s, RatFn::mul(invN, RatFn::add(RatFn::mul(C, A), RatFn::neg(RatFn::mul(dA, B)))));
  if (c.radical_only) c0 = RatFn::from_i64(0);
  return {c0, c1};
}

ExprId integrand_of(Fx& f, const Case& c) {
  return field_element_to_expr(integrand_coefficients(c), f.sqrt(f.poly(c.P)), f.x, f.p);
}

TEST(EllipticLog, PseudoEllipticIntegrandsAreIntegrated) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Fx f;
    // The route itself.
    const auto out = elliptic_log_part(c.P, integrand_coefficients(c), f.x, f.p);
    const ExprId g = integrand_of(f, c);
    ASSERT_TRUE(out.verified) << f.text(g);
    const double limit = 50 * std::max(1.0, std::fabs(mpq_get_d(c.scale.get())));
    expect_differentiates_back(f, out.antiderivative, g, c.P, limit);
    // Through integrate (an earlier method may answer first); never E-INT-004.
    auto r = integrate::integrate_nested(g, f.x, f.p);
    ASSERT_TRUE(r) << f.text(g) << ": " << r.error().message();
    expect_differentiates_back(f, r->value, g, c.P, limit);
  }
}

TEST(EllipticLog, AlgebraicPartIsSplitOff) {
  // d/dx (sqrt(x^3 + 1)/x + log(sqrt(x^3 + 1) - 1)): the y part gains
  // P'/(2 x P) - 1/x^2 from the algebraic term.
  Fx f;
  const Case c = cases()[0];
  auto coeffs = integrand_coefficients(c);
  const RatUniPoly P = c.P;
  const RatFn extra = RatFn::add(RatFn::make(qgcd::derivative(P), mul({q(0), q(2)}, P)),
                                 RatFn::make({q(-1)}, {q(0), q(0), q(1)}));
  coeffs[1] = RatFn::add(coeffs[1], extra);
  const auto out = elliptic_log_part(P, coeffs, f.x, f.p);
  const ExprId g = field_element_to_expr(coeffs, f.sqrt(f.poly(P)), f.x, f.p);
  ASSERT_TRUE(out.verified) << f.text(g);
  expect_differentiates_back(f, out.antiderivative, g, P);
}

TEST(EllipticLog, ReversedQuarticCarriesACurveWithoutSmallPoints) {
  // 1/(x sqrt(x^4 + 1)): residues +-1/2 at (0, +-1); y^2 = x^4 + 1 has no
  // other affine rational point, so the model is built on the reversed
  // quartic at w = 1/x = 0, where the two places become the places at
  // infinity.
  Fx f;
  const RatUniPoly P{q(1), q(0), q(0), q(0), q(1)};
  const std::vector<RatFn> coeffs{RatFn::from_i64(0), RatFn::make({q(1)}, mul({q(0), q(1)}, P))};
  const auto out = elliptic_log_part(P, coeffs, f.x, f.p);
  const ExprId g = field_element_to_expr(coeffs, f.sqrt(f.poly(P)), f.x, f.p);
  ASSERT_TRUE(out.verified) << f.text(g);
  expect_differentiates_back(f, out.antiderivative, g, P);
}

TEST(EllipticLog, ChebyshevQuartic) {
  // x / sqrt(x^4 + 10 x^2 - 96 x - 71): the residue divisor is the
  // difference of the two places at infinity, of order 8; P has no rational
  // root, so the point model at (-1, 6) carries it.
  Fx f;
  const RatUniPoly P{q(-71), q(-96), q(10), q(0), q(1)};
  const ExprId g = f.p.mul({f.x, f.p.pow(f.sqrt(f.poly(P)), f.p.integer_i32(-1))});
  auto r = integrate::integrate_nested(g, f.x, f.p);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(has_step(*r, "genus1_elliptic_log")) << f.text(r->value);
  expect_differentiates_back(f, r->value, g, P);
}

TEST(EllipticLog, DeclinesWithoutATorsionDivisorOrOutsideGenusOne) {
  auto run = [](const RatUniPoly& P, const RatFn& a, const RatFn& b) {
    Fx f;
    return elliptic_log_part(P, {a, b}, f.x, f.p);
  };
  // 3 / ((x + 2) y) on y^2 = x^3 + 17: residues +-1 at (-2, +-3), a point
  // of infinite order: no elementary logarithm of this shape.
  const RatUniPoly k17{q(17), q(0), q(0), q(1)};
  const RatFn zero = RatFn::from_i64(0);
  const RatFn w = RatFn::make({q(3)}, {q(2), q(1)});
  EXPECT_FALSE(run(k17, zero, w).verified);
  // The first-kind differential dx/y has no residues but no logarithm.
  EXPECT_FALSE(run(k17, zero, RatFn::from_i64(1)).verified);
  // Genus 0 (deg 2), genus 2 (deg 5), a repeated root.
  EXPECT_FALSE(run({q(1), q(0), q(1)}, zero, RatFn::make({q(1)}, {q(0), q(1)})).verified);
  EXPECT_FALSE(run({q(1), q(0), q(0), q(0), q(0), q(1)}, zero, RatFn::make({q(1)}, {q(0), q(1)})).verified);
  EXPECT_FALSE(run({q(0), q(0), q(1), q(1)}, zero, RatFn::make({q(1)}, {q(0), q(1)})).verified);
}

TEST(EllipticLog, BudgetStopIsReported) {
  Fx f;
  const Case c = cases()[0];
  const RatFn a = RatFn::make({q(3)}, {q(0), q(2)});
  const RatFn b = RatFn::make({q(3)}, mul({q(0), q(2)}, c.P));
  budget::request_cancel();
  const auto out = elliptic_log_part(c.P, {a, b}, f.x, f.p);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  EXPECT_FALSE(out.verified);
  ASSERT_TRUE(out.stop);
  EXPECT_EQ(out.stop->code(), "E-BUDGET-003");
  EXPECT_EQ(out.stop, pending);
  // Without the stop the same integrand (3/(2x) + 3/(2x y)) is answered.
  const auto ok = elliptic_log_part(c.P, {a, b}, f.x, f.p);
  ASSERT_TRUE(ok.verified);
  const ExprId g = f.p.add({f.p.mul({f.p.rational_i32(3, 2), f.p.pow(f.x, f.p.integer_i32(-1))}),
                            f.p.mul({f.p.rational_i32(3, 2), f.p.pow(f.x, f.p.integer_i32(-1)),
                                     f.p.pow(f.sqrt(f.poly(c.P)), f.p.integer_i32(-1))})});
  expect_differentiates_back(f, ok.antiderivative, g, c.P);
}

// Under every step limit the logarithm is found or the search stops with
// the refusal left pending: the unstopped search answers, so an unverified
// outcome without a stop is a stop taken for a decline. On the cubic, and
// on the quartic whose model is built at a rational root (the root search
// factors P).
TEST(EllipticLog, StepLimitsStopWithTheRefusal) {
  const Case cubic = cases()[0];
  const RatFn a = RatFn::make({q(3)}, {q(0), q(2)});
  const RatFn b = RatFn::make({q(3)}, mul({q(0), q(2)}, cubic.P));
  Case quartic{};
  for (const Case& c : cases())
    if (std::string_view(c.name) == "quartic with a rational root") quartic = c;
  ASSERT_FALSE(quartic.P.empty());
  const std::pair<RatUniPoly, std::vector<RatFn>> runs[] = {{cubic.P, {a, b}},
                                                            {quartic.P, integrand_coefficients(quartic)}};
  for (const auto& [P, integrand] : runs) {
    int stops = 0, answers = 0;
    for (uint64_t limit = 1; limit <= 200000 && answers < 2; limit = limit * 3 / 2 + 1) {
      Fx f;
      (void)budget::take_refusal();
      budget::push_budget(budget::Budget{.max_steps = limit});
      const auto out = elliptic_log_part(P, integrand, f.x, f.p);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      EXPECT_EQ(out.stop, pending) << limit;
      if (out.verified) {
        EXPECT_FALSE(out.stop.has_value()) << limit;
        ++answers;
        continue;
      }
      ASSERT_TRUE(out.stop.has_value()) << limit << ": a decline";
      EXPECT_TRUE(out.stop->code().starts_with("E-BUDGET-")) << limit;
      ++stops;
    }
    EXPECT_GT(stops, 3);
    EXPECT_GT(answers, 0);
  }
}

}  // namespace
}  // namespace tessaryn::genus1_log::test_elliptic_log
