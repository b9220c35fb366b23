// Hybrid models: guards in event order, appending events by value.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/pool.h"
#include "ode/model.h"

namespace tessaryn::hybrid_small_ops_test {
namespace {

TEST(HybridOde, GuardsAndWithEvent) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), v = pool.symbol("v", Domain::Real);
  const ExprId t = pool.symbol("t", Domain::Real);
  auto ode = ode::ODE::create({x, v}, {v, pool.mul({pool.integer_i32(-1), x})}, t, pool);
  ASSERT_TRUE(ode.has_value());
  ode::HybridODE h0{*ode, {}};
  EXPECT_TRUE(h0.guards().empty());
  ode::Event bounce{"bounce", x, {{v, pool.mul({pool.integer_i32(-1), v})}}, -1};
  ode::Event mark{"mark", v, {}, 0};
  const ode::HybridODE h1 = ode::HybridODE::with_event(ode::HybridODE::with_event(h0, bounce), mark);
  EXPECT_TRUE(h0.events.empty());  // taken by value: the original is unchanged
  EXPECT_EQ(h1.guards(), (std::vector<ExprId>{x, v}));
  ASSERT_EQ(h1.events.size(), 2u);
  // The record is appended unchanged.
  EXPECT_EQ(h1.events[0].name, "bounce");
  EXPECT_EQ(h1.events[0].direction, -1);
  EXPECT_EQ(h1.events[0].reset_map, bounce.reset_map);
  EXPECT_EQ(h1.ode.state_vars, ode->state_vars);
  // The same guard twice is listed twice.
  EXPECT_EQ(ode::HybridODE::with_event(h1, mark).guards(), (std::vector<ExprId>{x, v, v}));
}

}  // namespace
}  // namespace tessaryn::hybrid_small_ops_test
