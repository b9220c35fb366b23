// Integer relations among constants: the budget's stops of the lattice (its
// size admission and the reduction's polls) come back as the Lattice error
// carrying the refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "budget/budget.h"
#include "jit/pslq.h"
#include "../support/budget_stops.h"

namespace tessaryn::pslq_test {
namespace {

std::vector<Float> constants(std::size_t n) {
  // 1, sqrt 2, 1 + sqrt 2, then unrelated values: one relation among the
  // first three.
  std::vector<Float> out;
  out.emplace_back(200, 1.0);
  out.emplace_back(200, std::sqrt(2.0));
  out.emplace_back(200, 1.0 + std::sqrt(2.0));
  for (std::size_t k = out.size(); k < n; ++k) out.emplace_back(200, std::log(static_cast<double>(k + 2)));
  return out;
}

TEST(GuessRelation, StepLimitsAnswerTheRelationOrTheStop) {
  const std::vector<Float> values = constants(3);
  const auto call = [&] { return pslq::guess_relation(values, 64, std::nullopt); };
  ASSERT_TRUE(call().has_value());
  const int stops = testing_support::expect_the_answer_or_the_stop(
      40, call, [](const auto& a, const auto& b) { return a == b; });
  EXPECT_GT(stops, 0);
}

TEST(GuessRelation, ARefusedLatticeIsTheByteLimitsStop) {
  const std::vector<Float> values = constants(8);
  (void)budget::take_refusal();
  budget::push_budget(budget::Budget{.max_bytes = 256});
  const auto r = pslq::guess_relation(values, 64, std::nullopt);
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), pslq::PslqError::Kind::Lattice);
  ASSERT_NE(r.error().budget_refusal(), nullptr) << r.error().message();
  EXPECT_EQ(r.error().budget_refusal()->kind(), budget::BudgetError::Kind::Memory);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
}

}  // namespace
}  // namespace tessaryn::pslq_test
