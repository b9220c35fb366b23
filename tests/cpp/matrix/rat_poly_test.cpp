// The dense rational polynomial kernel, the Mumford pair of a point, and
// integer matrices.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "base/panic.h"
#include "flint/qgcd.h"
#include "matrix/integer_matrix.h"
#include "matrix/rat_poly.h"

namespace tessaryn::rat_poly_test {
namespace {

using qgcd::RatUniPoly;

// Coefficients run from the constant term upward as numerator and denominator: {{1, 2}, {0, 1},
// {-3, 4}} is 1/2 - (3/4)x^2. Nothing is trimmed.
RatUniPoly P(std::initializer_list<std::pair<long, long>> cs) {
  RatUniPoly p;
  for (auto [a, b] : cs) p.push_back(Rational(a, b));
  return p;
}
// The same order with integer coefficients, so {-1, 0, 1} is x^2 - 1. Trailing zeros stay, which
// the trimming tests rely on.
RatUniPoly Z(std::initializer_list<long> cs) {
  RatUniPoly p;
  for (long a : cs) p.push_back(Rational(a, 1));
  return p;
}

// The textbook recursion, as the reference for the iterative xgcd.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd_recursive(const RatUniPoly& a, const RatUniPoly& b) {
  if (!b.empty()) {
    auto [q, r] = rat_poly::div_rem(a, b);
    auto [s1, t1, g] = xgcd_recursive(b, r);
    // The inner call gives s1*b + t1*r = g. With r = a - q*b this becomes t1*a + (s1 - q*t1)*b =
    // g, hence the swap and the subtraction.
    return {t1, rat_poly::sub(s1, rat_poly::mul(q, t1)), g};
  }
  if (!a.empty()) {
    // Dividing by the leading coefficient makes the gcd monic; the same factor is then the
    // coefficient of a.
    const Rational inv = Rational(1, 1) / a.back();
    RatUniPoly g;
    for (const Rational& c : a) g.push_back(c * inv);
    return {rat_poly::from_constant(inv), RatUniPoly{}, g};
  }
  // Reached only when both inputs are zero, as b is non-empty in any inner call's first place. The
  // choice of 1 for the second coefficient is part of what the iterative version must match.
  return {RatUniPoly{}, Z({1}), RatUniPoly{}};
}

TEST(RatUniPolyKernel, ArithmeticEdgeCases) {
  // The zero polynomial is the empty vector, so a zero constant must not become a vector holding
  // one 0.
  EXPECT_TRUE(rat_poly::from_constant(Rational(0, 1)).empty());
  const RatUniPoly p = P({{1, 2}, {0, 1}, {-3, 4}});
  EXPECT_TRUE(rat_poly::add(p, rat_poly::neg(p)).empty());
  EXPECT_TRUE(rat_poly::sub(p, p).empty());
  EXPECT_TRUE(rat_poly::mul(p, {}).empty());
  EXPECT_EQ(rat_poly::trim(Z({1, 2, 0, 0})), Z({1, 2}));
  EXPECT_EQ(rat_poly::x(), Z({0, 1}));
  EXPECT_EQ(rat_poly::mul(Z({1, 1}), Z({-1, 1})), Z({-1, 0, 1}));
  // (x^2 - 1) / (2x - 2) = x/2 + 1/2.
  auto [q1, r1] = rat_poly::div_rem(Z({-1, 0, 1}), Z({-2, 2}));
  EXPECT_EQ(q1, P({{1, 2}, {1, 2}}));
  EXPECT_TRUE(r1.empty());
  // A divisor of higher degree gives quotient zero and the dividend itself as remainder.
  auto [q2, r2] = rat_poly::div_rem(Z({1, 1}), Z({0, 0, 1}));
  EXPECT_TRUE(q2.empty());
  EXPECT_EQ(r2, Z({1, 1}));
  EXPECT_EQ(rat_poly::exquo(Z({-1, 0, 1}), Z({-1, 1})), Z({1, 1}));
  // x^2 + 1 leaves remainder 2 on division by x - 1, and exquo accepts only exact divisions.
  EXPECT_THROW((void)rat_poly::exquo(Z({1, 0, 1}), Z({-1, 1})), InternalFailure);
  EXPECT_THROW((void)rat_poly::div_rem(Z({1, 1}), {}), InternalFailure);
  // Trailing zeros in an operand do not matter.
  EXPECT_EQ(rat_poly::div_rem(Z({-1, 0, 1, 0}), Z({-1, 1, 0})).first, Z({1, 1}));
}

TEST(RatUniPolyKernel, ExtendedGcd) {
  // With a zero second operand the gcd is the first one made monic: 2x + 2 times 1/2 is x + 1.
  auto [s, t, g] = rat_poly::xgcd(Z({2, 2}), {});
  EXPECT_EQ(s, P({{1, 2}}));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(g, Z({1, 1}));
  auto [s0, t0, g0] = rat_poly::xgcd({}, {});
  EXPECT_TRUE(s0.empty());
  EXPECT_EQ(t0, Z({1}));
  EXPECT_TRUE(g0.empty());
  // These are (x - 1)(x + 1) and (x + 1)^2, which share exactly x + 1.
  const RatUniPoly a = Z({-1, 0, 1}), b = Z({1, 2, 1});
  auto [sa, ta, ga] = rat_poly::xgcd(a, b);
  EXPECT_EQ(ga, Z({1, 1}));
  EXPECT_EQ(rat_poly::add(rat_poly::mul(sa, a), rat_poly::mul(ta, b)), ga);

  // Random operands: the same coefficients as the recursion, a monic gcd,
  // and the Bezout identity.
  std::mt19937_64 rng(31);
  auto random_poly = [&](int deg) {
    RatUniPoly p;
    for (int i = 0; i <= deg; ++i)
      p.push_back(Rational(static_cast<long>(rng() % 19) - 9, static_cast<long>(rng() % 4) + 1));
    // A non-zero leading coefficient keeps the degree at deg and the polynomial non-zero, so u
    // below is never zero and its gcd is never empty.
    if (p.back().is_zero()) p.back() = Rational(1, 1);
    return p;
  };
  for (int trial = 0; trial < 60; ++trial) {
    // A shared factor of degree 0 to 2 makes non-trivial gcds turn up among the trials.
    const RatUniPoly common = random_poly(static_cast<int>(rng() % 3));
    const RatUniPoly u = rat_poly::mul(random_poly(static_cast<int>(rng() % 6)), common);
    // Every seventh trial, starting with the first, covers a zero second operand.
    const RatUniPoly v = trial % 7 == 0 ? RatUniPoly{} : rat_poly::mul(random_poly(static_cast<int>(rng() % 6)), common);
    auto got = rat_poly::xgcd(u, v);
    // The Bezout identity alone does not fix the coefficients: adding v/g to one and subtracting
    // u/g from the other keeps it true. Comparing with the recursion does fix them.
    EXPECT_EQ(got, xgcd_recursive(u, v));
    const auto& [gs, gt, gg] = got;
    ASSERT_FALSE(gg.empty());
    EXPECT_EQ(gg.back(), Rational(1, 1));
    EXPECT_EQ(rat_poly::add(rat_poly::mul(gs, u), rat_poly::mul(gt, v)), gg);
    EXPECT_TRUE(rat_poly::div_rem(u, gg).second.empty());
  }
  // A remainder sequence thousands of steps long (consecutive Fibonacci-like
  // polynomials): no recursion, so no deep stack.
  RatUniPoly f0 = Z({1}), f1 = Z({0, 1});
  // Each step forms x*f1 + f0, so dividing neighbours gives quotient x and lowers the degree by
  // just one. After 3000 steps f1 has degree 3001.
  for (int k = 0; k < 3000; ++k) {
    RatUniPoly f2 = rat_poly::add(rat_poly::mul(Z({0, 1}), f1), f0);
    f0 = std::move(f1);
    f1 = std::move(f2);
  }
  auto [fs, ft, fg] = rat_poly::xgcd(f1, f0);
  // Neighbours keep the gcd of the starting pair 1 and x, which is 1.
  EXPECT_EQ(fg, Z({1}));
}

TEST(RatUniPolyKernel, ConstantExpressionsAndMumfordPairs) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto sum = rat_poly::from_constant_expr(pool, pool.add({pool.rational_i32(1, 2), pool.integer_i32(3)}));
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, P({{7, 2}}));
  // Interns a product node with no factors; its value is the empty product, 1.
  auto empty_mul = rat_poly::from_constant_expr(pool, pool.intern(ExprData::mul({})));
  ASSERT_TRUE(empty_mul);
  EXPECT_EQ(*empty_mul, Z({1}));
  auto zero = rat_poly::from_constant_expr(pool, pool.mul({pool.integer_i32(0), pool.integer_i32(5)}));
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->empty());
  auto bad = rat_poly::from_constant_expr(pool, pool.mul({pool.integer_i32(2), x}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-LINALG-009");
  EXPECT_FALSE(rat_poly::from_constant_expr(pool, pool.float_f64(53, 1.5)));
  // The value would be the constant 4, but a power node is refused whatever its operands.
  EXPECT_FALSE(rat_poly::from_constant_expr(pool, pool.pow(pool.integer_i32(2), pool.integer_i32(2))));

  // The point (3, 0) gives u = x - 3 and v = 0, the constant polynomial of its second coordinate,
  // which is empty here.
  auto [u, v] = mumford::from_point(Rational(3, 1), Rational(0, 1));
  EXPECT_EQ(u, Z({-3, 1}));
  EXPECT_TRUE(v.empty());
  auto [u2, v2] = mumford::from_point(Rational(0, 1), Rational(5, 1));
  EXPECT_EQ(u2, Z({0, 1}));
  EXPECT_EQ(v2, Z({5}));
}

TEST(IntegerMatrixRoutines, IdentitySegmentsAndConstruction) {
  const IntegerMatrix one = IntegerMatrix::identity(1);
  EXPECT_EQ(one.entries, std::vector<Integer>{Integer(1)});
  const IntegerMatrix three = IntegerMatrix::identity(3);
  int ones = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    ones += three.entries[i] == Integer(1);
    // In a flat 3 by 3 matrix the diagonal entry (k, k) is at 3k + k = 4k, that is at 0, 4 and 8.
    EXPECT_EQ(three.entries[i] == Integer(1), i % 4 == 0);
  }
  EXPECT_EQ(ones, 3);
  EXPECT_TRUE(IntegerMatrix::identity(0).entries.empty());
  // Equal column bounds select nothing, and this is not an error.
  EXPECT_TRUE(normal_form::row_segment(three, 1, 2, 2).empty());
  EXPECT_EQ(normal_form::row_segment(three, 1, 0, 3), (std::vector<Integer>{Integer(0), Integer(1), Integer(0)}));
  // Rows count from 0, so row 3 is already one past the end.
  EXPECT_THROW((void)normal_form::row_segment(three, 3, 0, 1), InternalFailure);

  auto m = IntegerMatrix::from_nested({{Integer(1), Integer(2)}, {Integer(3), Integer(4)}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rows, 2u);
  EXPECT_EQ(m->entries[3], Integer(4));
  auto ragged = IntegerMatrix::from_nested({{Integer(1), Integer(2)}, {Integer(3)}});
  ASSERT_FALSE(ragged);
  EXPECT_EQ(ragged.error().code(), "E-NFM-001");
  // Row numbers in the text count from 0 as well, and the expected width is that of row 0.
  EXPECT_EQ(ragged.error().message(), "row 1 has 1 columns, expected 2");
  EXPECT_EQ(NormalFormError::shape_mismatch(2, 3).message(), "cannot multiply 2-wide matrix by matrix with 3 rows");
  auto none = IntegerMatrix::from_nested({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rows + none->cols, 0u);
}

}  // namespace
}  // namespace tessaryn::rat_poly_test
