// The symbolic differentiator: roads, rule steps, raw shapes, errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "diff/diff.h"
#include "error_catalog/error_catalog.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "../support/pool_fixture.h"

namespace tessaryn::diff_test {
namespace {

// Checks the symbolic differentiator against nodes built by hand. Each test gets a fresh pool from
// the fixture, builds an expression in it, calls diff_impl::diff and compares the value, the
// logged steps or the error. Expected and actual results are compared by ExprId, which works only
// because both are interned in the same pool, where building an expression again gives the same
// id. Through step_for a test reaches the raw derivative of one node as it was before the
// simplifier ran; d->value is the result after it.
struct F : testing_support::PoolFixtureXY {
  ExprId r(int a, int b) { return p.rational_i32(a, b); }
  ExprId f1(std::string_view name, ExprId a) { return p.func(name, {a}); }
};

// The raw derivative logged for `node` (its step's after), and the step.
const RewriteStep* step_for(const Derived& d, ExprId node) {
  // The first match wins. The simplifier's steps stand at the end of the same log, so a node that
  // it also rewrites still yields its differentiation step here. The pointer aims into d.log and
  // is good only while `d` lives.
  for (const RewriteStep& s : d.log.steps) {
    if (s.before == node) return &s;
  }
  return nullptr;
}

TEST(Diff, LeavesAndIdentity) {
  F f;
  auto dx = diff_impl::diff(f.x, f.x, f.p);
  ASSERT_TRUE(dx);
  EXPECT_EQ(dx->value, f.n(1));
  ASSERT_EQ(dx->log.size(), 1u);
  EXPECT_EQ(dx->log.steps[0].rule, "diff_identity");
  EXPECT_EQ(dx->log.variable, f.x);
  // Another symbol, an integer and a float are all constants in x. Each still logs a step, and the
  // size of 1 shows that the simplifier adds nothing after it.
  for (ExprId c : {f.y, f.n(5), f.p.float_f64(53, 2.5)}) {
    auto d = diff_impl::diff(c, f.x, f.p);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value, f.n(0));
    ASSERT_EQ(d->log.size(), 1u);
    EXPECT_EQ(d->log.steps[0].rule, "diff_const");
  }
}

TEST(Diff, RoadChoice) {
  F f;
  struct Case {
    const char* label;
    ExprId expr;
    bool polynomial_road;
  };
  const ExprId x1 = f.p.add({f.x, f.n(1)});
  // The cases mark the border between the two roads. Sums in x alone with integer coefficients,
  // and a small power of such a sum, go to the polynomial road. A single term, a float or rational
  // coefficient, a second symbol or the exponent 1000 sends the expression to the rules.
  const Case cases[] = {
      {"x^5", f.pw(f.x, f.n(5)), false},
      {"3x^5", f.p.mul({f.n(3), f.pw(f.x, f.n(5))}), false},
      {"2.5x", f.p.mul({f.p.float_f64(53, 2.5), f.x}), false},
      {"x^3+2x^2+7", f.p.add({f.pw(f.x, f.n(3)), f.p.mul({f.n(2), f.pw(f.x, f.n(2))}), f.n(7)}), true},
      {"(x+1)^1000", f.pw(x1, f.n(1000)), false},
      {"(x+1)^3", f.pw(x1, f.n(3)), true},
      {"x/2+x^2", f.p.add({f.p.mul({f.r(1, 2), f.x}), f.pw(f.x, f.n(2))}), false},
      {"x*y+x", f.p.add({f.p.mul({f.x, f.y}), f.x}), false},
  };
  for (const Case& c : cases) {
    auto d = diff_impl::diff(c.expr, f.x, f.p);
    ASSERT_TRUE(d) << c.label;
    // The road is read off the log: the polynomial road's first step is diff_univariate_poly, and
    // its before is the whole expression rather than a leaf.
    const bool poly = !d->log.empty() && d->log.steps[0].rule == "diff_univariate_poly";
    EXPECT_EQ(poly, c.polynomial_road) << c.label;
    if (poly) {
      EXPECT_EQ(d->log.steps[0].before, c.expr);
    }
  }
  // (x+1)^1000: the power rule after the steps of x + 1.
  auto d = diff_impl::diff(f.pw(x1, f.n(1000)), f.x, f.p);
  ASSERT_TRUE(d);
  const RewriteStep* s = step_for(*d, f.pw(x1, f.n(1000)));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rule, "power_rule");
  EXPECT_NE(step_for(*d, x1), nullptr);
}

TEST(Diff, RawPowerShapes) {
  F f;
  auto sqrt_x = diff_impl::diff(f.pw(f.x, f.r(1, 2)), f.x, f.p);
  ASSERT_TRUE(sqrt_x);
  // The exponent drops from 1/2 to 1/2 - 1 = -1/2. The derivative of x is 1 and leaves no factor
  // in the raw product.
  EXPECT_EQ(step_for(*sqrt_x, f.pw(f.x, f.r(1, 2)))->after, f.p.mul({f.r(1, 2), f.pw(f.x, f.r(-1, 2))}));
  auto sq = diff_impl::diff(f.pw(f.x, f.n(2)), f.x, f.p);
  ASSERT_TRUE(sq);
  // Here 2 - 1 = 1, so the raw step holds x itself and not a power with exponent 1.
  EXPECT_EQ(step_for(*sq, f.pw(f.x, f.n(2)))->after, f.p.mul({f.n(2), f.x}));
  auto five = diff_impl::diff(f.pw(f.x, f.n(5)), f.x, f.p);
  EXPECT_EQ(step_for(*five, f.pw(f.x, f.n(5)))->after, f.p.mul({f.n(5), f.pw(f.x, f.n(4))}));
  EXPECT_EQ(five->value, f.p.mul({f.n(5), f.pw(f.x, f.n(4))}));
  // x^0 does not look at its base, even one that cannot be differentiated.
  ExprId zero_pow = f.pw(f.f1("mystery", f.x), f.n(0));
  // No rule exists for `mystery`, so success shows that the base was never visited. That
  // power_rule_n0 is the first step shows the same from the log.
  auto z = diff_impl::diff(zero_pow, f.x, f.p);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->value, f.n(0));
  EXPECT_EQ(z->log.steps[0].rule, "power_rule_n0");
}

// The power rule's raw derivative for exponents of every size (machine
// integers up to the ends of the 64-bit range, beyond them, rationals),
// against the rule worked out with GMP rationals here: c the exponent's
// value as a node, the base to r - 1 (the base itself when r - 1 = 1), and
// the base's derivative as a third factor unless it is the node 1.
TEST(Diff, RawPowerRuleForEveryExponentSize) {
  F f;
  const std::vector<const char*> exponents = {"2", "3", "-1", "-2", "7", "2147483648", "4611686018427387904",
                                              "9223372036854775807", "-9223372036854775807", "-9223372036854775808",
                                              "9223372036854775808", "18446744073709551617", "-9223372036854775809",
                                              "3/2", "-1/3"};
  // The two bases reach both raw shapes: x has the derivative 1 and gives two factors, while
  // sin(x) + x has another derivative and gives three.
  const std::vector<ExprId> bases = {f.x, f.p.add({f.f1("sin", f.x), f.x})};
  for (ExprId base : bases) {
    for (const char* text : exponents) {
      Rational r;
      mpq_set_str(r.get(), text, 10);
      // mpq_set_str does not reduce or normalise the fraction, and GMP's rational arithmetic
      // requires canonical operands, so this must come before r is used.
      mpq_canonicalize(r.get());
      const ExprId e = f.p.rational_from_mpq(r.get());
      // The power is interned directly as a Pow of this base and exponent, so the differentiator
      // meets the pair exactly as listed. At -9223372036854775808 the rule's r - 1 falls below the
      // 64-bit range although r itself fits.
      const ExprId node = f.p.intern(ExprData::pow(base, e));
      auto d = diff_impl::diff(node, f.x, f.p);
      ASSERT_TRUE(d) << text;
      const RewriteStep* s = step_for(*d, node);
      ASSERT_NE(s, nullptr) << text;
      EXPECT_EQ(s->rule, "power_rule") << text;
      const RewriteStep* sb = step_for(*d, base);
      ASSERT_NE(sb, nullptr) << text;
      // The factor wanted is the base's raw derivative as logged, not a simplified one, because
      // the power step is built from raw parts.
      const ExprId db = sb->after;
      const Rational rm1 = r - Rational(1, 1);
      const ExprId c = f.p.rational_from_mpq(r.get());
      // For r = 2, r - 1 is 1 and the base stands alone; r = 3/2 gives base^(1/2), and r = -1
      // gives base^-2.
      const ExprId pw = mpq_cmp_ui(rm1.get(), 1, 1) == 0 ? base : f.p.pow(base, f.p.rational_from_mpq(rm1.get()));
      const ExprId want = db == f.n(1) ? f.p.mul({c, pw}) : f.p.mul({c, pw, db});
      EXPECT_EQ(s->after, want) << text << ": " << f.text(s->after) << " vs " << f.text(want);
    }
  }
}

TEST(Diff, Errors) {
  F f;
  struct Case {
    const char* label;
    ExprId expr;
    const char* code;
    const char* message;
  };
  // Function errors depend on more than the name: sin with two arguments counts as unknown, while
  // floor is known but has no rule and gets its own message. In x + f(x) one failing operand fails
  // the whole call.
  const Case cases[] = {
      {"2^x", f.pw(f.n(2), f.x), "E-DIFF-002", "cannot differentiate power with non-integer exponent"},
      {"x^y", f.pw(f.x, f.y), "E-DIFF-002", "cannot differentiate power with non-integer exponent"},
      {"x^1.5", f.pw(f.x, f.p.float_f64(53, 1.5)), "E-DIFF-002",
       "cannot differentiate power with non-integer exponent"},
      {"f(x)", f.f1("f", f.x), "E-DIFF-001", "cannot differentiate unknown function 'f'"},
      {"sin(x, y)", f.p.func("sin", {f.x, f.y}), "E-DIFF-001", "cannot differentiate unknown function 'sin'"},
      {"floor(x)", f.f1("floor", f.x), "E-DIFF-001",
       "cannot differentiate 'floor': the built-in function has no derivative rule"},
      {"x + f(x)", f.p.add({f.x, f.f1("f", f.x)}), "E-DIFF-001", "cannot differentiate unknown function 'f'"},
  };
  for (const Case& c : cases) {
    auto d = diff_impl::diff(c.expr, f.x, f.p);
    ASSERT_FALSE(d) << c.label;
    EXPECT_EQ(d.error().code(), c.code) << c.label;
    EXPECT_EQ(d.error().message(), c.message) << c.label;
  }
  auto e = diff_impl::diff(f.f1("f", f.x), f.x, f.p);
  EXPECT_EQ(e.error().remediation(), error_catalog::remediation_for("E-DIFF-001").value());
  auto floor = diff_impl::diff(f.f1("floor", f.x), f.x, f.p);
  // The remediation is optional, so its presence is asserted before it is read.
  ASSERT_TRUE(floor.error().remediation());
  EXPECT_NE(floor.error().remediation()->find("write floor through functions that have derivative rules"),
            std::string::npos);
}

TEST(Diff, SharedNodesAreDifferentiatedOnce) {
  F f;
  ExprId s = f.f1("sin", f.x);
  // sin(x) is one node used twice, as a factor and inside the sum, so a walk over the tree instead
  // of the shared graph would log diff_sin twice.
  ExprId e = f.p.mul({s, f.p.add({s, f.n(1)})});
  auto d = diff_impl::diff(e, f.x, f.p);
  ASSERT_TRUE(d);
  const auto n = std::count_if(d->log.steps.begin(), d->log.steps.end(),
                               [&](const RewriteStep& st) { return st.before == s && st.rule == "diff_sin"; });
  EXPECT_EQ(n, 1);
  // Steps are in post-order: a node's step follows its operands' steps.
  std::size_t pos_sin = 0, pos_root = 0;
  // Keeps the last step of each node. If the root had no step, pos_root would stay 0 and the
  // comparison below would fail, so the zero start hides nothing.
  for (std::size_t i = 0; i < d->log.steps.size(); ++i) {
    if (d->log.steps[i].before == s) pos_sin = i;
    if (d->log.steps[i].before == e) pos_root = i;
  }
  EXPECT_LT(pos_sin, pos_root);
  EXPECT_EQ(d->log.steps[pos_root].rule, "product_rule");
}

TEST(Diff, RegistryFunctionsReuseTheMemo) {
  F f;
  ExprId arg = f.p.add({f.pw(f.x, f.n(2)), f.f1("sin", f.x)});
  ExprId e = f.f1("sinh", arg);
  auto d = diff_impl::diff(e, f.x, f.p);
  ASSERT_TRUE(d);
  const RewriteStep* s = step_for(*d, e);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rule, "diff_primitive_registry");
  // cosh(arg) * (2x + cos x), in whatever order the simplifier leaves it.
  const std::string t = f.text(d->value);
  EXPECT_NE(t.find("cosh"), std::string::npos) << t;
  // "cos(x)" cannot match inside "cosh(...)", because the bracket must follow the s directly. The
  // two searches therefore test separate factors, the outer derivative and that of the inner
  // sin(x).
  EXPECT_NE(t.find("cos(x)"), std::string::npos) << t;
}

TEST(Diff, PiecewiseRootSumAndPredicates) {
  F f;
  ExprId cond = f.p.lt(f.x, f.n(0));
  std::pair<ExprId, ExprId> br[] = {{cond, f.pw(f.x, f.n(2))}};
  ExprId pw = f.p.piecewise(br, f.f1("sin", f.x));
  auto d = diff_impl::diff(pw, f.x, f.p);
  ASSERT_TRUE(d);
  const ExprData& out = f.p.node(d->value);
  ASSERT_EQ(out.kind(), Kind::Piecewise);
  // The condition stays the same node and only the branch values and the default are
  // differentiated: x^2 becomes 2x and sin(x) becomes cos(x).
  EXPECT_EQ(out.condition(0), cond);
  EXPECT_EQ(out.value(0), f.p.mul({f.n(2), f.x}));
  EXPECT_EQ(out.default_value(), f.f1("cos", f.x));
  EXPECT_EQ(step_for(*d, pw)->rule, "diff_piecewise");

  // A comparison, a quantified formula and a big-O term all differentiate to 0 even though x
  // occurs in them.
  for (ExprId c : {f.p.gt(f.x, f.n(1)), f.p.forall(f.y, f.p.gt(f.x, f.y)), f.p.big_o(f.pw(f.x, f.n(3)))}) {
    auto z = diff_impl::diff(c, f.x, f.p);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->value, f.n(0));
  }

  ExprId t = f.p.symbol("t", Domain::Complex);
  ExprId poly = f.p.add({f.pw(t, f.n(2)), f.n(-2)});
  // t is bound by the root sum and runs over the roots of t^2 - 2, which do not depend on x. That
  // lets the derivative go inside to the body.
  ExprId rs = f.p.root_sum(poly, t, f.p.mul({f.x, t}));
  auto drs = diff_impl::diff(rs, f.x, f.p);
  ASSERT_TRUE(drs);
  // The simplifier leaves a root sum's body alone; the body is d/dx (x t).
  const ExprData& rsn = f.p.node(drs->value);
  ASSERT_EQ(rsn.kind(), Kind::RootSum);
  EXPECT_EQ(rsn.poly(), poly);
  EXPECT_EQ(rules::simplify(rsn.body(), f.p).value, t);
  EXPECT_EQ(step_for(*drs, rs)->rule, "diff_root_sum");
  // Roots that move with x: refused rather than differentiated wrongly.
  ExprId moving = f.p.root_sum(f.p.add({f.pw(t, f.n(2)), f.p.mul({f.n(-1), f.x})}), t, t);
  auto bad = diff_impl::diff(moving, f.x, f.p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "E-DIFF-001");
  // The bound variable is not the root sum's variable.
  auto bound = diff_impl::diff(rs, t, f.p);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->value, f.n(0));
}

TEST(Diff, LogEndsWithTheSimplifierSteps) {
  F f;
  ExprId e = f.p.mul({f.n(3), f.pw(f.x, f.n(2))});
  auto d = diff_impl::diff(e, f.x, f.p);
  ASSERT_TRUE(d);
  // Simplifying the same raw derivative again gives the steps to look for at the end of the log.
  Derived s = rules::simplify(step_for(*d, e)->after, f.p);
  ASSERT_GE(d->log.size(), s.log.size());
  for (std::size_t i = 0; i < s.log.size(); ++i) {
    // Lines up the two tails: with 5 logged steps and 2 from the simplifier, i = 0 and 1 read
    // steps 3 and 4. The size check above keeps this unsigned subtraction from wrapping.
    const RewriteStep& a = d->log.steps[d->log.size() - s.log.size() + i];
    EXPECT_EQ(a.rule, s.log.steps[i].rule);
    EXPECT_EQ(a.before, s.log.steps[i].before);
  }
  EXPECT_EQ(d->value, f.p.mul({f.n(6), f.x}));
}

TEST(Diff, DeepExpressionsUseNoRecursion) {
  F f;
  ExprId e = f.x;
  // Each turn nests one more sine, so a recursive walk would need 5000 levels of stack. The
  // innermost x comes first in post-order, hence diff_identity at the front of the log.
  for (int i = 0; i < 5000; ++i) e = f.f1("sin", e);
  auto d = diff_impl::diff(e, f.x, f.p);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->log.steps.front().rule, "diff_identity");
}

TEST(Diff, ConcurrentCallsOnOnePool) {
  F f;
  ExprId e = f.p.mul({f.f1("exp", f.pw(f.x, f.n(2))), f.f1("atan", f.p.add({f.x, f.y}))});
  // The reference is worked out before the threads start. Their results must come back as the same
  // id from the shared pool.
  auto ref = diff_impl::diff(e, f.x, f.p);
  ASSERT_TRUE(ref);
  std::vector<std::thread> threads;
  std::atomic<int> same{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto d = diff_impl::diff(e, f.x, f.p);
        // Workers only count matches. A failed call or another id leaves the total under 4 * 50 =
        // 200, which is checked on the main thread after the joins.
        if (d && d->value == ref->value) ++same;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(same.load(), 200);
}

TEST(Diff, ValuesOfAList) {
  F f;
  ExprId list[] = {f.pw(f.x, f.n(3)), f.f1("sin", f.x)};
  auto v = diff_impl::diff_values(list, f.x, f.p);
  ASSERT_TRUE(v);
  // Results stand in the order of the list, already simplified.
  EXPECT_EQ((*v)[0], f.p.mul({f.n(3), f.pw(f.x, f.n(2))}));
  EXPECT_EQ((*v)[1], f.f1("cos", f.x));
  ExprId bad[] = {f.x, f.f1("f", f.x)};
  // One entry without a derivative fails the whole list, although x alone would succeed.
  EXPECT_FALSE(diff_impl::diff_values(bad, f.x, f.p));
}

}  // namespace
}  // namespace tessaryn::diff_test
