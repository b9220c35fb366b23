// Expressions evaluated to balls, and predicates decided by balls.
#include <gtest/gtest.h>

#include <cmath>

#include "ball/eval.h"
#include "budget/budget.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::eval_test {
namespace {

struct BallEval : ::testing::Test, testing_support::PoolFixture {
  BallContext ctx;
  std::optional<ArbBall> eval(ExprId id) { return ArbBall::eval_expr(ctx, id, p); }
  uint8_t decide(ExprId id) { return ArbBall::decide_predicate(ctx, id, p); }
  void bind(double mid, double rad) { ctx.bindings.insert_or_assign(x, ArbBall(Float(53, mid), Float(53, rad), ctx.prec)); }
};

TEST_F(BallEval, NumbersSymbolsAndArithmetic) {
  auto third = eval(p.rational_i32(1, 3));
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->contains_f64(1.0 / 3.0) || third->rad().to_double() > 0);
  EXPECT_EQ(eval(n(7))->rad().to_double(), 0.0);
  Float pi(400);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  EXPECT_TRUE(eval(p.pi())->contains(pi));
  EXPECT_FALSE(eval(x));
  bind(2, 0.5);
  auto e = eval(p.add({p.mul({x, x}), n(1)}));  // x^2 + 1 over [1.5, 2.5]
  ASSERT_TRUE(e);
  EXPECT_LE(e->lower_f64(), 1.5 * 1.5 + 1);
  EXPECT_GE(e->upper_f64(), 2.5 * 2.5 + 1);
  auto pw = eval(p.pow(x, n(-2)));
  ASSERT_TRUE(pw);
  EXPECT_LE(pw->lower_f64(), 1 / 6.25);
  EXPECT_GE(pw->upper_f64(), 1 / 2.25);
  auto hugeexp = p.pow(x, p.integer(Integer::pow2(70)));
  EXPECT_FALSE(eval(hugeexp));
  auto fn = eval(p.func("exp", {p.func("sin", {x})}));
  ASSERT_TRUE(fn);
  EXPECT_TRUE(fn->contains_f64(std::exp(std::sin(2.0))));
  EXPECT_LE(fn->lower_f64(), std::exp(std::sin(2.5)));
  EXPECT_GE(fn->upper_f64(), std::exp(1.0));
  EXPECT_FALSE(eval(p.func("no_such_function", {x})));
  EXPECT_FALSE(eval(p.func("sin", {x, x})));
  EXPECT_FALSE(eval(p.big_o(x)));
  // A NaN float is carried as a whole-line ball.
  auto nanb = eval(p.add({x, p.intern(ExprData::floating(Float(53, std::nan("")), 53))}));
  ASSERT_TRUE(nanb);
  EXPECT_FALSE(nanb->is_finite());
}

TEST_F(BallEval, PredicatesAndPiecewise) {
  bind(0, 0.5);
  EXPECT_EQ(decide(p.lt(x, n(1))), 1);
  bind(1, 0.5);
  EXPECT_EQ(decide(p.lt(x, n(1))), 2);
  EXPECT_EQ(decide(p.pred_eq(n(3), p.float_f64(53, 3.0))), 1);
  // Every arithmetic result carries a padded radius, so equality of a sum
  // is never decided true.
  EXPECT_EQ(decide(p.pred_eq(n(3), p.add({n(1), n(2)}))), 2);
  EXPECT_EQ(decide(p.pred_not(p.pred_true())), 0);
  EXPECT_EQ(decide(x), 2);
  // A Piecewise whose first condition is undecided has no ball even when a
  // later condition is true.
  ExprId pw = p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.lt(x, n(1)), n(5)}, {p.pred_true(), n(6)}}, n(7));
  EXPECT_FALSE(eval(pw));
  bind(3, 0.5);
  EXPECT_EQ(eval(pw)->mid().to_double(), 6.0);
  EXPECT_EQ(eval(p.gt(x, n(1)))->mid().to_double(), 1.0);
}

TEST_F(BallEval, SharedSubexpressionsAreEvaluatedOnce) {
  bind(0.5, 0);
  ExprId e = x;
  for (int i = 0; i < 64; ++i) e = p.add({e, p.mul({e, n(0)})});  // 2^64 paths, value x
  auto b = eval(e);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->contains_f64(0.5));
}

// The checked evaluation answers a stop as its refusal, the one left
// pending: under every way of stopping it, and under every step limit that
// cuts a long sum short, where every other run answers the unstopped ball.
TEST_F(BallEval, TheCheckedEvaluationAnswersTheStop) {
  bind(0.5, 0);
  std::vector<ExprId> terms;
  for (int i = 1; i <= 1000; ++i) terms.push_back(p.mul({n(i), p.pow(x, n(i % 7 + 1))}));
  const ExprId sum = p.add(std::move(terms));
  testing_support::expect_refusal_under_every_way(testing_support::FailingCalls<budget::BudgetError>{
      {"eval_expr_or_stop", [&]() -> std::optional<budget::BudgetError> {
         const ball::CheckedBall b = ball::eval_expr_or_stop(ctx, sum, p);
         if (b) return std::nullopt;
         return b.error();
       }}});
  const ball::CheckedBall want = ball::eval_expr_or_stop(ctx, sum, p);
  ASSERT_TRUE(want && *want);
  int stops = 0;
  for (uint64_t steps = 1; steps <= 40; ++steps) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    const ball::CheckedBall got = ball::eval_expr_or_stop(ctx, sum, p);
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    if (!got) {
      ASSERT_TRUE(pending.has_value()) << steps;
      EXPECT_EQ(got.error(), *pending) << steps;
      EXPECT_EQ(got.error().code(), "E-BUDGET-002") << steps;
      ++stops;
      continue;
    }
    EXPECT_FALSE(pending.has_value()) << steps;
    ASSERT_TRUE(*got) << steps;
    EXPECT_EQ((*got)->mid().to_double(), (**want).mid().to_double()) << steps;
  }
  EXPECT_GT(stops, 0);
  EXPECT_LT(stops, 40);
}

// From the isolated precision on the evaluation runs in a child process: a
// stop that ends the child comes back as the evaluation's refusal (the one
// left pending), and unstopped the child's ball is the answer.
TEST_F(BallEval, TheIsolatedEvaluationAnswersTheStopThatEndedTheChild) {
  ctx.prec = 2 * ball::kIsolatedEvalPrecision;
  bind(0.5, 0);
  const ExprId e = p.mul({p.func("sin", {x}), p.func("exp", {x})});
  const ball::CheckedBall whole = ball::eval_expr_or_stop(ctx, e, p);
  EXPECT_FALSE(budget::take_refusal().has_value());
  ASSERT_TRUE(whole && *whole);
  EXPECT_NEAR((*whole)->mid().to_double(), std::sin(0.5) * std::exp(0.5), 1e-15);
  // The child needs far more than a few milliseconds at this precision; the
  // waiting thread charges a step per millisecond.
  budget::push_budget(budget::Budget{.max_steps = 3});
  const ball::CheckedBall stopped = ball::eval_expr_or_stop(ctx, e, p);
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-002");
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(stopped.error(), *pending);
}

}  // namespace
}  // namespace tessaryn::eval_test
