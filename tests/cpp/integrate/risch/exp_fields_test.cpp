// Field pieces of the exponential case (fractions over a number field, the
// integer zero, the algebraicity of exp(eta), radical function fields) and
// the exponential level with a rational exponent derivative. Arithmetic is
// checked against hand-computed polynomials; antiderivatives are
// differentiated back and compared as 128-bit balls at random points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "ball/eval.h"
#include "diff/diff.h"
#include "integrate/risch/exp_fields.h"
#include "integrate/tower/tower.h"
#include "kernel/display.h"
#include "support.h"
#include "../../support/antiderivative_check.h"
#include "../../support/budget_stops.h"
#include "../../support/pool_fixture.h"

namespace tessaryn::exp_case_test {
namespace {

using namespace risch_test;

TEST(ExpCaseFields, NumberFieldFractionSum) {
  auto K = numfield::NumberField::make(Pi({-2, 0, 1}));  // t² = 2
  ASSERT_TRUE(K);
  const NfElem t = Pi({0, 1}), one = Pi({1});
  // t/x + 1/(x + t) = (t·x + t² + x)/(x² + t·x) = ((1 + t)x + 2)/(x² + t·x).
  const exp_case::NfFrac a{{t}, {NfElem{}, one}};
  const exp_case::NfFrac b{{one}, {t, one}};
  const auto s = exp_case::nf_frac_add(*K, a, b);
  ASSERT_TRUE(s);
  EXPECT_TRUE(NfPolyOps::eq(NfPolyOps::trim(s->num), NfPoly{Pi({2}), Pi({1, 1})}));
  EXPECT_TRUE(NfPolyOps::eq(NfPolyOps::trim(s->den), NfPoly{NfElem{}, t, one}));
}

struct ExpCaseExpr : ::testing::Test, testing_support::PoolFixture {
  ExprId I(long v) { return p.integer_i64(v); }
  ExprId sqrt(ExprId a) { return p.func("sqrt", {a}); }
  // F' = f as 128-bit balls at 20 random points of (0.2, 3).
  void expect_antiderivative(ExprId F, ExprId f) {
    testing_support::expect_antiderivative_by_balls(p, x, F, f, {.lo = 0.2, .hi = 3.0, .salt = 5, .min_compared = 16});
  }
};

TEST_F(ExpCaseExpr, IntegerZero) {
  EXPECT_TRUE(exp_case::is_integer_zero(I(0), p));
  EXPECT_FALSE(exp_case::is_integer_zero(I(1), p));
  EXPECT_FALSE(exp_case::is_integer_zero(p.float_f64(53, 0.0), p));
  EXPECT_FALSE(exp_case::is_integer_zero(p.rational_i32(1, 2), p));
  EXPECT_FALSE(exp_case::is_integer_zero(x, p));
}

TEST(ExpCaseFields, AlgebraicityOfTheExponential) {
  using A = exp_case::ExpAlgebraicity;
  struct Case {
    const char* eta;
    RatUniPoly num, den;
    A expected;
  };
  const Case cases[] = {
      {"log(x)/2", Pi({1}), Pi({0, 2}), A::Algebraic},
      {"2*log(x)", Pi({2}), Pi({0, 1}), A::Algebraic},
      {"log(x^2+1)/3", Pi({0, 2}), Pi({3, 0, 3}), A::Algebraic},
      {"log(x^2-2) - log(x+1)/5", Pi({2, 10, 9}), Pi({-10, -10, 5, 5}), A::Algebraic},
      {"log(x^3+x+1)", Pi({1, 0, 3}), Pi({1, 1, 0, 1}), A::Algebraic},
      {"7 (constant)", RatUniPoly{}, Pi({1}), A::Algebraic},
      {"-1/x", Pi({1}), Pi({0, 0, 1}), A::Transcendental},
      {"atan(x)", Pi({1}), Pi({1, 0, 1}), A::Transcendental},
      {"x + log(x)", Pi({1, 1}), Pi({0, 1}), A::Transcendental},
      {"x^2", Pi({0, 2}), Pi({1}), A::Transcendental},
      {"int 1/(x^3+x+1)", Pi({1}), Pi({1, 1, 0, 1}), A::Transcendental},
      {"log(x)/2 - 1/(x+1)", Pi({1, 4, 1}), Pi({0, 2, 4, 2}), A::Transcendental},
  };
  for (const auto& c : cases) EXPECT_EQ(exp_case::exp_algebraicity_or_stop(c.num, c.den), c.expected) << c.eta;
  // A stop of the factorisation's admission or of a residue field's
  // construction is the budget's refusal, at every step limit.
  struct Stop {
    budget::BudgetError refusal;
    const budget::BudgetError* budget_refusal() const { return &refusal; }
    std::string_view code() const { return refusal.code(); }
    std::string message() const { return refusal.message(); }
  };
  testing_support::FailingCalls<budget::BudgetError> calls;
  int stops = 0;
  for (const auto& c : cases) {
    if (qgcd::degree(c.den) < 3) continue;
    calls.emplace_back(c.eta, [&c]() -> std::optional<budget::BudgetError> {
      auto v = exp_case::exp_algebraicity_or_stop(c.num, c.den);
      if (v) return std::nullopt;
      return v.error();
    });
    const auto checked = [&c]() -> std::expected<A, Stop> {
      auto v = exp_case::exp_algebraicity_or_stop(c.num, c.den);
      if (!v) return std::unexpected(Stop{v.error()});
      return *v;
    };
    stops += testing_support::expect_the_answer_or_the_stop(8, checked, std::equal_to<A>{});
  }
  EXPECT_GT(stops, 0);
  ASSERT_FALSE(calls.empty());
  testing_support::expect_refusal_under_every_way(calls);
}

// The exponential level for θ = exp(η) with η a rational function of x and
// η' not a polynomial: one Risch equation over ℚ(x) per power of θ.
LevelResult exp_level(ExprId f, ExprId eta, std::vector<RewriteStep>& steps, ExprPool& p, ExprId x) {
  integrate::TowerLevel level;
  level.argument = eta;
  level.generator = p.func("exp", {eta});
  return integrate_exp_tower(f, level, x, p, steps);
}

TEST_F(ExpCaseExpr, RationalExponentDerivativeAnswersDifferentiateBack) {
  // eta = -1/x, eta' = 1/x^2.
  const ExprId eta = p.mul({I(-1), inv(x)});
  const ExprId theta = p.func("exp", {eta});
  struct Case {
    ExprId a;
    std::int64_t k;
  };
  // (v·θ^k)' = (v' + k·v/x²)·θ^k for v = x², x, 1, x² with k = 1, 1, −1, 2.
  const Case cases[] = {
      {p.add({p.mul({I(2), x}), I(1)}), 1},
      {p.mul({I(3), p.add({I(1), inv(x)})}), 1},
      {p.mul({I(-1), p.pow(x, I(-2))}), -1},
      {p.add({p.mul({I(2), x}), I(2)}), 2},
  };
  for (const auto& c : cases) {
    const ExprId f = p.mul({c.a, p.pow(theta, I(c.k))});
    std::vector<RewriteStep> steps;
    auto r = exp_level(f, eta, steps, p, x);
    ASSERT_TRUE(r) << text(f) << ": " << r.error().message();
    expect_antiderivative(*r, f);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front().rule, "risch_exp_rde_rational") << text(f);
    EXPECT_EQ(steps.back().rule, "risch_exp");
    EXPECT_EQ(steps.back().after, *r);
  }
  // Several powers and a θ-free part x²·3.
  const ExprId f = p.add({p.mul({I(3), p.pow(x, I(2))}), p.mul({cases[0].a, theta}),
                          p.mul({cases[3].a, p.pow(theta, I(2))})});
  std::vector<RewriteStep> steps;
  auto r = exp_level(f, eta, steps, p, x);
  ASSERT_TRUE(r) << r.error().message();
  expect_antiderivative(*r, f);
}

TEST_F(ExpCaseExpr, VerdictsOnlyForATranscendentalExponential) {
  // Proved: exp(-1/x) and 3x·exp(-1/x) have no elementary antiderivative
  // (both need Ei(-1/x)).
  const ExprId eta = p.mul({I(-1), inv(x)});
  const ExprId theta = p.func("exp", {eta});
  for (ExprId a : {I(1), p.mul({I(3), x})}) {
    std::vector<RewriteStep> steps;
    auto r = exp_level(p.mul({a, theta}), eta, steps, p, x);
    ASSERT_FALSE(r) << text(a);
    EXPECT_EQ(r.error().code(), "E-INT-004") << text(a);
  }
  // exp(eta) algebraic: exp(log(x)/2) = √x, exp(2·log(x)) = x²,
  // exp(log(x²+1)/3) = (x²+1)^(1/3). √x/(x+1) and x²/(x²+1) have elementary
  // antiderivatives with arctangents, so a verdict would be false; the level
  // declines on all of them.
  const ExprId lx = p.func("log", {x});
  struct Case {
    ExprId eta;
    ExprId a;
  };
  const Case cases[] = {
      {p.mul({p.rational_i32(1, 2), lx}), inv(p.add({x, I(1)}))},
      {p.mul({I(2), lx}), inv(p.add({p.pow(x, I(2)), I(1)}))},
      {p.mul({p.rational_i32(1, 3), p.func("log", {p.add({p.pow(x, I(2)), I(1)})})}), I(1)},
  };
  for (const auto& c : cases) {
    std::vector<RewriteStep> steps;
    auto r = exp_level(p.mul({c.a, p.func("exp", {c.eta})}), c.eta, steps, p, x);
    ASSERT_FALSE(r) << text(c.eta);
    EXPECT_EQ(r.error().code(), "E-INT-001") << text(c.eta) << ": " << r.error().message();
  }
  // A coefficient that is no rational function: E-INT-001 naming it and x.
  {
    std::vector<RewriteStep> steps;
    auto r = exp_level(p.mul({sqrt(x), theta}), eta, steps, p, x);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-INT-001");
    EXPECT_NE(r.error().message().find("coefficient " + text(sqrt(x)) + " of exp(η)^1 is not a rational function of x"),
              std::string::npos)
        << r.error().message();
  }
}

TEST_F(ExpCaseExpr, TowerExponentialLevelDeclinesOnAnAlgebraicExponential) {
  // exp(atanh(x)) = √((1+x)/(1−x)) and ∫ of it is elementary (asin(x) − √(1−x²)):
  // the exponential level must not call it non-elementary, while exp(−1/x)
  // keeps its proof.
  struct Case {
    ExprId arg;
    const char* code;
  };
  const Case cases[] = {
      {p.func("atanh", {x}), "E-INT-001"},
      {p.mul({I(-1), inv(x)}), "E-INT-004"},
  };
  for (const auto& c : cases) {
    const ExprId theta = p.func("exp", {c.arg});
    integrate::TowerLevel level;
    level.argument = c.arg;
    level.generator = theta;
    std::vector<RewriteStep> steps;
    auto r = integrate_exp_tower(theta, level, x, p, steps);
    ASSERT_FALSE(r) << text(theta);
    EXPECT_EQ(r.error().code(), c.code) << text(theta) << ": " << r.error().message();
  }
}

TEST_F(ExpCaseExpr, ExpressionsAsRadicalFieldElements) {
  using F = exp_case::RadicalField;
  const F f3(3, Pi({0, 1}));  // y³ = x
  auto y1 = f3.gen_power(1), y2 = f3.gen_power(2);
  auto c = exp_case::expr_to_radical_elem(p.func("cbrt", {x}), f3, x, p);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, y1);
  auto c2 = exp_case::expr_to_radical_elem(p.pow(x, p.rational_i32(2, 3)), f3, x, p);
  ASSERT_TRUE(c2);
  EXPECT_EQ(*c2, y2);
  EXPECT_FALSE(exp_case::expr_to_radical_elem(sqrt(x), f3, x, p));  // 2 does not divide 3
  EXPECT_FALSE(exp_case::expr_to_radical_elem(p.func("cbrt", {p.add({x, I(1)})}), f3, x, p));
  EXPECT_FALSE(exp_case::expr_to_radical_elem(p.func("sin", {x}), f3, x, p));
  // x^(-1/3) = y²/x, and (1 + cbrt(x))/(x + 1)·x^(4/3) by hand:
  // x^(4/3) = x·y, so the value is (x·y + x·y²)/(x + 1).
  auto ym = exp_case::expr_to_radical_elem(p.pow(x, p.rational_i32(-1, 3)), f3, x, p);
  ASSERT_TRUE(ym);
  EXPECT_EQ(*ym, F::Elem({RatFn::from_i64(0), RatFn::from_i64(0), RatFn::make(Pi({1}), Pi({0, 1}))}));
  const ExprId e = p.mul({p.add({I(1), p.func("cbrt", {x})}), inv(p.add({x, I(1)})), p.pow(x, p.rational_i32(4, 3))});
  auto v = exp_case::expr_to_radical_elem(e, f3, x, p);
  ASSERT_TRUE(v);
  const RatFn xf = RatFn::make(Pi({0, 1}), Pi({1, 1}));
  EXPECT_EQ(*v, F::Elem({RatFn::from_i64(0), xf, xf}));
  // Inverses: u·u⁻¹ = 1 in y² = x + 1, and for y³ = x.
  const F f2(2, Pi({1, 1}));
  auto w = exp_case::expr_to_radical_elem(p.add({x, sqrt(p.add({x, I(1)}))}), f2, x, p);
  ASSERT_TRUE(w);
  auto wi = f2.pow(*w, -1);
  ASSERT_TRUE(wi);
  EXPECT_EQ(f2.mul(*w, *wi), f2.from_i64(1));
  auto vi = f3.inverse(*v);
  ASSERT_TRUE(vi);
  EXPECT_EQ(f3.mul(*v, *vi), f3.from_i64(1));
  // y² = x²: x − y is a zero divisor, so it has no inverse.
  const F fr(2, Pi({0, 0, 1}));
  EXPECT_FALSE(fr.inverse(F::Elem({RatFn::make(Pi({0, 1}), Pi({1})), RatFn::from_i64(-1)})));
}

TEST_F(ExpCaseExpr, NestedSquareRootFieldArithmetic) {
  using F = exp_case::RadicalField;
  const RatFn X = RatFn::make(Pi({0, 1}), Pi({1}));
  auto rf = [](RatUniPoly n, RatUniPoly d) { return RatFn::make(std::move(n), std::move(d)); };
  // w = √(x + √x): w⁴ = 2x·w² − x² + x, so w·w³ = −x² + x + 2x·w².
  const F q = F::with_modulus({rf(Pi({0, -1, 1}), Pi({1})), RatFn::from_i64(0), RatFn::neg(RatFn::add(X, X)),
                               RatFn::from_i64(0), RatFn::from_i64(1)});
  EXPECT_EQ(q.mul(q.gen_power(1), q.gen_power(3)),
            F::Elem({rf(Pi({0, 1, -1}), Pi({1})), RatFn::from_i64(0), RatFn::add(X, X), RatFn::from_i64(0)}));
  auto wi = q.inverse(q.gen_power(1));
  ASSERT_TRUE(wi);
  EXPECT_EQ(q.mul(*wi, q.gen_power(1)), q.from_i64(1));
}

}  // namespace
}  // namespace tessaryn::exp_case_test
