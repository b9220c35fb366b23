#include <gtest/gtest.h>

#include "budget/budget.h"

#include <cmath>
#include <random>
#include <vector>

#include "integrate/algebraic/curves/hermite_curve.h"
#include "integrate/algebraic/curves/integral_basis.h"
#include "support.h"

namespace tessaryn::hermite_test {
namespace {

using curves_test::frac;
using curves_test::linear_power;
using curves_test::poly;
using curves_test::q;

double eval(const RatUniPoly& p, double x) {
  double v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + mpq_get_d(p[i].get());
  return v;
}
double eval(const RatFn& f, double x) { return eval(f.num, x) / eval(f.den, x); }

// sum_i c_i(x) a(x)^(i/n) on the real branch where a > 0.
double eval_on_curve(const std::vector<RatFn>& c, uint64_t n, const RatUniPoly& a, double x) {
  const double y = std::pow(eval(a, x), 1.0 / static_cast<double>(n));
  double v = 0, yi = 1;
  for (const RatFn& ci : c) {
    if (!ci.is_zero()) v += eval(ci, x) * yi;
    yi *= y;
  }
  return v;
}

// H' + R against the integrand by a central difference of H along the
// real branch: an independent check of the split.
void expect_differentiates_back(uint64_t n, const RatUniPoly& a, const std::vector<RatFn>& integrand,
                                const hermite_curve::HermiteSplit& s, std::vector<double> xs) {
  for (double x : xs) {
    ASSERT_GT(eval(a, x), 0.0);
    const double h = 1e-5;
    const double dH = (eval_on_curve(s.H, n, a, x + h) - eval_on_curve(s.H, n, a, x - h)) / (2 * h);
    const double lhs = dH + eval_on_curve(s.R, n, a, x);
    const double rhs = eval_on_curve(integrand, n, a, x);
    EXPECT_NEAR(lhs, rhs, 1e-5 * (1 + std::abs(rhs))) << "x = " << x;
  }
}

bool squarefree(const RatUniPoly& p) {
  return integral_basis::squarefree_factorization(p).size() <= 1;
}

TEST(IntegralBasis, Cases) {
  // y^2 = x^3 (x - 1): w_1 = y/x.
  auto b = integral_basis::radical_integral_basis(2, poly({0, 0, 0, -1, 1}));
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[1][1].den, poly({0, 1}));
  EXPECT_EQ((*b)[0][0], RatFn::from_i64(1));
  // y^3 = x^2: d_1 = 1, d_2 = x.
  auto b3 = integral_basis::radical_integral_basis(3, poly({0, 0, 1}));
  ASSERT_TRUE(b3);
  EXPECT_EQ((*b3)[1][1].den, poly({1}));
  EXPECT_EQ((*b3)[2][2].den, poly({0, 1}));
  // Squarefree radicand: 1, y, y^2, y^3.
  auto b4 = integral_basis::radical_integral_basis(4, poly({1, 1, 0, 1}));
  ASSERT_TRUE(b4);
  for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ((*b4)[i][i], RatFn::from_i64(1));
  EXPECT_FALSE(integral_basis::radical_integral_basis(1, poly({0, 1})));
  EXPECT_FALSE(integral_basis::radical_integral_basis(integral_basis::kMaxRadicalIndex + 1, poly({0, 1})));
  // x^2 (x + 1)^3: [1, x, x + 1].
  RatUniPoly p = qgcd::mul_charged(poly({0, 0, 1}), linear_power(-1, 3));
  EXPECT_EQ(integral_basis::squarefree_factorization(p), (std::vector<RatUniPoly>{poly({1}), poly({0, 1}), poly({1, 1})}));
  EXPECT_TRUE(integral_basis::squarefree_factorization(poly({7})).empty());
}

TEST(IntegralBasis, IntegralityTest) {
  // On y^2 = x^3: y/x is integral ((y/x)^2 = x), y/x^2 is not.
  std::vector<RatUniPoly> qy{poly({0, 0, 0, -1}), {}, poly({1})};
  EXPECT_TRUE(integral_basis::is_integral(qy, std::vector<RatFn>{RatFn{}, frac(poly({1}), poly({0, 1}))}));
  EXPECT_FALSE(integral_basis::is_integral(qy, std::vector<RatFn>{RatFn{}, frac(poly({1}), poly({0, 0, 1}))}));
  EXPECT_FALSE(integral_basis::is_integral(qy, std::vector<RatFn>{frac(poly({1}), poly({0, 1}))}));
}

TEST(HermiteCurve, SquarefreeDenominatorsAreLeftAlone) {
  const RatUniPoly a = poly({1, 0, 0, 1});
  std::vector<RatFn> f{frac(poly({1}), poly({2, 1})), frac(poly({0, 1}), poly({-3, 0, 1}))};
  auto s = hermite_curve::hermite_reduce(2, a, f);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->H[0].is_zero() && s->H[1].is_zero());
  EXPECT_EQ(s->R, f);
}

TEST(HermiteCurve, RandomIntegrandsDifferentiateBack) {
  std::mt19937 gen(3838);
  std::uniform_int_distribution<int> c(-4, 4), root(-3, 3), mult(1, 3);
  // Radicands positive on [4, 6] and the sample points there.
  const std::vector<std::pair<uint64_t, RatUniPoly>> curves{
      {2, poly({1, 0, 0, 1})}, {2, poly({-2, 1, 0, 1, 1})}, {3, poly({1, 1, 1})}, {3, poly({0, 0, 1, 1})},
      {2, qgcd::mul_charged(poly({0, 0, 0, 1}), poly({-1, 1}))}, {4, poly({3, 0, 1})}};
  int reduced = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const auto& [n, a] = curves[static_cast<std::size_t>(trial) % curves.size()];
    std::vector<RatFn> f;
    for (uint64_t i = 0; i < n; ++i) {
      RatUniPoly den = linear_power(root(gen), mult(gen));
      den = qgcd::mul_charged(den, linear_power(root(gen), mult(gen)));
      f.push_back(frac(poly({c(gen), c(gen), c(gen)}), den));
    }
    auto s = hermite_curve::hermite_reduce(n, a, f);
    if (!s) continue;  // an inverse modulo a factor shared with a radicand
    ++reduced;
    ASSERT_EQ(s->H.size(), n);
    ASSERT_EQ(s->R.size(), n);
    for (const RatFn& r : s->R) EXPECT_TRUE(squarefree(r.den));
    expect_differentiates_back(n, a, f, *s, {4.1, 4.7, 5.3, 5.9});
  }
  EXPECT_GE(reduced, 20);
}

TEST(HermiteCurve, KnownSplitAndRefusals) {
  // The derivative of y/(x - 1) on y^2 = x^3 + 1, with y' = 3x^2 y / (2 (x^3 + 1)),
  // reduces back to H = 1/(x - 1) at y and R = 0.
  const RatUniPoly a = poly({1, 0, 0, 1});
  const RatFn T = frac(poly({1}), poly({-1, 1}));
  // (T y)' = (T' + T 3x^2/(2 a)) y.
  RatFn dT = frac(poly({-1}), linear_power(1, 2));
  RatFn e = frac(poly({0, 0, 3}), poly({2, 0, 0, 2}));
  RatFn c1 = RatFn::add(dT, RatFn::mul(T, e));
  std::vector<RatFn> f{RatFn{}, c1};
  auto s = hermite_curve::hermite_reduce(2, a, f);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->H[1], T);
  EXPECT_TRUE(s->R[1].is_zero());
  EXPECT_TRUE(s->R[0].is_zero() && s->H[0].is_zero());
  // n < 2, and a non-zero coefficient at y^n.
  EXPECT_FALSE(hermite_curve::hermite_reduce(1, a, f));
  EXPECT_FALSE(hermite_curve::hermite_reduce(0, a, f));
  std::vector<RatFn> longer{RatFn{}, c1, RatFn::from_i64(1)};
  EXPECT_FALSE(hermite_curve::hermite_reduce(2, a, longer));
  // A shorter integrand: the missing coefficients are 0.
  std::vector<RatFn> shorter{frac(poly({1}), linear_power(2, 3))};
  auto s2 = hermite_curve::hermite_reduce(2, a, shorter);
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->H[0], frac(poly({-1}), qgcd::scale(linear_power(2, 2), q(2))));
  EXPECT_TRUE(s2->R[0].is_zero());
}

// Stopped at any step (the basis, the polls of the reduction, its charged
// arithmetic), the reduction answers its stop carrying the refusal left
// pending, or the split of the unstopped run: never a decline or a split
// while a refusal is pending.
TEST(HermiteCurve, StepLimitsGiveTheSplitOrTheStop) {
  struct Case {
    uint64_t n;
    RatUniPoly a;
    std::vector<RatFn> f;
  };
  const std::vector<Case> cases{
      {2, poly({1, 0, 0, 1}), {frac(poly({1, 2}), linear_power(2, 3)), frac(poly({1}), linear_power(-1, 2))}},
      {3, poly({1, 1, 1}), {RatFn{}, frac(poly({3, 0, 1}), linear_power(1, 3)), frac(poly({1}), linear_power(2, 2))}},
      {4, poly({3, 0, 1}), {RatFn{}, RatFn{}, RatFn{}, frac(poly({1, 1}), linear_power(0, 4))}},
  };
  for (const Case& c : cases) {
    budget::push_budget(budget::Budget{.max_steps = uint64_t{1} << 40});
    const auto want = hermite_curve::hermite_reduce(c.n, c.a, c.f);
    const uint64_t needed = budget::current_frame().steps_taken();
    budget::pop_budget();
    ASSERT_TRUE(want) << c.n;
    int stops = 0;
    for (uint64_t steps = 1; steps <= needed + 1; ++steps) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const auto got = hermite_curve::hermite_reduce(c.n, c.a, c.f);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (!got) {
        const budget::BudgetError* stop = got.error().budget_refusal();
        ASSERT_NE(stop, nullptr) << c.n << " " << steps << ": a decline";
        EXPECT_EQ(*stop, pending) << c.n << " " << steps;
        ++stops;
        continue;
      }
      EXPECT_FALSE(pending) << c.n << " " << steps << ": answered while " << pending->message();
      EXPECT_EQ(got->H, want->H) << c.n << " " << steps;
      EXPECT_EQ(got->R, want->R) << c.n << " " << steps;
    }
    EXPECT_GT(stops, 0) << c.n;
  }
}

}  // namespace
}  // namespace tessaryn::hermite_test
