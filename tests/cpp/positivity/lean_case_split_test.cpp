// The Lean case split of a certificate with a multiplier: one rcases step per
// variable but the last, each case closed by nlinarith.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "positivity/lean_case_split.h"

namespace tessaryn::sos_cert::lean_case_split_test {
namespace {

// The index argument picks the variable that the hypothesis says is nonzero. That variable gives
// the strictly positive square and the others give nonnegative squares in list order, so index 2
// of a, b, c yields hz', then a, then b. A single variable leaves only the hypothesis hint.
TEST(LeanCaseSplit, NlinarithLine) {
  const std::vector<std::string> abc{"a", "b", "c"};
  EXPECT_EQ(nlinarith_line(abc, "h0", 0), "nlinarith [sq_pos_of_ne_zero h0, sq_nonneg b, sq_nonneg c]");
  EXPECT_EQ(nlinarith_line(abc, "hz'", 2), "nlinarith [sq_pos_of_ne_zero hz', sq_nonneg a, sq_nonneg b]");
  EXPECT_EQ(nlinarith_line({"a"}, "hz", 0), "nlinarith [sq_pos_of_ne_zero hz]");
}

TEST(LeanCaseSplit, Texts) {
  // A new bullet body starts two spaces deeper, so the second split of three variables needs an
  // eight-space indent as well.
  const std::string i6(6, ' '), i8(8, ' ');
  EXPECT_EQ(lean_case_split({"a"}, 0, "hz", 6), i6 + "nlinarith [sq_pos_of_ne_zero hz]\n");
  EXPECT_EQ(lean_case_split({"a", "b"}, 0, "hz", 6),
            i6 + "rcases not_and_or.mp hz with h0 | hz'\n" +  //
                i6 + "· nlinarith [sq_pos_of_ne_zero h0, sq_nonneg b]\n" +
                i6 + "· nlinarith [sq_pos_of_ne_zero hz', sq_nonneg a]\n");
  // The second rcases takes the hz' left by the first and binds the same two names again, so each
  // level's first case refers to h0. Its hints skip b, the variable now in hand, and bring back a.
  EXPECT_EQ(lean_case_split({"a", "b", "c"}, 0, "hz", 6),
            i6 + "rcases not_and_or.mp hz with h0 | hz'\n" +  //
                i6 + "· nlinarith [sq_pos_of_ne_zero h0, sq_nonneg b, sq_nonneg c]\n" + i6 + "·\n" +
                i8 + "rcases not_and_or.mp hz' with h0 | hz'\n" +
                i8 + "· nlinarith [sq_pos_of_ne_zero h0, sq_nonneg a, sq_nonneg c]\n" +
                i8 + "· nlinarith [sq_pos_of_ne_zero hz', sq_nonneg a, sq_nonneg b]\n");
}

TEST(LeanCaseSplit, LineCounts) {
  for (std::size_t n = 1; n <= 7; ++n) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) names.push_back("v" + std::to_string(k));
    const std::string text = lean_case_split(names, 0, "hz", 6);
    // This has to be fatal, because calling back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Stepping pos by one past each match lets the next find move on instead of returning the same
    // hit forever.
    std::size_t rcases = 0, nlin = 0, pos = 0;
    while ((pos = text.find("rcases", pos)) != std::string::npos) ++rcases, ++pos;
    pos = 0;
    while ((pos = text.find("nlinarith", pos)) != std::string::npos) ++nlin, ++pos;
    // Splitting n cases in two at a time takes n - 1 steps: three variables need two rcases and
    // three nlinarith lines.
    EXPECT_EQ(rcases, n - 1) << n;
    EXPECT_EQ(nlin, n) << n;
    // The deepest level sits at 6 + 2(n - 2) spaces.
    if (n >= 2) EXPECT_NE(("\n" + text).find("\n" + std::string(6 + 2 * (n - 2), ' ') + "rcases"), std::string::npos);
  }
}

}  // namespace
}  // namespace tessaryn::sos_cert::lean_case_split_test
