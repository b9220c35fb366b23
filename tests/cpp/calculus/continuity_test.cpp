// The continuity test of the limit engine's direct substitution, and the
// exact reduction of sin, cos and tan at multiples of π/2.
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "budget/budget.h"
#include "calculus/continuity.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"
#include "kernel/walk.h"
#include "simplify/engine.h"
#include "../support/budget_stops.h"

namespace tessaryn::continuity_test {
namespace {

// The value of e with only x bound. A failed evaluation becomes NaN, and EXPECT_NEAR fails on NaN
// even when both sides are NaN, so two refusals never count as agreement.
double at(ExprId e, ExprId x, double v, const ExprPool& pool) {
  jit::BindingMap b;
  b.insert_or_assign(x, v);
  auto r = eval::eval_f64_fresh(e, b, pool);
  return r ? *r : NAN;
}

TEST(QuarterPeriods, ReducedFormsHaveTheSameValue) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // The shifts run from -7π/2 to 7π/2 and mix multiples of π/2, some written unreduced (k=2, d=4
  // is π/2; k=6, d=3 is 2π), with shifts such as π/3 that are not. The value must survive in both
  // cases.
  for (const char* name : {"sin", "cos", "tan"}) {
    for (int k = -7; k <= 7; ++k) {
      for (int d : {2, 3, 4}) {
        // name(x + k·π/d)
        const ExprId arg = pool.add({x, pool.mul({pool.rational_i32(k, d), pool.pi()})});
        const ExprId e = pool.func(name, {arg});
        walk::NodeMemo<ExprId> memo;
        const auto r = limits::reduce_quarter_periods(e, pool, memo);
        ASSERT_TRUE(r) << name << " k=" << k << " d=" << d;
        for (double v : {0.37, -1.2, 2.9}) {
          const double want = at(e, x, v, pool), got = at(*r, x, v, pool);
          // The tolerance grows with the value, since tan can be large: want = 9 allows 1e-8. The
          // + 1 keeps it at 1e-9 or more when want is near 0.
          EXPECT_NEAR(got, want, 1e-9 * (std::fabs(want) + 1)) << name << " k=" << k << " d=" << d << " x=" << v;
        }
      }
    }
  }
}

TEST(QuarterPeriods, AStoppedReductionAnswersTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // More distinct nodes than the walk visits between two polls.
  std::vector<ExprId> terms;
  for (int k = 1; k <= 3000; ++k) terms.push_back(pool.func("sin", {pool.add({x, pool.integer_i32(k)})}));
  const ExprId e = pool.add(terms);
  // Drops a refusal left pending earlier on this thread, so the one taken after the cancelled run
  // can only come from that run.
  budget::take_refusal();
  walk::NodeMemo<ExprId> open_memo;
  const auto open = limits::reduce_quarter_periods(e, pool, open_memo);
  ASSERT_TRUE(open);
  // The shifts are nonzero integers, never multiples of π/2, so an unstopped run has nothing to
  // rewrite and must give back the same id.
  EXPECT_EQ(*open, e);
  budget::request_cancel();
  walk::NodeMemo<ExprId> memo;
  const auto r = limits::reduce_quarter_periods(e, pool, memo);
  // Cleared before the assertions: a failing ASSERT returns from the test at once, and a cancel
  // still set would stop the tests that follow.
  budget::clear_cancel();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), budget::BudgetError::Kind::Cancelled);
  const auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal, r.error());
  // Under every step limit a reduction that simplifies its rewritten
  // arguments answers its unstopped value or the stop left pending.
  struct Failed {
    // Gives the plain BudgetError the members the step-limit sweep reads. The pointer refers into
    // this object and is valid only while it lives.
    budget::BudgetError stop;
    const budget::BudgetError* budget_refusal() const { return &stop; }
    std::string_view code() const { return stop.code(); }
    std::string message() const { return stop.message(); }
  };
  const ExprId y = pool.symbol("y", Domain::Real);
  // Both shifts are multiples of π/2, so both terms are rewritten: sin(x + 3π/2) is -cos(x), and
  // tan(y + π/2) is -cos(y)/sin(y).
  const ExprId shifted = pool.add({pool.func("sin", {pool.add({x, pool.mul({pool.rational_i32(3, 2), pool.pi()})})}),
                                   pool.func("tan", {pool.add({y, pool.mul({pool.rational_i32(1, 2), pool.pi()})})})});
  const auto reduce = [&]() -> std::expected<ExprId, Failed> {
    // A new memo for each call, so a run under one limit cannot start from nodes reduced under
    // another.
    walk::NodeMemo<ExprId> fresh;
    auto reduced = limits::reduce_quarter_periods(shifted, pool, fresh);
    if (!reduced) return std::unexpected(Failed{reduced.error()});
    return *reduced;
  };
  // Ids compare directly because every run builds in the same pool. At least one limit must really
  // stop the run, or the sweep would have tested no stop.
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, reduce, [](ExprId u, ExprId v) { return u == v; }), 0);
}

TEST(QuarterPeriods, ZerosAndPolesBecomeExact) {
  ExprPool pool;
  auto half_pi = [&](int k) { return pool.mul({pool.rational_i32(k, 2), pool.pi()}); };
  auto reduced = [&](ExprId e) {
    walk::NodeMemo<ExprId> memo;
    const auto r = limits::reduce_quarter_periods(e, pool, memo);
    EXPECT_TRUE(r);
    // The lambda returns a value, so it cannot use ASSERT; after a failed reduction it goes on
    // with e itself.
    return rules::simplified(r.value_or(e), pool);
  };
  // cos(π/2), sin(π), tan(π): exactly 0 (their doubles are 6e-17, 1e-16, -1e-16).
  for (ExprId e : {pool.func("cos", {half_pi(1)}), pool.func("sin", {half_pi(2)}), pool.func("tan", {half_pi(-2)})})
    EXPECT_EQ(reduced(e), pool.integer_i32(0));
  EXPECT_EQ(reduced(pool.func("sin", {half_pi(-1)})), pool.integer_i32(-1));
  // tan(π/2) is a division by sin(0): no number comes out.
  jit::BindingMap none;
  auto v = eval::eval_f64_fresh(reduced(pool.func("tan", {half_pi(1)})), none, pool);
  // Either a refused evaluation or a non-finite result passes. Taking tan of the double nearest
  // π/2 would give a finite number near 1.6e16 and fail here.
  EXPECT_TRUE(!v || !std::isfinite(*v));
}

TEST(ContinuousAt, PolesJumpsAndBranchPoints) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId k = pool.symbol("k", Domain::Real);
  auto f = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  auto num = [&](int p, int q) { return pool.rational_i32(p, q); };
  const ExprId half_pi = pool.mul({num(1, 2), pool.pi()});
  const ExprId inv = pool.integer_i32(-1);
  struct Row {
    ExprId e, point;
    bool continuous;
  };
  // Several functions appear at both a good and a bad point, so a constant answer fails: floor
  // jumps from 1 to 2 at 2 but is flat around 5/2. In the last row the base 2 - x tends to 1 while
  // tan(πx/2) has a pole at 1, the form 1^∞, so substitution must be refused although the base
  // alone is continuous.
  const Row rows[] = {
      {f("tan", x), half_pi, false},
      {f("tan", x), num(1, 1), true},
      {pool.pow(f("cos", x), inv), half_pi, false},
      {pool.pow(f("cos", x), inv), num(0, 1), true},
      {f("sign", x), num(0, 1), false},
      {f("sign", x), num(1, 3), true},
      {f("heaviside", pool.add({x, inv})), num(1, 1), false},
      {f("floor", x), num(2, 1), false},
      {f("floor", x), num(5, 2), true},
      {f("round", x), num(1, 2), false},
      {f("sqrt", x), num(0, 1), true},  // continuous from its domain
      {f("log", x), num(0, 1), false},
      {pool.pow(x, x), num(0, 1), false},
      {pool.pow(x, x), num(2, 1), true},
      {f("gamma", x), num(-2, 1), false},
      {f("gamma", x), num(1, 2), true},
      {pool.pow(pool.add({x, pool.mul({inv, half_pi})}), inv), half_pi, false},
      {pool.mul({k, pool.pow(x, inv)}), num(1, 1), true},
      {pool.func("f", {x}), num(0, 1), true},  // a function unknown to the system counts as continuous
      {pool.pow(pool.add({pool.integer_i32(2), pool.mul({inv, x})}), f("tan", pool.mul({half_pi, x}))), num(1, 1),
       false},
  };
  for (const Row& r : rows) {
    std::string text = to_plain_string(pool, r.e) + " at " + to_plain_string(pool, r.point);
    EXPECT_EQ(limits::continuous_at(r.e, x, r.point, pool), r.continuous) << text;
  }
}

}  // namespace
}  // namespace tessaryn::continuity_test
