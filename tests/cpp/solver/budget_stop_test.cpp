// A budget stop met by a solver comes back as the stop value of its answer
// (the Budget kind of a solver or homotopy error, the Stopped kind of a
// Diophantine error, the BudgetError cause of a solve, the stop of a
// cleared equation, the refusal itself from the domain filters and the
// parameter walk), the same refusal that is left pending on the thread,
// and never as another kind of error: a stopped conversion of an equation
// is no refusal of the equation.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "solver/diophantine/diophantine.h"
#include "solver/homotopy/homotopy.h"
#include "solver/solve/solve.h"

namespace tessaryn::solver::budget_stop_test {
namespace {

// What one call answered: success, or the stop it carries (nullptr when its
// error is another one) with the error's text.
struct Outcome {
  bool ok = false;
  std::optional<budget::BudgetError> stop;
  std::string message;
};

template <class T, class E>
Outcome outcome(const std::expected<T, E>& r) {
  if (r) return {true, std::nullopt, ""};
  if constexpr (std::is_same_v<E, budget::BudgetError>) {
    return {false, r.error(), r.error().message()};
  } else {
    const budget::BudgetError* s = r.error().budget_refusal();
    return {false, s ? std::optional(*s) : std::nullopt, r.error().message()};
  }
}

class SolverStop : public ::testing::Test {
 protected:
  void TearDown() override { (void)budget::take_refusal(); }
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId I(long v) { return pool.integer(Integer(v)); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, I(e)); }

  // Calls that each meet a poll of the budget early in their work.
  std::vector<std::pair<const char*, std::function<Outcome()>>> calls() {
    const std::vector<ExprId> xy{x, y}, xs{x};
    // A sum of many rational terms: the clearing walk polls every 256 steps.
    std::vector<ExprId> terms;
    for (long k = 1; k <= 400; ++k) terms.push_back(mul({I(k), pw(add({x, I(k)}), -1)}));
    const ExprId long_sum = add(terms);
    // More symbols than a walk visits between two polls.
    std::vector<ExprId> symbols;
    for (int k = 0; k < 5000; ++k) symbols.push_back(pool.symbol("p" + std::to_string(k), Domain::Real));
    const ExprId symbol_sum = add(symbols);
    // A number with more nodes than a walk visits between two polls.
    std::vector<ExprId> roots;
    for (long k = 2; k < 3000; ++k) roots.push_back(pool.func("sqrt", {I(k)}));
    const ExprId root_sum = add(roots);
    // A value whose membership the balls leave undecided: the simplifier
    // is asked.
    const ExprId q = pool.symbol("q", Domain::Positive);
    const ExprId root_a = pool.func("sqrt", {pool.symbol("a", Domain::Real)});
    return {
        {"domain_membership",
         [this, root_a] { return outcome(domain_membership(root_a, Domain::Positive, pool)); }},
        {"keep_in_domains",
         [this, q, root_a] {
           SideConditions sc;
           return outcome(keep_in_domains({{root_a}}, std::vector<ExprId>{q}, pool, sc));
         }},
        {"keep_transcendental_in_domain",
         [this, root_a] {
           const std::vector<transcendental::Solution> found{{root_a, std::nullopt, false}};
           return outcome(keep_transcendental_in_domain(found, x, Domain::Positive, pool));
         }},
        {"collect_parameters", [this, symbol_sum, xs] { return outcome(collect_parameters({&symbol_sum, 1}, xs, pool)); }},
        {"numeric_value", [this, root_sum] { return outcome(numeric_value(root_sum, pool)); }},
        {"ball_pair_eval_or_stop",
         [this, root_sum] {
           BallMemo memo;
           return outcome(ball_pair_eval_or_stop(memo, root_sum, pool));
         }},
        {"exact_rational_value_or_stop",
         [this, root_sum] { return outcome(exact_rational_value_or_stop(root_sum, pool)); }},
        {"solve", [this, xs] { return outcome(solve(std::vector<ExprId>{add({pw(x, 2), I(-2)})}, xs, pool)); }},
        {"solve of a system",
         [this, xy] {
           return outcome(solve(std::vector<ExprId>{add({pw(x, 2), pw(y, 2), I(-5)}), add({x, mul({I(-2), y})})},
                                xy, pool));
         }},
        {"clear_denominators",
         [this, xs, long_sum] { return outcome(rational::clear_denominators(long_sum, xs, 1, pool)); }},
        {"solve_numerical",
         [this, xy] {
           return outcome(homotopy::solve_numerical(
               std::vector<ExprId>{add({pw(x, 2), pw(y, 2), I(-4)}), add({x, mul({I(-1), y})})}, xy, pool,
               homotopy::HomotopyOpts{}));
         }},
        {"diophantine circle",
         [this, xy] { return outcome(diophantine::solve(pool, add({pw(x, 2), pw(y, 2), I(-25)}), xy)); }},
    };
  }
};

template <class E>
bool carries_stop(const E& e) {
  return e.budget_refusal() != nullptr;
}

// Each call, stopped before it starts, answers the stop itself, with its
// code and text.
TEST_F(SolverStop, EveryCallAnswersItsStop) {
  for (auto& [name, run] : calls()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(run().ok) << "the call fails without a stop";
    for (const testing_support::StopWay& way : testing_support::stop_ways()) {
      (void)budget::take_refusal();
      way.begin();
      const Outcome o = run();
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_FALSE(o.ok) << way.code;
      ASSERT_TRUE(o.stop.has_value()) << o.message;
      EXPECT_EQ(o.stop->code(), way.code);
      EXPECT_EQ(o.message, o.stop->message());
      // The factorisation of the Diophantine route answers its refusal
      // without recording it; every other stop is also left pending.
      if (pending) EXPECT_EQ(*o.stop, *pending);
      else EXPECT_STREQ(name, "diophantine circle");
    }
  }
}

// Under every step limit a failure carries a stop exactly when a refusal is
// left pending, and that refusal.
TEST_F(SolverStop, StepLimitsStopWithTheRefusal) {
  const std::vector<ExprId> xy{x, y};
  const std::vector<ExprId> system{add({pw(x, 2), pw(y, 2), I(-5)}), add({mul({x, y}), I(-2)})};
  EXPECT_GT(testing_support::sweep_step_limits(5000, [&] { return solve(system, xy, pool); }), 3);
  EXPECT_GT(testing_support::sweep_step_limits(
                20000, [&] { return homotopy::solve_numerical(system, xy, pool, homotopy::HomotopyOpts{}); }),
            3);
  // Roots closer than doubles tell apart: certified again at higher
  // precision, which polls too.
  const ExprId tiny = pool.rational_from_parts(Integer(1), *Integer::from_string("10000000000000000"));
  const std::vector<ExprId> close{add({pw(x, 3), mul({I(-3), x}), I(2), tiny})}, xs{x};
  EXPECT_GT(testing_support::sweep_step_limits(
                20000, [&] { return homotopy::solve_numerical(close, xs, pool, homotopy::HomotopyOpts{}); }),
            3);
  const ExprId circle = add({pw(x, 2), pw(y, 2), I(-5L * 13 * 17 * 29 * 37)});
  EXPECT_GT(testing_support::sweep_step_limits(200, [&] { return diophantine::solve(pool, circle, xy); }),
            0);
}

// A conversion of an equation that the budget refuses (the power is too
// large for the frame's bytes) is the stop of every solver that converts
// it, not a refusal of the equation as not polynomial or invalid.
TEST_F(SolverStop, AStoppedConversionIsTheStop) {
  const std::vector<ExprId> xy{x, y};
  const ExprId big = add({pw(add({x, y, I(1)}), 3000), I(-1)});
  auto under_small_frame = [&](auto call) {
    (void)budget::take_refusal();
    budget::push_budget(budget::Budget{.max_bytes = uint64_t{1} << 20});
    Outcome o = call();
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.stop.has_value()) << o.message;
    EXPECT_TRUE(pending.has_value());
    if (o.stop && pending) EXPECT_EQ(*o.stop, *pending);
    return o;
  };
  // The conversion's own stop, and the solver error made from it.
  under_small_frame([&] {
    auto p = groebner::GbPoly::from_expr(big, xy, 2, pool);
    if (p) return Outcome{true, std::nullopt, ""};
    const SolverError e = p.error();
    EXPECT_EQ(e.kind(), SolverError::Kind::Budget);
    EXPECT_TRUE(carries_stop(e));
    EXPECT_EQ(e.code(), p.error().code());
    EXPECT_EQ(e.message(), p.error().message());
    return Outcome{false, e.budget_refusal() ? std::optional(*e.budget_refusal()) : std::nullopt, e.message()};
  });
  under_small_frame([&] {
    auto r = diophantine::solve(pool, big, xy);
    if (!r) {
      EXPECT_EQ(r.error().kind(), diophantine::DiophantineErrorKind::Stopped);
    }
    return outcome(r);
  });
  under_small_frame([&] {
    auto r = homotopy::solve_numerical(std::vector<ExprId>{big, add({x, mul({I(-1), y})})}, xy, pool,
                                       homotopy::HomotopyOpts{});
    if (!r) {
      EXPECT_EQ(r.error().kind(), homotopy::HomotopyError::Kind::Budget);
    }
    return outcome(r);
  });
  under_small_frame([&] { return outcome(rational::clear_denominators(big, xy, 2, pool)); });
  under_small_frame([&] { return outcome(solve(std::vector<ExprId>{big, add({x, mul({I(-1), y})})}, xy, pool)); });
}

// The refusals of the input stay what they say: no stop is carried, and
// none is left pending.
TEST_F(SolverStop, RefusalsOfTheInputCarryNoStop) {
  const std::vector<ExprId> xy{x, y}, xs{x};
  const poly::ConversionError refusals[] = {poly::ConversionError::not_polynomial("function 'sin' is not a polynomial"),
                                            poly::ConversionError::unexpected_symbol("z")};
  for (const poly::ConversionError& c : refusals) {
    const SolverError e = c;
    EXPECT_EQ(e.kind(), SolverError::Kind::NotPolynomial);
    EXPECT_FALSE(carries_stop(e));
    EXPECT_EQ(e.code(), "E-SOLVE-001");
  }
  auto d = diophantine::solve(pool, add({pool.func("sin", {x}), y}), xy);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind(), diophantine::DiophantineErrorKind::Invalid);
  EXPECT_FALSE(carries_stop(d.error()));
  EXPECT_EQ(d.error().code(), "E-DIOPH-001");
  auto c = rational::clear_denominators(pool.func("sin", {x}), xs, 1, pool);
  ASSERT_FALSE(c);
  EXPECT_FALSE(c.error().stop.has_value());
  EXPECT_EQ(c.error().text, "function 'sin' is not a polynomial");
  EXPECT_FALSE(budget::take_refusal().has_value());
}

}  // namespace
}  // namespace tessaryn::solver::budget_stop_test
