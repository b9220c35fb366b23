// The exact residual check of series solutions reads every index its
// coefficients determine, also past N when p vanishes at x0.
#include <gtest/gtest.h>

#include <vector>

#include "ode/series_solve.h"

namespace tessaryn::series_solve::series_solve_test {
namespace {

std::vector<Rational> ints(std::initializer_list<long> v) {
  std::vector<Rational> out;
  for (long c : v) out.emplace_back(c, 1);
  return out;
}

TEST(SeriesResidualCheck, ReadsTheIndicesAboveNAtASingularPoint) {
  // x^2 y'' + x y' + x^2 y = 0 (J0): P = x^2, Q = x, R = x^2.
  const auto P = ints({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const auto Q = ints({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const auto R = ints({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  SeriesSolutionRecord rec;
  rec.coeffs = {Rational(1, 1), Rational(), Rational(-1, 4), Rational(), Rational(1, 64)};
  EXPECT_TRUE(residual_check(P, Q, R, rec, 5));
  // A wrong top coefficient shows only at index N - 1 + v = 6.
  rec.coeffs[4] = Rational(1, 63);
  auto r = residual_check(P, Q, R, rec, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-ODE-044");
  EXPECT_EQ(r.error().display(),
            "series_solve: candidate failed exact-residual check: residual coefficient at order 6 is 1/252 (exponent 0)");
}

}  // namespace
}  // namespace tessaryn::series_solve::series_solve_test

#include "ode/cancel_fraction.h"

namespace tessaryn::ode::series_solve_test {
namespace {

poly::MultiPoly mp(ExprPool& pool, ExprId e, std::vector<ExprId> vars) { return *poly::MultiPoly::from_expr(e, vars, pool); }

TEST(CancelCommonFactor, CancelsTheGcdAndLeavesCoprimeOrUnitPairs) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const std::vector<ExprId> v{x, y};
  auto [n, d] = cancel_common_factor(mp(pool, pool.mul({x, y}), v), mp(pool, x, v));
  EXPECT_EQ(n.terms.size(), 1u);
  EXPECT_EQ(n.terms[0].exp, (poly::Exponents{0, 1}));
  ASSERT_EQ(d.terms.size(), 1u);
  for (std::uint32_t e : d.terms[0].exp) EXPECT_EQ(e, 0u);
  EXPECT_EQ(d.terms[0].coeff, Integer(1));
  // 6x + 6 over 4x + 4: the content is cancelled too.
  auto [n2, d2] = cancel_common_factor(mp(pool, pool.add({pool.mul({pool.integer_i64(6), x}), pool.integer_i64(6)}), v),
                                       mp(pool, pool.add({pool.mul({pool.integer_i64(4), x}), pool.integer_i64(4)}), v));
  ASSERT_EQ(n2.terms.size(), 1u);
  ASSERT_EQ(d2.terms.size(), 1u);
  EXPECT_EQ(n2.terms[0].coeff * d2.terms[0].coeff, Integer(6));  // 3/2 up to a common sign
  const auto a = mp(pool, pool.add({x, pool.integer_i64(1)}), v), b = mp(pool, pool.add({x, pool.integer_i64(2)}), v);
  auto [n3, d3] = cancel_common_factor(a, b);
  EXPECT_EQ(n3.terms.size(), a.terms.size());
  EXPECT_EQ(d3.terms.size(), b.terms.size());
  const auto one = mp(pool, pool.integer_i64(1), v);
  auto [n4, d4] = cancel_common_factor(one, b);
  EXPECT_EQ(n4.terms.size(), 1u);
  EXPECT_EQ(d4.terms.size(), b.terms.size());
}

}  // namespace
}  // namespace tessaryn::ode::series_solve_test
