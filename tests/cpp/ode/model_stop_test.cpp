// The ODE record, its lowering and the sensitivity systems answer a budget
// stop as OdeError's Stopped value carrying the refusal, never as a count
// mismatch or a differentiation error.
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "ode/model.h"
#include "ode/sensitivity.h"
#include "../support/budget_stops.h"

namespace tessaryn::model_stop_test {
namespace {

// Runs `call` and answers its error, or nothing when it succeeded.
template <class Call>
std::optional<ode::OdeError> failure(Call call) {
  auto r = call();
  if (r) return std::nullopt;
  return r.error();
}

TEST(OdeStop, AStopIsTheStoppedValue) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real);
  const ExprId x = pool.symbol("x", Domain::Real), v = pool.symbol("v", Domain::Real);
  const ExprId k = pool.symbol("k", Domain::Real);
  // x' = v, v' = -k x, with the parameter k.
  auto oscillator = ode::ODE::create({x, v}, {v, pool.mul({pool.integer_i32(-1), k, x})}, t, pool);
  ASSERT_TRUE(oscillator);
  // A record long enough for the polls of create (every 4096 states).
  std::vector<ExprId> many, rhs;
  for (int i = 0; i < 9000; ++i) {
    many.push_back(pool.symbol("s" + std::to_string(i), Domain::Real));
    rhs.push_back(many.back());
  }
  const ExprId k_list[] = {k};
  const ExprId grad[] = {pool.integer_i32(1), pool.integer_i32(0)};
  const std::vector<std::pair<const char*, std::function<std::optional<ode::OdeError>()>>> calls = {
      {"create", [&] { return failure([&] { return ode::ODE::create(many, rhs, t, pool); }); }},
      {"lower_to_first_order",
       [&] { return failure([&] { return ode::ODE::lower_to_first_order(x, x, 9000, t, pool); }); }},
      {"sensitivity_system",
       [&] { return failure([&] { return sensitivity::sensitivity_system(*oscillator, k_list, pool); }); }},
      {"adjoint_system", [&] { return failure([&] { return sensitivity::adjoint_system(*oscillator, grad, pool); }); }},
  };
  for (const auto& [name, call] : calls) EXPECT_FALSE(call().has_value()) << name << " succeeds unstopped";
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    for (const auto& [name, call] : calls) {
      stop.begin();
      const std::optional<ode::OdeError> err = call();
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_TRUE(err.has_value()) << name << " " << stop.code;
      ASSERT_TRUE(refusal.has_value()) << name << " " << stop.code;
      EXPECT_EQ(err->kind(), ode::OdeError::Kind::Stopped) << name << " " << err->message();
      ASSERT_NE(err->budget_refusal(), nullptr) << name;
      EXPECT_EQ(*err->budget_refusal(), *refusal) << name;
      EXPECT_EQ(err->code(), stop.code) << name;
      EXPECT_EQ(err->message(), refusal->message()) << name;
    }
  }
}

// Whether a record is autonomous is its answer unstopped, and the refusal
// (the one left pending) under every way of stopping the search.
TEST(OdeStop, TheAutonomyTestAnswersTheStop) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real);
  // s' = Σ s·sin(s + i) over 2000 terms, more nodes than a walk visits
  // between two polls; the forced record adds u' = t after it.
  const ExprId state = pool.symbol("s", Domain::Real);
  std::vector<ExprId> terms;
  for (int i = 0; i < 2000; ++i)
    terms.push_back(pool.mul({state, pool.func("sin", {pool.add({state, pool.integer_i32(i)})})}));
  const ExprId sum = pool.add(terms);
  auto autonomous = ode::ODE::create({state}, {sum}, t, pool);
  auto forced = ode::ODE::create({state, pool.symbol("u", Domain::Real)}, {sum, t}, t, pool);
  ASSERT_TRUE(autonomous && forced);
  EXPECT_TRUE(autonomous->is_autonomous(pool).value());
  EXPECT_FALSE(forced->is_autonomous(pool).value());
  const auto refusal_of = [&](const ode::ODE& o) -> std::optional<budget::BudgetError> {
    auto r = o.is_autonomous(pool);
    if (r) return std::nullopt;
    return r.error();
  };
  testing_support::expect_refusal_under_every_way(
      std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>>{
          {"autonomous", [&] { return refusal_of(*autonomous); }},
          {"forced", [&] { return refusal_of(*forced); }}});
}

// Under every step limit the sensitivity system of a pendulum with a
// damping parameter answers the unstopped system or the stop carrying the
// refusal left pending: never right-hand sides a stop left half simplified.
TEST(OdeStop, TheSensitivitySystemIsTheValueOrTheStop) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real);
  const ExprId x = pool.symbol("x", Domain::Real), v = pool.symbol("v", Domain::Real);
  const ExprId c = pool.symbol("c", Domain::Real);
  const ExprId m1 = pool.integer_i32(-1);
  auto pendulum =
      ode::ODE::create({x, v}, {v, pool.add({pool.mul({m1, pool.func("sin", {x})}), pool.mul({m1, c, v})})}, t, pool);
  ASSERT_TRUE(pendulum);
  const ExprId params[] = {c};
  const auto same = [](const sensitivity::SensitivitySystem& a, const sensitivity::SensitivitySystem& b) {
    return a.extended_ode.rhs == b.extended_ode.rhs;
  };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                40, [&] { return sensitivity::sensitivity_system(*pendulum, params, pool); }, same),
            0);
}

// The other kinds carry no stop.
TEST(OdeStop, OtherKindsCarryNoStop) {
  for (const ode::OdeError& e : {ode::OdeError::count_mismatch(), ode::OdeError::not_first_order(),
                                 ode::OdeError::differentiation("d"), ode::OdeError::repeated_state("r")}) {
    EXPECT_EQ(e.budget_refusal(), nullptr) << e.code();
    EXPECT_NE(e.kind(), ode::OdeError::Kind::Stopped);
    EXPECT_EQ(e.code().substr(0, 6), "E-ODE-");
  }
}

}  // namespace
}  // namespace tessaryn::model_stop_test
