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
