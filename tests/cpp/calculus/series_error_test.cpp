// The texts and codes of the expansion errors: the series core's error and
// its driver's refusals, the Puiseux expander's refusals, and the asymptotic
// expansion's failures.
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "calculus/asymptotic.h"
#include "calculus/puiseux.h"
#include "calculus/series.h"
#include "calculus/series_error.h"

namespace tessaryn::series_error_test {
namespace {

TEST(SeriesErrorText, OrderRefusalAndWrappedDifferentiationError) {
  const SeriesError order = SeriesError::invalid_order();
  EXPECT_EQ(order.code(), "E-SERIES-002");
  EXPECT_EQ(order.message(),
            "series order must be >= 1 and reachable: the expansion is not available at the order requested");

  const DiffError inner = DiffError::UnknownFunction{"f"};
  const SeriesError wrapped = SeriesError::diff(inner);
  EXPECT_EQ(wrapped.code(), "E-SERIES-001");
  EXPECT_EQ(wrapped.message(), "cannot differentiate unknown function 'f'");
  ASSERT_TRUE(wrapped.diff_error());
  EXPECT_EQ(*wrapped.diff_error(), inner);
  EXPECT_EQ(SeriesError::diff(DiffError::NonIntegerExponent{}).message(),
            "cannot differentiate power with non-integer exponent");

  // fmt appends to what the sink holds (the limit error embeds the text).
  std::string sink = "series failed: ";
  wrapped.fmt(sink);
  EXPECT_EQ(sink, "series failed: cannot differentiate unknown function 'f'");
}

// The driver's refusal names the coefficients it reached and why it stopped:
// an indeterminate coefficient, the work ceiling, or the budget's own text.
TEST(SeriesErrorText, DriverRefusals) {
  series::SeriesRefusal indeterminate;
  indeterminate.indeterminate = true;
  indeterminate.reached = 2;
  indeterminate.requested = 7;
  EXPECT_EQ(indeterminate.message(),
            "coefficient 2 of 7 is an indeterminate form (0/0, 1/0, log(0) or similar), not a number: the expansion "
            "point is a singularity this expansion cannot resolve. Refusing to return a series whose coefficients "
            "evaluate to NaN or infinity");

  series::SeriesRefusal ceiling;
  ceiling.kind = -1;
  ceiling.reached = 25002;
  ceiling.requested = 1048576;
  EXPECT_EQ(ceiling.message(),
            "series expansion stopped after 25002 of 1048576 Taylor coefficients (internal work ceiling); refusing "
            "to return a shorter series labelled with the requested order, which would understate the O(.) "
            "remainder");

  const budget::BudgetError cancelled{budget::BudgetError::Cancelled{}};
  series::SeriesRefusal stopped = ceiling;
  stopped.budget = cancelled;
  stopped.kind = static_cast<int32_t>(cancelled.kind());
  stopped.reached = 3;
  stopped.requested = 40;
  EXPECT_EQ(stopped.message(), "series expansion stopped after 3 of 40 Taylor coefficients (budget: " +
                                cancelled.message() +
                                "); refusing to return a shorter series labelled with the requested order, which "
                                "would understate the O(.) remainder");
}

// Every refusal of the Puiseux expander: the code and the text, which names
// the reason for a point without an expansion and for a withheld one.
TEST(SeriesErrorText, PuiseuxRefusals) {
  using puiseux::NoExpansionReason;
  using puiseux::PuiseuxError;
  using puiseux::UnverifiedReason;
  PuiseuxError diff{PuiseuxError::Kind::Diff};
  diff.diff_text = "diff_forward: unknown function 'g'";
  const char* ceiling =
      "the Puiseux expansion did not reach the requested order within the work ceiling; refusing to return a "
      "shorter series under the requested O(.) label";
  const char* none = "no Puiseux expansion at this point: ";
  const char* withheld = "a Puiseux expansion was computed and withheld because it could not be verified: ";
  struct Row {
    PuiseuxError error;
    std::string_view code;
    std::string text;
  };
  const Row rows[] = {
      {PuiseuxError::invalid_order(), "E-SERIES-002",
       "puiseux order must be >= 1 (exclusive truncation exponent in h)"},
      {PuiseuxError::work_ceiling(), "E-SERIES-003", ceiling},
      {PuiseuxError{PuiseuxError::Kind::Budget}, "E-SERIES-003", ceiling},
      {diff, "E-SERIES-001", "diff_forward: unknown function 'g'"},
      {PuiseuxError::no(NoExpansionReason::LogOfVanishing), "E-SERIES-005",
       std::string(none) +
           "the expansion contains a logarithm of a quantity vanishing at the point (log x, sqrt(x)*log x). That is "
           "a Puiseux-log / transseries term, not a Puiseux series, and this engine has no representation for one"},
      {PuiseuxError::no(NoExpansionReason::HeadAtPole), "E-SERIES-005",
       std::string(none) +
           "a function head is applied to something with a pole at the point (exp(1/x), sin(1/x)); no truncation "
           "exponent bounds the remainder"},
      {PuiseuxError::no(NoExpansionReason::RamificationTooLarge), "E-SERIES-005",
       std::string(none) + "the ramification index exceeds the largest this engine can verify an expansion at"},
      {PuiseuxError::no(NoExpansionReason::UnsupportedShape), "E-SERIES-005",
       std::string(none) +
           "the expression contains a shape the expander does not implement (a variable exponent, a piecewise, an "
           "unexpandable head)"},
      {PuiseuxError::no(NoExpansionReason::IndeterminateCoefficient), "E-SERIES-005",
       std::string(none) + "a coefficient is an indeterminate form (0/0, 0^-1, log 0) rather than a number"},
      {PuiseuxError::unverified_because(UnverifiedReason::ResidualDecay), "E-SERIES-006",
       std::string(withheld) + "the truncation residual does not decay at the claimed rate"},
      {PuiseuxError::unverified_because(UnverifiedReason::NothingMeasured), "E-SERIES-006",
       std::string(withheld) +
           "neither the function nor the series could be evaluated near the expansion point, so nothing was "
           "measured"},
      {PuiseuxError::unverified_because(UnverifiedReason::PowerCheckDisagreed), "E-SERIES-006",
       std::string(withheld) +
           "raising the series to the ramification index disagreed with the independently computed expansion of "
           "the same power"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.code(), r.code);
    EXPECT_EQ(r.error.message(), r.text) << r.code;
  }
}

TEST(AsymptoticErrorText, CodesAndTexts) {
  using asymptotic::AsymptoticError;
  struct Row {
    AsymptoticError error;
    std::string_view code;
    std::string_view text;
  };
  const Row rows[] = {
      {AsymptoticError::BadTermCount, "E-ASYMPT-001", "n_terms must be >= 1"},
      {AsymptoticError::NoSeriesAtInfinity, "E-ASYMPT-002", "could not form a series of f(1/t) at t -> 0"},
      {AsymptoticError::Differentiation, "E-ASYMPT-003", "differentiation failed"},
      {AsymptoticError::NumericGateRejected, "E-ASYMPT-004", "numeric o()-gate rejected the asymptotic expansion"},
      {AsymptoticError::UnsupportedScale, "E-ASYMPT-005", "asymptotic scale not supported by current rules"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(asymptotic::code(r.error), r.code);
    EXPECT_EQ(asymptotic::message(r.error), r.text) << r.code;
  }
}

}  // namespace
}  // namespace tessaryn::series_error_test
