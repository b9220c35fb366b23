// The trigonometric rule list and its rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "kernel/display.h"
#include "simplify/egraph/trig_rules.h"
#include "simplify/engine.h"
#include "../../support/budget_stops.h"
#include "../../support/pool_fixture.h"

namespace tessaryn::rulesets::trig_rules_test {
namespace {

// Adds two more real symbols and short builders to the shared pool fixture. Every case gets its
// own instance, so nodes interned by one case are absent from the next.
struct Fx : testing_support::PoolFixtureXY {
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId f(std::string_view name, ExprId arg) { return p.func(name, {arg}); }
  ExprId sq(std::string_view name, ExprId arg) { return p.pow(f(name, arg), n(2)); }
  // Skips p.mul and interns the operands as given, so a nested product or a separate factor -1
  // reaches the rule unchanged.
  ExprId raw_mul(std::vector<ExprId> v) { return p.intern(ExprData::mul(IdVec(v))); }
};

// The trigonometric simplifier answers a budget stop of its runs as the
// refusal (also left pending) under every way of stopping it.
TEST(TrigRules, TheSimplifierAnswersItsStop) {
  Fx f;
  const ExprId e = f.p.add({f.sq("sin", f.x), f.sq("cos", f.x)});
  const testing_support::FailingCalls<budget::BudgetError> calls{
      {"simplify_trig", [&]() -> std::optional<budget::BudgetError> {
         // A refusal is handed back as the error and a normal run as nullopt. A normal run must
         // still be right, so the answer is compared with 1 first.
         auto r = simplify_trig(e, f.p);
         if (!r) return r.error();
         EXPECT_EQ(r->value, f.n(1));
         return std::nullopt;
       }}};
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(TrigRules, TheListInOrder) {
  // The order is part of the contract: the flattening rules lead, so that the matching rules after
  // them meet flat operand lists.
  const std::vector<std::string> names = {"flatten_mul",      "flatten_add",          "sin_neg",
                                          "cos_neg",          "tan_expand",           "sin_sq_plus_cos_sq",
                                          "cosh_sq_minus_sinh_sq", "sin_double_angle", "cos_double_angle",
                                          "sin_angle_sub",    "cos_angle_sub"};
  RuleList a = trig_rules();
  RuleList b = trig_rules();
  ASSERT_EQ(a.size(), names.size());
  EXPECT_NE(&a, &b);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(a[i]->name(), names[i]);
    EXPECT_EQ(b[i]->name(), names[i]);
    // Only the two flattening rules are tied to one node kind; the remaining nine are offered
    // every kind and must decline by themselves.
    EXPECT_EQ(a[i]->kind_mask(), i == 0 ? KIND_MUL : i == 1 ? KIND_ADD : KIND_ANY) << names[i];
  }
  a.pop_back();
  EXPECT_EQ(b.size(), names.size());  // the lists are independent
}

// The value of an expression at x = 0.7, y = -0.4, a = 1.3, b = 0.25.
double value_at(Fx& f, ExprId e) {
  // Covers all four symbols of the fixture, so any case built from them can be evaluated.
  jit::BindingMap bind;
  bind.insert_or_assign(f.x, 0.7);
  bind.insert_or_assign(f.y, -0.4);
  bind.insert_or_assign(f.a, 1.3);
  bind.insert_or_assign(f.b, 0.25);
  auto v = eval::eval_f64_fresh(e, bind, f.p);
  EXPECT_TRUE(v);
  // NaN stands in for a failed evaluation, and no tolerance accepts it, so the caller's
  // EXPECT_NEAR fails too.
  return v ? *v : std::nan("");
}

struct Case {
  // Shown in each failure message, the only sign of which row of the table failed.
  const char* label;
  // Points at the object behind the rule's accessor, which therefore has to outlive the table.
  const SimplifyRule* rule;
  std::function<ExprId(Fx&)> input;
  std::function<ExprId(Fx&)> expected;  // empty: the rule declines
};

TEST(TrigRules, EachRule) {
  // The rules match by form, so a row that declines may still have a shorter equal form. The
  // expected results are exact nodes, not just equal values: 0.5 + sin^2 + cos^2 must stay 0.5 +
  // 1, because floats are not folded.
  const std::vector<Case> cases = {
      {"sin(-x)", &sin_neg(), [](Fx& f) { return f.f("sin", f.neg(f.x)); },
       [](Fx& f) { return f.neg(f.f("sin", f.x)); }},
      {"sin(-1*x*y)", &sin_neg(), [](Fx& f) { return f.f("sin", f.p.mul({f.n(-1), f.x, f.y})); },
       [](Fx& f) { return f.neg(f.f("sin", f.p.mul({f.x, f.y}))); }},
      {"sin(-2x) declines", &sin_neg(), [](Fx& f) { return f.f("sin", f.p.mul({f.n(-2), f.x})); }, nullptr},
      {"cos(-x)", &cos_neg(), [](Fx& f) { return f.f("cos", f.neg(f.x)); }, [](Fx& f) { return f.f("cos", f.x); }},
      {"tan(x)", &tan_expand(), [](Fx& f) { return f.f("tan", f.x); },
       [](Fx& f) { return f.p.mul({f.f("sin", f.x), f.p.pow(f.f("cos", f.x), f.n(-1))}); }},
      {"tan(x, y) declines", &tan_expand(), [](Fx& f) { return f.p.func("tan", {f.x, f.y}); }, nullptr},
      {"sin^2 + cos^2", &sin_sq_plus_cos_sq(), [](Fx& f) { return f.p.add({f.sq("sin", f.x), f.sq("cos", f.x)}); },
       [](Fx& f) { return f.n(1); }},
      {"3 sin^2 + 3 cos^2 + 2", &sin_sq_plus_cos_sq(),
       [](Fx& f) {
         // The common factor 3 replaces the pair, and the integer left over is folded in: 3 + 2 =
         // 5.
         return f.p.add({f.p.mul({f.n(3), f.sq("sin", f.x)}), f.p.mul({f.n(3), f.sq("cos", f.x)}), f.n(2)});
       },
       [](Fx& f) { return f.n(5); }},
      {"a sin^2 + a cos^2", &sin_sq_plus_cos_sq(),
       [](Fx& f) { return f.p.add({f.p.mul({f.a, f.sq("sin", f.x)}), f.p.mul({f.a, f.sq("cos", f.x)})}); },
       [](Fx& f) { return f.a; }},
      {"sin(y)^2 first declines", &sin_sq_plus_cos_sq(),
       [](Fx& f) {
         // Built so that the sin(y)^2 term comes first in the sum.
         const ExprId sy = f.sq("sin", f.y);
         // The x pair alone would give 1, yet the rule declines: it finds no cos(y)^2 to go with
         // the leading sin(y)^2 and does not move on to the next square.
         return f.p.add({sy, f.sq("sin", f.x), f.sq("cos", f.x)});
       },
       nullptr},
      {"0.5 + sin^2 + cos^2: floats not folded", &sin_sq_plus_cos_sq(),
       [](Fx& f) { return f.p.add({f.p.float_f64(53, 0.5), f.sq("sin", f.x), f.sq("cos", f.x)}); },
       [](Fx& f) { return f.p.add({f.p.float_f64(53, 0.5), f.n(1)}); }},
      {"cosh^2 - sinh^2", &cosh_sq_minus_sinh_sq(),
       [](Fx& f) { return f.p.add({f.sq("cosh", f.x), f.neg(f.sq("sinh", f.x))}); }, [](Fx& f) { return f.n(1); }},
      {"2 cosh^2 + (-1) 2 sinh^2", &cosh_sq_minus_sinh_sq(),
       [](Fx& f) {
         // The raw product keeps -1 and 2 as separate factors. Taking away the -1 leaves 2 sinh^2,
         // whose coefficient equals that of 2 cosh^2, so the answer is 2.
         return f.p.add({f.p.mul({f.n(2), f.sq("cosh", f.x)}), f.raw_mul({f.n(-1), f.n(2), f.sq("sinh", f.x)})});
       },
       [](Fx& f) { return f.n(2); }},
      {"2 cosh^2 + (-2) sinh^2 declines", &cosh_sq_minus_sinh_sq(),
       [](Fx& f) {
         // Equal in value to the case above, but -2 is a single factor with no -1 to take away, so
         // the two terms do not pair up.
         return f.p.add({f.p.mul({f.n(2), f.sq("cosh", f.x)}), f.p.mul({f.n(-2), f.sq("sinh", f.x)})});
       },
       nullptr},
      {"cosh^2 + sinh^2 declines", &cosh_sq_minus_sinh_sq(),
       [](Fx& f) { return f.p.add({f.sq("cosh", f.x), f.sq("sinh", f.x)}); }, nullptr},
      {"2 sin cos", &sin_double_angle(), [](Fx& f) { return f.p.mul({f.n(2), f.f("sin", f.x), f.f("cos", f.x)}); },
       [](Fx& f) { return f.f("sin", f.p.mul({f.n(2), f.x})); }},
      {"2 sin cos y", &sin_double_angle(),
       [](Fx& f) { return f.p.mul({f.n(2), f.f("sin", f.x), f.f("cos", f.x), f.y}); },
       [](Fx& f) { return f.p.mul({f.y, f.f("sin", f.p.mul({f.n(2), f.x}))}); }},
      {"4 sin cos declines", &sin_double_angle(),
       [](Fx& f) { return f.p.mul({f.n(4), f.f("sin", f.x), f.f("cos", f.x)}); }, nullptr},
      {"sin cos declines", &sin_double_angle(), [](Fx& f) { return f.p.mul({f.f("sin", f.x), f.f("cos", f.x)}); },
       nullptr},
      {"2 sin(a) sin(b) cos(b) declines", &sin_double_angle(),
       [](Fx& f) { return f.p.mul({f.n(2), f.f("sin", f.a), f.f("sin", f.b), f.f("cos", f.b)}); }, nullptr},
      {"cos^2 - sin^2", &cos_double_angle(),
       [](Fx& f) { return f.p.add({f.sq("cos", f.x), f.neg(f.sq("sin", f.x))}); },
       [](Fx& f) { return f.f("cos", f.p.mul({f.n(2), f.x})); }},
      {"cos^2 - sin^2 + y", &cos_double_angle(),
       [](Fx& f) { return f.p.add({f.sq("cos", f.x), f.neg(f.sq("sin", f.x)), f.y}); },
       [](Fx& f) { return f.p.add({f.y, f.f("cos", f.p.mul({f.n(2), f.x}))}); }},
      {"2 cos^2 - 2 sin^2 declines", &cos_double_angle(),
       [](Fx& f) {
         // The value is 2 cos(2x), but neither term is a bare cos(x)^2 or a negated sin(x)^2,
         // which is the form the rule matches.
         return f.p.add({f.p.mul({f.n(2), f.sq("cos", f.x)}), f.p.mul({f.n(-2), f.sq("sin", f.x)})});
       },
       nullptr},
      {"sin(x)cos(y) - cos(x)sin(y)", &sin_angle_sub(),
       [](Fx& f) {
         // This is sin(x - y). With the test values 0.7 and -0.4 both sides come to sin(1.1),
         // about 0.891.
         return f.p.add({f.p.mul({f.f("sin", f.x), f.f("cos", f.y)}),
                         f.p.mul({f.n(-1), f.f("cos", f.x), f.f("sin", f.y)})});
       },
       [](Fx& f) { return f.f("sin", f.p.add({f.x, f.neg(f.y)})); }},
      {"a sin(x)cos(y) - a cos(x)sin(y)", &sin_angle_sub(),
       [](Fx& f) {
         // Both products carry the factor a, which is kept in front of the single sine: 1.3 times
         // sin(1.1), about 1.159.
         return f.p.add({f.p.mul({f.a, f.f("sin", f.x), f.f("cos", f.y)}),
                         f.p.mul({f.n(-1), f.a, f.f("cos", f.x), f.f("sin", f.y)})});
       },
       [](Fx& f) { return f.p.mul({f.a, f.f("sin", f.p.add({f.x, f.neg(f.y)}))}); }},
      {"sin(x)cos(y) + cos(x)sin(y) declines", &sin_angle_sub(),
       [](Fx& f) {
         // This is sin(x + y). Without a negated product the subtraction rule must leave it alone,
         // since sin(x - y) would be a different value.
         return f.p.add({f.p.mul({f.f("sin", f.x), f.f("cos", f.y)}), f.p.mul({f.f("cos", f.x), f.f("sin", f.y)})});
       },
       nullptr},
      {"cos(x)cos(y) + sin(x)sin(y)", &cos_angle_sub(),
       [](Fx& f) {
         return f.p.add({f.p.mul({f.f("cos", f.x), f.f("cos", f.y)}), f.p.mul({f.f("sin", f.y), f.f("sin", f.x)})});
       },
       [](Fx& f) {
         // c is the argument of the cosine that comes first in the product.
         const ExprId prod = f.p.mul({f.f("cos", f.x), f.f("cos", f.y)});
         // cos(x - y) and cos(y - x) have the same value but are different nodes, and the test
         // compares nodes. The order is therefore read from the pool: the first factor of the
         // product is a cosine, and its argument is c.
         const ExprId c = f.p.node(f.p.node(prod).args()[0]).args()[0];
         const ExprId d = c == f.x ? f.y : f.x;
         return f.f("cos", f.p.add({c, f.neg(d)}));
       }},
  };
  for (const Case& c : cases) {
    Fx f;
    const ExprId in = c.input(f);
    auto app = c.rule->apply(in, f.p);
    if (!c.expected) {
      // The message reads app->result only when the check fails, which is exactly when app holds
      // something.
      EXPECT_FALSE(app) << c.label << " gave " << to_plain_string(f.p, app->result);
      continue;
    }
    ASSERT_TRUE(app) << c.label;
    // Built after the rule has run, so the rule cannot lean on nodes that the test made for the
    // comparison. Interning still gives both the same id.
    const ExprId want = c.expected(f);
    EXPECT_EQ(app->result, want) << c.label << ": " << to_plain_string(f.p, app->result);
    // Stops the test on a wrong count, because the checks below index steps[0].
    ASSERT_EQ(app->steps.size(), 1u);
    EXPECT_EQ(app->steps[0].rule, c.rule->name());
    // The one step must span the whole rewrite, from the complete input to the final result, with
    // no intermediate node.
    EXPECT_EQ(app->steps[0].before, in);
    EXPECT_EQ(app->steps[0].after, app->result);
    EXPECT_TRUE(app->steps[0].side_conditions.empty());
    // The rewrite is an identity.
    EXPECT_NEAR(value_at(f, in), value_at(f, app->result), 1e-12) << c.label;
  }
}

TEST(TrigRules, TheListThroughTheRewriteEngine) {
  Fx f;
  // A nested product is flattened before the double-angle rule sees it, and
  // the Pythagorean pair collapses.
  const ExprId nested = f.raw_mul({f.n(2), f.raw_mul({f.f("sin", f.x), f.f("cos", f.x)})});
  // The sum is 2 (sin x cos x) + sin(y)^2 + cos(y)^2, which should end as sin(2x) + 1; at x = 0.7
  // that is sin(1.4) + 1, about 1.985.
  const ExprId e = f.p.add({nested, f.sq("sin", f.y), f.sq("cos", f.y)});
  Derived d = rules::simplify_with_rules(e, f.p, trig_rules(), SimplifyConfig{});
  // Needs rules of both kinds to work on one expression: one on the product inside the sum, the
  // other on the sum itself.
  EXPECT_EQ(d.value, f.p.add({f.f("sin", f.p.mul({f.n(2), f.x})), f.n(1)})) << to_plain_string(f.p, d.value);
  EXPECT_NEAR(value_at(f, e), value_at(f, d.value), 1e-12);
  std::vector<std::string> rules;
  for (const RewriteStep& s : d.log.steps) rules.emplace_back(s.rule);
  // Until the product is flat its operands are 2 and another product, so the double-angle rule has
  // no sine and cosine side by side to match.
  EXPECT_EQ(rules.front(), "flatten_mul");
}

}  // namespace
}  // namespace tessaryn::rulesets::trig_rules_test
