// The limit engine from C++: error texts and codes, the run state kept per
// thread, and the cross-check that refuses a value the samples contradict.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "calculus/limits.h"
#include "error_catalog/error_catalog.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"

namespace tessaryn::limits_test {
namespace {

using limits::LimitDirection;
using limits::LimitError;

TEST(LimitError, CodesAndTexts) {
  EXPECT_EQ(LimitError(LimitError::TwoSidedPole{}).code(), "E-LIMIT-003");
  EXPECT_EQ(LimitError(LimitError::TwoSidedPole{}).message(),
            "two-sided limit undefined at this pole; pass direction Plus or Minus");
  EXPECT_EQ(LimitError(LimitError::DepthExceeded{}).code(), "E-LIMIT-004");
  EXPECT_EQ(LimitError(LimitError::DepthExceeded{}).message(), "limit refinement depth exceeded");
  EXPECT_EQ(LimitError(LimitError::CannotCompute{}).code(), "E-LIMIT-005");
  EXPECT_EQ(LimitError(LimitError::CannotCompute{}).message(), "limit could not be computed with current rules");
  EXPECT_EQ(LimitError(LimitError::DiffFailed{DiffError::UnknownFunction{"f"}}).message(),
            "cannot differentiate unknown function 'f'");
  EXPECT_EQ(LimitError(LimitError::SeriesFailed{SeriesError::invalid_order()}).code(), "E-LIMIT-001");
  EXPECT_EQ(limits::unknown_sign_message({"k", "k"}),
            "the sign of `k` is unknown, and the limit depends on it (the sign of `k` decides it); assume `k > 0` "
            "or `k < 0`");
}

// A limit that failed in the series or the differentiation reads as that
// failure; the unknown-sign text names the parameter three times and the
// deciding expression once.
TEST(LimitError, CarriedTextsAndTheUnknownSign) {
  struct Row {
    LimitError error;
    std::string_view code;
    std::string_view text;
  };
  const Row rows[] = {
      {LimitError(LimitError::SeriesFailed{SeriesError::invalid_order()}), "E-LIMIT-001",
       "series order must be >= 1 and reachable: the expansion is not available at the order requested"},
      {LimitError(LimitError::SeriesFailed{SeriesError::diff(DiffError::UnknownFunction{"floor", true})}), "E-LIMIT-001",
       "cannot differentiate 'floor': the built-in function has no derivative rule"},
      {LimitError(LimitError::DiffFailed{DiffError::ForwardUnknownFunction{"erf"}}), "E-LIMIT-002",
       "diff_forward: unknown function 'erf'"},
      {LimitError(LimitError::DiffFailed{DiffError::ForwardNonIntegerExponent{}}), "E-LIMIT-002",
       "diff_forward: non-integer exponent"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.code(), r.code);
    EXPECT_EQ(r.error.message(), r.text) << r.code;
  }
  EXPECT_EQ(limits::unknown_sign_message({"a", "a*exp(x)"}),
            "the sign of `a` is unknown, and the limit depends on it (the sign of `a*exp(x)` decides it); assume "
            "`a > 0` or `a < 0`");
}

// The remediation a LimitError carries is the catalogue's, and the one of
// the two-sided pole ends with the Python form of the direction.
TEST(LimitError, RemediationsAreTheCatalogues) {
  for (const LimitError& e : {LimitError(LimitError::SeriesFailed{SeriesError::invalid_order()}),
                              LimitError(LimitError::DiffFailed{DiffError::UnknownFunction{"f"}}),
                              LimitError(LimitError::TwoSidedPole{}), LimitError(LimitError::DepthExceeded{}),
                              LimitError(LimitError::CannotCompute{})}) {
    SCOPED_TRACE(std::string(e.code()));
    EXPECT_EQ(e.remediation(), error_catalog::remediation_for(e.code()));
  }
  EXPECT_TRUE(error_catalog::remediation_for(LimitError(LimitError::TwoSidedPole{}).code())->ends_with(
      "limit(expr, var, point, \"+\") from above or "
      "limit(expr, var, point, \"-\") from below"));
}

// A limit the budget stops answers Stopped with the thread's refusal (its
// code, text and remediation), never as a run that went too deep or found
// no rule; the refusal also stays pending, and is the run's failure detail.
TEST(Limit, AStopIsAnsweredAsTheRefusal) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId zero = pool.integer_i32(0);
  auto exp = [&](ExprId a) { return pool.func("exp", {a}); };
  struct Case {
    ExprId e, point;
    LimitDirection dir;
    double value;
  };
  // sin(x)/x at 0 (1), exp(x)/x^3 at +∞ (∞, the Gruntz comparison) and
  // 1/x at 0 from above (∞).
  const Case cases[] = {
      {pool.mul({pool.func("sin", {x}), pool.pow(x, pool.integer_i32(-1))}), zero, LimitDirection::Both, 1.0},
      {pool.mul({exp(x), pool.pow(x, pool.integer_i32(-3))}), pool.infinity(), LimitDirection::Both, HUGE_VAL},
      {pool.pow(x, pool.integer_i32(-1)), zero, LimitDirection::Plus, HUGE_VAL},
  };
  for (const Case& c : cases) {
    for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
      stop.begin();
      auto r = limits::limit(c.e, x, c.point, c.dir, pool);
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_FALSE(r) << stop.code;
      ASSERT_TRUE(refusal.has_value()) << stop.code;
      EXPECT_EQ(r.error().kind(), LimitError::Kind::Stopped) << stop.code;
      ASSERT_NE(r.error().budget_refusal(), nullptr) << stop.code;
      EXPECT_EQ(*r.error().budget_refusal(), *refusal) << stop.code;
      EXPECT_EQ(r.error().code(), stop.code);
      EXPECT_EQ(r.error().message(), refusal->message());
      EXPECT_EQ(r.error().remediation(), error_catalog::remediation_for(stop.code));
      EXPECT_EQ(limits::last_failure_detail(), refusal) << stop.code;
    }
    // Unstopped, the same limit has its value.
    auto r = limits::limit(c.e, x, c.point, c.dir, pool);
    ASSERT_TRUE(r);
    if (std::isinf(c.value)) EXPECT_TRUE(limits::is_infinity(*r, pool));
    else EXPECT_NEAR(*eval::eval_f64_fresh(*r, jit::BindingMap{}, pool), c.value, 1e-12);
    EXPECT_FALSE(limits::last_failure_detail());
    EXPECT_FALSE(budget::stopped());
  }
  EXPECT_EQ(LimitError(LimitError::DepthExceeded{}).budget_refusal(), nullptr);
  EXPECT_EQ(LimitError(LimitError::CannotCompute{}).budget_refusal(), nullptr);
}

// x·gamma(x) at 0 (1): the substituted 0·gamma(0) holds a function of
// numbers at its singularity, whose cause the evaluator finds. Under every
// step limit the run answers 1 or the stop carrying the refusal left
// pending, never another error.
TEST(Limit, ASingularityOfAFunctionOfNumbersAnswersTheValueOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId e = pool.mul({x, pool.func("gamma", {x})});
  const auto call = [&] { return limits::limit(e, x, pool.integer_i32(0), LimitDirection::Both, pool); };
  const auto want = call();
  ASSERT_TRUE(want) << want.error().message();
  EXPECT_NEAR(*eval::eval_f64_fresh(*want, jit::BindingMap{}, pool), 1.0, 1e-12);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(200, call, [](ExprId a, ExprId b) { return a == b; }), 0);
}

// Under step limits from one step up, every failed run is a stop exactly
// when a refusal is left pending, with that refusal: no limit of steps makes
// the run answer another kind for its stop.
TEST(Limit, EveryStepLimitStopsWithTheRefusal) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // (x - sin x)/x^3 at 0 (1/6) and x·(exp(1/x) - 1) at +∞ (1): series,
  // one-sided reductions and the substitution at infinity.
  const ExprId a = pool.mul({pool.add({x, pool.mul({pool.integer_i32(-1), pool.func("sin", {x})})}),
                             pool.pow(x, pool.integer_i32(-3))});
  const ExprId b = pool.mul(
      {x, pool.add({pool.func("exp", {pool.pow(x, pool.integer_i32(-1))}), pool.integer_i32(-1)})});
  const int stops_a = testing_support::sweep_step_limits(
      5000, [&] { return limits::limit(a, x, pool.integer_i32(0), LimitDirection::Both, pool); });
  const int stops_b = testing_support::sweep_step_limits(
      5000, [&] { return limits::limit(b, x, pool.infinity(), LimitDirection::Both, pool); });
  EXPECT_GT(stops_a, 0);
  EXPECT_GT(stops_b, 0);
  // Unstopped, the values.
  auto ra = limits::limit(a, x, pool.integer_i32(0), LimitDirection::Both, pool);
  auto rb = limits::limit(b, x, pool.infinity(), LimitDirection::Both, pool);
  ASSERT_TRUE(ra);
  ASSERT_TRUE(rb);
  EXPECT_NEAR(*eval::eval_f64_fresh(*ra, jit::BindingMap{}, pool), 1.0 / 6.0, 1e-12);
  EXPECT_NEAR(*eval::eval_f64_fresh(*rb, jit::BindingMap{}, pool), 1.0, 1e-12);
}

// Under every step limit a run answers its unstopped value or its stop, and
// a value never comes back with a refusal pending (a value reached after a
// stop met in the simplifier or a predicate is unchecked: the run answers
// the stop). Leading terms of series in the Gruntz comparison and at 0+
// (log(1 + e^x) - x at +∞, (tan x - sin x)/x^3 at 0), and the exponential
// normal form of a power with a variable exponent (x^(1/x) at +∞).
TEST(Limit, UnderEveryStepLimitAValueIsTheValue) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto exp = [&](ExprId a) { return pool.func("exp", {a}); };
  const ExprId minus_one = pool.integer_i32(-1);
  struct Case {
    ExprId e, point;
    double value;
  };
  const Case cases[] = {
      {pool.add({pool.func("log", {pool.add({pool.integer_i32(1), exp(x)})}), pool.mul({minus_one, x})}),
       pool.infinity(), 0.0},
      {pool.mul({pool.add({pool.func("tan", {x}), pool.mul({minus_one, pool.func("sin", {x})})}),
                 pool.pow(x, pool.integer_i32(-3))}),
       pool.integer_i32(0), 0.5},
      {pool.pow(x, pool.pow(x, minus_one)), pool.infinity(), 1.0},
      // sin(x)/x and (cos x - 1)/x^2 at 0: series with a constant leading
      // coefficient the zero test decides.
      {pool.mul({pool.func("sin", {x}), pool.pow(x, minus_one)}), pool.integer_i32(0), 1.0},
      {pool.mul({pool.add({pool.func("cos", {x}), minus_one}), pool.pow(x, pool.integer_i32(-2))}),
       pool.integer_i32(0), -0.5},
      // (1 + 1/x)^x and sqrt(x^2 + x) - x at +∞: the exponential normal form
      // and a radical.
      {pool.pow(pool.add({pool.integer_i32(1), pool.pow(x, minus_one)}), x), pool.infinity(), 2.718281828459045},
      {pool.add({pool.func("sqrt", {pool.add({pool.pow(x, pool.integer_i32(2)), x})}), pool.mul({minus_one, x})}),
       pool.infinity(), 0.5},
      // atan(x), erf(x) and x·sin(1/x) at +∞: functions at infinity.
      {pool.func("atan", {x}), pool.infinity(), 1.5707963267948966},
      {pool.func("erf", {x}), pool.infinity(), 1.0},
      {pool.mul({x, pool.func("sin", {pool.pow(x, minus_one)})}), pool.infinity(), 1.0},
  };
  for (const Case& c : cases) {
    auto want = limits::limit(c.e, x, c.point, LimitDirection::Both, pool);
    ASSERT_TRUE(want);
    EXPECT_NEAR(*eval::eval_f64_fresh(*want, jit::BindingMap{}, pool), c.value, 1e-12);
    int stops = 0, answers = 0;
    for (std::uint64_t steps = 1; steps <= 4000; steps += steps < 600 ? 1 : steps / 8) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      auto r = limits::limit(c.e, x, c.point, LimitDirection::Both, pool);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (r) {
        EXPECT_FALSE(pending.has_value()) << steps << ": " << pending->message();
        EXPECT_EQ(*r, *want) << steps;
        ++answers;
        continue;
      }
      ASSERT_NE(r.error().budget_refusal(), nullptr) << steps << ": " << r.error().message();
      ASSERT_TRUE(pending.has_value()) << steps;
      EXPECT_EQ(*r.error().budget_refusal(), *pending) << steps;
      ++stops;
    }
    EXPECT_GT(stops, 0) << to_plain_string(pool, c.e);
    EXPECT_GT(answers, 0) << to_plain_string(pool, c.e);
  }
}

TEST(Limit, ValuesAndNotes) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId k = pool.symbol("k", Domain::Real);
  const ExprId oo = pool.infinity();
  auto exp = [&](ExprId a) { return pool.func("exp", {a}); };
  // exp(x + 1)/exp(x) keeps its factor e: the value is e, not 1.
  auto r = limits::limit(pool.mul({pool.add({exp(pool.add({x, pool.integer_i32(1)})), pool.integer_i32(1)}),
                                   pool.pow(pool.add({exp(x), pool.integer_i32(1)}), pool.integer_i32(-1))}),
                         x, oo, LimitDirection::Both, pool);
  ASSERT_TRUE(r);
  EXPECT_NEAR(*eval::eval_f64_fresh(*r, jit::BindingMap{}, pool), 2.718281828459045, 1e-12);
  // k·exp(x): the sign of k decides; the note names it.
  auto u = limits::limit(pool.mul({k, exp(x)}), x, oo, LimitDirection::Both, pool);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().kind(), LimitError::Kind::CannotCompute);
  auto note = limits::failure_note();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->parameter, "k");
  // The next outermost call starts with an empty note.
  auto v = limits::limit(exp(x), x, limits::negative_infinity(pool), LimitDirection::Both, pool);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, pool.integer_i32(0));
  EXPECT_FALSE(limits::failure_note());
}

}  // namespace
}  // namespace tessaryn::limits_test
