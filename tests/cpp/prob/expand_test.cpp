// The bounded expansion of payoffs: each operand expanded one level deeper,
// a sum it gives split into its terms.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kernel/pool.h"
#include "prob/expect.h"

namespace tessaryn::expand_test {
namespace {

using prob::expect::expectation_terms;

TEST(ProbExpansion, ExpectationTermsSplitEachExpandedOperand) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId z = p.symbol("z", Domain::Real), w = p.symbol("w", Domain::Real);
  const ExprId prod = p.mul({x, p.add({y, z})});
  const ExprId ids[] = {prod, w, p.add({x, w})};
  const auto terms = expectation_terms(ids, 0, p);
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(std::set<ExprId>(terms[0].begin(), terms[0].end()), (std::set<ExprId>{p.mul({x, y}), p.mul({x, z})}));
  EXPECT_EQ(terms[1], std::vector<ExprId>{w});
  EXPECT_EQ(std::set<ExprId>(terms[2].begin(), terms[2].end()), (std::set<ExprId>{x, w}));
  // The operands are expanded at depth + 1: one level below the expansion's
  // limit the product is still distributed, at the limit it stays whole.
  const ExprId one[] = {prod};
  EXPECT_EQ(expectation_terms(one, 7, p)[0].size(), 2u);
  EXPECT_EQ(expectation_terms(one, 8, p), (std::vector<std::vector<ExprId>>{{prod}}));
  EXPECT_TRUE(expectation_terms({}, 0, p).empty());
}

}  // namespace
}  // namespace tessaryn::expand_test
