// The augmenting-path search of Pantelides' matching on long chains, where
// a recursive search would exhaust the call stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ode/dae.h"

namespace tessaryn::dae::dae_matching_test {
namespace {

TEST(DaeAugment, MillionLongAugmentingPathIsFoundIteratively) {
  // Equation i < n-1 sees columns i and i+1, equation n-1 only column 0.
  // Matching in order gives equation i column i, leaving column n-1 free;
  // the last equation reaches it only through a path of n-1 hops.
  const std::size_t n = 1'000'000;
  std::vector<std::vector<std::size_t>> adj(n);
  for (std::size_t i = 0; i + 1 < n; ++i) adj[i] = {i, i + 1};
  adj[n - 1] = {0};
  std::vector<int64_t> match(n, -1);
  for (std::size_t e = 0; e + 1 < n; ++e) match[e] = static_cast<int64_t>(e);
  std::vector<char> vc(n, 0), ve(n, 0);
  ASSERT_TRUE(augment(n - 1, adj, match, vc, ve));
  // The path flipped: equation i now holds column i + 1, the last one column 0.
  EXPECT_EQ(match[0], static_cast<int64_t>(n - 1));
  for (std::size_t i = 0; i + 1 < n; i += 99'991) EXPECT_EQ(match[i + 1], static_cast<int64_t>(i));
}

TEST(DaeAugment, FailedSearchMarksTheSingularSubset) {
  // Two equations that both see only column 0, a third with its own column.
  std::vector<std::vector<std::size_t>> adj = {{0}, {0}, {1}};
  std::vector<int64_t> match(2, -1);
  std::vector<char> vc(2, 0), ve(3, 0);
  ASSERT_TRUE(augment(0, adj, match, vc, ve));
  std::vector<char> vc2(2, 0), ve2(3, 0);
  EXPECT_FALSE(augment(1, adj, match, vc2, ve2));
  EXPECT_EQ(ve2, (std::vector<char>{1, 1, 0}));
  EXPECT_EQ(vc2, (std::vector<char>{1, 0}));
}

}  // namespace
}  // namespace tessaryn::dae::dae_matching_test
