// The lazy series core: memo sharing, refusals, failures that are reported
// instead of read as zeros, the budget admission of compositions and
// reversions, the thread binding.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "../support/budget_stops.h"
#include "base/panic.h"
#include "budget/budget.h"
#include "fps/fps.h"
#include "kernel/pool.h"

namespace tessaryn::fps_test {
namespace {

using fps::Fps;
using fps::FpsError;

Rational q(long p, long d = 1) { return Rational(p, d); }

std::vector<std::string> texts(const std::vector<Rational>& c) {
  std::vector<std::string> out;
  for (const Rational& v : c) out.push_back(v.to_string());
  return out;
}

TEST(Fps, HandlesShareOneMemoAndRulesSeeTheirPrefix) {
  int calls = 0;
  // aₙ = a₀ + … + aₙ₋₁ with a₀ = 1 (so 1, 1, 2, 4, 8, …), counting rule calls.
  Fps s = Fps::from_fn([&](uint64_t n, const fps::Prefix& p) -> fps::CoeffResult {
    ++calls;
    if (n == 0) return q(1);
    Rational sum(0, 1);
    for (uint64_t i = 0; i < p.size(); ++i) sum += p[i];
    return sum;
  });
  Fps copy = s;
  ASSERT_EQ(s.coeff(10).value(), q(512));
  EXPECT_EQ(copy.memo_length(), 11u);
  EXPECT_EQ(copy.coeff(7).value(), q(64));
  EXPECT_EQ(calls, 11);
}

TEST(Fps, FailedReexpansionIsAnErrorNotZeros) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  // exp(a·x): the constant term 1 is rational, the first re-expansion meets a.
  auto s = Fps::from_expr(pool.func("exp", {pool.mul({a, x})}), x, pool);
  ASSERT_TRUE(s.has_value());
  auto c0 = s->coeff(0);
  ASSERT_FALSE(c0.has_value());
  EXPECT_EQ(c0.error().code(), "E-FPS-003");
  EXPECT_EQ(s->memo_length(), 0u);
  // A rational expansion is read in doubling blocks and agrees with exp.
  auto e = Fps::from_expr(pool.func("exp", {x}), x, pool);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(texts(e->coeffs(9).value()), texts(Fps::exp_series().coeffs(9).value()));
  auto pole = Fps::from_expr(pool.pow(x, pool.integer_i32(-2)), x, pool);
  ASSERT_FALSE(pole.has_value());
  EXPECT_EQ(pole.error().code(), "E-FPS-002");
  EXPECT_EQ(pole.error().message(), "expression is not analytic at x = 0");
}

TEST(Fps, ErrorsPropagateThroughDerivedSeries) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  auto bad = Fps::from_expr(pool.func("cos", {pool.mul({a, x})}), x, pool);
  ASSERT_TRUE(bad.has_value());
  Fps prod = Fps::mul(Fps::exp_series(), *bad);
  auto c = prod.coeffs(3);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind(), FpsError::Kind::NonRationalCoefficient);
}

TEST(Fps, CompositionWorkIsAdmittedAgainstTheBudget) {
  // Without a frame step limit the running total is capped.
  Fps c = Fps::compose(Fps::exp_series(), Fps::sin_series()).value();
  auto big = c.coeff(5000);
  ASSERT_FALSE(big.has_value());
  ASSERT_EQ(big.error().kind(), FpsError::Kind::Budget);
  EXPECT_EQ(big.error().code(), "E-BUDGET-002");
  EXPECT_EQ(c.coeff(4).value(), q(-1, 8));  // what was computed stays
  // A frame's step limit replaces the default, in both directions.
  budget::push_budget(budget::Budget{.max_steps = 1000});
  Fps r = Fps::revert(Fps::sin_series()).value();
  auto refused = r.coeff(40);
  budget::pop_budget();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), FpsError::Kind::Budget);
  budget::push_budget(budget::Budget{.max_steps = uint64_t{1} << 40});
  Fps r2 = Fps::revert(Fps::from_coeffs(std::vector<Rational>{q(0), q(1), q(1)})).value();
  auto far = r2.coeff(85);  // beyond the default total
  budget::pop_budget();
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(fps::power_work(3), 18u);
}

TEST(Fps, SeriesBelongsToItsThread) {
  Fps s = Fps::exp_series();
  bool panicked = false;
  std::thread other([&] {
    try {
      (void)s.coeff(3);
    } catch (const InternalFailure&) {
      panicked = true;
    }
  });
  other.join();
  EXPECT_TRUE(panicked);
  EXPECT_EQ(s.coeff(3).value(), q(1, 6));
}

TEST(Fps, ToExprBuildsTermsAndTheOrderTerm) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = Fps::from_coeffs(std::vector<Rational>{q(0), q(1), q(0), q(-1, 6)}).to_expr(x, 5, pool).value();
  const ExprId want = pool.add({pool.mul({pool.integer_i32(1), x}),
                                pool.mul({pool.rational_i32(-1, 6), pool.pow(x, pool.integer_i32(3))}),
                                pool.big_o(pool.pow(x, pool.integer_i32(5)))});
  EXPECT_EQ(e, want);
  EXPECT_EQ(Fps::zero().to_expr(x, 0, pool).value(), pool.add({pool.big_o(pool.pow(x, pool.integer_i32(0)))}));
}

}  // namespace
}  // namespace tessaryn::fps_test

namespace tessaryn::fps_test {
namespace {

// The coefficients of cos and sin and the coefficient rules of three
// constructors, by hand: the derivative of cos (−sin), the integral of cos
// (sin) and sin·cos = sin(2x)/2.
TEST(Fps, CoefficientRulesOfFiveConstructors) {
  using fps::Fps;
  auto list = [](auto&& rule, uint64_t n) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < n; ++i) out.push_back(rule(i).value().to_string());
    return out;
  };
  using V = std::vector<std::string>;
  const Fps c = Fps::cos_series(), s = Fps::sin_series();
  EXPECT_EQ(list([&](uint64_t n) { return c.coeff(n); }, 7), (V{"1", "0", "-1/2", "0", "1/24", "0", "-1/720"}));
  EXPECT_EQ(list([&](uint64_t n) { return s.coeff(n); }, 8),
            (V{"0", "1", "0", "-1/6", "0", "1/120", "0", "-1/5040"}));
  EXPECT_EQ(list([&](uint64_t n) { return Fps::derivative_coeff(c, n); }, 4), (V{"0", "-1", "0", "1/6"}));
  EXPECT_EQ(list([&](uint64_t n) { return Fps::integral_coeff(c, n); }, 4), (V{"0", "1", "0", "-1/6"}));
  EXPECT_EQ(list([&](uint64_t n) { return Fps::mul_coeff(s, c, n); }, 6), (V{"0", "1", "0", "-2/3", "0", "2/15"}));
}

// Every refusal of the series core: its code and its exact text; a failed
// expansion carries the expansion's own text, a budget stop its code and text.
TEST(FpsError, CodesAndTexts) {
  struct Row {
    FpsError error;
    std::string_view code;
    std::string text;
  };
  const budget::BudgetError cancelled{budget::BudgetError::Cancelled{}};
  const Row rows[] = {
      {FpsError::DenominatorVanishes{}, "E-FPS-001", "rational-function denominator vanishes at x = 0"},
      {FpsError::NotAnalytic{}, "E-FPS-002", "expression is not analytic at x = 0"},
      {FpsError::NonRationalCoefficient{}, "E-FPS-003", "series coefficient is not a rational number"},
      {FpsError::NeedsZeroConstant{}, "E-FPS-004", "operation requires f(0) = 0"},
      {FpsError::NeedsUnitConstant{}, "E-FPS-005", "operation requires f(0) = 1"},
      {FpsError::NeedsNonzeroConstant{}, "E-FPS-006", "operation requires f(0) != 0"},
      {FpsError::SeriesFailed{"cannot differentiate unknown function 'f'"}, "E-FPS-007",
       "series expansion failed: cannot differentiate unknown function 'f'"},
      {cancelled, cancelled.code(), cancelled.message()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.code(), r.code);
    EXPECT_EQ(r.error.message(), r.text) << r.code;
  }
}

// A stop of an expansion of an expression (a frame whose one step is spent,
// a cancel) comes back as FpsError's budget stop carrying the thread's
// refusal: the expansion's stop used to be read from the thread's slot, and
// a stopped walk over a coefficient answered E-FPS-003. Under a sweep of
// step limits no stop is answered as another kind.
TEST(FpsStops, EveryStopIsTheBudgetStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // exp(sin(k·x)) + cos(x)·k: rational coefficients of index up to 32.
  auto f = [&](int k) {
    return pool.add({pool.func("exp", {pool.func("sin", {pool.mul({pool.integer_i32(k), x})})}),
                     pool.mul({pool.func("cos", {x}), pool.integer_i32(k)})});
  };
  const auto err_of = [](const auto& r) { return r ? std::nullopt : std::optional<FpsError>(r.error()); };
  int k = 1;
  const std::vector<std::pair<const char*, std::function<std::optional<FpsError>()>>> calls = {
      {"taylor_coefficients", [&] { return err_of(fps::taylor_coefficients(f(++k), x, 32, pool)); }},
      {"from_expr then coeffs", [&] {
         auto s = Fps::from_expr(f(++k), x, pool);
         if (!s) return std::optional<FpsError>(s.error());
         return err_of(s->coeffs(32));
       }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  EXPECT_GT(testing_support::sweep_step_limits(20000, [&] { return fps::taylor_coefficients(f(++k), x, 32, pool); }),
            3);
  // The walk that reads a coefficient as a rational answers its stop as the
  // refusal, not as the "nothing" of a node without a value; unstopped,
  // exp(0)·(1 + 2 + … + 5000) is 5000·5001/2 (5001 nodes: the walk polls).
  std::vector<ExprId> integers;
  for (int i = 1; i <= 5000; ++i) integers.push_back(pool.integer_i32(i));
  const ExprId c = pool.mul({pool.func("exp", {pool.integer_i32(0)}), pool.add(integers)});
  const auto value = fps::rational_value(c, pool);
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(**value, Rational(5000 * 5001 / 2, 1));
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> walks = {
      {"rational_value", [&]() -> std::optional<budget::BudgetError> {
         const auto r = fps::rational_value(c, pool);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(walks);
}

// Under every step limit the exact Taylor coefficients are the unstopped
// ones or the stop: they used to come back while a refusal was pending
// (exp(sin x) to 12 coefficients at 231 steps), read through a simplifier
// that the stop had cut short.
TEST(FpsStops, UnderEveryStepLimitTheCoefficientsOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto fn = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  const std::pair<ExprId, uint32_t> cases[] = {
      {fn("exp", fn("sin", x)), 12},
      {fn("tan", x), 16},
      {fn("atan", fn("sin", x)), 12},
  };
  for (const auto& [f, m] : cases) {
    SCOPED_TRACE(to_plain_string(pool, f));
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  800, [&] { return fps::taylor_coefficients(f, x, m, pool); },
                  [](const auto& a, const auto& b) { return a == b; }),
              0);
  }
}

}  // namespace
}  // namespace tessaryn::fps_test
