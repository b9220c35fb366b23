// Coates' construction: the tracked divisor's invariants, and logarithmic
// parts built from certified residue divisors that differentiate back to
// the integrand at random points (relative 1e-12).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "diff/diff.h"
#include "ball/ball.h"
#include "ball/eval.h"
#include "budget/budget.h"
#include "integrate/algebraic/curves/residues.h"
#include "integrate/algebraic/torsion/coates.h"
#include "integrate/algebraic/torsion/find_order.h"
#include "kernel/display.h"
#include "support.h"

namespace tessaryn::coates_test {
namespace {

using namespace torsion_test;

// The value at x = v by ball arithmetic at 256 bits (the logarithms' long
// arguments lose digits in double precision); NaN when there is none.
double eval_at(ExprId e, ExprId x, double v, const ExprPool& pool) {
  BallContext ctx;
  ctx.prec = 256;
  ctx.bindings.emplace(x, ArbBall::exact_f64(v, ctx.prec));
  auto r = ArbBall::eval_expr(ctx, e, pool);
  if (!r || !r->is_finite()) return NAN;
  return (r->lower_f64() + r->upper_f64()) / 2;
}

double poly_at(const RatUniPoly& p, double x) {
  double acc = 0;
  for (size_t i = p.size(); i-- > 0;) acc = acc * x + mpq_get_d(p[i].get());
  return acc;
}

TEST(TrackedDivisor, Invariants) {
  // y^2 = x^5 + 1 (genus 2).
  coates::TrackedDivisor d;
  d.F = qp({1, 0, 0, 0, 0, 1});
  d.g = 2;
  // A point and then its opposite: removed, A = x - X, identity.
  ASSERT_EQ(coates::add_point_or_stop(d, q(0), q(1)), coates::Step(true));
  ASSERT_EQ(coates::add_point_or_stop(d, q(0), q(-1)), coates::Step(true));
  EXPECT_EQ(d.u, qp({1}));
  EXPECT_TRUE(d.v.empty());
  EXPECT_EQ(d.A, qp({0, 1}));
  // A Weierstrass point twice.
  coates::TrackedDivisor w;
  w.F = d.F;
  w.g = 2;
  ASSERT_EQ(coates::add_point_or_stop(w, q(-1), q(0)), coates::Step(true));
  ASSERT_EQ(coates::add_point_or_stop(w, q(-1), q(0)), coates::Step(true));
  EXPECT_EQ(w.u, qp({1}));
  EXPECT_EQ(w.A, qp({1, 1}));
  // Three distinct points: one reduction step, one line, C of degree 2.
  coates::TrackedDivisor t;
  t.F = qp({1, 0, -1, 0, 0, 1});  // x^5 - x^2 + 1 through (0, 1) and (1, 1)
  t.g = 2;
  ASSERT_EQ(coates::add_point_or_stop(t, q(0), q(1)), coates::Step(true));
  ASSERT_EQ(coates::add_point_or_stop(t, q(1), q(1)), coates::Step(true));
  EXPECT_EQ(qgcd::degree(t.u), 2);
  // The third point has a new x: (-1)^5 - 1 + 1 = -1 is no square; take the
  // doubling of (1, 1) instead, which also gives deg u = 3 before reduction.
  ASSERT_EQ(coates::add_point_or_stop(t, q(1), q(1)), coates::Step(true));
  EXPECT_LE(qgcd::degree(t.u), 2);
  EXPECT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(qgcd::degree(t.C), 2);
  // u divides F - v^2 after every operation.
  auto [qq, rr] = qgcd::div_rem_charged(qgcd::sub(t.F, qgcd::mul_charged(t.v, t.v)), t.u);
  EXPECT_TRUE(qgcd::trimmed(rr).empty());
  // Doubling at a point with Y = 0 through compose_point_or_stop is refused.
  coates::TrackedDivisor z;
  z.F = d.F;
  z.g = 2;
  ASSERT_EQ(coates::compose_point_or_stop(z, q(-1), q(0)), coates::Step(true));
  EXPECT_EQ(coates::compose_point_or_stop(z, q(-1), q(0)), coates::Step(false));
}

struct LogCase {
  const char* name;
  RatUniPoly P;
  RatFn B;
  uint64_t order;  // the expected order of the residue divisor
};

TEST(CoatesLogPart, DifferentiatesBackToTheIntegrand) {
  std::vector<LogCase> cases = {
      // d/dx of (1/2) log((y - 1)/(y + 1)) on y^2 = x^5 + 1.
      {"x^5+1", qp({1, 0, 0, 0, 0, 1}), RatFn::make(qp({5}), qp({0, 2, 0, 0, 0, 0, 2})), 5},
      // The odd part of d log(y - x - 1) on y^2 = x^3 + 1.
      {"x^3+1", qp({1, 0, 0, 1}),
       RatFn::make(qp({-2, 0, 3, 1}), qgcd::mul_charged(qp({0, -4, -2, 2}), qp({1, 0, 0, 1}))), 0},
      // A leading coefficient other than 1: y^2 = 4x^5 + 4, div(y - 2) = 5 (0, 2) - 5 inf.
      {"4x^5+4", qp({4, 0, 0, 0, 0, 4}), RatFn::make(qp({5}), qp({0, 4, 0, 0, 0, 0, 4})), 5},
  };
  {
    // The odd part of d log(y - v), v = x^2 + 1, on y^2 = v^2 + x(x^2 - 1)(x^2 - 4):
    // B = (P' v - 2 P v') / (2 P (P - v^2)), residues +-1/2 at the ten rational
    // places over x = 0, ±1, ±2.
    const auto v = qp({1, 0, 1});
    const auto P = qgcd::add(qgcd::mul_charged(v, v), qp({0, 4, 0, -5, 0, 1}));
    const auto dP = qgcd::derivative(P), dv = qgcd::derivative(v);
    auto num = qgcd::sub(qgcd::mul_charged(dP, v), qgcd::scale(qgcd::mul_charged(P, dv), q(2)));
    auto den = qgcd::scale(qgcd::mul_charged(P, qgcd::sub(P, qgcd::mul_charged(v, v))), q(2));
    cases.push_back({"v^2 + x(x^2-1)(x^2-4)", P, RatFn::make(num, den), 0});
  }
  // Even degrees, through the model with the root 0 at infinity: the odd part
  // of d log(y - x) on y^2 = x^2 + x (x - 1)(x + 1)(x - 2) (genus one) and on
  // y^2 = x^2 + x (x^2 - 1)(x^2 - 4)(x - 3) (genus two).
  for (const auto& Q : {qp({0, 2, -1, -2, 1}), qgcd::mul_charged(qp({0, 4, 0, -5, 0, 1}), qp({-3, 1}))}) {
    const auto v = qp({0, 1});
    const auto P = qgcd::add(qgcd::mul_charged(v, v), Q);
    const auto dP = qgcd::derivative(P), dv = qgcd::derivative(v);
    auto num = qgcd::sub(qgcd::mul_charged(dP, v), qgcd::scale(qgcd::mul_charged(P, dv), q(2)));
    auto den = qgcd::scale(qgcd::mul_charged(P, Q), q(2));
    cases.push_back({qgcd::degree(P) == 4 ? "even, genus one" : "even, genus two", P, RatFn::make(num, den), 0});
  }
  std::mt19937_64 rng(20261215);
  for (const auto& c : cases) {
    ExprPool pool;
    ExprId x = pool.symbol("x", Domain::Real);
    std::vector<RatFn> integrand{RatFn::from_i64(0), c.B};
    auto R = residues::residue_divisor(c.P, integrand);
    ASSERT_TRUE(R) << c.name;
    ASSERT_TRUE(R->components.empty()) << c.name;
    auto t = find_order::torsion_order(c.P, R->places);
    ASSERT_EQ(t.verdict, kTorsion) << c.name;
    if (c.order) {
      EXPECT_EQ(t.order, c.order) << c.name;
    }
    std::vector<RewriteStep> steps;
    auto F = coates::torsion_log_part(c.P, R->places, static_cast<uint32_t>(t.order), integrand, x, pool, steps);
    ASSERT_TRUE(F) << c.name;
    ASSERT_EQ(steps.size(), 1u);
    std::string text;
    display::fmt_plain(pool, *F, text);
    SCOPED_TRACE(text);
    EXPECT_EQ(steps[0].rule, "genus2_coates_torsion_log");
    auto dF = diff_impl::diff(*F, x, pool);
    ASSERT_TRUE(dF);
    int compared = 0;
    std::uniform_real_distribution<double> dist(c.P.size() == 7 ? 3.1 : 0.2, c.P.size() == 7 ? 5.0 : 3.0);
    for (int i = 0; i < 12; ++i) {
      double v = dist(rng);
      double expected = poly_at(c.B.num, v) / poly_at(c.B.den, v) * std::sqrt(poly_at(c.P, v));
      double got = eval_at(dF->value, x, v, pool);
      if (!std::isfinite(expected) || !std::isfinite(got)) continue;
      ++compared;
      EXPECT_NEAR(got, expected, 1e-12 * std::max(1.0, std::abs(expected))) << c.name << " at " << v << ": " << text;
    }
    EXPECT_GE(compared, 10) << c.name;
    // The antiderivative is real wherever the integrand is: on a grid over
    // [-4, 5] (negative x included, where the log's argument may change
    // sign), F is finite at every point where B·√P is real and finite.
    int real_points = 0;
    for (int i = 0; i <= 90; ++i) {
      const double v = -4.0 + 0.1 * i + 0.0137;
      const double Pv = poly_at(c.P, v);
      const double Bv = poly_at(c.B.num, v) / poly_at(c.B.den, v);
      if (!(Pv > 0) || !std::isfinite(Bv)) continue;
      ++real_points;
      EXPECT_TRUE(std::isfinite(eval_at(*F, x, v, pool))) << c.name << ": F not real at x = " << v << ": " << text;
    }
    EXPECT_GE(real_points, 20) << c.name;
  }
}

TEST(CoatesLogPart, Refusals) {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  std::vector<RewriteStep> steps;
  const auto P = qp({1, 0, 0, 0, 0, 1});
  std::vector<RatFn> integrand{RatFn::from_i64(0), RatFn::make(qp({5}), qp({0, 2, 0, 0, 0, 0, 2}))};
  auto R = residues::residue_divisor(P, integrand);
  ASSERT_TRUE(R);
  // Even degree, a wrong order, residues all zero, a place off the curve.
  EXPECT_FALSE(coates::torsion_log_part(qp({1, 0, 0, 0, 1}), R->places, 5, integrand, x, pool, steps));
  EXPECT_FALSE(coates::torsion_log_part(P, R->places, 3, integrand, x, pool, steps));
  auto zero = R->places;
  for (auto& p : zero) p.residue = q(0);
  EXPECT_FALSE(coates::torsion_log_part(P, zero, 5, integrand, x, pool, steps));
  auto off = R->places;
  off[0].y = q(2);
  EXPECT_FALSE(coates::torsion_log_part(P, off, 5, integrand, x, pool, steps));
  // More point additions than the cap (the class of order 5 times a
  // multiplier beyond it).
  EXPECT_FALSE(coates::torsion_log_part(P, R->places, 5 * 60, integrand, x, pool, steps));
  // An integrand that is not the derivative of the logarithm (a holomorphic
  // part added): the check rejects the candidate.
  std::vector<RatFn> with_holomorphic{RatFn::from_i64(0),
                                      RatFn::add(integrand[1], RatFn::make(qp({1}), qp({1, 0, 0, 0, 0, 1})))};
  EXPECT_FALSE(coates::torsion_log_part(P, R->places, 5, with_holomorphic, x, pool, steps));
  EXPECT_TRUE(steps.empty());
}

}  // namespace
// Under every step limit the logarithm is built or the construction fails;
// a failure carries a stop exactly when a refusal is left pending, and that
// refusal: the unstopped construction succeeds, so no failure is a decline.
// On the odd model, and on an even one (the root moved to infinity, the
// function's factors written over powers of x − r).
TEST(CoatesLogPart, StepLimitsStopWithTheRefusal) {
  struct Case {
    const char* name;
    RatUniPoly P;
    RatFn B;
  };
  std::vector<Case> cases{{"x^5+1", qp({1, 0, 0, 0, 0, 1}), RatFn::make(qp({5}), qp({0, 2, 0, 0, 0, 0, 2}))}};
  {
    // The odd part of d log(y - x) on y^2 = x^2 + x (x^2 - 1)(x^2 - 4)(x - 3).
    const auto Q = qgcd::mul_charged(qp({0, 4, 0, -5, 0, 1}), qp({-3, 1}));
    const auto v = qp({0, 1});
    const auto P = qgcd::add(qgcd::mul_charged(v, v), Q);
    const auto dP = qgcd::derivative(P), dv = qgcd::derivative(v);
    auto num = qgcd::sub(qgcd::mul_charged(dP, v), qgcd::scale(qgcd::mul_charged(P, dv), q(2)));
    auto den = qgcd::scale(qgcd::mul_charged(P, Q), q(2));
    cases.push_back({"even, genus two", P, RatFn::make(num, den)});
  }
  for (const Case& c : cases) {
    std::vector<RatFn> integrand{RatFn::from_i64(0), c.B};
    auto R = residues::residue_divisor(c.P, integrand);
    ASSERT_TRUE(R) << c.name;
    const auto t = find_order::torsion_order(c.P, R->places);
    ASSERT_EQ(t.verdict, kTorsion) << c.name;
    const auto N = static_cast<uint32_t>(t.order);
    int stops = 0, answers = 0;
    for (uint64_t limit = 1; limit <= 200000 && answers < 2; limit = limit * 3 / 2 + 1) {
      ExprPool pool;
      ExprId x = pool.symbol("x", Domain::Real);
      std::vector<RewriteStep> steps;
      (void)budget::take_refusal();
      budget::push_budget(budget::Budget{.max_steps = limit});
      auto F = coates::torsion_log_part(c.P, R->places, N, integrand, x, pool, steps);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (F) {
        EXPECT_FALSE(pending.has_value()) << c.name << " " << limit;
        ++answers;
        continue;
      }
      const budget::BudgetError* stop = F.error().budget_refusal();
      ASSERT_NE(stop, nullptr) << c.name << " " << limit << ": a decline";
      ASSERT_TRUE(pending.has_value()) << c.name << " " << limit;
      EXPECT_EQ(*stop, *pending) << c.name << " " << limit;
      ++stops;
    }
    EXPECT_GT(stops, 3) << c.name;
    EXPECT_GT(answers, 0) << c.name;
  }
}

}  // namespace tessaryn::coates_test
