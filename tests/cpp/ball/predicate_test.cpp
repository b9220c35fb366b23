// Three-valued predicate decision and folding.
#include <gtest/gtest.h>

#include <cmath>

#include "ball/predicate.h"
#include "kernel/pool.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::predicate_test {
namespace {

using eval_const::kFalse;
using eval_const::kTrue;
using eval_const::kUnknown;

struct Predicates : ::testing::Test, testing_support::PoolFixture {
  ExprId f(double v) { return p.float_f64(53, v); }
  uint8_t truth(ExprId id) { return eval_const::predicate_truth(p, id); }
  uint8_t decide(PredicateKind k, std::vector<ExprId> args) { return eval_const::decide_predicate(k, args, p); }
};

TEST_F(Predicates, ExactComparisonsOfNumericLeaves) {
  // 1/3 lies above the double nearest to it.
  EXPECT_EQ(truth(p.gt(q(1, 3), f(1.0 / 3.0))), kTrue);
  EXPECT_EQ(truth(p.pred_eq(q(1, 3), f(1.0 / 3.0))), kFalse);
  EXPECT_EQ(truth(p.lt(n(2), q(5, 2))), kTrue);
  EXPECT_EQ(truth(p.ge(f(2.0), n(2))), kTrue);
  EXPECT_EQ(truth(p.le(f(-INFINITY), n(-1000000))), kTrue);
  // NaN: only Ne holds.
  ExprId nan = p.intern(ExprData::floating(Float(53, std::nan("")), 53));
  EXPECT_EQ(truth(p.pred_ne(nan, n(1))), kTrue);
  EXPECT_EQ(truth(p.pred_ne(nan, nan)), kTrue);
  for (ExprId id : {p.lt(nan, n(1)), p.le(nan, n(1)), p.gt(nan, n(1)), p.ge(n(1), nan), p.pred_eq(nan, nan)}) {
    EXPECT_EQ(truth(id), kFalse);
  }
}

TEST_F(Predicates, BallPathForOtherExpressions) {
  ExprId sqrt2 = p.func("sqrt", {n(2)});
  EXPECT_EQ(truth(p.lt(sqrt2, q(3, 2))), kTrue);
  EXPECT_EQ(truth(p.gt(sqrt2, q(3, 2))), kFalse);
  EXPECT_EQ(truth(p.pred_ne(p.pi(), n(3))), kTrue);
  EXPECT_EQ(truth(p.gt(p.pi(), q(314159, 100000))), kTrue);
  // Free symbols (other than pi) leave it unknown.
  EXPECT_EQ(truth(p.lt(x, n(1))), kUnknown);
  EXPECT_EQ(truth(p.lt(p.func("sin", {x}), n(2))), kUnknown);
  // Equal values from different expressions with non-zero radii stay unknown.
  ExprId a = p.func("sqrt", {n(2)});
  ExprId b = p.mul({p.func("sqrt", {n(8)}), q(1, 2)});
  EXPECT_EQ(truth(p.pred_eq(a, b)), kUnknown);
  EXPECT_EQ(truth(p.le(a, b)), kUnknown);
  // Values so close that 128 bits cannot tell them apart, but 512 can.
  ExprId tiny = p.pow(n(2), n(-300));
  EXPECT_EQ(truth(p.lt(p.pi(), p.add({p.pi(), tiny}))), kTrue);
  // Arithmetic results carry padded radii: equality stays undecided, while
  // inequality away from the value is decided.
  EXPECT_EQ(truth(p.pred_eq(p.add({n(1), n(1)}), n(2))), kUnknown);
  EXPECT_EQ(truth(p.pred_ne(p.add({n(1), n(1)}), n(3))), kTrue);
  // Wrong counts are unknown.
  EXPECT_EQ(decide(PredicateKind::Lt, {n(1), n(2), n(3)}), kUnknown);
  EXPECT_EQ(decide(PredicateKind::Eq, {n(1)}), kUnknown);
  EXPECT_EQ(truth(x), kUnknown);
}

TEST_F(Predicates, ConnectivesDecideLeftToRight) {
  ExprId unknown = p.lt(x, n(0));
  ExprId t = p.pred_true(), fl = p.pred_false();
  EXPECT_EQ(truth(p.pred_and({unknown, fl})), kUnknown);
  EXPECT_EQ(truth(p.pred_and({fl, unknown})), kFalse);
  EXPECT_EQ(truth(p.pred_or({unknown, t})), kUnknown);
  EXPECT_EQ(truth(p.pred_or({t, unknown})), kTrue);
  EXPECT_EQ(truth(p.pred_and({})), kTrue);
  EXPECT_EQ(truth(p.pred_or({})), kFalse);
  EXPECT_EQ(truth(p.pred_not(t)), kFalse);
  EXPECT_EQ(truth(p.pred_not(unknown)), kUnknown);
}

TEST_F(Predicates, FoldingRewritesDecidedPredicates) {
  ExprId decided = p.lt(n(1), n(2));
  ExprId e = p.add({x, p.func("f", {decided})});
  ExprId folded = eval_const::fold_decided_predicates(p, e);
  EXPECT_EQ(folded, p.add({x, p.func("f", {p.pred_true()})}));
  // Nothing to fold: the same id.
  ExprId plain = p.add({x, p.func("sin", {x})});
  EXPECT_EQ(eval_const::fold_decided_predicates(p, plain), plain);
  // A predicate inside a quantifier body is left alone.
  ExprId body = p.pred_and({p.lt(n(1), n(2)), p.lt(x, n(3))});
  ExprId all = p.forall(x, body);
  EXPECT_EQ(eval_const::fold_decided_predicates(p, all), all);
  // Connectives fold from their folded operands.
  ExprId conj = p.pred_and({p.lt(n(1), n(2)), p.lt(n(3), n(2))});
  EXPECT_EQ(eval_const::fold_decided_predicates(p, conj), p.pred_false());
  ExprId mixed = p.pred_and({p.lt(n(1), n(2)), p.lt(x, n(3))});
  EXPECT_EQ(eval_const::fold_decided_predicates(p, mixed), p.pred_and({p.pred_true(), p.lt(x, n(3))}));
}

TEST_F(Predicates, PiecewiseTakesABranchOnlyAfterDecidedFalseOnes) {
  ExprId undecided = p.gt(x, n(0));
  ExprId yes = p.lt(n(1), n(2));
  ExprId no = p.lt(n(2), n(1));
  auto pw = [&](std::vector<std::pair<ExprId, ExprId>> b, ExprId d) { return p.piecewise(b, d); };
  // False branches are skipped; the first true one gives its value.
  EXPECT_EQ(eval_const::fold_decided_predicates(p, pw({{no, n(1)}, {yes, n(2)}}, n(3))), n(2));
  // All false: the default.
  EXPECT_EQ(eval_const::fold_decided_predicates(p, pw({{no, n(1)}, {no, n(2)}}, n(3))), n(3));
  // An undecided branch before a true one: that branch may still be the one
  // taken, so the true branch's value is not chosen; it becomes the default.
  ExprId r = eval_const::fold_decided_predicates(p, pw({{undecided, n(1)}, {yes, n(2)}, {undecided, n(4)}}, n(3)));
  EXPECT_EQ(r, pw({{undecided, n(1)}}, n(2)));
  // False branches are dropped, undecided ones kept in order.
  ExprId s = eval_const::fold_decided_predicates(p, pw({{no, n(1)}, {undecided, n(2)}, {no, n(5)}}, n(3)));
  EXPECT_EQ(s, pw({{undecided, n(2)}}, n(3)));
  // Values and defaults are folded too.
  ExprId t = eval_const::fold_decided_predicates(p, pw({{undecided, p.func("f", {yes})}}, p.func("g", {no})));
  EXPECT_EQ(t, pw({{undecided, p.func("f", {p.pred_true()})}}, p.func("g", {p.pred_false()})));
}

TEST_F(Predicates, FoldingHandlesDeepAndSharedExpressions) {
  ExprId e = x;
  for (int i = 0; i < 20000; ++i) e = p.func("f", {e});
  EXPECT_EQ(eval_const::fold_decided_predicates(p, e), e);
  // A DAG with 2^60 paths folds in linear time.
  ExprId d = p.lt(n(1), n(2));
  for (int i = 0; i < 60; ++i) d = p.add({d, p.mul({d, x})});
  ExprId folded = eval_const::fold_decided_predicates(p, d);
  EXPECT_NE(folded, d);
}

// A comparison of constants decided by balls: the checked form answers what
// decide_predicate answers, and under every way of stopping it the refusal
// (the one left pending) where decide_predicate can only answer unknown.
// The truths are those of 30-digit mpmath values.
TEST_F(Predicates, TheCheckedComparisonAnswersTheTruthOrTheStop) {
  struct Case {
    PredicateKind kind;
    ExprId left, right;
    uint8_t want;
  };
  const std::vector<Case> cases = {
      {PredicateKind::Lt, p.pi(), q(355, 113), kTrue},
      {PredicateKind::Gt, p.func("exp", {n(1)}), q(1359140914, 500000000), kTrue},
      {PredicateKind::Ge, p.func("sin", {n(1)}), q(420735492, 500000000), kTrue},
      {PredicateKind::Eq, p.func("sqrt", {n(2)}), q(35355339, 25000000), kFalse},
      {PredicateKind::Gt, p.func("log", {n(3)}), q(1098612289, 1000000000), kFalse},
  };
  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const Case& c : cases) {
    const eval_const::CheckedTruth got = eval_const::decide_comparison_or_stop(c.kind, c.left, c.right, p);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want) << to_plain_string(p, c.left);
    EXPECT_EQ(decide(c.kind, {c.left, c.right}), c.want) << to_plain_string(p, c.left);
    calls.emplace_back("comparison", [this, c]() -> std::optional<budget::BudgetError> {
      const eval_const::CheckedTruth t = eval_const::decide_comparison_or_stop(c.kind, c.left, c.right, p);
      if (t) return std::nullopt;
      return t.error();
    });
  }
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::predicate_test
