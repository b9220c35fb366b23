// The integration engine: error texts and codes, budget refusals through
// nested calls, the nesting cap, exact exponents, the rule table's edge
// cases, the verification of answers and walks over shared DAGs. Expected
// antiderivatives are derived by hand; every returned answer is also
// differentiated back by central differences of its double value.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/by_parts.h"
#include "integrate/check.h"
#include "integrate/engine.h"
#include "integrate/errors.h"
#include "integrate/sqrt_dispatch.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"
#include "../support/antiderivative_check.h"

namespace tessaryn::engine_test {
namespace {

using integrate::IntegrationError;
using integrate::Verdict;

struct Fx : testing_support::PoolFixtureXY {
  // F'(t) by central differences against f(t) at a few points where both are finite.
  void expect_antiderivative(ExprId F, ExprId f) {
    testing_support::expect_antiderivative_by_differences(p, x, F, f, {.points = {0.41, 0.77, 1.3, 1.9, -0.53, -1.21}, .min_compared = 2});
  }
};

void clear_budget_state() {
  budget::clear_cancel();
  (void)budget::take_refusal();
  while (budget::is_budget_active()) budget::pop_budget();
}

TEST(IntegrationError, TextsCodesAndRemediations) {
  const auto cancelled = IntegrationError::stopped(budget::BudgetError::Cancelled{});
  EXPECT_EQ(cancelled.message(), "integrate: [E-BUDGET-003] budget: operation was cancelled");
  EXPECT_EQ(cancelled.code(), "E-BUDGET-003");
  EXPECT_EQ(cancelled.kind(), IntegrationError::Kind::Stopped);
  EXPECT_EQ(cancelled.remediation(), error_catalog::remediation_for("E-BUDGET-003"));
  // Memory, address-space and result-size refusals keep their own codes, and
  // the stop carries the refusal itself.
  const budget::BudgetError memory_refusal(budget::BudgetError::Memory{100, 200});
  const auto memory = IntegrationError::stopped(memory_refusal);
  EXPECT_EQ(memory.code(), "E-BUDGET-004");
  ASSERT_NE(memory.budget_refusal(), nullptr);
  EXPECT_EQ(*memory.budget_refusal(), memory_refusal);
  EXPECT_EQ(IntegrationError::stopped(budget::BudgetError::ResultTooLarge{9, 8}).code(), "E-BUDGET-006");

  // A text is only a text: one that reads like a stop is a NotImplemented.
  const auto lookalike = IntegrationError::not_implemented("[[budget]][E-BUDGET-001] x");
  EXPECT_EQ(lookalike.code(), "E-INT-001");
  EXPECT_EQ(lookalike.budget_refusal(), nullptr);
  EXPECT_EQ(lookalike.message(), "integrate: not implemented: [[budget]][E-BUDGET-001] x");
  const auto plain = IntegrationError::not_implemented("m");
  EXPECT_EQ(plain.message(), "integrate: not implemented: m");
  EXPECT_EQ(plain.code(), "E-INT-001");
  EXPECT_FALSE(IntegrationError::division_by_zero().remediation().has_value());
  EXPECT_EQ(IntegrationError::division_by_zero().code(), "E-INT-002");
  EXPECT_EQ(IntegrationError::division_by_zero().message(), "integrate: division by zero");
  EXPECT_EQ(IntegrationError::unsupported_extension(3).code(), "E-INT-003");
  EXPECT_EQ(IntegrationError::unsupported_extension(3).message(),
            "integrate: algebraic extension of degree 3 is not supported (v1.1 supports only degree-2 / sqrt "
            "extensions)");
  EXPECT_EQ(IntegrationError::non_elementary("r").message(), "integrate: no elementary antiderivative exists: r");
  EXPECT_EQ(IntegrationError::non_elementary("r").code(), "E-INT-004");
}

TEST(Integrate, CancelledBeforeAnyMethod) {
  Fx f;
  budget::request_cancel();
  auto r = integrate::integrate(f.x, f.x, f.p);
  clear_budget_state();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
  EXPECT_EQ(r.error().kind(), IntegrationError::Kind::Stopped);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().budget_refusal()->kind(), budget::BudgetError::Kind::Cancelled);
  EXPECT_EQ(r.error().message(), "integrate: [E-BUDGET-003] budget: operation was cancelled");
}

// A method that integrates the same integrand again, recording how deep the
// nesting went.
std::uint32_t g_deepest = 0;
std::optional<integrate::IntegralResult> reenter(ExprId e, ExprId v, ExprPool& p) {
  g_deepest = std::max(g_deepest, integrate::nesting());
  return integrate::integrate_nested(e, v, p);
}

TEST(Integrate, ReentryIsCappedAndBudgetStopsKeepTheirCode) {
  integrate::install_risch(nullptr, nullptr);  // the engine's own stages, without the Risch method
  Fx f;
  const ExprId g = f.fn("exp", f.pw(f.x, f.n(2)));  // no rule takes it
  integrate::install_by_parts(&reenter);
  g_deepest = 0;
  auto r = integrate::integrate(g, f.x, f.p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INT-001");
  EXPECT_EQ(g_deepest, integrate::kMaxNesting);
  EXPECT_EQ(integrate::nesting(), 0u);

  // Under a small step limit the nested calls stop on the budget, and the
  // refusal reaches the outermost caller with its code.
  budget::push_budget(budget::Budget{.max_steps = 5});
  auto s = integrate::integrate(g, f.x, f.p);
  clear_budget_state();
  integrate::install_by_parts(integrate::by_parts::method);  // the default again
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code(), "E-BUDGET-002");
  ASSERT_NE(s.error().budget_refusal(), nullptr);
  EXPECT_EQ(s.error().budget_refusal()->kind(), budget::BudgetError::Kind::Steps);
  EXPECT_TRUE(s.error().message().starts_with("integrate: [E-BUDGET-002]")) << s.error().message();
}

TEST(Integrate, PowerRuleExponentsInBigIntegers) {
  Fx f;
  const Integer big = Integer::pow2(63) + Integer(-1);  // the largest signed 64-bit value
  const ExprId e = f.pw(f.x, f.p.integer(big));
  std::vector<RewriteStep> steps;
  auto r = integrate::integrate_by_rules(e, f.x, f.p, steps);
  ASSERT_TRUE(r);
  // x^(2^63) * (2^63)^-1: the exponent did not wrap.
  const ExprId want = f.mul({f.pw(f.x, f.p.integer(Integer::pow2(63))), f.pw(f.p.integer(Integer::pow2(63)), f.n(-1))});
  EXPECT_EQ(f.text(*r), f.text(want));
  const ExprId e2 = f.pw(f.x, f.p.integer(Integer::pow2(70)));
  steps.clear();
  auto r2 = integrate::integrate_by_rules(e2, f.x, f.p, steps);
  ASSERT_TRUE(r2);
  EXPECT_NE(f.text(*r2).find(Integer(Integer::pow2(70) + Integer(1)).to_string()), std::string::npos) << f.text(*r2);
}

TEST(Integrate, RuleTableEdgeCases) {
  integrate::install_risch(nullptr, nullptr);  // the engine's own stages, without the Risch method
  Fx f;
  struct Case {
    ExprId integrand;
    std::vector<std::string_view> first_steps;
  };
  const ExprId x = f.x;
  const std::vector<Case> cases = {
      {x, {"int_power_rule"}},
      {f.pw(x, f.n(-1)), {"log_rule"}},
      {f.n(5), {"int_constant_rule"}},
      {f.pw(f.add({f.mul({f.n(2), x}), f.n(3)}), f.n(-1)), {"int_linear_inv"}},
      {f.mul({f.n(3), f.pw(x, f.n(2))}), {"int_power_rule", "int_constant_multiple_rule"}},
      {f.mul({x, f.fn("exp", x)}), {"int_x_exp"}},
      {f.mul({f.pw(x, f.n(2)), f.fn("sin", f.mul({f.n(3), x}))}), {"int_poly_trig_ibp"}},
      {f.mul({f.fn("exp", f.mul({f.n(2), x})), f.fn("cos", x)}), {"int_exp_trig_ibp"}},
      {f.pw(f.fn("cos", x), f.n(-2)), {"int_trig_reciprocal_sq"}},
      {f.pw(f.fn("sin", x), f.n(-3)), {"int_reciprocal_trig_power"}},
      {f.pw(f.fn("cos", f.mul({f.n(2), x})), f.n(-5)), {"int_reciprocal_trig_power"}},
  };
  for (const Case& c : cases) {
    auto r = integrate::integrate(c.integrand, x, f.p);
    ASSERT_TRUE(r) << f.text(c.integrand) << ": " << r.error().message();
    ASSERT_GE(r->derived.log.steps.size(), c.first_steps.size());
    for (std::size_t i = 0; i < c.first_steps.size(); ++i)
      EXPECT_EQ(r->derived.log.steps[i].rule, c.first_steps[i]) << f.text(c.integrand);
    EXPECT_TRUE(r->verified) << f.text(c.integrand);
    f.expect_antiderivative(r->derived.value, c.integrand);
  }
  // x*exp(2x) is not the x*exp(x) shape.
  std::vector<RewriteStep> steps;
  (void)integrate::integrate_by_rules(f.mul({x, f.fn("exp", f.mul({f.n(2), x}))}), x, f.p, steps);
  for (const auto& s : steps) EXPECT_NE(s.rule, "int_x_exp");
}

TEST(RuleIntegrator, TrigonometricAndInverseTrigonometricRules) {
  integrate::install_risch(nullptr, nullptr);
  Fx f;
  const ExprId x = f.x;
  const ExprId s = f.fn("sin", x), c = f.fn("cos", x);
  // The Part's shapes, each taken by its own rule.
  const std::vector<std::pair<ExprId, std::string_view>> cases = {
      {f.pw(s, f.n(2)), "int_trig_linearize"},
      {f.mul({s, f.fn("cos", f.add({x, f.y}))}), "int_trig_linearize"},
      {f.mul({f.pw(s, f.n(3)), f.pw(c, f.n(5))}), "int_trig_linearize"},
      {f.fn("atan", x), "int_inverse_trig_ibp"},
      {f.mul({x, f.pw(f.fn("asin", x), f.n(2))}), "int_inverse_trig_ibp"},
      {f.pw(f.add({f.n(2), c}), f.n(-1)), "int_weierstrass_trig"},
  };
  for (const auto& [e, tag] : cases) {
    std::vector<RewriteStep> steps;
    auto r = integrate::integrate_by_rules(e, x, f.p, steps);
    ASSERT_TRUE(r) << f.text(e) << ": " << r.error().message();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().rule, tag) << f.text(e);
    if (f.p.contains_free(e, f.y)) {
      EXPECT_NE(integrate::antiderivative_verdict(*r, e, x, f.p), Verdict::Failed) << f.text(*r);
    } else {
      f.expect_antiderivative(*r, e);
    }
  }
  EXPECT_EQ(integrate::substitution_mode(), 0);
  EXPECT_FALSE(integrate::inverse_trig_by_parts_active());
  // sin(x)^9 has nine entries: not linearised by the rule; 1/sin(x)^9 is
  // beyond the reciprocal powers; x·sin·cos has two trig factors.
  const integrate::MaybeRuleAnswer s9 = integrate::trig_rules(f.pw(s, f.n(9)), x, f.p);
  ASSERT_TRUE(s9.has_value());
  EXPECT_FALSE(*s9);
  const integrate::MaybeAntiderivative l9 = integrate::linearize_trig_product(f.pw(s, f.n(9)), x, f.p);
  ASSERT_TRUE(l9.has_value());
  EXPECT_FALSE(*l9);
  const integrate::MaybeRuleAnswer ss = integrate::trig_rules(f.pw(s, f.n(2)), x, f.p);
  ASSERT_TRUE(ss.has_value() && *ss);
  EXPECT_EQ((*ss)->tag, "int_trig_linearize");
  for (ExprId e : {f.pw(s, f.n(-9)), f.mul({x, s, c})}) {
    std::vector<RewriteStep> steps;
    (void)integrate::integrate_by_rules(e, x, f.p, steps);
    for (const auto& st : steps) {
      EXPECT_NE(st.rule, "int_reciprocal_trig_power") << f.text(e);
      EXPECT_NE(st.rule, "int_poly_trig_ibp") << f.text(e);
    }
  }
  // The rule integrator's own refusals.
  struct Refusal {
    ExprId e;
    std::string message;
  };
  for (const Refusal& r : {Refusal{f.fn("sqrt", x), "∫ sqrt(x) — not in the supported Risch subset"},
                           Refusal{f.fn("sin", f.pw(x, f.n(2))),
                                   "∫ sin(non-trivial arg) — no rule-engine chain rule; later tiers declined too"}}) {
    std::vector<RewriteStep> steps;
    auto out = integrate::integrate_by_rules(r.e, x, f.p, steps);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), IntegrationError::not_implemented(r.message));
  }
  std::vector<RewriteStep> steps;
  auto xl = integrate::integrate_by_rules(f.mul({x, f.fn("log", x)}), x, f.p, steps);
  ASSERT_FALSE(xl);
  EXPECT_TRUE(xl.error().message().ends_with("— irreducible product of var-dependent factors")) << xl.error().message();
  // The Weierstrass pieces.
  const ExprId t = f.p.symbol("t", Domain::Real);
  EXPECT_EQ(integrate::has_trig_denominator(f.pw(f.add({f.n(2), c}), f.n(-1)), x, f.p), walk::Search::kFound);
  EXPECT_EQ(integrate::has_trig_denominator(f.pw(c, f.n(-1)), x, f.p), walk::Search::kAbsent);
  EXPECT_FALSE(integrate::weierstrass_substitute(f.fn("sin", f.mul({f.n(2), x})), x, t, f.p).value());
  EXPECT_FALSE(integrate::weierstrass_substitute(f.add({x, s}), x, t, f.p).value());
  EXPECT_TRUE(integrate::weierstrass_substitute(f.add({f.y, s, f.fn("tan", x)}), x, t, f.p).value());
  // linear_coefficients on a sum with the variable and a constant term.
  auto ab = integrate::linear_coefficients(f.add({f.mul({f.y, x}), f.n(3)}), x, f.p);
  ASSERT_TRUE(ab);
  EXPECT_EQ(ab->first, f.y);
}

TEST(RuleIntegrator, TheByPartsAndTrigonometricRulesAnswerAStopAsTheStop) {
  // x²·atan(x) and x³·asin(x)² by the inverse-trigonometric rule (its
  // sub-integrals through the engine), x³·sin(2x) by the polynomial one,
  // sin(x)³·cos(x)⁵ by the linearisation and sin(x)⁵/cos(x)² by the
  // substitution w = cos(x) (through the engine): under every step limit
  // each answers its unbudgeted antiderivative or the stop itself
  // (E-BUDGET-002, the refusal also recorded), never nothing.
  Fx f;
  const ExprId x = f.x;
  const ExprId s = f.fn("sin", x), c = f.fn("cos", x);
  const auto value_of = [](const integrate::MaybeRuleAnswer& r) -> integrate::MaybeAntiderivative {
    if (!r) return std::unexpected(r.error());
    if (!*r) return std::optional<ExprId>{};
    return (*r)->value;
  };
  struct Row {
    const char* what;
    std::function<integrate::MaybeAntiderivative()> run;
    ExprId integrand;
  };
  const std::vector<Row> rows = {
      {"x^2 atan(x)", [&] { return integrate::inverse_trig_by_parts(f.pw(x, f.n(2)), "atan", 1, x, f.p); },
       f.mul({f.pw(x, f.n(2)), f.fn("atan", x)})},
      {"x^3 asin(x)^2", [&] { return integrate::inverse_trig_by_parts(f.pw(x, f.n(3)), "asin", 2, x, f.p); },
       f.mul({f.pw(x, f.n(3)), f.pw(f.fn("asin", x), f.n(2))})},
      {"x^3 sin(2x)",
       [&] { return integrate::poly_trig_by_parts(f.pw(x, f.n(3)), true, f.mul({f.n(2), x}), x, f.p); },
       f.mul({f.pw(x, f.n(3)), f.fn("sin", f.mul({f.n(2), x}))})},
      {"sin(x)^3 cos(x)^5", [&] { return value_of(integrate::trig_rules(f.mul({f.pw(s, f.n(3)), f.pw(c, f.n(5))}), x, f.p)); },
       f.mul({f.pw(s, f.n(3)), f.pw(c, f.n(5))})},
      {"sin(x)^5 / cos(x)^2",
       [&] { return value_of(integrate::trig_power_substitution(f.mul({f.pw(s, f.n(5)), f.pw(c, f.n(-2))}), x, f.p)); },
       f.mul({f.pw(s, f.n(5)), f.pw(c, f.n(-2))})},
  };
  for (const Row& row : rows) {
    const integrate::MaybeAntiderivative want = row.run();
    ASSERT_TRUE(want && *want) << row.what;
    int stops = 0;
    for (std::uint64_t limit = 1; limit < 400; limit += limit < 100 ? 1 : 7) {
      budget::push_budget(budget::Budget{.max_steps = limit});
      const integrate::MaybeAntiderivative got = row.run();
      const std::optional<budget::BudgetError> recorded = budget::take_refusal();
      budget::pop_budget();
      if (!got) {
        ASSERT_NE(got.error().budget_refusal(), nullptr) << row.what << " at " << limit << ": " << got.error().message();
        EXPECT_EQ(got.error().code(), "E-BUDGET-002") << row.what << " at " << limit;
        EXPECT_EQ(recorded, *got.error().budget_refusal()) << row.what << " at " << limit;
        ++stops;
        continue;
      }
      ASSERT_TRUE(*got) << row.what << " answered nothing at " << limit;
      if (!recorded) f.expect_antiderivative(**got, row.integrand);
    }
    EXPECT_GT(stops, 0) << row.what;
  }
  clear_budget_state();
}

// Under every step limit the engine answers an antiderivative with no refusal
// pending, the stop carrying the refusal left pending, or a refusal of its
// own with none pending: never another error or a value while a stop it met
// is pending. The integrands reach the rules, the trigonometric and
// Weierstrass routes, the logarithmic-derivative rule, u-substitution, by
// parts, the polynomial rule, the radical routes and a non-elementary verdict.
TEST(Integrate, EveryStepLimitAnswersAValueAStopOrARefusal) {
  // The engine's own stages, without the Risch and Risch–Norman methods.
  integrate::install_risch(nullptr, nullptr);
  integrate::install_risch_norman(nullptr);
  Fx f;
  const ExprId x = f.x;
  const ExprId L = f.fn("log", x);
  const std::vector<std::pair<const char*, ExprId>> rows = {
      {"x exp(x)", f.mul({x, f.fn("exp", x)})},
      {"sin(x)^2 cos(x)^3", f.mul({f.pw(f.fn("sin", x), f.n(2)), f.pw(f.fn("cos", x), f.n(3))})},
      {"1/(2 + cos(x))", f.inv(f.add({f.n(2), f.fn("cos", x)}))},
      {"log(x)/x", f.mul({L, f.inv(x)})},
      {"x exp(x^2)", f.mul({x, f.fn("exp", f.pw(x, f.n(2)))})},
      {"x log(x)", f.mul({x, L})},
      {"(x + 1)^5", f.pw(f.add({x, f.n(1)}), f.n(5))},
      {"x sqrt(x^2 + 1)", f.mul({x, f.fn("sqrt", f.add({f.pw(x, f.n(2)), f.n(1)}))})},
      {"exp(x^2)", f.fn("exp", f.pw(x, f.n(2)))},
      {"a x cos(a x)", f.mul({f.y, x, f.fn("cos", f.mul({f.y, x}))})},
      {"exp(-x^2)", f.fn("exp", f.neg(f.pw(x, f.n(2))))},
      {"sin(x)/x", f.mul({f.fn("sin", x), f.inv(x)})},
      {"1/log(x)", f.inv(L)},
      {"1/(x^3 + x + 1)", f.inv(f.add({f.pw(x, f.n(3)), x, f.n(1)}))},
      {"a/(x^2 + a)", f.mul({f.y, f.inv(f.add({f.pw(x, f.n(2)), f.y}))})},
      {"sqrt(1 - x^4)", f.fn("sqrt", f.add({f.n(1), f.neg(f.pw(x, f.n(4)))}))},
      {"x^2 exp(x) sin(x)", f.mul({f.pw(x, f.n(2)), f.fn("exp", x), f.fn("sin", x)})},
      {"tan(x)", f.fn("tan", x)},
      {"x atan(x)", f.mul({x, f.fn("atan", x)})},
      {"exp(x)/(1 + exp(x))", f.mul({f.fn("exp", x), f.inv(f.add({f.n(1), f.fn("exp", x)}))})},
  };
  for (const auto& [what, e] : rows) {
    int stops = 0;
    for (std::uint64_t limit = 1; limit < 3000; limit += limit < 200 ? 1 : 29) {
      budget::push_budget(budget::Budget{.max_steps = limit});
      const auto r = integrate::integrate(e, x, f.p);
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      budget::pop_budget();
      if (r) {
        EXPECT_FALSE(pending) << what << " answered at " << limit << " while " << pending->message();
        continue;
      }
      if (const budget::BudgetError* stop = r.error().budget_refusal()) {
        ++stops;
        EXPECT_EQ(stop->code(), "E-BUDGET-002") << what << " at " << limit;
        EXPECT_EQ(pending, *stop) << what << " at " << limit;
        continue;
      }
      EXPECT_FALSE(pending) << what << " refused at " << limit << " (" << r.error().message() << ") while "
                            << pending->message();
    }
    EXPECT_GT(stops, 0) << what;
  }
  clear_budget_state();
}

TEST(Integrate, RefusalsCarryTheirCodeAndText) {
  integrate::install_risch(nullptr, nullptr);  // the engine's own stages, without the Risch method
  Fx f;
  const ExprId x = f.x;
  struct Case {
    ExprId integrand;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      // (sqrt(x) is answered by parts; a root of a non-linear argument is not.
      // A radical integrand keeps the algebraic fallback's first refusal.)
      {f.fn("sqrt", f.fn("sin", x)), "E-INT-001",
       "integrate: not implemented: radicand P is not a polynomial in the variable"},
      {f.fn("sin", f.add({f.pw(x, f.n(2)), f.n(1)})), "E-INT-001",
       "integrate: not implemented: ∫ sin(non-trivial arg) — no rule-engine chain rule; later tiers declined too"},
      // exp(x)/x is Ei(x); over x + 1 no special-function shape applies.
      {f.mul({f.fn("exp", x), f.pw(f.add({x, f.n(1)}), f.n(-1))}), "E-INT-004",
       "integrate: no elementary antiderivative exists: exp(x) divided by a polynomial gives a special-function "
       "integral (Ei/Si/Ci/Shi/Chi), which is not elementary (Liouville's theorem)"},
  };
  for (const Case& c : cases) {
    auto r = integrate::integrate(c.integrand, x, f.p);
    ASSERT_FALSE(r) << f.text(c.integrand);
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // The li verdict is handed to the special-function method, which answers li(x).
  auto li = integrate::integrate(f.pw(f.fn("log", x), f.n(-1)), x, f.p);
  ASSERT_TRUE(li.has_value());
  EXPECT_EQ(li->derived.value, f.fn("li", x));
  EXPECT_TRUE(li->verified);
  // x*atan(x): by parts leaves x^2/(2(1 + x^2)), which the rational
  // integrator takes.
  auto r = integrate::integrate(f.mul({x, f.fn("atan", x)}), x, f.p);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->verified);
  f.expect_antiderivative(r->derived.value, f.mul({x, f.fn("atan", x)}));
  // Two transcendental factors over a polynomial: no verdict, so not E-INT-004.
  auto t = integrate::integrate(f.mul({f.fn("exp", x), f.fn("sin", x), f.pw(x, f.n(-1))}), x, f.p);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code(), "E-INT-001");
}

TEST(Integrate, LogDerivativeRuleAndSubstitution) {
  integrate::install_risch(nullptr, nullptr);  // the engine's own stages, without the Risch method
  Fx f;
  const ExprId L = f.fn("log", f.x);
  // log(x)/x^2: R / (u'/u) = 1/x is not constant, the rule declines.
  EXPECT_FALSE(integrate::log_derivative_rule(f.mul({L, f.pw(f.x, f.n(-2))}), L, f.x, f.p));
  const ExprId cases[] = {f.mul({L, f.pw(f.x, f.n(-1))}), f.pw(f.mul({f.x, L}), f.n(-1)),
                          f.mul({f.n(2), f.x, f.fn("cos", f.pw(f.x, f.n(2)))}),
                          f.mul({f.x, f.fn("exp", f.pw(f.x, f.n(2)))})};
  const std::string_view tags[] = {"log_derivative_rule", "log_derivative_rule", "u_substitution", "u_substitution"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto r = integrate::integrate(cases[i], f.x, f.p);
    ASSERT_TRUE(r) << f.text(cases[i]) << ": " << r.error().message();
    EXPECT_EQ(r->derived.log.steps.front().rule, tags[i]);
    EXPECT_TRUE(r->verified);
    f.expect_antiderivative(r->derived.value, cases[i]);
  }
  EXPECT_EQ(integrate::substitution_mode(), 0);
  // At depth 3 the stage answers the rule integrator's message.
  auto deep = integrate::rothstein_trager(cases[2], f.x, f.p, 3);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().code(), "E-INT-001");
}

TEST(Integrate, RadicalsOfTheVariable) {
  // Square and cube roots and rational powers whose radicand depends on x;
  // a radical constant is a number of the coefficient field.
  Fx f;
  auto dep = [&](ExprId e) { return integrate::contains_radical_of(e, f.x, f.p); };
  const ExprId cx = f.fn("cbrt", f.x);
  EXPECT_TRUE(dep(cx));
  EXPECT_TRUE(dep(f.add({f.n(1), f.fn("cbrt", f.mul({f.n(2), f.x}))})));
  EXPECT_TRUE(dep(f.pw(cx, f.n(2))));
  EXPECT_TRUE(dep(f.fn("sin", f.fn("cbrt", f.add({f.x, f.n(1)})))));
  EXPECT_TRUE(dep(f.fn("sqrt", f.add({f.x, f.n(1)}))));
  EXPECT_TRUE(dep(f.pw(f.x, f.q(1, 3))));
  EXPECT_TRUE(dep(f.p.func("atan2", {cx, f.n(1)})));
  EXPECT_TRUE(dep(f.fn("cbrt", f.add({f.n(2), cx}))));
  EXPECT_FALSE(dep(f.fn("cbrt", f.n(2))));
  EXPECT_FALSE(dep(f.fn("cbrt", f.y)));
  EXPECT_FALSE(dep(f.fn("cbrt", f.fn("cbrt", f.n(2)))));
  EXPECT_FALSE(dep(f.mul({f.fn("sqrt", f.n(2)), f.x})));
  // The exponent of a power is not searched.
  EXPECT_FALSE(dep(f.pw(f.n(2), cx)));
  // A DAG of depth 60 with every level shared twice is walked once per node.
  ExprId e = cx;
  for (int i = 0; i < 60; ++i) e = f.add({f.mul({e, f.y}), f.mul({e, f.n(3)})});
  EXPECT_TRUE(dep(e));
}

TEST(Integrate, LinearCoefficients) {
  Fx f;
  EXPECT_FALSE(integrate::linear_coefficients(f.n(3), f.x, f.p));
  auto ab = integrate::linear_coefficients(f.add({f.mul({f.n(2), f.x}), f.n(1)}), f.x, f.p);
  ASSERT_TRUE(ab);
  EXPECT_EQ(ab->first, f.n(2));
  EXPECT_EQ(ab->second, f.n(1));
  EXPECT_FALSE(integrate::linear_coefficients(f.add({f.mul({f.x, f.x}), f.x}), f.x, f.p));
  EXPECT_FALSE(integrate::linear_coefficients(f.mul({f.y, f.pw(f.x, f.n(2))}), f.x, f.p));
}

// A method that answers `g_answer` for any integrand.
ExprId g_answer = 0;
std::optional<integrate::IntegralResult> answer(ExprId, ExprId, ExprPool&) {
  Derived d;
  d.value = g_answer;
  return d;
}

TEST(Integrate, AnswersAreVerifiedOnlyByACheckThatRan) {
  integrate::install_risch(nullptr, nullptr);  // the engine's own stages, without the Risch method
  Fx f;
  const ExprId g = f.fn("exp", f.pw(f.x, f.n(2)));
  integrate::install_risch_norman(&answer);
  // A wrong answer whose derivative can be sampled is refused.
  g_answer = f.x;
  auto wrong = integrate::integrate(g, f.x, f.p);
  EXPECT_FALSE(wrong);
  if (!wrong) {
    EXPECT_EQ(wrong.error().code(), "E-INT-001");
  }
  // An answer that cannot be differentiated or sampled is kept, unverified.
  g_answer = f.fn("mystery", f.x);
  auto unknown = integrate::integrate(g, f.x, f.p);
  ASSERT_TRUE(unknown) << unknown.error().message();
  EXPECT_FALSE(unknown->verified);
  EXPECT_EQ(unknown->verdict, Verdict::Failed);
  integrate::install_risch_norman(nullptr);
}

TEST(Integrate, WithheldAnswersCarryTheRemediationOfTheirReason) {
  // Answers that the outermost checks withhold, each for its own reason:
  // none may get the general remediation of a search that found nothing, nor
  // share one with another reason.
  integrate::install_risch(nullptr, nullptr);
  Fx f;
  const ExprId g = f.fn("exp", f.pw(f.x, f.n(2)));
  integrate::install_risch_norman(&answer);
  struct Row {
    const char* reason;
    ExprId F;
    const char* says;  // part of the refusal's message
  };
  const Row rows[] = {
      // x' = 1 is not exp(x²).
      {"derivative disagrees", f.x, "does not differentiate back"},
      // asin(2) is not real: the answer has no real value anywhere.
      {"not real", f.add({f.x, f.fn("asin", f.n(2))}), "has no real value"},
  };
  const auto general = IntegrationError::not_implemented("no method applies").remediation();
  ASSERT_TRUE(general.has_value());
  std::vector<std::string> seen{std::string(*general)};
  for (const Row& row : rows) {
    g_answer = row.F;
    auto r = integrate::integrate(g, f.x, f.p);
    ASSERT_FALSE(r) << row.reason;
    EXPECT_EQ(r.error().code(), "E-INT-001") << row.reason;
    EXPECT_NE(r.error().message().find(row.says), std::string::npos) << r.error().message();
    const auto rem = r.error().remediation();
    ASSERT_TRUE(rem.has_value()) << row.reason;
    EXPECT_EQ(rem->find("::"), std::string_view::npos) << *rem;
    for (const std::string& other : seen) EXPECT_NE(*rem, other) << row.reason << ": " << r.error().message();
    seen.emplace_back(*rem);
  }
  integrate::install_risch_norman(nullptr);
}

TEST(AntiderivativeCheck, VerdictsAndPointCounts) {
  Fx f;
  const ExprId half_x2 = f.mul({f.pw(f.x, f.n(2)), f.pw(f.n(2), f.n(-1))});
  EXPECT_EQ(integrate::antiderivative_verdict(half_x2, f.x, f.x, f.p), Verdict::Exact);
  EXPECT_EQ(integrate::antiderivative_verdict(f.pw(f.x, f.n(3)), f.x, f.x, f.p), Verdict::Failed);
  // log(x) is evaluable at the six positive points only.
  auto a = integrate::sample_agreement(f.pw(f.x, f.n(-1)), f.pw(f.x, f.n(-1)), f.x, jit::BindingMap{}, f.p);
  EXPECT_TRUE(a.agreed);
  EXPECT_EQ(a.compared, 12u);
  auto b = integrate::sample_agreement(f.fn("log", f.x), f.fn("log", f.x), f.x, jit::BindingMap{}, f.p);
  EXPECT_TRUE(b.agreed);
  EXPECT_EQ(b.compared, 6u);
  // One further symbol: bound to its three sample values.
  EXPECT_EQ(integrate::check_antiderivative(f.mul({f.y, f.x}), f.y, f.x, f.p), Verdict::Exact);
  std::vector<ExprId> syms;
  integrate::append_parameters(f.add({f.y, f.p.pi(), f.x}), f.x, f.p, syms);
  EXPECT_EQ(syms, std::vector<ExprId>{f.y});
}

TEST(Walks, SharedDagsAreVisitedOncePerNode) {
  Fx f;
  // e_{k+1} = (e_k + 1) * (e_k + 2): 300 levels, about 2^300 tree nodes.
  ExprId e = f.x;
  for (int k = 0; k < 300; ++k) e = f.mul({f.add({e, f.n(1)}), f.add({e, f.n(2)})});
  const auto t0 = std::chrono::steady_clock::now();
  integrate::DependenceCache dx(f.x, f.p), dy(f.y, f.p);
  EXPECT_TRUE(dx.depends(e));
  EXPECT_FALSE(dy.depends(e));
  EXPECT_TRUE(integrate::is_polynomial_in(e, f.x, f.p));
  EXPECT_FALSE(integrate::contains_radical(e, f.p));
  EXPECT_FALSE(integrate::contains_listed_function(e, f.p));
  std::vector<ExprId> syms;
  integrate::append_parameters(e, f.y, f.p, syms);
  EXPECT_EQ(syms, std::vector<ExprId>{f.x});
  // Messages describe it instead of printing 2^300 nodes.
  const std::string m = display::message_text(f.p, e);
  EXPECT_NE(m.find("too large to print"), std::string::npos) << m;
  EXPECT_LT(m.size(), 200u);
  EXPECT_EQ(display::message_text(f.p, f.mul({f.add({f.x, f.n(1)}), f.y})),
            to_plain_string(f.p, f.mul({f.add({f.x, f.n(1)}), f.y})));
  // Radicals of sqrt(x + 1) raised forty times through e(1 + e): one radical.
  ExprId r = f.fn("sqrt", f.add({f.x, f.n(1)}));
  for (int k = 0; k < 40; ++k) r = f.mul({r, f.add({f.n(1), r})});
  EXPECT_TRUE(integrate::contains_radical_of(r, f.x, f.p));
  EXPECT_FALSE(integrate::contains_radical_of(r, f.y, f.p));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

}  // namespace
// The checked polynomial test answers true and false as the plain one does,
// and under every way of stopping its walks (a sum of 5000 powers: a walk
// polls every few thousand nodes) the refusal, also where the dependence
// walk below it is the one stopped.
TEST(Walks, CheckedPolynomialTestAnswersTheStop) {
  Fx f;
  std::vector<ExprId> powers;
  for (int i = 1; i <= 5000; ++i) powers.push_back(f.p.pow(f.x, f.n(i)));
  const ExprId poly = f.add(powers);
  const ExprId other = f.add({poly, f.fn("sin", f.x)});
  for (const auto& [e, want] : std::vector<std::pair<ExprId, bool>>{{poly, true}, {other, false}}) {
    const std::expected<bool, budget::BudgetError> r = integrate::is_polynomial_in_or_stop(e, f.x, f.p);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, want);
    EXPECT_EQ(integrate::is_polynomial_in(e, f.x, f.p), want);
  }
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"is_polynomial_in", [&]() -> std::optional<budget::BudgetError> {
         auto r = integrate::is_polynomial_in_or_stop(poly, f.x, f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

// The engine's checked predicates and its logarithmic-derivative rule answer
// what the plain forms answer, and a budget stop (of a walk past its poll
// interval, of the differentiation or simplification) as the stop, the
// refusal left pending.
TEST(Walks, CheckedEnginePiecesAnswerTheStop) {
  Fx f;
  const ExprId L = f.fn("log", f.x);
  std::vector<ExprId> terms;
  for (int i = 1; i <= 5000; ++i) terms.push_back(f.mul({f.n(i), f.fn("exp", f.mul({f.n(i), f.x}))}));
  terms.push_back(f.fn("atan", f.x));
  const ExprId wide = f.add(terms);
  const ExprId log_over_x = f.mul({L, f.pw(f.x, f.n(-1))});

  const auto levels = integrate::collect_tower_generators_or_stop(wide, f.x, f.p);
  ASSERT_TRUE(levels);
  const auto plain_levels = integrate::collect_tower_generators(wide, f.x, f.p);
  ASSERT_EQ(levels->size(), plain_levels.size());
  EXPECT_EQ(levels->size(), 5000u);
  for (std::size_t i = 0; i < levels->size(); ++i) EXPECT_EQ((*levels)[i].generator, plain_levels[i].generator);
  for (const auto& [e, want] : std::vector<std::pair<ExprId, bool>>{{wide, true}, {log_over_x, false}}) {
    const auto listed = integrate::contains_listed_function_or_stop(e, f.p);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, want);
    EXPECT_EQ(integrate::contains_listed_function(e, f.p), want);
  }
  // exp(x) over a polynomial of 5000 terms: Ei-like, not elementary.
  std::vector<ExprId> powers;
  for (int i = 1; i <= 5000; ++i) powers.push_back(f.pw(f.x, f.n(i)));
  const ExprId over_poly = f.mul({f.fn("exp", f.x), f.inv(f.add(powers))});
  const auto verdict = integrate::non_elementary_verdict_or_stop(over_poly, f.x, f.p);
  ASSERT_TRUE(verdict && *verdict);
  EXPECT_EQ(**verdict, integrate::non_elementary_verdict(over_poly, f.x, f.p).value_or(""));
  const auto elementary = integrate::non_elementary_verdict_or_stop(log_over_x, f.x, f.p);
  ASSERT_TRUE(elementary);
  EXPECT_FALSE(*elementary);
  // The radicals of a sum past the walk's poll interval, and the split of
  // 1/(x + sqrt(x^2 + 1)) over its root (the norm -1 is simplified).
  const ExprId root = f.fn("sqrt", f.add({f.pw(f.x, f.n(2)), f.n(1)}));
  std::vector<ExprId> rooted = terms;
  rooted.push_back(root);
  const ExprId wide_root = f.add(rooted);
  std::vector<ExprId> radicals, plain_radicals;
  ASSERT_TRUE(integrate::collect_radicals_or_stop(wide_root, f.p, radicals));
  integrate::collect_radicals(wide_root, f.p, plain_radicals);
  EXPECT_EQ(radicals, std::vector<ExprId>{root});
  EXPECT_EQ(plain_radicals, radicals);
  for (const auto& [e, want] : std::vector<std::pair<ExprId, bool>>{{wide_root, true}, {wide, false}}) {
    const auto found = integrate::contains_radical_of_or_stop(e, f.x, f.p);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, want);
    EXPECT_EQ(integrate::contains_radical_of(e, f.x, f.p), want);
  }
  const ExprId over_root = f.inv(f.add({f.x, root}));
  const ExprId radicand = f.add({f.pw(f.x, f.n(2)), f.n(1)});
  const auto split = integrate::split_over_radical_or_stop(over_root, root, radicand, f.p);
  ASSERT_TRUE(split && *split);
  const auto plain_split = integrate::split_over_radical(over_root, root, radicand, f.p);
  ASSERT_TRUE(plain_split);
  EXPECT_EQ((*split)->p, plain_split->p);
  EXPECT_EQ((*split)->q, plain_split->q);
  // p + q·root is 1/(x + root) = root − x.
  EXPECT_EQ(tessaryn::rules::simplify(f.add({(*split)->p, f.mul({(*split)->q, root})}), f.p).value,
            tessaryn::rules::simplify(f.add({root, f.neg(f.x)}), f.p).value);
  const auto rule = integrate::log_derivative_rule_or_stop(log_over_x, L, f.x, f.p);
  ASSERT_TRUE(rule && *rule);
  const auto plain_rule = integrate::log_derivative_rule(log_over_x, L, f.x, f.p);
  ASSERT_TRUE(plain_rule);
  EXPECT_EQ((*rule)->value, plain_rule->value);
  f.expect_antiderivative((*rule)->value, log_over_x);
  EXPECT_FALSE(budget::stopped());

  using Call = std::function<std::optional<budget::BudgetError>()>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"collect_tower_generators_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = integrate::collect_tower_generators_or_stop(wide, f.x, f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"contains_listed_function_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = integrate::contains_listed_function_or_stop(wide, f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"collect_radicals_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         std::vector<ExprId> out;
         auto r = integrate::collect_radicals_or_stop(wide_root, f.p, out);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"contains_radical_of_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = integrate::contains_radical_of_or_stop(wide_root, f.x, f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"split_over_radical_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = integrate::split_over_radical_or_stop(over_root, root, radicand, f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"non_elementary_verdict_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = integrate::non_elementary_verdict_or_stop(over_poly, f.x, f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"log_derivative_rule_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = integrate::log_derivative_rule_or_stop(log_over_x, L, f.x, f.p);
         if (r) return std::nullopt;
         if (const budget::BudgetError* stop = r.error().budget_refusal()) return *stop;
         ADD_FAILURE() << r.error().message();
         return std::nullopt;
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace tessaryn::engine_test
