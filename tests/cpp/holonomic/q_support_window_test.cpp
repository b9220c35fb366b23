// The support window of a q-telescoping summand and its affine texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "holonomic/q_support_window.h"

namespace tessaryn::q_support_window_test {
namespace {

using qzeil::AffineForm;
using qzeil::SummandSupport;

TEST(SupportWindow, LinearFormTexts) {
  struct Case {
    Rational a, b;
    const char* text;
  };
  // A zero term is dropped, a coefficient of 1 or -1 shows only its sign, and a negative constant
  // after the n term turns the joining plus into a minus: (2, -1/2) gives "2*n - 1/2", while (0,
  // -5) keeps its own sign as "-5". With both zero the text is "0", not empty.
  const Case cases[] = {
      {Rational(1, 1), Rational(0, 1), "n"},          {Rational(-1, 1), Rational(3, 1), "-n + 3"},
      {Rational(2, 1), Rational(-1, 2), "2*n - 1/2"}, {Rational(0, 1), Rational(-5, 1), "-5"},
      {Rational(3, 2), Rational(1, 1), "3/2*n + 1"},  {Rational(-7, 3), Rational(0, 1), "-7/3*n"},
      {Rational(0, 1), Rational(0, 1), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(qzeil::format_linear_form(c.a, c.b), c.text);
}

// Builds a support that is finite and bounded on both sides, whatever forms are passed. An empty
// lo or hi therefore means a bound that exists but has no affine form in n, which is a different
// case from an unbounded side.
SummandSupport bounded(std::optional<AffineForm> lo, std::optional<AffineForm> hi) {
  SummandSupport s;
  s.finite_everywhere = s.bounded_below = s.bounded_above = true;
  s.lower = std::move(lo);
  s.upper = std::move(hi);
  return s;
}

TEST(SupportWindow, ShiftByShift) {
  const AffineForm zero{Rational(0, 1), Rational(0, 1)};
  const AffineForm n{Rational(1, 1), Rational(0, 1)};
  std::vector<uint64_t> asked;
  // Shifts 0 and 1 are fine, shift 2 is unbounded above: the refusal names
  // shift 2 and no window is reported.
  std::function<SummandSupport(uint64_t, const int&)> query = [&](uint64_t i, const int& bound) {
    asked.push_back(i);
    EXPECT_EQ(bound, 7);
    SummandSupport s = bounded(zero, n);
    if (i == 2) s.bounded_above = false;
    return s;
  };
  auto r = qzeil::support_window(query, 3, 7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "at the n-shift 2, the summand's support in k could not be bounded on both sides");
  // The shifts are asked in ascending order and the first failing one ends the run, so shift 3 is
  // not queried.
  EXPECT_EQ(asked, (std::vector<uint64_t>{0, 1, 2}));

  auto ok = qzeil::support_window(query, 1, 7);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(ok->first);
  EXPECT_EQ(ok->first->lo, "0");
  EXPECT_EQ(ok->first->hi, "n");
  // The third argument reaches the queries unchanged and comes back as the second half of the
  // answer.
  EXPECT_EQ(ok->second, 7);

  // Not finite: the query's reason, or the default text.
  std::function<SummandSupport(uint64_t, const int&)> pole = [](uint64_t i, const int&) {
    SummandSupport s = bounded(std::nullopt, std::nullopt);
    // Shift 0 passes although it has no affine forms, so the error names shift 1 and not 0.
    s.finite_everywhere = i != 1;
    if (i == 1) s.reason = "a pole at k = n";
    return s;
  };
  EXPECT_EQ(qzeil::support_window(pole, 4, 0).error(), "at the n-shift 1, a pole at k = n");
  // A default SummandSupport is not finite and carries no reason, so the fallback text appears.
  std::function<SummandSupport(uint64_t, const int&)> silent = [](uint64_t, const int&) { return SummandSupport{}; };
  EXPECT_EQ(qzeil::support_window(silent, 0, 0).error(),
            "at the n-shift 0, the summand could not be proved finite at every integer k");

  // Bounded at shift 0 but with no affine upper bound: success, no window.
  std::function<SummandSupport(uint64_t, const int&)> no_form = [&](uint64_t, const int&) {
    return bounded(zero, std::nullopt);
  };
  auto none = qzeil::support_window(no_form, 2, 0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->first);
}

}  // namespace
}  // namespace tessaryn::q_support_window_test
