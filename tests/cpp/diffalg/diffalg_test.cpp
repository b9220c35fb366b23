// Differential elimination in C++: jets, the total derivative, the
// prolongation road of index reduction and its error texts, and the stop of
// the budget answered as each family's own stop value.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "diffalg/diffalg.h"
#include "kernel/display.h"
#include "ode/dae.h"

namespace tessaryn::diffalg {
namespace {

// The formatter appends to a string passed in by reference, so this starts from an empty one and
// hands back just the text of `id`.
std::string plain(const ExprPool& pool, ExprId id) {
  std::string s;
  display::fmt_plain(pool, id, s);
  return s;
}

TEST(DiffAlg, JetsAndTotalDerivative) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real), x = pool.symbol("x", Domain::Real);
  const ExprId dx = pool.symbol("dx/dt", Domain::Real);
  // The jet's name wraps the whole symbol name in "d" and "/dt", so dx/dt becomes ddx/dt/dt.
  EXPECT_EQ(plain(pool, dae::jet_symbol(dx, pool)), "ddx/dt/dt");
  // Asking twice must give the same id. Otherwise the second derivative used in `jets` below would
  // not be the symbol that the differentiation put into its result.
  EXPECT_EQ(dae::jet_symbol(dx, pool), dae::jet_symbol(dx, pool));
  // An expression that is not a symbol has no name to build on, and its jet is spelled with a
  // question mark.
  EXPECT_EQ(plain(pool, dae::jet_symbol(pool.integer_i32(3), pool)), "d?/dt");
  // d/dt (dx/dt · x) = ddx/dt/dt · x + (dx/dt)²: both the state and its
  // derivative symbol depend on time.
  const ExprId eq = pool.mul({dx, x});
  // The two arrays run in parallel: ders[0] is the time derivative of states[0].
  const ExprId states[] = {x}, ders[] = {dx};
  auto d = dae::differentiate_equation(eq, states, ders, t, pool);
  ASSERT_TRUE(d);
  // Both polynomials are read over this one list in this one order, so their exponents line up. It
  // has to name each symbol that occurs in either side, the new second derivative included.
  const ExprId jets[] = {t, x, dx, dae::jet_symbol(dx, pool)};
  // Comparing polynomials instead of expression ids keeps the test independent of the order in
  // which the sum and its factors were built.
  auto got = groebner::GbPoly::from_expr_over_vars(*d, jets, pool);
  auto want = groebner::GbPoly::from_expr_over_vars(
      pool.add({pool.mul({jets[3], x}), pool.pow(dx, pool.integer_i32(2))}), jets, pool);
  ASSERT_TRUE(got && want);
  EXPECT_EQ(*got, *want);
}

TEST(DiffAlg, ProlongationRoadOfIndexReduction) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real), x = pool.symbol("x", Domain::Real);
  const ExprId dx = pool.symbol("dx/dt", Domain::Real);
  dae::DAE d;
  d.time_var = t;
  d.variables = {x};
  d.derivatives = {dx};
  // One unknown and no equation at all: the refusal has to come before any prolongation.
  auto empty = index_reduce_by_prolongation(d, pool, groebner::MonomialOrder::GrevLex);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "DAE is structurally inconsistent");
  // The same system object is used again with its equations replaced; sin(x) cannot be turned into
  // a polynomial, and the error text passes on the reason.
  d.equations = {pool.func("sin", {x})};
  auto bad = index_reduce_by_prolongation(d, pool, groebner::MonomialOrder::GrevLex);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "differentiation error: function 'sin' is not a polynomial");
  // This is x' = x written as x' - x = 0.
  d.equations = {pool.add({dx, pool.mul({pool.integer_i32(-1), x})})};
  auto r = index_reduce_by_prolongation(d, pool, groebner::MonomialOrder::GrevLex);
  ASSERT_TRUE(r);
  // Each differentiation of x' = x brings in one higher derivative, so the prolongation never
  // closes by itself. The result is consistent but marked as truncated.
  EXPECT_TRUE(r->consistent && r->truncated);
  EXPECT_EQ(r->prolongation_rounds, 8u);
  // The jets are dx/dt and one more for each of the eight rounds, so 2 + 1 + 8 = 11.
  EXPECT_EQ(r->variables.size(), 11u);  // t, x and nine jets
}

using testing_support::failure;
// A list of named calls that share one error type. The two families in the next test have
// different error types and therefore need a list each.
template <class Error>
using Calls = testing_support::FailingCalls<Error>;

TEST(DiffAlgStop, AStopIsEachFamilysStopValue) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real), x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real), k = pool.symbol("k", Domain::Real);
  const ExprId dx = pool.symbol("dx/dt", Domain::Real), dy = pool.symbol("dy/dt", Domain::Real);
  // The semi-explicit system x' = y, x² − 1 = 0 and the growth law x' = k·x.
  dae::DAE index2;
  index2.time_var = t;
  index2.variables = {x, y};
  index2.derivatives = {dx, dy};
  // The second equation holds no derivative and does not mention y, so y can be determined only
  // after that equation has been differentiated.
  index2.equations = {pool.add({dx, pool.mul({pool.integer_i32(-1), y})}),
                      pool.add({pool.pow(x, pool.integer_i32(2)), pool.integer_i32(-1)})};
  dae::DAE growth;
  growth.time_var = t;
  growth.variables = {x};
  growth.derivatives = {dx};
  growth.equations = {pool.add({dx, pool.mul({pool.integer_i32(-1), k, x})})};
  // k is neither a state nor a derivative of `growth`; the parametric call is told about it
  // through this list.
  const ExprId params[] = {k};
  const RosenfeldGroebnerOptions options;
  // The lambdas capture by reference, so the pool, both systems, `params` and `options` must
  // outlive the lists. The calls also share the one pool.
  const Calls<dae::DaeError> dae_calls = {
      {"pantelides", [&] { return failure([&] { return dae::pantelides(index2, pool); }); }},
      {"index_reduce_by_prolongation",
       [&] {
         return failure([&] { return index_reduce_by_prolongation(growth, pool, groebner::MonomialOrder::GrevLex); });
       }},
  };
  const Calls<DiffAlgError> diffalg_calls = {
      {"rosenfeld_groebner",
       [&] { return failure([&] { return rosenfeld_groebner(index2, pool, groebner::MonomialOrder::GrevLex, 3); }); }},
      {"rosenfeld_groebner_parametric",
       [&] { return failure([&] { return rosenfeld_groebner_parametric(growth, pool, params, options); }); }},
  };
  // Without a stop each call has to succeed. Only then does a failure in the checks below show the
  // stop and not a fault of the input.
  for (const auto& [name, call] : dae_calls) EXPECT_FALSE(call().has_value()) << name;
  for (const auto& [name, call] : diffalg_calls) EXPECT_FALSE(call().has_value()) << name;
  testing_support::expect_stopped_under_every_way(dae_calls);
  testing_support::expect_stopped_under_every_way(diffalg_calls);
}

// The total derivative carries the differentiation's stop: under every way
// of stopping it answers the refusal left pending (no text), on a fresh pool
// each time so no derivative is reused; unstopped it has its derivative.
TEST(DiffAlgStop, TotalDerivativeAnswersTheStop) {
  const Calls<budget::BudgetError> calls = {
      {"differentiate_equation", []() -> std::optional<budget::BudgetError> {
         ExprPool pool;
         const ExprId t = pool.symbol("t", Domain::Real), x = pool.symbol("x", Domain::Real);
         const ExprId dx = pool.symbol("dx/dt", Domain::Real);
         const ExprId states[] = {x}, ders[] = {dx};
         // The equation is x'·x + t·x³, so its derivative draws on the explicit time, on the state
         // and on the derivative symbol.
         const ExprId eq = pool.add({pool.mul({dx, x}), pool.mul({t, pool.pow(x, pool.integer_i32(3))})});
         auto d = dae::differentiate_equation(eq, states, ders, t, pool);
         // An empty optional tells the helper that the call went through without an error.
         if (d) return std::nullopt;
         EXPECT_TRUE(d.error().text.empty()) << d.error().text;
         return d.error().refusal;
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(DiffAlgStop, EveryStepLimitAnswersAStopOnlyAsTheStop) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real);
  // The chain x0' = x1, x1' = x2, x2' = x3, x0 = t²: pantelides differentiates
  // round after round.
  dae::DAE d;
  d.time_var = t;
  for (int i = 0; i < 4; ++i) {
    d.variables.push_back(pool.symbol("x" + std::to_string(i), Domain::Real));
    // Each variable gets a derivative symbol to keep the two lists parallel, even dx3, which none
    // of the equations uses.
    d.derivatives.push_back(pool.symbol("dx" + std::to_string(i), Domain::Real));
  }
  const ExprId minus_one = pool.integer_i32(-1);
  for (int i = 0; i < 3; ++i)
    d.equations.push_back(pool.add({d.derivatives[i], pool.mul({minus_one, d.variables[i + 1]})}));
  // The algebraic equation fixes only x0 = t². The others follow by differentiating: x1 = 2t, x2 =
  // 2, x3 = 0.
  d.equations.push_back(pool.add({d.variables[0], pool.mul({minus_one, pool.pow(t, pool.integer_i32(2))})}));
  // The system must be solvable without a limit, or the sweeps would be measuring an ordinary
  // failure.
  ASSERT_TRUE(dae::pantelides(d, pool));
  // The sweep's result has to be positive, so a sweep that comes back with zero fails the test.
  EXPECT_GT(testing_support::sweep_step_limits(3000, [&] { return dae::pantelides(d, pool); }), 0);
  EXPECT_GT(testing_support::sweep_step_limits(
                3000, [&] { return index_reduce_by_prolongation(d, pool, groebner::MonomialOrder::GrevLex); }),
            0);
}

}  // namespace
}  // namespace tessaryn::diffalg
