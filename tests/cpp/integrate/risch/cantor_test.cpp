// Cantor reduction of Mumford pairs, derived by hand: one step on
// y² = x⁵ + 1, a pair that violates u | D − v², and an even-degree curve on
// which the degree of u never falls (refused at the step cap, not failed).
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "integrate/risch/cantor.h"
#include "support.h"

namespace tessaryn::cantor_test {
namespace {

using namespace risch_test;
using namespace rational_rde;

TEST(RischCantor, StepsAndFailures) {
  const RatUniPoly D = Pi({1, 0, 0, 0, 0, 1});
  ReductionState done{Pi({0, 1}), Pi({1}), Pi({1}), {}, D, 2};
  EXPECT_EQ(cantor_reduce(done), CantorResult::Reduced);
  EXPECT_TRUE(done.history.empty());
  EXPECT_EQ(done.u, Pi({0, 1}));

  // D − 1 = x⁵, quotient x²: u = x², v = −1 rem x² = −1.
  ReductionState one{Pi({0, 0, 0, 1}), Pi({1}), Pi({1}), {}, D, 2};
  EXPECT_EQ(cantor_reduce(one), CantorResult::Reduced);
  EXPECT_EQ(one.u, Pi({0, 0, 1}));
  EXPECT_EQ(one.v, Pi({-1}));
  ASSERT_EQ(one.history.size(), 1u);
  EXPECT_EQ(one.history[0], Pi({1}));
  EXPECT_EQ(one.product, Pi({0, 0, 1}));

  // D − 4 = x⁵ − 3 leaves the remainder −3 modulo x³.
  ReductionState bad{Pi({0, 0, 0, 1}), Pi({2}), Pi({1}), {}, D, 2};
  EXPECT_EQ(cantor_reduce(bad), CantorResult::NotDivisible);
  EXPECT_TRUE(bad.history.empty());
}

TEST(RischCantor, NonTerminatingPairIsRefused) {
  // D = x² + 1, bound 0, u = x, v = 1: D − v² = x², quotient x, u stays x
  // and v = −1 rem x = −1; D − 1 = x² again: deg u never drops below 1.
  const RatUniPoly D = Pi({1, 0, 1});
  ReductionState s{Pi({0, 1}), Pi({1}), Pi({1}), {}, D, 0};
  EXPECT_EQ(cantor_reduce(s), CantorResult::Refused);
  EXPECT_EQ(s.history.size(), static_cast<std::size_t>(kMaxCantorSteps));
  EXPECT_EQ(s.u, Pi({0, 1}));

  budget::request_cancel();
  ReductionState c{Pi({0, 0, 0, 1}), Pi({1}), Pi({1}), {}, Pi({1, 0, 0, 0, 0, 1}), 2};
  EXPECT_EQ(cantor_reduce(c), CantorResult::Refused);
  budget::clear_cancel();
  EXPECT_TRUE(budget::take_refusal().has_value());
  EXPECT_TRUE(c.history.empty());
}

}  // namespace
}  // namespace tessaryn::cantor_test
