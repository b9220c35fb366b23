// The text forms of the sampling reports of the substitution check, and how
// a failing sink stops them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ode/dsolve/verify.h"

#include "../../support/text_sink_check.h"

namespace tessaryn::verify::report_text_test {
namespace {

using testing_support::expect_stops_at_first_failure;
using testing_support::text_of;

// Pins the exact wording of two sampling reports, reached by two routes that must agree: fmt,
// which writes into a sink, and display, which returns the text. Table tests compare both routes
// with literal strings. The last test passes fmt to a failing-sink check along with the full text,
// taken from display for two of its three reports, so the wording itself is held only by the
// tables.
constexpr const char* kUnevaluable = "residual contains a construct the sampler cannot evaluate";

TEST(SampleReportText, CountsInTheirPlacesOrTheFixedSentence) {
  struct Case {
    ResidualSampleReport report;
    const char* text;
  };
  // The counts 1 to 5 all differ, so two fields printed in each other's place would fail.
  // UINT64_MAX must come out as 18446744073709551615, which a signed or narrower conversion would
  // break.
  const std::vector<Case> cases = {
      {{}, "samples: 0 agreeing, 0 disagreeing, 0 candidate blow-ups at a regular point, 0 skipped (ODE singular), 0 "
           "skipped (unknown construct)"},
      {{1, 2, 3, 4, 5, false},
       "samples: 1 agreeing, 2 disagreeing, 3 candidate blow-ups at a regular point, 4 skipped (ODE singular), 5 "
       "skipped (unknown construct)"},
      {{UINT64_MAX, 0, 10, 0, 100, false},
       "samples: 18446744073709551615 agreeing, 0 disagreeing, 10 candidate blow-ups at a regular point, 0 skipped "
       "(ODE singular), 100 skipped (unknown construct)"},
      // Unevaluable hides every count.
      {{0, 0, 0, 0, 0, true}, kUnevaluable},
      {{7, 8, 9, 10, 11, true}, kUnevaluable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of([&](poly::TextSink& s) { return c.report.fmt(s); }), c.text);
    EXPECT_EQ(c.report.display(), c.text);
  }
}

TEST(SampleReportText, ParameterSweepEmbedsItsDetail) {
  struct Case {
    ParameterSweepReport report;
    const char* text;
  };
  // The initializer gives the sweep's own two counts before the nested report, while the text puts
  // the nested report first. An unevaluable detail replaces only its own part: {5, 1, ...} still
  // ends with "5 parameter sets agreeing, 1 with no resolved sample".
  const std::vector<Case> cases = {
      {{}, "samples: 0 agreeing, 0 disagreeing, 0 candidate blow-ups at a regular point, 0 skipped (ODE singular), 0 "
           "skipped (unknown construct); 0 parameter sets agreeing, 0 with no resolved sample"},
      {{2, 3, {12, 1, 0, 2, 0, false}},
       "samples: 12 agreeing, 1 disagreeing, 0 candidate blow-ups at a regular point, 2 skipped (ODE singular), 0 "
       "skipped (unknown construct); 2 parameter sets agreeing, 3 with no resolved sample"},
      {{5, 1, {4, 4, 4, 4, 4, true}},
       "residual contains a construct the sampler cannot evaluate; 5 parameter sets agreeing, 1 with no resolved "
       "sample"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of([&](poly::TextSink& s) { return c.report.fmt(s); }), c.text);
    EXPECT_EQ(c.report.display(), c.text);
  }
}

TEST(SampleReportText, FirstFailureStopsTheWriting) {
  const ResidualSampleReport counts{6, 0, 1, 2, 3, false};
  expect_stops_at_first_failure([&](poly::TextSink& s) { return counts.fmt(s); }, counts.display());
  const ResidualSampleReport unevaluable{0, 0, 0, 0, 0, true};
  expect_stops_at_first_failure([&](poly::TextSink& s) { return unevaluable.fmt(s); }, kUnevaluable);
  // Nesting the counts means a failure can also strike inside the embedded report, and the sweep
  // must then not go on to its own part after the semicolon.
  const ParameterSweepReport sweep{2, 4, counts};
  expect_stops_at_first_failure([&](poly::TextSink& s) { return sweep.fmt(s); }, sweep.display());
}

}  // namespace
}  // namespace tessaryn::verify::report_text_test
