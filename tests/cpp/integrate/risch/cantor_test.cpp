// Cantor reduction of Mumford pairs, derived by hand: one step on
// y² = x⁵ + 1, a pair that violates u | D − v², and an even-degree curve on
// which the degree of u never falls (refused at the step cap, not failed);
// a budget stop comes back as the budget's refusal at every step limit.
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "integrate/risch/cantor.h"
#include "support.h"
#include "../../support/budget_stops.h"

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

}

// A stop of the budget (a spent frame, a cancel request, any step limit
// along the reductions) is answered as its refusal, the one left pending;
// otherwise the reduction answers as it does unstopped.
TEST(RischCantor, BudgetStopIsTheRefusal) {
  const RatUniPoly looping = Pi({1, 0, 1}), quintic = Pi({1, 0, 0, 0, 0, 1});
  struct Stop {
    budget::BudgetError refusal;
    const budget::BudgetError* budget_refusal() const { return &refusal; }
    std::string_view code() const { return refusal.code(); }
    std::string message() const { return refusal.message(); }
  };
  struct Run {
    CantorResult result;
    RatUniPoly u, v;
    std::size_t lines;
  };
  auto reduce = [](const RatUniPoly& D, RatUniPoly u, RatUniPoly v, int64_t bound) {
    return [&D, u, v, bound]() -> std::expected<Run, Stop> {
      ReductionState s{u, v, Pi({1}), {}, D, bound};
      auto r = cantor_reduce(s);
      if (!r) return std::unexpected(Stop{r.error()});
      return Run{*r, s.u, s.v, s.history.size()};
    };
  };
  auto same = [](const Run& a, const Run& b) {
    return a.result == b.result && a.u == b.u && a.v == b.v && a.lines == b.lines;
  };
  const auto one_step = reduce(quintic, Pi({0, 0, 0, 1}), Pi({1}), 2);
  const auto capped = reduce(looping, Pi({0, 1}), Pi({1}), 0);
  auto refusal_of = [](auto call) {
    return [call]() -> std::optional<budget::BudgetError> {
      auto r = call();
      if (r) return std::nullopt;
      return r.error().refusal;
    };
  };
  testing_support::FailingCalls<budget::BudgetError> calls{{"one step", refusal_of(one_step)},
                                                           {"capped", refusal_of(capped)}};
  testing_support::expect_refusal_under_every_way(calls);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, capped, same), 5);
}

}  // namespace
}  // namespace tessaryn::cantor_test
