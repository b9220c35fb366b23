// The ten approach paths of the two-variable limit sampler: labels in the
// order they are tried, and the point each map gives (exact in binary).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "calculus/multilimit.h"

namespace tessaryn::multilimit_paths_test {
namespace {

TEST(MultilimitPaths, LabelsAndPoints) {
  const struct {
    const char* label;
    double u, v;  // at t = 0.5
    double u2, v2;  // at t = -2
  } want[] = {
      {"v = 0 (the u-axis)", 0.5, 0, -2, 0},  {"u = 0 (the v-axis)", 0, 0.5, 0, -2},
      {"v = u", 0.5, 0.5, -2, -2},            {"v = -u", 0.5, -0.5, -2, 2},
      {"v = 2\u00b7u", 0.5, 1, -2, -4},       {"v = 3\u00b7u", 0.5, 1.5, -2, -6},
      {"v = u\u00b2", 0.5, 0.25, -2, 4},      {"v = u\u00b3", 0.5, 0.125, -2, -8},
      {"u = v\u00b2", 0.25, 0.5, 4, -2},      {"u = v\u00b3", 0.125, 0.5, -8, -2},
  };
  ASSERT_EQ(multilimit::kSamplerPaths.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const multilimit::SamplerPath& p = multilimit::kSamplerPaths[i];
    EXPECT_EQ(std::string(p.label), want[i].label) << i;
    EXPECT_EQ(p.map(0.5), std::make_pair(want[i].u, want[i].v)) << want[i].label;
    EXPECT_EQ(p.map(-2), std::make_pair(want[i].u2, want[i].v2)) << want[i].label;
  }
  // No check for overflow: the cube of 1e200 is infinite.
  EXPECT_EQ(multilimit::path_v_cube(1e200).second, HUGE_VAL);
}

}  // namespace
}  // namespace tessaryn::multilimit_paths_test
