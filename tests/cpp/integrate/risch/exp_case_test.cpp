// Field pieces of the exponential case (fractions over a number field, the
// quadratic extension t^2 = s, square roots of integers, the
// algebraicity of exp(eta)) and the route with a rational exponent
// derivative. Arithmetic is checked against hand-computed polynomials and by
// exact evaluation at rational points; antiderivatives are differentiated
// back and compared as 128-bit balls at random points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "ball/eval.h"
#include "diff/diff.h"
#include "integrate/risch/exp_case.h"
#include "integrate/tower/tower.h"
#include "kernel/display.h"
#include "support.h"
#include "../../support/antiderivative_check.h"
#include "../../support/pool_fixture.h"

namespace tessaryn::exp_case_test {
namespace {

using namespace risch_test;
using exp_case::QuadFracElem;

Rational ev(const RatUniPoly& p, const Rational& t) {
  Rational acc(0, 1);
  for (auto it = p.rbegin(); it != p.rend(); ++it) acc = acc * t + *it;
  return acc;
}
Rational ev(const RatFn& f, const Rational& t) { return ev(f.num, t) / ev(f.den, t); }
RatUniPoly trimmed(RatUniPoly p) { return qpoly::trimmed(std::move(p)); }

// Points where the elements below have no poles.
const Rational kPoints[] = {q(1, 3), q(2), q(-5, 7), q(7, 2), q(11, 5)};

// Two elements agree as functions: A and C match at every point.
void expect_same(const QuadFracElem& u, const QuadFracElem& v) {
  for (const Rational& t : kPoints) {
    EXPECT_EQ(ev(u.a, t), ev(v.a, t)) << t.to_string();
    EXPECT_EQ(ev(u.c, t), ev(v.c, t)) << t.to_string();
  }
}

TEST(ExpCaseFields, QuadraticExtensionArithmetic) {
  const RatUniPoly s = Pi({1, 1});  // t² = x + 1
  const QuadFracElem one = exp_case::quad_one(), t = exp_case::quad_gen();
  // t·t = s.
  const QuadFracElem tt = exp_case::quad_mul(t, t, s);
  expect_same(tt, {{s, Pi({1})}, {RatUniPoly{}, Pi({1})}});
  // (1 + x·t)(x + 2t) = (x + 2x·s) + (2 + x²)·t, by hand.
  const QuadFracElem p{{Pi({1}), Pi({1})}, {Pi({0, 1}), Pi({1})}};
  const QuadFracElem r{{Pi({0, 1}), Pi({1})}, {Pi({2}), Pi({1})}};
  expect_same(exp_case::quad_mul(p, r, s), {{Pi({0, 3, 2}), Pi({1})}, {Pi({2, 0, 1}), Pi({1})}});
  expect_same(exp_case::quad_mul(one, r, s), r);
  // Fractions: (1/x + t/(x+2))·(x + t) = (1 + s/(x+2)) + (1/x + x/(x+2))·t.
  const QuadFracElem f{{Pi({1}), Pi({0, 1})}, {Pi({1}), Pi({2, 1})}};
  const QuadFracElem g{{Pi({0, 1}), Pi({1})}, {Pi({1}), Pi({1})}};
  const QuadFracElem fg = exp_case::quad_mul(f, g, s);
  for (const Rational& x : kPoints) {
    EXPECT_EQ(ev(fg.a, x), q(1) + ev(s, x) / (x + q(2)));
    EXPECT_EQ(ev(fg.c, x), q(1) / x + x / (x + q(2)));
  }
  // Powers: successive products, the inverse, and p^n · p^(−n) = 1.
  auto p0 = exp_case::quad_pow(f, 0, s);
  ASSERT_TRUE(p0);
  expect_same(*p0, one);
  auto p3 = exp_case::quad_pow(f, 3, s);
  ASSERT_TRUE(p3);
  expect_same(*p3, exp_case::quad_mul(exp_case::quad_mul(f, f, s), f, s));
  for (std::int64_t n : {1, 2, 3}) {
    auto pos = exp_case::quad_pow(f, n, s), neg = exp_case::quad_pow(f, -n, s);
    ASSERT_TRUE(pos && neg) << n;
    expect_same(exp_case::quad_mul(*pos, *neg, s), one);
  }
  // No inverse: the zero element, and x + t when t² = x² (norm x² − s = 0).
  const QuadFracElem zero{{RatUniPoly{}, Pi({1})}, {RatUniPoly{}, Pi({1})}};
  EXPECT_FALSE(exp_case::quad_pow(zero, -1, s));
  const QuadFracElem x_plus_t{{Pi({0, 1}), Pi({1})}, {Pi({1}), Pi({1})}};
  EXPECT_FALSE(exp_case::quad_pow(x_plus_t, -1, Pi({0, 0, 1})));
  EXPECT_TRUE(exp_case::quad_pow(x_plus_t, -1, s));
  EXPECT_FALSE(exp_case::quad_pow(f, exp_case::kMaxQuadPower + 1, s));
}

TEST(ExpCaseFields, NumberFieldFractionSum) {
  auto K = numfield::NumberField::make(Pi({-2, 0, 1}));  // t² = 2
  ASSERT_TRUE(K);
  const NfElem t = Pi({0, 1}), one = Pi({1});
  // t/x + 1/(x + t) = (t·x + t² + x)/(x² + t·x) = ((1 + t)x + 2)/(x² + t·x).
  const exp_case::NfFrac a{{t}, {NfElem{}, one}};
  const exp_case::NfFrac b{{one}, {t, one}};
  const exp_case::NfFrac s = exp_case::nf_frac_add(*K, a, b);
  EXPECT_TRUE(nf_poly::eq(nf_poly::trim(s.num), NfPoly{Pi({2}), Pi({1, 1})}));
  EXPECT_TRUE(nf_poly::eq(nf_poly::trim(s.den), NfPoly{NfElem{}, t, one}));
}

struct ExpCaseExpr : ::testing::Test, testing_support::PoolFixture {
  ExprId I(long v) { return p.integer_i64(v); }
  ExprId sqrt(ExprId a) { return p.func("sqrt", {a}); }
  // F' = f as 128-bit balls at 20 random points of (0.2, 3).
  void expect_antiderivative(ExprId F, ExprId f) {
    testing_support::expect_antiderivative_by_balls(p, x, F, f, {.lo = 0.2, .hi = 3.0, .salt = 5, .min_compared = 16});
  }
};

TEST_F(ExpCaseExpr, SquareRootsOfIntegersAndIntegerZero) {
  const ExprId s8 = sqrt(I(8));
  const ExprId e = p.add({s8, sqrt(I(4)), sqrt(I(-2)), p.mul({x, s8})});
  std::vector<exp_case::SqrtRecord> out;
  exp_case::collect_sqrt_integers(e, p, out);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& r : out) {
    EXPECT_EQ(r.n, 8);
    EXPECT_EQ(r.node, s8);
  }
  out.clear();
  exp_case::collect_sqrt_integers(sqrt(p.add({I(2), sqrt(I(3))})), p, out);
  EXPECT_TRUE(out.empty());
  // Inside other calls and in exponents; the order follows the expression.
  exp_case::collect_sqrt_integers(p.add({p.func("sin", {sqrt(I(3))}), p.pow(x, sqrt(I(5)))}), p, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].n + out[1].n, 8);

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
  for (const auto& c : cases) EXPECT_EQ(exp_case::exp_algebraicity(c.num, c.den), c.expected) << c.eta;
}

TEST_F(ExpCaseExpr, RationalExponentRouteAnswersDifferentiateBack) {
  // eta = -1/x, eta' = 1/x^2.
  const ExprId eta = p.mul({I(-1), inv(x)});
  const ExprId theta = p.func("exp", {eta});
  const RatUniPoly en = Pi({1}), ed = Pi({0, 0, 1});
  struct Case {
    ExprId a;
    std::int64_t k;
    std::string_view rule;
  };
  // (v·θ^k)' = (v' + k·v/x²)·θ^k for v = x², x, 1, x² with k = 1, 1, −1, 2.
  const Case cases[] = {
      {p.add({p.mul({I(2), x}), I(1)}), 1, "risch_exp_rde_rational_eta"},
      {p.mul({I(3), p.add({I(1), inv(x)})}), 1, "risch_exp_rde_rational_eta_rational_coeff"},
      {p.mul({I(-1), p.pow(x, I(-2))}), -1, "risch_exp_rde_rational_eta_rational_coeff"},
      {p.add({p.mul({I(2), x}), I(2)}), 2, "risch_exp_rde_rational_eta"},
  };
  for (const auto& c : cases) {
    std::vector<RewriteStep> steps;
    auto r = exp_case::integrate_rational_eta(I(0), {{c.a, c.k}}, eta, theta, en, ed, x, p, steps);
    ASSERT_TRUE(r) << text(c.a) << ": " << r.error().message();
    expect_antiderivative(*r, p.mul({c.a, p.func("exp", {p.mul({I(c.k), eta})})}));
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front().rule, c.rule) << text(c.a);
    EXPECT_EQ(steps.back().rule, "risch_exp_rational_eta");
    EXPECT_EQ(steps.back().after, *r);
  }
  // The constant factor stays in front, the given node is used for k = 1.
  {
    std::vector<RewriteStep> steps;
    auto r = exp_case::integrate_rational_eta(I(0), {{cases[1].a, 1}}, eta, theta, en, ed, x, p, steps);
    ASSERT_TRUE(r);
    EXPECT_EQ(text(steps.front().after), text(p.mul({I(3), p.mul({x, theta})})));
  }
  // Several terms and an already integrated θ-free part c = x³.
  std::vector<RewriteStep> steps;
  const ExprId c = p.pow(x, I(3));
  auto r = exp_case::integrate_rational_eta(c, {{cases[0].a, 1}, {cases[3].a, 2}}, eta, theta, en, ed, x, p, steps);
  ASSERT_TRUE(r) << r.error().message();
  expect_antiderivative(*r, p.add({p.mul({I(3), p.pow(x, I(2))}), p.mul({cases[0].a, theta}),
                                   p.mul({cases[3].a, p.func("exp", {p.mul({I(2), eta})})})}));
  // No terms, c = 0: the value 0 and a closing step from 0 to 0.
  steps.clear();
  auto z = exp_case::integrate_rational_eta(I(0), {}, eta, theta, en, ed, x, p, steps);
  ASSERT_TRUE(z);
  EXPECT_TRUE(exp_case::is_integer_zero(*z, p));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().rule, "risch_exp_rational_eta");
  EXPECT_TRUE(exp_case::is_integer_zero(steps.back().before, p));
}

TEST_F(ExpCaseExpr, VerdictsOnlyForATranscendentalExponential) {
  // Proved: exp(-1/x) and 3x·exp(-1/x) have no elementary antiderivative
  // (both need Ei(-1/x)).
  const ExprId eta = p.mul({I(-1), inv(x)});
  const ExprId theta = p.func("exp", {eta});
  for (ExprId a : {I(1), p.mul({I(3), x})}) {
    std::vector<RewriteStep> steps;
    auto r = exp_case::integrate_rational_eta(I(0), {{a, 1}}, eta, theta, Pi({1}), Pi({0, 0, 1}), x, p, steps);
    ASSERT_FALSE(r) << text(a);
    EXPECT_EQ(r.error().code(), "E-INT-004") << text(a);
    EXPECT_NE(r.error().message().find(text(a)), std::string::npos) << r.error().message();
  }
  // exp(eta) algebraic: exp(log(x)/2) = √x, exp(2·log(x)) = x²,
  // exp(log(x²+1)/3) = (x²+1)^(1/3). √x/(x+1) and x²/(x²+1) have elementary
  // antiderivatives with arctangents, so a verdict would be false; the route
  // declines on all of them.
  const ExprId lx = p.func("log", {x});
  struct Case {
    ExprId eta;
    RatUniPoly num, den;
    ExprId a;
  };
  const Case cases[] = {
      {p.mul({p.rational_i32(1, 2), lx}), Pi({1}), Pi({0, 2}), inv(p.add({x, I(1)}))},
      {p.mul({I(2), lx}), Pi({2}), Pi({0, 1}), inv(p.add({p.pow(x, I(2)), I(1)}))},
      {p.mul({p.rational_i32(1, 3), p.func("log", {p.add({p.pow(x, I(2)), I(1)})})}), Pi({0, 2}), Pi({3, 0, 3}),
       I(1)},
  };
  for (const auto& c : cases) {
    std::vector<RewriteStep> steps;
    auto r =
        exp_case::integrate_rational_eta(I(0), {{c.a, 1}}, c.eta, p.func("exp", {c.eta}), c.num, c.den, x, p, steps);
    ASSERT_FALSE(r) << text(c.eta);
    EXPECT_EQ(r.error().code(), "E-INT-001") << text(c.eta) << ": " << r.error().message();
  }
  // With an algebraic θ a rational solution is still an answer:
  // (x·√x)' = (3/2)·√x, i.e. v = x solves v' + v/(2x) = 3/2.
  {
    const ExprId e = cases[0].eta;
    std::vector<RewriteStep> steps;
    auto r = exp_case::integrate_rational_eta(I(0), {{p.rational_i32(3, 2), 1}}, e, p.func("exp", {e}), Pi({1}),
                                              Pi({0, 2}), x, p, steps);
    ASSERT_TRUE(r) << r.error().message();
    expect_antiderivative(*r, p.mul({p.rational_i32(3, 2), sqrt(x)}));
  }
  // A θ-free term (k = 0) without a rational antiderivative is no verdict.
  {
    std::vector<RewriteStep> steps;
    auto r = exp_case::integrate_rational_eta(I(0), {{inv(x), 0}}, eta, theta, Pi({1}), Pi({0, 0, 1}), x, p, steps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-INT-001");
  }
  // A coefficient that is no rational function: E-INT-001 naming it and x.
  {
    std::vector<RewriteStep> steps;
    auto r = exp_case::integrate_rational_eta(I(0), {{sqrt(x), 1}}, eta, theta, Pi({1}), Pi({0, 0, 1}), x, p, steps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-INT-001");
    EXPECT_NE(r.error().message().find("coefficient " + text(sqrt(x)) + " of exp(η)^1 is not a rational function in x"),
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

TEST_F(ExpCaseExpr, NestedSquareRootFieldElements) {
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
  // F = Q(x)(w), w² = x + 1; A = (x + 1)/x² with √A = w/x, and √(x²) = x.
  const F f(2, Pi({1, 1}));
  const F::Elem sqrt_a{RatFn::from_i64(0), rf(Pi({1}), Pi({0, 1}))};
  const F::Elem sqrt_den = f.from_base(X);
  const RatUniPoly an = Pi({1, 1}), ad = Pi({0, 0, 1});
  auto conv = [&](ExprId e) { return exp_case::expr_to_nested_sqrt_elem(e, an, ad, sqrt_a, sqrt_den, f, x, p); };
  const ExprId A = p.mul({p.add({x, I(1)}), p.pow(x, I(-2))});
  auto r1 = conv(sqrt(A));
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1, sqrt_a);
  auto r2 = conv(p.add({sqrt(p.pow(x, I(2))), I(1)}));
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, f.from_base(rf(Pi({1, 1}), Pi({1}))));
  // A^(3/2) = (w/x)³ = (x + 1)·w/x³.
  auto r3 = conv(p.pow(A, p.rational_i32(3, 2)));
  ASSERT_TRUE(r3);
  EXPECT_EQ(*r3, F::Elem({RatFn::from_i64(0), rf(Pi({1, 1}), Pi({0, 0, 0, 1}))}));
  EXPECT_FALSE(conv(sqrt(x)));
  EXPECT_FALSE(conv(p.func("cbrt", {p.pow(x, I(2))})));
  EXPECT_FALSE(conv(p.pow(A, p.rational_i32(1, 3))));
}

}  // namespace
}  // namespace tessaryn::exp_case_test
