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
  EXPECT_EQ(r.error().message(),
            "series_solve: candidate failed exact-residual check: residual coefficient at order 6 is 1/252 (exponent 0)");
}

// Every failure of the series solver says which one it is, with its detail
// where it has one; a budget stop carries only its own word.
TEST(SeriesOdeErrorText, EachKindWithItsCode) {
  using K = SeriesOdeError::Kind;
  struct Case {
    SeriesOdeError e;
    std::string_view code;
    std::string_view display;
  };
  const Case cases[] = {
      {SeriesOdeError(K::NotAnalytic, "log(x) at 0"), "E-ODE-040", "series_solve: not analytic at x₀: log(x) at 0"},
      {SeriesOdeError(K::IrregularSingular, "ignored"), "E-ODE-041",
       "series_solve: irregular singular point (no Frobenius series)"},
      {SeriesOdeError(K::IrrationalIndicialRoots), "E-ODE-042",
       "series_solve: irrational indicial roots are not handled"},
      {SeriesOdeError(K::ZeroLeadingCoefficient), "E-ODE-043",
       "series_solve: leading coefficient p(x) is identically zero"},
      {SeriesOdeError(K::ResidualCheckFailed, ""), "E-ODE-044", "series_solve: candidate failed exact-residual check: "},
      {SeriesOdeError(K::SecondSolutionDeclined, "the log coefficient needs 10^6 terms"), "E-ODE-045",
       "series_solve: second solution declined: the log coefficient needs 10^6 terms"},
      {SeriesOdeError(K::Stopped, "stopped"), "", "stopped"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.display);
  }
}

}  // namespace
}  // namespace tessaryn::series_solve::series_solve_test
