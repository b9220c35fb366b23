// Forward and reverse mode: shapes, errors, and the nodes they used to
// answer 0 for.
#include <gtest/gtest.h>

#include "diff/diff.h"
#include "simplify/engine.h"
#include "kernel/display.h"
#include "numeric_check.h"
#include "../support/pool_fixture.h"

namespace tessaryn::modes_test {
namespace {

// Tests the two other ways to differentiate: diff_forward, which returns a simplified value with a
// log, and grad, which returns one partial per requested variable, unsimplified and in the order
// of the list. Where the shape of a result is fixed, the tests compare node ids within one pool.
// Where it is not, they evaluate the partials at points and compare them with central differences
// from numeric_check.h. Failures are checked by their codes, which differ between the modes.
struct F : testing_support::PoolFixtureXY {
  ExprId z = p.symbol("z", Domain::Real);
  ExprId f1(std::string_view name, ExprId a) { return p.func(name, {a}); }
};

TEST(Forward, ProductAndLog) {
  F f;
  auto d = diff::diff_forward(f.p.mul({f.x, f.x}), f.x, f.p);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->value, f.p.mul({f.n(2), f.x}));
  ASSERT_FALSE(d->log.empty());
  EXPECT_EQ(d->log.steps[0].rule, "diff_forward");
  EXPECT_EQ(d->log.steps[0].before, f.p.mul({f.x, f.x}));
  // The first step runs from the whole input straight to the final simplified value. The
  // simplifier's own steps are found in the same log, as the pow_one search below relies on.
  EXPECT_EQ(d->log.steps[0].after, d->value);
  EXPECT_EQ(d->log.variable, f.x);
  // x^2 builds Pow(x, 1) inside the raw tangent; the simplifier removes it.
  auto sq = diff::diff_forward(f.pw(f.x, f.n(2)), f.x, f.p);
  ASSERT_TRUE(sq);
  EXPECT_EQ(sq->value, f.p.mul({f.n(2), f.x}));
  bool saw_pow_one = false;
  // The whole log is scanned because the place of the pow_one step is not part of what is tested.
  for (const RewriteStep& s : sq->log.steps) saw_pow_one |= s.rule == "pow_one";
  EXPECT_TRUE(saw_pow_one);
}

TEST(Forward, Errors) {
  F f;
  struct Case {
    const char* label;
    ExprId expr;
    const char* code;
    const char* message;
  };
  // Forward mode has its own, smaller set of functions and its own codes: tan is refused here,
  // while 2^x gives E-DIFF-004 where the rule road gives E-DIFF-002. For atan2(y, f(x)) the
  // message names the outer function, not the unknown f inside it.
  const Case cases[] = {
      {"tan(x)", f.f1("tan", f.x), "E-DIFF-003", "diff_forward: unknown function 'tan'"},
      {"atan2(y, f(x))", f.p.func("atan2", {f.y, f.f1("f", f.x)}), "E-DIFF-003",
       "diff_forward: unknown function 'atan2'"},
      {"2^x", f.pw(f.n(2), f.x), "E-DIFF-004", "diff_forward: non-integer exponent"},
  };
  for (const Case& c : cases) {
    auto d = diff::diff_forward(c.expr, f.x, f.p);
    ASSERT_FALSE(d) << c.label;
    EXPECT_EQ(d.error().code(), c.code) << c.label;
    EXPECT_EQ(d.error().message(), c.message) << c.label;
  }
}

TEST(Forward, PiecewiseDependingOnTheVariable) {
  F f;
  ExprId cond = f.p.lt(f.x, f.n(0));
  // Neither the condition, the branch y nor the default 3 contains x, so the result is the plain
  // node 0 and not a piecewise of zeros.
  std::pair<ExprId, ExprId> constant[] = {{f.p.lt(f.y, f.n(0)), f.y}};
  auto c = diff::diff_forward(f.p.piecewise(constant, f.n(3)), f.x, f.p);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->value, f.n(0));
  // Branch by branch, not 0.
  std::pair<ExprId, ExprId> varying[] = {{cond, f.pw(f.x, f.n(2))}};
  auto d = diff::diff_forward(f.p.piecewise(varying, f.f1("sin", f.x)), f.x, f.p);
  ASSERT_TRUE(d);
  // The wanted piecewise keeps the condition node and pairs it with 2x. Its default is cos(x), so
  // the id comparison covers all three parts at once.
  std::pair<ExprId, ExprId> want[] = {{cond, f.p.mul({f.n(2), f.x})}};
  EXPECT_EQ(d->value, f.p.piecewise(want, f.f1("cos", f.x)));
}

TEST(Forward, RootSums) {
  F f;
  ExprId t = f.p.symbol("t", Domain::Complex);
  ExprId poly = f.p.add({f.pw(t, f.n(2)), f.n(-2)});
  auto d = diff::diff_forward(f.p.root_sum(poly, t, f.p.mul({f.x, t})), f.x, f.p);
  ASSERT_TRUE(d);
  // The simplifier leaves a root sum's body alone; the body is d/dx (x t).
  const ExprData& rsn = f.p.node(d->value);
  ASSERT_EQ(rsn.kind(), Kind::RootSum);
  EXPECT_EQ(rsn.poly(), poly);
  EXPECT_EQ(rules::simplify(rsn.body(), f.p).value, t);
  // The polynomial t^2 - x contains x, so its roots depend on the variable and the sum is refused.
  ExprId moving = f.p.root_sum(f.p.add({f.pw(t, f.n(2)), f.p.mul({f.n(-1), f.x})}), t, t);
  auto bad = diff::diff_forward(moving, f.x, f.p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-DIFF-003");
}

TEST(Reverse, RawShapesAndEmptyInputs) {
  F f;
  ExprId vars[] = {f.x, f.y, f.z};
  auto g = diff::grad(f.p.mul({f.x, f.y}), vars, f.p);
  ASSERT_TRUE(g);
  // The factor 1 is the adjoint handed to the root. It stays in the product because grad does not
  // simplify, so the expected node must spell it out.
  EXPECT_EQ((*g)[0], f.p.mul({f.n(1), f.y}));
  EXPECT_EQ((*g)[1], f.p.mul({f.n(1), f.x}));
  // A requested variable that does not occur still gets its entry, a 0, so positions keep matching
  // the list.
  EXPECT_EQ((*g)[2], f.n(0));
  // An empty list of variables is a valid request and gives an empty gradient, not an error.
  auto none = diff::grad(f.x, {}, f.p);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  ExprId only_y[] = {f.x};
  auto absent = diff::grad(f.f1("sin", f.y), only_y, f.p);
  ASSERT_TRUE(absent);
  EXPECT_EQ((*absent)[0], f.n(0));
}

TEST(Reverse, AdjointsAccumulateInSweepOrder) {
  F f;
  // x + 2x: the sum hands 1 to x first, then the product adds 1*2.
  ExprId twice = f.p.mul({f.n(2), f.x});
  ExprId e = f.p.add({f.x, twice});
  ExprId vars[] = {f.x};
  auto g = diff::grad(e, vars, f.p);
  ASSERT_TRUE(g);
  ExprId one = f.n(1);
  // The expected node is the unsimplified 1 + 1*2, worth 3, which is the derivative of x + 2x.
  EXPECT_EQ((*g)[0], f.p.add({one, f.p.mul({one, f.n(2)})}));
}

TEST(Reverse, SymbolicExponentsInBothVariables) {
  F f;
  ExprId vars[] = {f.x, f.y};
  ExprId e = f.pw(f.x, f.y);
  auto g = diff::grad(e, vars, f.p);
  ASSERT_TRUE(g);
  // Both partials must be more than the constant 0 before their values are compared: y is a
  // variable in the exponent as well as x in the base.
  ASSERT_NE((*g)[0], f.n(0));
  ASSERT_NE((*g)[1], f.n(0));
  testing_diff::Env env;
  // x must be positive, since the evaluator gives no value for a power with a non-integer exponent
  // and a base of zero or less.
  env.emplace(f.x, testing_diff::make_float(0.7));
  env.emplace(f.y, testing_diff::make_float(1.3));
  for (int i = 0; i < 2; ++i) {
    auto got = testing_diff::value_at(f.p, (*g)[i], env);
    auto want = testing_diff::central_difference(f.p, e, vars[i], env);
    ASSERT_TRUE(got && want);
    EXPECT_TRUE(testing_diff::close(*got, *want)) << i;
  }
}

TEST(Reverse, NodesWithoutReverseRules) {
  F f;
  ExprId vars[] = {f.x, f.y};
  ExprId cond = f.p.lt(f.x, f.y);
  std::pair<ExprId, ExprId> br[] = {{cond, f.p.mul({f.x, f.y})}};
  const ExprId cases[] = {
      f.p.func("atan2", {f.y, f.x}),                                         // two arguments
      f.f1("sinh", f.p.mul({f.x, f.y})),                                     // registry reverse rule
      f.f1("erf", f.p.add({f.x, f.pw(f.y, f.n(2))})),                        // registry reverse rule
      f.p.mul({f.p.piecewise(br, f.f1("sin", f.x)), f.y}),                    // piecewise
  };
  // A fixed seed draws the same points on each run, so a failure can be repeated.
  std::mt19937 rng(1);
  for (ExprId e : cases) {
    auto g = diff::grad(e, vars, f.p);
    ASSERT_TRUE(g) << to_plain_string(f.p, e) << ": " << g.error().message();
    for (int k = 0; k < 8; ++k) {
      testing_diff::Env env;
      // Positive x and y keep atan2 and the other cases away from their singular points. The
      // piecewise switches at x = y, but distinct doubles in this range lie much further apart
      // than the difference step of 2^-200, so both samples fall in the same branch.
      std::uniform_real_distribution<double> u(0.1, 0.9);
      env.emplace(f.x, testing_diff::make_float(u(rng)));
      env.emplace(f.y, testing_diff::make_float(u(rng)));
      for (int i = 0; i < 2; ++i) {
        auto got = testing_diff::value_at(f.p, (*g)[i], env);
        auto want = testing_diff::central_difference(f.p, e, vars[i], env);
        // Each case has a value over the whole square, so a missing value here is a failure and
        // not a point to skip.
        ASSERT_TRUE(got && want) << to_plain_string(f.p, (*g)[i]);
        EXPECT_TRUE(testing_diff::close(*got, *want)) << to_plain_string(f.p, e) << " d/" << i;
      }
    }
  }
}

TEST(Reverse, RefusesWhatCannotBeDifferentiated) {
  F f;
  ExprId vars[] = {f.x};
  // The unknown function contains x, so it lies on the path of the sweep and stops the whole
  // gradient.
  auto unknown = diff::grad(f.p.mul({f.f1("f", f.x), f.y}), vars, f.p);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code(), "E-DIFF-001");
  EXPECT_EQ(unknown.error().message(), "cannot differentiate unknown function 'f'");
  auto rounding = diff::grad(f.f1("floor", f.x), vars, f.p);
  ASSERT_FALSE(rounding);
  // An unknown function of other symbols only is a constant.
  auto constant = diff::grad(f.p.add({f.f1("f", f.y), f.x}), vars, f.p);
  ASSERT_TRUE(constant);
  // The sum hands its adjoint to x unchanged, so the raw result is already the node 1 and no
  // product.
  EXPECT_EQ((*constant)[0], f.n(1));
  ExprId t = f.p.symbol("t", Domain::Complex);
  ExprId moving = f.p.root_sum(f.p.add({f.pw(t, f.n(2)), f.p.mul({f.n(-1), f.x})}), t, t);
  EXPECT_FALSE(diff::grad(moving, vars, f.p));
}

}  // namespace
}  // namespace tessaryn::modes_test
