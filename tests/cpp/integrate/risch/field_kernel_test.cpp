// Dense rational polynomials under their Risch names, rational functions in
// x, and expressions read as polynomials. Expected values are derived by
// hand (small divisions and products worked out on paper).
#include <gtest/gtest.h>

#include <random>

#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/risch/expr_poly.h"
#include "poly/ratfn.h"
#include "support.h"

namespace tessaryn::field_kernel_test {
namespace {

using namespace risch_test;
using namespace poly_rde;
using namespace rational_rde;

// Coefficients run from the constant term upwards, and the canonical zero polynomial is the empty
// vector. Many checks use empty() or compare whole vectors, so a result that kept a trailing zero
// would fail even though its value is right.
TEST(RischPoly, TrimmingAndDegreeOnUntrimmedInput) {
  EXPECT_TRUE(qgcd::add(Pi({1}), Pi({-1})).empty());
  EXPECT_TRUE(qgcd::add(Pi({0, 0}), Pi({})).empty());
  EXPECT_TRUE(qgcd::mul_charged(Pi({}), Pi({1, 1})).empty());
  EXPECT_TRUE(qgcd::mul_charged(Pi({0}), Pi({1, 1})).empty());
  // Degree −1 is reserved for zero, which keeps it apart from a nonzero constant of degree 0. The
  // random division test below relies on this to skip zero divisors.
  EXPECT_EQ(qgcd::degree(Pi({0, 0})), -1);
  EXPECT_EQ(qgcd::degree(Pi({3})), 0);
  EXPECT_EQ(qgcd::degree(Pi({1, 2, 0, 0})), 1);
  EXPECT_EQ(qgcd::trimmed(Pi({1, 0, 0})), Pi({1}));
  EXPECT_TRUE(qgcd::is_zero(Pi({0, 0})));
  EXPECT_TRUE(qgcd::is_zero(Pi({})));
  EXPECT_FALSE(qgcd::is_zero(Pi({0, 1})));
  EXPECT_TRUE(qgcd::equal(Pi({1, 0}), Pi({1})));
  EXPECT_FALSE(qgcd::equal(Pi({1, 1}), Pi({1})));
  // The operands have different lengths and every coefficient cancels, so the result has to shrink
  // to the empty vector.
  EXPECT_EQ(qgcd::sub(Pi({1, 2, 3}), Pi({1, 2, 3, 0})), RatUniPoly{});
  EXPECT_EQ(qgcd::scale(Pi({1, 2}), q(0)), RatUniPoly{});
  EXPECT_EQ(qgcd::scale(Pi({1, 2, 0}), q(1, 2)), P({q(1, 2), q(1)}));
}

TEST(RischPoly, DivisionMonicCoefficientsDerivative) {
  // x² + 1 = (x + 1)(x − 1) + 2.
  auto [quo, rem] = qgcd::div_rem_charged(Pi({1, 0, 1}), Pi({1, 1}));
  EXPECT_EQ(quo, Pi({-1, 1}));
  EXPECT_EQ(rem, Pi({2}));
  // The dividend has degree 1, below the divisor's 2, so it comes back as the remainder, without
  // its padding zero.
  auto [q0, r0] = qgcd::div_rem_charged(Pi({1, 1, 0}), Pi({0, 0, 1}));
  EXPECT_TRUE(q0.empty());
  EXPECT_EQ(r0, Pi({1, 1}));
  // (2x + 1)(x^2 - 3) / (2x + 1) exactly.
  EXPECT_EQ(qgcd::quo_charged(qgcd::mul_charged(Pi({1, 2}), Pi({-3, 0, 1})), Pi({1, 2, 0})), Pi({-3, 0, 1}));
  // Dividing by the leading coefficient 4 turns 2 + 4x into 1/2 + x. Zero has no leading
  // coefficient to divide by and stays empty.
  EXPECT_EQ(qgcd::monic(Pi({2, 4})), P({q(1, 2), q(1)}));
  EXPECT_TRUE(qgcd::monic(Pi({})).empty());
  EXPECT_EQ(qgcd::one(), Pi({1}));
  // Indices below or above the stored range read as 0.
  EXPECT_EQ(qgcd::coeff(Pi({5, 6}), -1), q(0));
  EXPECT_EQ(qgcd::coeff(Pi({5, 6}), 2), q(0));
  EXPECT_EQ(qgcd::coeff(Pi({5, 6}), 1), q(6));
  // The range is half-open: indices −1, 0, 1 and 2 give 0, 5, 6, 0.
  EXPECT_EQ(qgcd::coeffs(Pi({5, 6}), -1, 3), Pi({0, 5, 6, 0}));
  // d/dx (7 + 5x + 3x^2 + x^3), given the slice from index 1.
  const RatUniPoly p = Pi({7, 5, 3, 1});
  EXPECT_EQ(qgcd::derivative(p), Pi({5, 6, 3}));
  EXPECT_TRUE(qgcd::derivative(Pi({7, 0})).empty());
  EXPECT_TRUE(qgcd::derivative(Pi({})).empty());
  // The divisor has two entries but is still zero, so testing for an empty vector would not catch
  // it.
  EXPECT_THROW(qgcd::div_rem_charged(Pi({1}), Pi({0, 0})), InternalFailure);
}

TEST(RischPoly, DivisionAgreesWithProductOnRandomInput) {
  std::mt19937 rng(27);
  std::uniform_int_distribution<long> c(-9, 9);
  for (int round = 0; round < 50; ++round) {
    RatUniPoly a, b;
    // The mask keeps the two low bits, also for negative draws, so denominators lie between 1 and
    // 4 and are never zero; −9 & 3 is 3, for example, giving 4.
    for (int i = 0; i < 7; ++i) a.push_back(q(c(rng), 1 + (c(rng) & 3)));
    for (int i = 0; i < 3; ++i) b.push_back(q(c(rng)));
    // All three draws may be 0, and dividing by that would throw.
    if (qgcd::degree(b) < 0) continue;
    auto [quo, rem] = qgcd::div_rem_charged(a, b);
    // The degree bound and the identity below together determine quotient and remainder uniquely.
    // Neither is enough alone: quo = 0, rem = a would satisfy the identity. An exact division by a
    // constant passes too, since −1 < 0.
    EXPECT_LT(qgcd::degree(rem), qgcd::degree(b));
    EXPECT_TRUE(qgcd::equal(qgcd::add(qgcd::mul_charged(quo, b), rem), a));
  }
}

TEST(RischPoly, CappedPowersAndBudgetedGcd) {
  EXPECT_EQ(qgcd::pow_capped(Pi({}), 0), Pi({1}));
  EXPECT_EQ(qgcd::pow_capped(Pi({1, 1}), 0), Pi({1}));
  EXPECT_EQ(qgcd::pow_capped(Pi({1, 1}), 3), Pi({1, 3, 3, 1}));
  // The cap also binds a constant, whose degree would not grow. On the next line the exponent
  // alone is within 8192, but the degree 2·4097 = 8194 is not.
  EXPECT_FALSE(qgcd::pow_capped(Pi({5}), 8193).has_value());
  EXPECT_FALSE(qgcd::pow_capped(Pi({0, 0, 1}), 4097).has_value());
  // Exactly 8192 is still accepted, so the limit is inclusive.
  auto big = qgcd::pow_capped(Pi({0, 1}), 8192);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(qgcd::degree(*big), 8192);
  EXPECT_EQ(big->back(), q(1));
  // Leaving out the top entry, at index 8192, must leave only zeros: x^8192 has no stray lower
  // terms.
  EXPECT_EQ(qgcd::degree(std::span<const Rational>(*big).first(8192)), -1);
  EXPECT_FALSE(qgcd::pow_capped(Pi({0, 1}), UINT32_MAX).has_value());

  EXPECT_EQ(qgcd::gcd_budgeted(Pi({-1, 0, 1}), Pi({1, 1})), Pi({1, 1}));
  // The gcd is normalised to be monic, so coprime inputs give 1 and not the constant 3.
  EXPECT_EQ(qgcd::gcd_budgeted(Pi({3}), Pi({0, 1})), Pi({1}));

  // Repeated-product powers obey the same cap: one oversized power refuses
  // the whole list.
  std::vector<std::pair<RatUniPoly, uint32_t>> ok{{Pi({1, 1}), 2}, {Pi({0, 1}), 3}};
  auto powers = qgcd::factor_powers(ok);
  ASSERT_TRUE(powers.has_value());
  EXPECT_EQ((*powers)[0], Pi({1, 2, 1}));
  EXPECT_EQ((*powers)[1], Pi({0, 0, 0, 1}));
  std::vector<std::pair<RatUniPoly, uint32_t>> huge{{Pi({1, 1}), 2}, {Pi({1, 1}), 1u << 20}};
  EXPECT_FALSE(qgcd::factor_powers(huge).has_value());

  // The cancel request is shared state that reaches calls not given it as an argument. Even the
  // gcd of two constants is refused, so trivial input does not bypass the check.
  budget::request_cancel();
  EXPECT_FALSE(qgcd::gcd_budgeted(Pi({2}), Pi({3})).has_value());
  EXPECT_FALSE(qgcd::pow_capped(Pi({1, 1}), 2).has_value());
  budget::clear_cancel();
  // The refusal is still recorded after the request is cleared, so it is taken separately. The
  // last check then shows that normal work resumes.
  EXPECT_TRUE(budget::take_refusal().has_value());
  EXPECT_EQ(qgcd::pow_capped(Pi({1, 1}), 2), Pi({1, 2, 1}));
}

TEST(RischRatFn, CanonicalForm) {
  // The common factor x + 1 cancels, and the denominator is made monic by moving its constant into
  // the numerator: (2 + 2x)/(4 + 4x) becomes (1/2)/1.
  RatFn a = RatFn::make(Pi({2, 2}), Pi({4, 4}));
  EXPECT_EQ(a.num, P({q(1, 2)}));
  EXPECT_EQ(a.den, Pi({1}));
  RatFn b = RatFn::make(Pi({1}), Pi({0, 2}));
  EXPECT_EQ(b.num, P({q(1, 2)}));
  EXPECT_EQ(b.den, Pi({0, 1}));
  // Zero has the single form 0/1, whatever denominator it was built with, including a negated
  // default value.
  for (RatFn z : {RatFn::make(Pi({}), Pi({0, 5})), RatFn::make(Pi({0, 0}), Pi({3})), RatFn::from_i64(0),
                  RatFn::neg(RatFn{})}) {
    EXPECT_TRUE(z.num.empty());
    EXPECT_EQ(z.den, Pi({1}));
  }
  // The exception is caught by hand because its message is checked as well. A zero numerator does
  // not excuse the zero denominator.
  try {
    RatFn::make(Pi({}), Pi({}));
    ADD_FAILURE() << "no panic";
  } catch (const InternalFailure& e) {
    EXPECT_NE(std::string(e.what()).find("RatFn: zero denominator"), std::string::npos);
  }
  EXPECT_EQ(RatFn::from_i64(-3).num, Pi({-3}));
  // x/(x+1) + 1/(x+1) = 1.
  RatFn s = RatFn::add(RatFn::make(Pi({0, 1}), Pi({1, 1})), RatFn::make(Pi({1}), Pi({1, 1})));
  EXPECT_EQ(s, RatFn::from_i64(1));
  // (x^2 - 1)/(2x) * 2/(x - 1) = (x + 1)/x.
  RatFn m = RatFn::mul(RatFn::make(Pi({-1, 0, 1}), Pi({0, 2})), RatFn::make(Pi({2}), Pi({-1, 1})));
  EXPECT_EQ(m.num, Pi({1, 1}));
  EXPECT_EQ(m.den, Pi({0, 1}));
}

TEST(RischRatFn, ListOperations) {
  const std::vector<RatFn> xs{RatFn::make(Pi({1}), Pi({0, 1})), RatFn::from_i64(2), RatFn::make(Pi({0, 1}), Pi({1, 1}))};
  // Skipping 4 of 3 elements yields an empty list.
  EXPECT_TRUE(RatFn::index_multiples(xs, 0, 4).empty());
  // Skip 1, start 0: elements 1, 2 times 1, 2.
  auto skipped = RatFn::index_multiples(xs, 0, 1);
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0], RatFn::from_i64(2));
  EXPECT_EQ(skipped[1], RatFn::make(Pi({0, 2}), Pi({1, 1})));
  // Second form: element i times start + 1 + i.
  auto shifted = RatFn::index_multiples(xs, 1);
  EXPECT_EQ(shifted[0], RatFn::make(Pi({2}), Pi({0, 1})));
  EXPECT_EQ(shifted[1], RatFn::from_i64(6));
  auto prods = RatFn::mul_each(xs, RatFn::make(Pi({0, 1}), Pi({1})));
  EXPECT_EQ(prods[0], RatFn::from_i64(1));
  // Over L = x(x + 1): 1/x -> x + 1, 2 -> 2x(x + 1), x/(x + 1) -> x^2.
  auto nums = RatFn::numerators_over(xs, Pi({0, 1, 1}));
  EXPECT_EQ(nums[0], Pi({1, 1}));
  EXPECT_EQ(nums[1], Pi({0, 2, 2}));
  EXPECT_EQ(nums[2], Pi({0, 0, 1}));
}

struct RischExpr : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId I(long v) { return p.integer_i64(v); }
  ExprId R(long n, long d) { return p.intern(ExprData::rational(Rational(n, d))); }
  // Mul and Add intern a node from the operands as given, so that shapes such as 2 + 3 or x·(x +
  // 1) reach the functions under test. Equal interned nodes share one id, which is why comparing
  // ExprId values compares expressions.
  ExprId Mul(std::initializer_list<ExprId> f) { return p.intern(ExprData::mul(IdVec(f))); }
  ExprId Add(std::initializer_list<ExprId> f) { return p.intern(ExprData::add(IdVec(f))); }
  ExprId Pow(ExprId b, ExprId e) { return p.pow(b, e); }
};

TEST_F(RischExpr, ReadsPolynomialsStrictly) {
  EXPECT_EQ(qpoly_from_expr(Add({Mul({I(3), Pow(x, I(2))}), Mul({R(1, 2), x}), I(-1)}), x, p),
            P({q(-1), q(1, 2), q(3)}));
  // The reader does not expand: a sum inside a product is refused, although x² + x is a
  // polynomial.
  EXPECT_FALSE(qpoly_from_expr(Mul({x, Add({x, I(1)})}), x, p).has_value());
  EXPECT_FALSE(qpoly_from_expr(Mul({I(2), y, x}), x, p).has_value());
  EXPECT_FALSE(qpoly_from_expr(p.float_f64(53, 1.5), x, p).has_value());
  EXPECT_FALSE(qpoly_from_expr(Pow(x, I(-1)), x, p).has_value());
  const Integer huge = Integer::pow2(70);
  // Integers of any size are read exactly, as rationals of any size are.
  auto big_integer = qpoly_from_expr(p.integer(huge), x, p);
  ASSERT_TRUE(big_integer.has_value());
  EXPECT_EQ(*big_integer, (RatUniPoly{Rational(huge)}));
  EXPECT_EQ(qpoly_from_expr(Add({Mul({p.integer(huge), x}), I(1)}), x, p), (RatUniPoly{q(1), Rational(huge)}));
  auto big_rational = qpoly_from_expr(p.intern(ExprData::rational(Rational(huge, Integer(3)))), x, p);
  ASSERT_TRUE(big_rational.has_value());
  EXPECT_EQ((*big_rational)[0], Rational(huge, Integer(3)));
  EXPECT_EQ(qpoly_from_expr(Mul({Pow(I(2), I(3)), x}), x, p), Pi({0, 8}));
  // A sum of constants is read at the top level but refused as a factor on the next line.
  EXPECT_EQ(qpoly_from_expr(Add({I(2), I(3)}), x, p), Pi({5}));
  EXPECT_FALSE(qpoly_from_expr(Mul({Add({I(2), I(3)}), x}), x, p).has_value());
  // Exponents given as constant expressions, and the size guards.
  EXPECT_EQ(qpoly_from_expr(Pow(x, Add({I(1), I(2)})), x, p), Pi({0, 0, 0, 1}));
  // A dense result would need more than two billion coefficients, and the next line's constant
  // 3^(2^40) would be just as unmanageable, so both are refused.
  EXPECT_FALSE(qpoly_from_expr(Pow(x, I(1L << 31)), x, p).has_value());
  EXPECT_FALSE(qpoly_from_expr(Mul({Pow(I(3), I(1L << 40)), x}), x, p).has_value());
  EXPECT_EQ(rational_constant(Pow(R(2, 3), I(-2)), p), q(9, 4));
  EXPECT_FALSE(rational_constant(Pow(I(0), I(-1)), p).has_value());
  // rational_constant does not evaluate sums, even though the exponent 1 + 2 was accepted above.
  EXPECT_FALSE(rational_constant(Add({I(1), I(2)}), p).has_value());
}

TEST_F(RischExpr, WritesPolynomialsAndRoundTrips) {
  EXPECT_EQ(qgcd::to_expr(Pi({}), x, p), I(0));
  EXPECT_EQ(qgcd::to_expr(Pi({0, 1}), x, p), x);
  EXPECT_EQ(qgcd::to_expr(P({q(1, 2), q(0), q(1)}), x, p), p.add({R(1, 2), Pow(x, I(2))}));
  std::mt19937 rng(5);
  std::uniform_int_distribution<long> c(-6, 6);
  for (int round = 0; round < 30; ++round) {
    RatUniPoly a;
    for (int i = 0; i < 6; ++i) a.push_back(q(c(rng), 1 + (round % 4)));
    // The highest draws may be 0, and the reader returns trimmed vectors, so the round trip is
    // only exact from a trimmed start.
    a = qgcd::trimmed(a);
    EXPECT_EQ(qpoly_from_expr(qgcd::to_expr(a, x, p), x, p), a);
  }
}

TEST_F(RischExpr, StructuralTools) {
  const ExprId sinx = p.func("sin", {x});
  // The symbol y does not depend on x, so it counts as part of the constant factor.
  auto [c1, v1] = split_constant_factor(Mul({I(2), x, y}), x, p);
  EXPECT_EQ(c1, p.mul({I(2), y}));
  EXPECT_EQ(v1, x);
  auto [c2, v2] = split_constant_factor(Add({x, I(1)}), x, p);
  EXPECT_EQ(c2, I(1));
  EXPECT_EQ(v2, Add({x, I(1)}));
  auto [c3, v3] = split_constant_factor(I(5), x, p);
  EXPECT_EQ(c3, I(5));
  EXPECT_EQ(v3, I(1));
  // The degree 3 + 1 is found without expanding, on a kind of product that qpoly_from_expr
  // refuses.
  ExprDegree d1 = expr_degree(Mul({Pow(x, I(3)), Add({x, I(1)})}), x, p);
  EXPECT_TRUE(d1.ok);
  EXPECT_EQ(d1.degree, 4u);
  ExprDegree d2 = expr_degree(Pow(I(2), x), x, p);
  EXPECT_TRUE(d2.ok);
  EXPECT_EQ(d2.degree, 0u);
  EXPECT_FALSE(expr_degree(sinx, x, p).ok);
  EXPECT_FALSE(expr_degree(Pow(x, I(-1)), x, p).ok);
  // Sixty shared levels of e(k+1) = e(k)·x + e(k)·2, unexpanded (2^60
  // paths, each node read once): degree 61 over x + 1; over sin(x), none.
  for (ExprId bottom : {Add({x, I(1)}), sinx}) {
    ExprId e = bottom;
    for (int k = 0; k < 60; ++k)
      e = p.intern(ExprData::add({p.intern(ExprData::mul({e, x})), p.intern(ExprData::mul({e, I(2)}))}));
    // Each level takes the larger of d + 1 and d, so 60 levels raise the starting degree 1 to 61.
    const ExprDegree d = expr_degree(e, x, p);
    EXPECT_EQ(d.ok, bottom != sinx);
    if (d.ok) {
      EXPECT_EQ(d.degree, 61u);
    }
  }
  const ExprId u = p.symbol("u", Domain::Real);
  // A power node has its exponent multiplied, 2·3 = 6, instead of being wrapped in a second power.
  // Below, (−1)·(−1) = 1 gives back u itself.
  EXPECT_EQ(pow_int(Pow(u, I(2)), 3, p), Pow(u, I(6)));
  EXPECT_EQ(pow_int(Pow(u, I(2)), 0, p), Pow(u, I(0)));
  EXPECT_EQ(pow_int(sinx, 0, p), I(1));
  EXPECT_EQ(pow_int(sinx, 1, p), sinx);
  EXPECT_EQ(pow_int(Pow(u, I(-1)), -1, p), u);
  EXPECT_EQ(pow_int(sinx, 4, p), Pow(sinx, I(4)));
}

}  // namespace
}  // namespace tessaryn::field_kernel_test
