#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "integrate/algebraic/curves/series.h"
#include "support.h"

namespace tessaryn::series_test {
namespace {

using curves_test::frac;
using curves_test::poly;
using curves_test::q;

TEST(CurveSeries, PolynomialAtAPlace) {
  EXPECT_EQ(vanhoeij::poly_series_at(poly({-3, 1}), q(3), 1, 10), (LaurentSeries{{1, q(1)}}));
  // x^2 at x = 2 + t^2: 4 + 4 t^2 + t^4, cut below 4.
  EXPECT_EQ(vanhoeij::poly_series_at(poly({0, 0, 1}), q(2), 2, 4), (LaurentSeries{{0, q(4)}, {2, q(4)}}));
}

TEST(CurveSeries, Reciprocal) {
  EXPECT_EQ(vanhoeij::series_reciprocal({{-2, q(3)}}, 5), (LaurentSeries{{2, q(1, 3)}}));
  EXPECT_EQ(vanhoeij::series_reciprocal({{0, q(1)}, {1, q(1)}}, 4),
            (LaurentSeries{{0, q(1)}, {1, q(-1)}, {2, q(1)}, {3, q(-1)}}));
  EXPECT_FALSE(vanhoeij::series_reciprocal({}, 4));
  // The reciprocal times the series is 1 below the precision.
  LaurentSeries s{{-1, q(2)}, {0, q(-1, 3)}, {2, q(5)}};
  auto r = vanhoeij::series_reciprocal(s, 6);
  ASSERT_TRUE(r);
  EXPECT_EQ(residues::series_mul_trunc(s, *r, 5), (LaurentSeries{{0, q(1)}}));
}

TEST(CurveSeries, IntegrandAtAPlace) {
  // 1/(x-1) + x y at x = 1 + t with y = 1 + t: 1/t + (1 + t)^2 below 3.
  std::vector<RatFn> f{frac(poly({1}), poly({-1, 1})), frac(poly({0, 1}), poly({1}))};
  LaurentSeries y{{0, q(1)}, {1, q(1)}};
  EXPECT_EQ(vanhoeij::expand_at_place(f, q(1), 1, 3, y),
            (LaurentSeries{{-1, q(1)}, {0, q(1)}, {1, q(2)}, {2, q(1)}}));
  std::vector<RatFn> zeros(3);
  EXPECT_TRUE(vanhoeij::expand_at_place(zeros, q(0), 1, 5, y).empty());
  EXPECT_EQ(vanhoeij::series_power(y, 3, 2), (LaurentSeries{{0, q(1)}, {1, q(3)}}));
}

TEST(CurveSeries, BranchToSeries) {
  std::vector<std::pair<Rational, Rational>> terms{{q(0), q(2)}, {q(1, 2), q(-1)}, {q(3, 2), q(1, 8)}};
  EXPECT_EQ(vanhoeij::series_from_rational_exponents(terms, 2),
            (LaurentSeries{{0, q(2)}, {1, q(-1)}, {3, q(1, 8)}}));
  // An exponent that does not become an integer, or one beyond 64 bits, is
  // refused instead of being filed under a wrong key.
  EXPECT_FALSE(vanhoeij::series_from_rational_exponents(terms, 1));
  Integer big;
  mpz_ui_pow_ui(big.get(), 2, 70);
  std::vector<std::pair<Rational, Rational>> huge{{q(0), q(1)}, {Rational(big), q(1)}};
  EXPECT_FALSE(vanhoeij::series_from_rational_exponents(huge, 1));
}

}  // namespace
}  // namespace tessaryn::series_test
