// The exact residual check of series solutions reads every index its
// coefficients determine, also past N when p vanishes at x0.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "ode/series_solve.h"
#include "../support/budget_stops.h"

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
// where it has one; a budget stop shows its refusal's code and message.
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.display);
    EXPECT_EQ(c.e.budget_refusal(), nullptr);
  }
  for (const budget::BudgetError& refusal : {budget::BudgetError(budget::BudgetError::Steps{}),
                                             budget::BudgetError(budget::BudgetError::Cancelled{})}) {
    const SeriesOdeError e = SeriesOdeError::stopped(refusal);
    EXPECT_EQ(e.kind(), K::Stopped);
    EXPECT_EQ(e.code(), refusal.code());
    EXPECT_EQ(e.message(), refusal.message());
    ASSERT_NE(e.budget_refusal(), nullptr);
    EXPECT_EQ(*e.budget_refusal(), refusal);
  }
}

// A budget stop of the solver is Stopped carrying the thread's refusal, for
// a step frame spent before the call, a cancel, and every step limit that
// stops it part way (an ordinary point and a regular singular one).
TEST(SeriesSolveStop, AStopIsTheStoppedValue) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId zero = pool.integer_i32(0), one = pool.integer_i32(1);
  // y'' + y = 0 at 0, and Bessel's x^2 y'' + x y' + x^2 y = 0 at 0.
  const auto ordinary = [&] { return series_solve(x, one, zero, one, zero, 40, pool); };
  const auto bessel = [&] {
    return series_solve(x, pool.pow(x, pool.integer_i32(2)), x, pool.pow(x, pool.integer_i32(2)), zero, 40, pool);
  };
  ASSERT_TRUE(ordinary());
  ASSERT_TRUE(bessel());
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    for (const auto& call : {std::function(ordinary), std::function(bessel)}) {
      stop.begin();
      auto r = call();
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_FALSE(r) << stop.code;
      ASSERT_TRUE(refusal);
      EXPECT_EQ(r.error().kind(), SeriesOdeError::Kind::Stopped) << r.error().message();
      ASSERT_NE(r.error().budget_refusal(), nullptr);
      EXPECT_EQ(*r.error().budget_refusal(), *refusal);
      EXPECT_EQ(r.error().code(), stop.code);
    }
  }
  EXPECT_GT(testing_support::sweep_step_limits(2000, ordinary), 3);
  EXPECT_GT(testing_support::sweep_step_limits(2000, bessel), 3);
}

}  // namespace
}  // namespace tessaryn::series_solve::series_solve_test
