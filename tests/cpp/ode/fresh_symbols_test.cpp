// The state-variable names of a lowered differential equation.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "ode/fresh_symbols.h"
#include "../support/budget_stops.h"

namespace tessaryn::ode::fresh_symbols_test {
namespace {

std::vector<std::string> names(const ExprPool& pool, const std::vector<ExprId>& ids) {
  std::vector<std::string> out;
  for (ExprId id : ids) out.emplace_back(pool.node(id).name());
  return out;
}

TEST(OdeFreshSymbolNames, IndexRanges) {
  ExprPool pool;
  using V = std::vector<std::string>;
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 0, 3).value()), (V{"y", "y_1", "y_2"}));
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 0, 1).value()), (V{"y"}));
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 2, 4).value()), (V{"y_2", "y_3"}));
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 10, 11).value()), (V{"y_10"}));
  const auto before = pool.len();
  EXPECT_TRUE(ode_fresh_symbol_names("y", pool, 3, 3).value().empty());
  EXPECT_TRUE(ode_fresh_symbol_names("y", pool, 4, 2).value().empty());
  EXPECT_EQ(pool.len(), before);
  // The dependent variable itself comes back as index 0, as the same node.
  const ExprId y = pool.symbol("y", Domain::Real);
  const auto ids = ode_fresh_symbol_names("y", pool, 0, 2).value();
  EXPECT_EQ(ids[0], y);
  EXPECT_TRUE(pool.node(ids[1]).symbol_commutative());
  EXPECT_EQ(pool.node(ids[1]).domain(), Domain::Real);
}

// A symbol y_1 of the user's equation is never captured as a state
// variable: its name is skipped and the later indices move along.
TEST(OdeFreshSymbolNames, SkipsNamesFreeInTheEquation) {
  ExprPool pool;
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId y1 = pool.symbol("y_1", Domain::Real);
  const ExprId y3 = pool.symbol("y_3", Domain::Real);
  const ExprId t = pool.symbol("t", Domain::Real);
  const ExprId eq = pool.add({y, pool.mul({y1, t}), y3});
  const std::vector<ExprId> eqs{eq};
  const auto ids = ode_fresh_symbol_names("y", pool, 0, 4, eqs).value();
  EXPECT_EQ(names(pool, ids), (std::vector<std::string>{"y", "y_2", "y_4", "y_5"}));
  EXPECT_EQ(ids[0], y);
  for (ExprId id : ids) EXPECT_NE(id, y1);
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 2, 3, eqs).value()), (std::vector<std::string>{"y_4"}));
  // A symbol that is not in the equation is not avoided.
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 1, 2).value()), (std::vector<std::string>{"y_1"}));
}

// A long list polls the budget (every 4096 names): a stop, of every way,
// comes back as the refusal itself, the one left in the thread's slot, and
// no partial list.
TEST(OdeFreshSymbolNames, AStopIsTheRefusal) {
  ExprPool pool;
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    stop.begin();
    const auto ids = ode_fresh_symbol_names("y", pool, 0, 9000);
    stop.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(ids.has_value()) << stop.code;
    ASSERT_TRUE(pending.has_value()) << stop.code;
    EXPECT_EQ(ids.error(), *pending);
    EXPECT_EQ(ids.error().code(), stop.code);
  }
  // Unstopped, the same range answers every name.
  const auto all = ode_fresh_symbol_names("y", pool, 0, 9000);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), std::uint64_t{9000});
}

}  // namespace
}  // namespace tessaryn::ode::fresh_symbols_test
