#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/algebraic/curves/series.h"
#include "../../../support/budget_stops.h"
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
  EXPECT_EQ(testing_support::unstopped(vanhoeij::series_reciprocal_or_stop({{-2, q(3)}}, 5)),
            (LaurentSeries{{2, q(1, 3)}}));
  EXPECT_EQ(testing_support::unstopped(vanhoeij::series_reciprocal_or_stop({{0, q(1)}, {1, q(1)}}, 4)),
            (LaurentSeries{{0, q(1)}, {1, q(-1)}, {2, q(1)}, {3, q(-1)}}));
  EXPECT_FALSE(testing_support::unstopped(vanhoeij::series_reciprocal_or_stop({}, 4)));
  // The reciprocal times the series is 1 below the precision.
  LaurentSeries s{{-1, q(2)}, {0, q(-1, 3)}, {2, q(5)}};
  auto r = testing_support::unstopped(vanhoeij::series_reciprocal_or_stop(s, 6));
  ASSERT_TRUE(r);
  EXPECT_EQ(residues::series_mul_trunc(s, *r, 5), (LaurentSeries{{0, q(1)}}));
}

// The checked reciprocal answers the reciprocal series unstopped, and a
// stop of its coefficient loop as the refusal; a reciprocal short enough
// for no poll answers its series under a stop as well.
TEST(CurveSeries, ReciprocalOrStop) {
  const LaurentSeries s{{0, q(1)}, {1, q(-2)}, {3, q(1, 5)}};
  const auto checked = vanhoeij::series_reciprocal_or_stop(s, 200);
  ASSERT_TRUE(checked && *checked);
  EXPECT_EQ(residues::series_mul_trunc(s, **checked, 200), (LaurentSeries{{0, q(1)}}));
  EXPECT_EQ(residues::series_mul_trunc(s, **checked, 200), (LaurentSeries{{0, q(1)}}));
  using Call = std::function<std::optional<budget::BudgetError>()>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"series_reciprocal_or_stop", [&]() -> std::optional<budget::BudgetError> {
         auto r = vanhoeij::series_reciprocal_or_stop(s, 200);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  budget::request_cancel();
  const auto short_one = vanhoeij::series_reciprocal_or_stop(s, 10);
  budget::clear_cancel();
  EXPECT_FALSE(budget::take_refusal());
  ASSERT_TRUE(short_one && *short_one);
  EXPECT_EQ(**short_one, *testing_support::unstopped(vanhoeij::series_reciprocal_or_stop(s, 10)));
}

TEST(CurveSeries, IntegrandAtAPlace) {
  // 1/(x-1) + x y at x = 1 + t with y = 1 + t: 1/t + (1 + t)^2 below 3.
  std::vector<RatFn> f{frac(poly({1}), poly({-1, 1})), frac(poly({0, 1}), poly({1}))};
  LaurentSeries y{{0, q(1)}, {1, q(1)}};
  EXPECT_EQ(testing_support::unstopped(vanhoeij::expand_at_place_or_stop(f, q(1), 1, 3, y)),
            (LaurentSeries{{-1, q(1)}, {0, q(1)}, {1, q(2)}, {2, q(1)}}));
  std::vector<RatFn> zeros(3);
  EXPECT_TRUE(testing_support::unstopped(vanhoeij::expand_at_place_or_stop(zeros, q(0), 1, 5, y)).empty());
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
