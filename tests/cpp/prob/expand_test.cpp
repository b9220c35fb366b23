// The bounded expansion of payoffs: products of sums distributed, one level
// deeper per operand, up to a depth limit.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kernel/pool.h"
#include "prob/expect.h"

namespace tessaryn::expand_test {
namespace {

// The bounded expansion of e, which must not stop here.
ExprId expand_bounded(ExprId e, ExprPool& p, int depth = 0) {
  const prob::expect::Rewritten r = prob::expect::expand_bounded(e, p, depth);
  EXPECT_TRUE(r.has_value());
  return r ? *r : 0;
}

// The terms of a sum, or the expression alone.
std::set<ExprId> terms_of(ExprId e, const ExprPool& p) {
  if (auto ops = p.sum_operands(e)) return {ops->begin(), ops->end()};
  return {e};
}

TEST(ProbExpansion, ProductsOfSumsAreDistributedUpToTheDepthLimit) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId z = p.symbol("z", Domain::Real), w = p.symbol("w", Domain::Real);
  const ExprId prod = p.mul({x, p.add({y, z})});
  EXPECT_EQ(terms_of(expand_bounded(prod, p), p), (std::set<ExprId>{p.mul({x, y}), p.mul({x, z})}));
  EXPECT_EQ(expand_bounded(w, p), w);
  EXPECT_EQ(terms_of(expand_bounded(p.add({x, w}), p), p), (std::set<ExprId>{x, w}));
  // A product inside a sum is distributed one level down.
  EXPECT_EQ(terms_of(expand_bounded(p.add({prod, w}), p), p),
            (std::set<ExprId>{p.mul({x, y}), p.mul({x, z}), w}));
  // At the expansion's depth limit the product is still distributed, past
  // it it stays whole.
  EXPECT_EQ(terms_of(expand_bounded(prod, p, 8), p).size(), 2u);
  EXPECT_EQ(expand_bounded(prod, p, 9), prod);
}

}  // namespace
}  // namespace tessaryn::expand_test
