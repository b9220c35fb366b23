// A budget stop of the simplex is the outcome Stopped carrying the refusal,
// in the guided and the exact paths, and in iterate run on its own.
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "lp/simplex.h"
#include "../support/budget_stops.h"

namespace tessaryn::lp {
namespace {

// The outcome of a solve that did not reach an optimum, seen as the error of
// the shared stop checks.
struct NotOptimal {
  LpOutcome outcome;
  const budget::BudgetError* budget_refusal() const noexcept { return outcome.budget_refusal(); }
  std::string_view code() const noexcept { return outcome.stop ? outcome.stop->code() : std::string_view(); }
  std::string message() const { return outcome.debug_text(); }
};

// max Σ x subject to random dense rows a·x ≤ b with positive entries: feasible
// (x = 0) and bounded, and the optimum takes several pivots.
LinearProgram dense_program(uint64_t vars, uint64_t rows, uint64_t seed) {
  std::mt19937_64 rng(seed);
  LinearProgram p = new_problem(vars);
  for (Rational& c : p.objective) c = Rational(-1, 1);
  for (uint64_t i = 0; i < rows; ++i) {
    LpRow row;
    row.relation = LpRelation::Le;
    for (uint64_t j = 0; j < vars; ++j) row.coefficients.emplace_back(static_cast<long>(rng() % 97 + 1), 1L);
    row.rhs = Rational(static_cast<long>(rng() % 1000 + 100), 1L);
    p.rows.push_back(std::move(row));
  }
  return p;
}

std::expected<std::vector<Rational>, NotOptimal> optimum(const LinearProgram& p, bool guided) {
  LpOutcome o = solve(p, guided);
  if (o.kind == LpOutcome::Kind::Optimal) return std::move(o.x);
  return std::unexpected(NotOptimal{std::move(o)});
}

TEST(SimplexStop, EveryStopIsStoppedWithTheRefusal) {
  const LinearProgram p = dense_program(24, 20, 5);
  ASSERT_TRUE(optimum(p, true));
  ASSERT_TRUE(optimum(p, false));
  const std::vector<std::pair<std::string, std::function<std::optional<NotOptimal>()>>> calls = {
      {"guided", [&]() -> std::optional<NotOptimal> {
         auto r = optimum(p, true);
         return r ? std::nullopt : std::optional(r.error());
       }},
      {"exact", [&]() -> std::optional<NotOptimal> {
         auto r = optimum(p, false);
         return r ? std::nullopt : std::optional(r.error());
       }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  // Every failure under a step limit is a stop carrying the refusal left
  // pending, never another outcome.
  for (bool guided : {true, false}) {
    const int stops = testing_support::sweep_step_limits(4000, [&] {
      auto r = optimum(p, guided);
      if (!r) {
        EXPECT_EQ(r.error().outcome.kind, LpOutcome::Kind::Stopped) << r.error().message();
      }
      return r;
    });
    // The rounded path polls once per sixteen pivots: on this programme only
    // the exact one is stopped part way by a step limit.
    if (!guided) {
      EXPECT_GT(stops, 0);
    }
  }
}

TEST(SimplexStop, IterateAnswersTheRefusal) {
  // min -x0 - x1 with x0 + x1 + s = 4: the slack s is basic, one pivot remains.
  Tableau rows{{Rational(1, 1), Rational(1, 1), Rational(1, 1), Rational(4, 1)}};
  std::vector<uint64_t> basis{2};
  const std::vector<Rational> cost{Rational(-1, 1), Rational(-1, 1), Rational()};
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    Tableau t = rows;
    std::vector<uint64_t> b = basis;
    stop.begin();
    const IterateResult r = iterate(t, b, cost);
    stop.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_EQ(r.status, IterateResult::Status::Stopped) << stop.code;
    ASSERT_NE(r.budget_refusal(), nullptr);
    EXPECT_EQ(r.budget_refusal()->code(), stop.code);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*r.budget_refusal(), *pending);
  }
  const IterateResult done = iterate(rows, basis, cost);
  ASSERT_EQ(done.status, IterateResult::Status::Optimal);
  EXPECT_EQ(done.budget_refusal(), nullptr);
  EXPECT_EQ(done.value, Rational(-4, 1));
}

}  // namespace
}  // namespace tessaryn::lp
