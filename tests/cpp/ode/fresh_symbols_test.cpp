// The state-variable names of a lowered differential equation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/pool.h"
#include "ode/fresh_symbols.h"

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
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 0, 3)), (V{"y", "y_1", "y_2"}));
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 0, 1)), (V{"y"}));
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 2, 4)), (V{"y_2", "y_3"}));
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 10, 11)), (V{"y_10"}));
  const auto before = pool.len();
  EXPECT_TRUE(ode_fresh_symbol_names("y", pool, 3, 3).empty());
  EXPECT_TRUE(ode_fresh_symbol_names("y", pool, 4, 2).empty());
  EXPECT_EQ(pool.len(), before);
  // The dependent variable itself comes back as index 0, as the same node.
  const ExprId y = pool.symbol("y", Domain::Real);
  const auto ids = ode_fresh_symbol_names("y", pool, 0, 2);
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
  const auto ids = ode_fresh_symbol_names("y", pool, 0, 4, eqs);
  EXPECT_EQ(names(pool, ids), (std::vector<std::string>{"y", "y_2", "y_4", "y_5"}));
  EXPECT_EQ(ids[0], y);
  for (ExprId id : ids) EXPECT_NE(id, y1);
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 2, 3, eqs)), (std::vector<std::string>{"y_4"}));
  // A symbol that is not in the equation is not avoided.
  EXPECT_EQ(names(pool, ode_fresh_symbol_names("y", pool, 1, 2)), (std::vector<std::string>{"y_1"}));
}

}  // namespace
}  // namespace tessaryn::ode::fresh_symbols_test
