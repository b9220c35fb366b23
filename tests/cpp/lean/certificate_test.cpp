// The certificate of a derivation log: files, tactic tables, and the steps
// whose certificate must be withheld.
#include <gtest/gtest.h>

#include "diff/diff.h"
#include "lean/certificate.h"
#include "lean/tactics.h"
#include "lint.h"
#include "simplify/engine.h"
#include "../support/budget_stops.h"

namespace tessaryn::certificate_test {
namespace {

using lean::testing::expect_clean;
using lean::testing::golden;

// The two sides need not be equal. Many tests pass x and x, or unrelated expressions, because they
// only ask which tactic or blocker the rule name and the conditions select.
RewriteStep step(std::string_view rule, ExprId before, ExprId after, std::vector<AssumptionFact> sc = {}) {
  return RewriteStep{rule, before, after, std::move(sc)};
}

// The steps come in by value and are moved, so a braced list of temporaries works. The variable
// stays unset unless given; derivation_to_lean gets its own derivative flag and variable as
// separate arguments.
DerivationLog log_of(std::vector<RewriteStep> steps, std::optional<ExprId> var = std::nullopt) {
  DerivationLog log;
  log.steps = std::move(steps);
  log.variable = var;
  return log;
}

// size() counts bytes, so a non-ASCII character adds more than one. Any edit to one of these
// texts, even to its spacing, has to change the number here too.
TEST(LeanCertificate, HeadersAndSimpTacticsHaveTheirExactSizes) {
  EXPECT_EQ(lean::basic_header().size(), 238u);
  EXPECT_EQ(lean::calculus_header().size(), 594u);
  EXPECT_EQ(lean::polynomial_simp_tactic().size(), 480u);
  EXPECT_EQ(lean::reciprocal_simp_tactic().size(), 334u);
  EXPECT_EQ(lean::extended_simp_tactic().size(), 677u);
}

TEST(LeanCertificate, EmptyLogs) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  // With no steps to state, the last argument but four, the result x, supplies the statement: it
  // is claimed equal to itself and closed by rfl.
  const std::string plain = lean::derivation_to_lean({}, x, p, false, x).value();
  EXPECT_EQ(plain, golden("derivation_empty.lean"));
  expect_clean(plain, {"x"});
  // The calculus variant is pinned only at its two ends, the header and the closing example; the
  // plain variant above is compared in full with its file.
  const std::string calc = lean::derivation_to_lean({}, x, p, true, x).value();
  EXPECT_TRUE(calc.starts_with(lean::calculus_header()));
  EXPECT_TRUE(calc.ends_with("-- No rewrite steps recorded.\nexample : (x : ℝ) = (x : ℝ) :=\n  rfl\n"));
  // A value without a Lean term has no certificate, not even an empty one.
  EXPECT_EQ(lean::derivation_to_lean({}, p.piecewise({}, x), p, false, x).value(), "");
}

TEST(LeanCertificate, EquationalStepsMatchTheirFile) {
  ExprPool p;
  const ExprId two = p.integer_i64(2), m1 = p.integer_i64(-1), one = p.integer_i64(1), zero = p.integer_i64(0);
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId sinx = p.func("sin", {x}), cosx = p.func("cos", {x});
  const ExprId logxy = p.func("log", {p.mul({x, y})});
  const ExprId logx = p.func("log", {x}), logy = p.func("log", {y});
  // The log is no chain: the first step ends in 1 and the second starts from x + x. Each step is a
  // statement of its own, so the five can cover unrelated rules, with and without conditions.
  const DerivationLog log = log_of({
      step("pow_zero", p.pow(x, zero), one, {AssumptionFact::non_zero(x)}),
      step("collect_add_terms", p.intern(ExprData::add({x, x})), p.mul({two, x})),
      step("sin_double_angle", p.mul({two, sinx, cosx}), p.func("sin", {p.mul({two, x})})),
      step("collect_mul_factors", p.mul({x, p.pow(x, m1)}), one),
      step("log_of_product", logxy, p.add({logx, logy}), {AssumptionFact::positive(x), AssumptionFact::positive(y)}),
  });
  // The derivative flag is off, so the variable argument carries no meaning here and 0 is passed.
  // The result argument, one, is also not the last step's after side.
  const std::string text = lean::derivation_to_lean(log, one, p, false, 0).value();
  EXPECT_EQ(text, golden("derivation_steps.lean"));
  expect_clean(text, {"x", "y"});
}

TEST(LeanCertificate, DerivativeStepsMatchTheirFile) {
  ExprPool p;
  const ExprId two = p.integer_i64(2), three = p.integer_i64(3), m1 = p.integer_i64(-1), m2 = p.integer_i64(-2),
               m3 = p.integer_i64(-3), m4 = p.integer_i64(-4), one = p.integer_i64(1), zero = p.integer_i64(0);
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId x2 = p.pow(x, two), x3 = p.pow(x, three);
  const ExprId expx2 = p.func("exp", {x2});
  // Both kinds of step are mixed under one derivative flag. Most pair a function with its
  // derivative, but collect_add_terms is an equality of values: x + x equals 2·x, while its
  // derivative is 2, so stating that step with deriv would be false.
  const DerivationLog log = log_of(
      {
          step("power_rule", x3, p.mul({three, x2})),
          step("diff_sin", p.func("sin", {x}), p.func("cos", {x})),
          step("diff_const", y, zero),
          step("diff_exp", expx2, p.mul({expx2, p.mul({two, x})})),
          step("power_rule", p.pow(x, m3), p.mul({m3, p.pow(x, m4)})),
          step("collect_add_terms", p.intern(ExprData::add({x, x})), p.mul({two, x})),
          step("sum_rule", p.add({x, p.pow(x, m1)}), p.add({one, p.mul({m1, p.pow(x, m2)})})),
      },
      x);
  const std::string text = lean::derivation_to_lean(log, zero, p, true, x).value();
  EXPECT_EQ(text, golden("derivative_steps.lean"));
  expect_clean(text, {"x", "y"});
}

TEST(LeanCertificate, RefusedAndUnprovableStepsWithholdTheFile) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId one = p.integer_i64(1);
  // A step that certifies on its own. Placed first in each log below, it shows that one bad step
  // withholds the whole file instead of being left out of it.
  const RewriteStep fine = step("collect_add_terms", p.intern(ExprData::add({x, x})), p.mul({p.integer_i64(2), x}));
  // Each rule is paired with the trivially true x = x, so the refusal comes from the rule and not
  // from a false statement. The last two have tactics, but only when the step states positivity
  // conditions, and here it states none.
  for (std::string_view rule : {"log_rule", "int_sin", "risch_exp", "gosper_indefinite", "residue_theorem",
                                "fundamental_theorem_of_calculus", "exp_of_log", "log_of_product"}) {
    const DerivationLog log = log_of({fine, step(rule, x, x)});
    EXPECT_EQ(lean::derivation_to_lean(log, x, p, false, 0).value(), "") << rule;
    EXPECT_TRUE(lean::step_certifiable(fine, false, 0, p).value());
  }
  // The result has two layers: value() removes a possible budget stop, and what remains is a
  // Blocker, or empty when nothing stands against the step.
  EXPECT_EQ(lean::step_blocker(step("log_rule", x, x), false, 0, p).value(), lean::Blocker::RefusedRule);
  // NoTactic is due to the missing condition: with positive(x) stated, the same rule gets the
  // Real.exp_log tactic.
  EXPECT_EQ(lean::step_blocker(step("exp_of_log", x, x), false, 0, p).value(), lean::Blocker::NoTactic);
  // A node without a Lean term.
  const RewriteStep pw = step("canonical_order", p.piecewise({}, x), x);
  EXPECT_EQ(lean::step_blocker(pw, false, 0, p).value(), lean::Blocker::NoLeanTerm);
  EXPECT_EQ(lean::derivation_to_lean(log_of({pw}), x, p, false, 0).value(), "");
  // In derivative mode chain_rule and quotient_rule have no tactic; in an
  // equational log the same names go to the simplifier's table.
  EXPECT_FALSE(lean::step_certifiable(step("chain_rule", x, one), true, x, p).value());
  EXPECT_FALSE(lean::step_certifiable(step("quotient_rule", x, one), true, x, p).value());
  EXPECT_TRUE(lean::step_certifiable(step("chain_rule", x, x), false, x, p).value());
  // Steps are numbered in log order, the same rule twice gets two blocks.
  const std::string twice = lean::derivation_to_lean(log_of({fine, fine}), x, p, false, 0).value();
  EXPECT_NE(twice.find("-- Step 1: collect_add_terms\n"), std::string::npos);
  EXPECT_NE(twice.find("-- Step 2: collect_add_terms\n"), std::string::npos);
  expect_clean(twice, {"x"});
}

TEST(LeanCertificate, StepsThatHoldOnlyOverComplexOrNonCommutingSymbolsAreWithheld) {
  ExprPool p;
  const ExprId i = p.imaginary_unit();
  const ExprId m1 = p.integer_i64(-1);
  // const_fold's I·I = -1 would read as a false statement about a real I.
  const RewriteStep ii = step("const_fold", p.intern(ExprData::mul({i, i})), m1);
  EXPECT_EQ(lean::step_blocker(ii, false, 0, p).value(), lean::Blocker::ComplexOnly);
  EXPECT_EQ(lean::derivation_to_lean(log_of({ii}), m1, p, false, 0).value(), "");
  // Over the complex numbers log(exp(z)) = z can fail: at z = 2πi, exp(z) is 1 and its log is 0.
  // Over the reals it holds for every z, so a statement about a real z would claim something else.
  const ExprId z = p.symbol("z", Domain::Complex);
  EXPECT_EQ(lean::step_blocker(step("log_of_exp", p.func("log", {p.func("exp", {z})}), z), false, 0, p).value(),
            lean::Blocker::ComplexOnly);
  // Pauli-like products of non-commuting symbols.
  const ExprId a = p.intern(ExprData::symbol("sx", Domain::Real, false));
  const ExprId b = p.intern(ExprData::symbol("sy", Domain::Real, false));
  const RewriteStep pauli = step("pauli_algebra", p.mul({a, b}), p.mul({i, p.intern(ExprData::symbol("sz", Domain::Real, false))}));
  // This step has both an imaginary unit and non-commuting symbols. ComplexOnly is the blocker
  // reported, so the order of the checks shows in the result.
  EXPECT_EQ(lean::step_blocker(pauli, false, 0, p).value(), lean::Blocker::ComplexOnly);
  // With no imaginary unit left, the non-commuting flag alone has to block the step, even though
  // the symbol's domain is Real and a·a = a² looks harmless.
  const RewriteStep square = step("collect_mul_factors", p.mul({a, a}), p.pow(a, p.integer_i64(2)));
  EXPECT_EQ(lean::step_blocker(square, false, 0, p).value(), lean::Blocker::NonCommutative);
  // Infinity is no real number.
  const ExprId inf = p.infinity();
  EXPECT_EQ(lean::step_blocker(step("collect_add_terms", p.intern(ExprData::add({inf, inf})), p.mul({p.integer_i64(2), inf})),
                               false, 0, p).value(),
            lean::Blocker::NonFinite);
}

TEST(LeanCertificate, SideConditionsBecomeHypotheses) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId two = p.integer_i64(2);
  // sqrt(x²) equals x only for x ≥ 0: at x = -3 it is 3. The step is therefore wrong without its
  // first condition.
  const ExprId sq = p.func("sqrt", {p.pow(x, two)});
  using F = AssumptionFact;
  const RewriteStep s = step("sqrt_of_even_power", sq, x,
                             {F::in_domain(x, Domain::NonNegative), F::non_zero(y), F::in_domain(x, Domain::Real),
                              F::in_domain(y, Domain::Integer)});
  // step_example renders the block even for a step that step_blocker refuses below, so the wording
  // of hypotheses can be checked apart from the decision to certify.
  const std::string block = lean::step_example(s, p, false, 0).value();
  // Hypotheses are numbered by their place in the condition list. The third condition, x ∈ Real,
  // yields none but keeps its number, so hsc2 is followed by hsc4. The trailing comment still
  // lists all four conditions.
  EXPECT_EQ(block,
            "example (hsc1 : 0 ≤ (x : ℝ)) (hsc2 : (y : ℝ) ≠ 0) (hsc4 : ∃ n : ℤ, (y : ℝ) = (n : ℝ)) : "
            "Real.sqrt (((x : ℝ)) ^ (2 : ℕ)) = (x : ℝ) :=\n"
            "  by ring_nf; simp\n"
            "  -- Side conditions: x ∈ NonNegative, y ≠ 0, x ∈ Real, y ∈ Integer");
  // The name table's proof of sqrt(x^2) = x does not use 0 <= x: the step
  // blocks the certificate, and the file is withheld.
  EXPECT_EQ(lean::step_blocker(s, false, 0, p).value(), lean::Blocker::SideCondition);
  EXPECT_EQ(lean::derivation_to_lean(log_of({s}), x, p, false, 0).value(), "");
  // x^0 = 1 holds without its condition; a membership in the reals states
  // nothing: both certify, with the stated conditions as hypotheses.
  const RewriteStep zero = step("pow_zero", p.pow(x, p.integer_i64(0)), p.integer_i64(1), {F::non_zero(x)});
  // The same rule as in the refused step, with the opposite verdict: sqrt(y⁴) = y² holds for every
  // real y, for example sqrt(81) = 9 at y = -3. The rule name alone does not decide.
  const RewriteStep quartic = step("sqrt_of_even_power", p.func("sqrt", {p.pow(y, p.integer_i64(4))}), p.pow(y, two),
                                   {F::in_domain(y, Domain::Real)});
  // An empty blocker means that the step certifies. Both steps are asked singly first, so a
  // withheld file below could not be blamed on either of them.
  EXPECT_FALSE(lean::step_blocker(zero, false, 0, p).value());
  EXPECT_FALSE(lean::step_blocker(quartic, false, 0, p).value());
  const std::string file = lean::derivation_to_lean(log_of({zero, quartic}), p.integer_i64(1), p, false, 0).value();
  expect_clean(file, {"x", "y"});
  EXPECT_NE(file.find("example (hsc1 : (x : ℝ) ≠ 0) : "), std::string::npos);
  // Membership in the complex numbers cannot be a hypothesis about reals.
  EXPECT_EQ(lean::step_blocker(step("pow_one", x, x, {F::in_domain(x, Domain::Complex)}), false, 0, p).value(),
            lean::Blocker::SideCondition);
  // Nor a condition on a node without a Lean term.
  EXPECT_EQ(lean::step_blocker(step("pow_one", x, x, {F::non_zero(p.piecewise({}, x))}), false, 0, p).value(),
            lean::Blocker::NoLeanTerm);
  // The comment alone is never the statement: a block with conditions
  // always states them as hypotheses.
  EXPECT_NE(block.find("(hsc1 : "), std::string::npos);
}

TEST(LeanCertificate, NamesThatWouldBeCapturedAreWithheld) {
  ExprPool p;
  const ExprId hne = p.symbol("hne", Domain::Real);
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId one = p.integer_i64(1);
  // x·x^-1 = 1 binds hne for x ≠ 0; a symbol named hne would be captured.
  const RewriteStep cancel = step("collect_mul_factors", p.mul({x, p.pow(x, p.integer_i64(-1))}), one);
  // The control case: the same cancellation with x in place of hne certifies, so the refusal that
  // follows is due to the symbol's name alone.
  EXPECT_TRUE(lean::step_certifiable(cancel, false, 0, p).value());
  const RewriteStep cancel_hne = step("collect_mul_factors", p.mul({hne, p.pow(hne, p.integer_i64(-1))}), one);
  EXPECT_EQ(lean::step_blocker(cancel_hne, false, 0, p).value(), lean::Blocker::NameClash);
  // Two distinct symbols both named x would become one Lean variable.
  const ExprId x_pos = p.symbol("x", Domain::Positive);
  EXPECT_EQ(lean::step_blocker(step("collect_add_terms", p.add({x, x_pos}), p.add({x_pos, x})), false, 0, p).value(),
            lean::Blocker::NameClash);
  // Names that need quoting are quoted consistently.
  const ExprId w = p.symbol("w 1", Domain::Real);
  const RewriteStep q = step("collect_mul_factors", p.mul({w, p.pow(w, p.integer_i64(-1))}), one);
  // The tactic brings its own hypotheses, including the binder of the variable, so the example
  // binds «w 1» itself and has no hsc names. Binder, hypothesis and statement must all use the
  // same quoted spelling.
  const std::string block = lean::step_example(q, p, false, 0).value();
  EXPECT_EQ(block, "example («w 1» : ℝ) (hne : «w 1» ≠ 0) : ((«w 1» : ℝ) * ((«w 1» : ℝ))⁻¹) = (1 : ℝ) :=\n"
                   "  by field_simp [hne]");
  expect_clean(lean::derivation_to_lean(log_of({q}), one, p, false, 0).value(), {"«w 1»"});
  // The binder "_x" of a function constant in x would capture a symbol of
  // that name: deriv (fun (_x : ℝ) => _x) x = 0 is false.
  const ExprId zero = p.integer_i64(0);
  const ExprId under_x = p.symbol("_x", Domain::Real);
  const RewriteStep constant = step("diff_const", under_x, zero);
  // With _x as the bound name the function would become the identity, whose derivative is 1, not
  // the 0 that the step claims.
  EXPECT_EQ(lean::step_blocker(constant, true, x, p).value(), lean::Blocker::NameClash);
  EXPECT_EQ(lean::derivation_to_lean(log_of({constant}, x), zero, p, true, x).value(), "");
  // The same symbol is harmless where the function depends on x (the
  // binder is x), and the binder of a quoted variable is quoted with it.
  EXPECT_TRUE(lean::step_certifiable(step("diff_const", p.symbol("y", Domain::Real), zero), true, x, p).value());
  EXPECT_TRUE(lean::step_certifiable(step("diff_identity", x, one), true, x, p).value());
  const ExprId quoted_var = p.symbol("v 1", Domain::Real);
  // The underscore goes inside the quotes, giving «_v 1». The free symbol _x is then not captured,
  // but a symbol named "_v 1" would be, as the next check shows.
  EXPECT_EQ(lean::derivative_statement(under_x, zero, quoted_var, p), "deriv (fun («_v 1» : ℝ) => (_x : ℝ)) «v 1» = (0 : ℝ)");
  EXPECT_EQ(lean::step_blocker(step("diff_const", p.symbol("_v 1", Domain::Real), zero), true, quoted_var, p).value(),
            lean::Blocker::NameClash);
  // Names that Lean resolves to a constant of the libraries are no free
  // variables, quoted or not: π under open Real, pi, exp, deriv, abs.
  for (std::string_view name : {"π", "pi", "exp", "Real.exp", "deriv", "abs", "sin_zero"}) {
    const ExprId g = p.symbol(name, Domain::Real);
    // g + 0 = g is provable for any free real variable, so nothing but the name can block the
    // step. The list mixes functions, constants and a lemma name, sin_zero.
    EXPECT_EQ(lean::step_blocker(step("add_zero", p.add({g, zero}), g), false, 0, p).value(), lean::Blocker::NameClash)
        << name;
  }
  // The whole name is compared, not its beginning: pie starts with pi and still certifies.
  EXPECT_TRUE(lean::step_certifiable(step("add_zero", p.add({p.symbol("pie", Domain::Real), zero}),
                                          p.symbol("pie", Domain::Real)), false, 0, p).value());
}

TEST(LeanCertificate, DerivativeStatements) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId zero = p.integer_i64(0);
  // The binder depends on the function: y does not contain x, so the unused binder is written _x.
  // The next statement, where the function is x itself, needs the binder x to mean anything.
  EXPECT_EQ(lean::derivative_statement(y, zero, x, p), "deriv (fun (_x : ℝ) => (y : ℝ)) x = (0 : ℝ)");
  EXPECT_EQ(lean::derivative_statement(x, p.integer_i64(1), x, p), "deriv (fun (x : ℝ) => (x : ℝ)) x = (1 : ℝ)");
  const ExprId f = p.func("f", {x});
  // The variable may be an expression that is no symbol. For f(x) the point is written x, and the
  // function x counts as constant in it, hence the binder _x and the derivative 0.
  EXPECT_EQ(lean::derivative_statement(x, zero, f, p), "deriv (fun (_x : ℝ) => (x : ℝ)) x = (0 : ℝ)");
  const ExprId q = p.symbol("a b", Domain::Real);
  EXPECT_EQ(lean::derivative_statement(y, zero, q, p), "deriv (fun («_a b» : ℝ) => (y : ℝ)) «a b» = (0 : ℝ)");
  std::string text = "t";
  // The comment is appended to the text passed in, starting with its own line break and indent;
  // the initial "t" shows that earlier text is kept.
  lean::side_condition_comment(text, std::vector{AssumptionFact::non_zero(x), AssumptionFact::positive(y)}, p);
  EXPECT_EQ(text, "t\n  -- Side conditions: x ≠ 0, y > 0");
}

TEST(LeanCertificate, CertificatesOfRealDifferentiations) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  // x^3 + sin(x): sum, power and sine rules, then the simplifier's steps.
  const ExprId f = p.add({p.pow(x, p.integer_i64(3)), p.func("sin", {x})});
  // From here on the logs come from the differentiator itself, so these checks also notice when
  // the steps it records drift away from what the tactic tables accept.
  auto d = diff_impl::diff(f, x, p);
  ASSERT_TRUE(d);
  const std::string text = lean::derivation_to_lean(d->log, d->value, p, true, x).value();
  ASSERT_FALSE(text.empty()) << d->log.fmt(p);
  expect_clean(text, {"x"});
  // The sine step is recorded before simplification, so the inner derivative 1 still stands as a
  // factor. The tactic lists one_mul and mul_one to remove it.
  EXPECT_NE(text.find("\nexample : deriv (fun (x : ℝ) => Real.sin ((x : ℝ))) x = ((1 : ℝ) * Real.cos ((x : ℝ))) :=\n"
                      "  by simp [Real.deriv_sin, one_mul, mul_one]\n"),
            std::string::npos)
      << text;
  // A polynomial takes the one-step polynomial road.
  auto dp = diff_impl::diff(p.add({p.pow(x, p.integer_i64(5)), p.mul({p.integer_i64(3), x})}), x, p);
  ASSERT_TRUE(dp);
  const std::string poly = lean::derivation_to_lean(dp->log, dp->value, p, true, x).value();
  ASSERT_FALSE(poly.empty()) << dp->log.fmt(p);
  expect_clean(poly, {"x"});
  // sin(x·x): the inner product x·x has no HasDerivAt term of the table,
  // so the sine step blocks the file.
  auto ds = diff_impl::diff(p.func("sin", {p.mul({x, x})}), x, p);
  ASSERT_TRUE(ds);
  EXPECT_EQ(lean::derivation_to_lean(ds->log, ds->value, p, true, x).value(), "");
  // The empty file alone does not tell which step was at fault. Starting from false means that a
  // log with no diff_sin step fails the test as well.
  bool blocked_sine = false;
  for (const RewriteStep& s : ds->log.steps)
    if (s.rule == "diff_sin") blocked_sine = !lean::step_certifiable(s, true, x, p).value();
  EXPECT_TRUE(blocked_sine);
  // A simplification's log.
  const Derived sd = rules::simplify(p.add({x, x, p.pow(x, p.integer_i64(0))}), p);
  // to_lean_or_stop takes the Derived whole, so no flag or variable is passed. The input gives the
  // simplifier two things to do: collect x + x and reduce x^0.
  const std::string simp = lean::to_lean_or_stop(sd, p).value();
  ASSERT_FALSE(simp.empty()) << sd.log.fmt(p);
  expect_clean(simp, {"x"});
}

// --- the tactic tables -----------------------------------------------------------

TEST(LeanTactics, SimplifierTable) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId one = p.integer_i64(1), two = p.integer_i64(2), m1 = p.integer_i64(-1);
  // An empty result means that the table has no tactic. Nothing is proved here, so a step's after
  // side can be a mere placeholder.
  const auto tactic = [&](const RewriteStep& s) { return lean::tactic_for_rule(s, p); };
  // Double angle.
  const ExprId sinx = p.func("sin", {x}), cosx = p.func("cos", {x});
  auto t = tactic(step("sin_double_angle", p.mul({two, sinx, cosx}), x));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->tactic, "by rw [mul_comm ((x : ℝ) : ℝ) (2 : ℝ), Real.sin_two_mul]; ring");
  // The rule has a direction: with sin(2·x) on the before side, in place of the product
  // 2·sin(x)·cos(x), there is no tactic.
  EXPECT_FALSE(tactic(step("sin_double_angle", p.func("sin", {p.mul({two, x})}), x)));
  // Reciprocal cancellation.
  t = tactic(step("collect_mul_factors", p.mul({p.pow(x, two), p.pow(x, m1)}), x));
  // Clearing x⁻¹ from x²·x⁻¹ = x leaves powers to compare, which the added ring settles. The plain
  // a·a⁻¹ = 1 below does with field_simp alone.
  ASSERT_TRUE(t);
  EXPECT_EQ(t->hypotheses, "(x : ℝ) (hne : x ≠ 0)");
  EXPECT_EQ(t->tactic, "by\n    field_simp [hne]\n    ring");
  // For a function base the hypothesis must speak of sin y and not of y: y = π is nonzero, yet sin
  // π = 0.
  const ExprId siny = p.func("sin", {y});
  t = tactic(step("collect_mul_factors", p.mul({siny, p.pow(siny, m1)}), one));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->hypotheses, "(y : ℝ) (hne : Real.sin y ≠ 0)");
  EXPECT_EQ(t->tactic, "by field_simp [hne]");
  const ExprId s = p.add({x, y});
  EXPECT_FALSE(tactic(step("collect_mul_factors", p.mul({s, p.pow(s, m1)}), one)));  // no stated base
  // Double reciprocal.
  t = tactic(step("pow_one", p.pow(p.pow(x, m1), m1), x));
  ASSERT_TRUE(t);
  // The proof uses no nonzero hypothesis: Mathlib defines 0⁻¹ as 0, so inv_inv holds at 0 too.
  EXPECT_EQ(t->tactic, "by simp [inv_inv]");
  // A product that loses a reciprocal.
  const ExprId z = p.symbol("z", Domain::Real);
  // In Lean this equality fails at x = 0: with z = 5 the left side is 0·0⁻¹·5 = 0 and the right
  // side is 5. The next step keeps x⁻¹ on both sides and only regroups, which holds for every x.
  EXPECT_FALSE(tactic(step("collect_mul_factors", p.mul({x, p.pow(x, m1), z}), z)));
  EXPECT_TRUE(tactic(step("collect_mul_factors", p.mul({y, p.pow(x, m1), z}), p.mul({p.pow(x, m1), p.mul({y, z})}))));
  // Positivity side conditions.
  using F = AssumptionFact;
  // The hypothesis names are built from the symbols, hx for x and hy for y, and the tactic text
  // refers to them, so the two must change together.
  t = tactic(step("log_of_product", x, y, {F::positive(x), F::positive(y)}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->hypotheses, "(x : ℝ) (y : ℝ) (hx : 0 < x) (hy : 0 < y)");
  EXPECT_EQ(t->tactic, "by rw [Real.log_mul (ne_of_gt hx) (ne_of_gt hy)]");
  // A quotient is handled as x·y⁻¹. Splitting the log needs y⁻¹ ≠ 0, which inv_ne_zero gets from 0
  // < y; then log_inv turns log y⁻¹ into -log y and ring tidies the sum.
  t = tactic(step("log_of_quotient", x, y, {F::positive(x), F::positive(y)}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->tactic, "by rw [Real.log_mul (ne_of_gt hx) (inv_ne_zero (ne_of_gt hy)), Real.log_inv]; ring");
  t = tactic(step("exp_of_log", x, y, {F::positive(x)}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->tactic, "by rw [Real.exp_log hx]");
  EXPECT_FALSE(tactic(step("log_of_product", x, y)));
  // s is the sum x + y, no symbol, so it gives no name to build a hypothesis like hx from, and the
  // whole tactic is dropped even though x alone would do.
  EXPECT_FALSE(tactic(step("log_of_product", x, y, {F::positive(x), F::positive(s)})));
  EXPECT_FALSE(tactic(step("abs_of_positive", x, y, {F::positive(x), F::positive(y)})));
  // The name table.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"mul_one", "by simp [mul_one]"},
      {"product_of_exps", "by simp only [← Real.exp_add]"},
      {"tan_expand", "by rw [Real.tan_eq_sin_div_cos, div_eq_mul_inv]"},
      {"cos_double_angle", "by ring_nf; simp"},
      {"expand_pow", "by ring_nf; simp"},
  };
  // These rules are found by name: x → y is no true equality, and still each gets its text. They
  // must also bring no hypotheses, since the proof would not use them.
  for (const auto& [rule, text] : table) {
    t = tactic(step(rule, x, y));
    ASSERT_TRUE(t) << rule;
    EXPECT_EQ(t->tactic, text);
    EXPECT_FALSE(t->hypotheses);
  }
}

TEST(LeanTactics, DerivativeTable) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const auto i = [&](int64_t v) { return p.integer_i64(v); };
  const auto f = [&](std::string_view n, ExprId a) { return p.func(n, {a}); };
  // value() takes off the budget layer and leaves an optional tactic. The after side is x for
  // every rule, as the cases below vary only the rule and the before side.
  const auto tactic = [&](std::string_view rule, ExprId before) {
    return lean::deriv_tactic(step(rule, before, x), x, p).value();
  };
  // A missing tactic becomes a visible text, so one comparison covers both outcomes and an empty
  // optional is never dereferenced.
  const auto text = [&](std::string_view rule, ExprId before) -> std::string {
    auto t = tactic(rule, before);
    return t ? t->tactic : "<none>";
  };
  // The before side fits neither rule here: x + sin(x) is not constant and 7 is not the variable.
  // Both rules get their fixed text all the same.
  EXPECT_EQ(text("diff_const", p.add({x, f("sin", x)})), "by simp [deriv_const]");
  EXPECT_EQ(text("diff_identity", i(7)), "by simp [deriv_id]");
  EXPECT_EQ(text("chain_rule", x), "<none>");
  EXPECT_EQ(text("quotient_rule", x), "<none>");
  EXPECT_EQ(text("diff_piecewise", x), "<none>");
  // Interning the data directly keeps the factors in the order given. That order matters: 5·x
  // leads to const_mul and x·5 to mul_const, so that the proof term has the same shape as the
  // stated function.
  const ExprId cx = p.intern(ExprData::mul({i(5), x}));
  EXPECT_EQ(text("diff_sin", f("sin", cx)),
            "by\n    have hg := (hasDerivAt_id' x).const_mul (5 : ℝ)\n    rw [(hg.sin).deriv]\n    try push_cast\n    ring");
  const ExprId xc = p.intern(ExprData::mul({x, i(5)}));
  EXPECT_NE(text("diff_sin", f("sin", xc)).find("(hasDerivAt_id' x).mul_const (5 : ℝ)"), std::string::npos);
  EXPECT_EQ(text("diff_exp", f("exp", p.pow(x, i(2)))),
            "by\n    have hg := hasDerivAt_pow 2 x\n    rw [(hg.exp).deriv]\n    try push_cast\n    ring");
  // Only the bare variable is accepted for diff_log: log(5·x) has no tactic, although the sine
  // rule handles the same inner product.
  EXPECT_EQ(text("diff_log", f("log", x)), "by simp [Real.deriv_log, one_mul, mul_one]");
  EXPECT_EQ(text("diff_log", f("log", cx)), "<none>");
  auto t = tactic("diff_sqrt", f("sqrt", x));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->hypotheses, "(x : ℝ) (hx : 0 < x)");
  // Power rules.
  t = tactic("power_rule", p.pow(x, i(-1)));
  // The reciprocal is the power that needs x ≠ 0, since hasDerivAt_inv takes that as its argument;
  // the tactic text uses the name hx from the hypotheses.
  ASSERT_TRUE(t);
  EXPECT_EQ(t->hypotheses, "(x : ℝ) (hx : x ≠ 0)");
  EXPECT_EQ(t->tactic, "by\n    have h := (hasDerivAt_inv hx).deriv\n    rw [h]\n    field_simp [hx]\n    try ring");
  EXPECT_EQ(text("power_rule", p.pow(f("sin", x), i(3))),
            "by\n    have hf := Real.hasDerivAt_sin x\n    rw [(hf.pow 3).deriv]\n    push_cast\n    ring");
  t = tactic("power_rule", p.pow(f("cos", x), i(-1)));
  ASSERT_TRUE(t);
  // As with cancellation, the condition is on the base, cos x, and not on x.
  EXPECT_EQ(t->hypotheses, "(x : ℝ) (hne : Real.cos x ≠ 0)");
  EXPECT_EQ(text("power_rule", p.pow(f("sin", x), i(0))), "<none>");
  // The suffixed names are entries of their own: power_rule_n1 has no tactic for the exponent -2,
  // while power_rule_n0 treats x^0 as a constant.
  EXPECT_EQ(text("power_rule_n1", p.pow(x, i(-2))), "<none>");
  EXPECT_EQ(text("power_rule_n0", p.pow(x, i(0))), "by simp [deriv_const]");
  // Product rule: quotients of elementary functions, constant multiples.
  const ExprId q1 = p.intern(ExprData::mul({f("sin", x), p.pow(f("cos", x), i(-1))}));
  // hf belongs to sin and hg to the reciprocal of cos. The order in mul follows the order of the
  // factors, so the reversed product below needs hg.mul hf for the rewrite to match.
  EXPECT_NE(text("product_rule", q1).find("rw [(hf.mul hg).deriv]"), std::string::npos);
  const ExprId q2 = p.intern(ExprData::mul({p.pow(f("cos", x), i(-1)), f("sin", x)}));
  EXPECT_NE(text("product_rule", q2).find("rw [(hg.mul hf).deriv]"), std::string::npos);
  // 3·cos(5·x + 1) is proved from the inside out: const_mul 5, add_const 1, then cos, then
  // const_mul 3. Multiplied out, the derivative is -15·sin(5·x + 1).
  const ExprId k = p.intern(ExprData::mul({i(3), f("cos", p.intern(ExprData::add({cx, i(1)})))}));
  EXPECT_EQ(text("product_rule", k),
            "by\n    have hg := ((hasDerivAt_id' x).const_mul (5 : ℝ)).add_const (1 : ℝ)\n"
            "    rw [((hg.cos).const_mul (3 : ℝ)).deriv]\n    try push_cast\n    ring");
  // Sum rule through the fragments.
  t = tactic("sum_rule", p.add({x, p.pow(x, i(-1))}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->tactic, lean::reciprocal_simp_tactic());
  // x² falls outside the reciprocal fragment and x⁻¹ outside the polynomial one, so their sum has
  // no tactic, although x + x⁻¹ does.
  EXPECT_EQ(text("sum_rule", p.add({p.pow(x, i(2)), p.pow(x, i(-1))})), "<none>");
  t = tactic("sum_rule", p.add({x, f("log", x)}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->hypotheses, "(x : ℝ) (hx : 0 < x)");
  // A log among the terms moves the sum to the extended tactic, which comes with the stronger
  // hypothesis 0 < x.
  EXPECT_EQ(t->tactic, lean::extended_simp_tactic());
  // Registered primitives.
  EXPECT_EQ(text("diff_primitive_registry", f("acos", x)), "<none>");
  EXPECT_EQ(text("diff_primitive_registry", f("sinh", x)), "by simp [Real.deriv_sinh, one_mul, mul_one]");
  t = tactic("diff_primitive_registry", f("asin", x));
  ASSERT_TRUE(t);
  // The interval is open because the derivative of asin, 1/sqrt(1 - x²), has no finite value at x
  // = -1 and x = 1.
  EXPECT_EQ(t->hypotheses, "(x : ℝ) (hx : -1 < x ∧ x < 1)");
  // For these functions the whole file is checked in place of an exact tactic text. The step
  // claims x as the derivative, which is not true, so the check concerns the form of the file and
  // not its provability.
  for (std::string_view fn : {"tan", "atan", "tanh", "cosh"}) {
    auto r = tactic("diff_primitive_registry", f(fn, x));
    ASSERT_TRUE(r) << fn;
    const ExprId before = f(fn, x);
    const std::string file =
        lean::derivation_to_lean(log_of({step("diff_primitive_registry", before, x)}, x), x, p, true, x).value();
    expect_clean(file, {"x"});
  }
}

// The sum rule's tactic is chosen by three fragment tests in turn, each a
// walk that polls the budget (once every 4096 nodes). Each sum below is
// built in the order given, so that only the named test walks its 4100
// numbers (the ones before it fail at the first term): a stop of that
// test's walk is the stop of the tactic choice, of the step's block and
// blocker and of the file, never "no tactic".
TEST(LeanTactics, AStopOfAFragmentTestIsTheStop) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  // With 4100 numbers after the first term the walk passes 4096 nodes, so at least one poll falls
  // inside it. A bound below that could leave the walk with no poll and nothing to stop.
  const auto sum = [&](ExprId first) {
    std::vector<ExprId> terms{first};
    for (int64_t c = 1; c <= 4100; ++c) terms.push_back(p.integer_i64(c));
    return p.intern(ExprData::add(terms));
  };
  // The first term picks the test that walks on: x belongs to the polynomial fragment, x⁻¹ is
  // turned away there but belongs to the reciprocal one, and sqrt(x) is left for the extended one.
  const ExprId polynomial = sum(x), reciprocal = sum(p.pow(x, p.integer_i64(-1))), extended = sum(p.func("sqrt", {x}));
  // Only the outer layer is looked at. A call that swallowed the stop and answered "no tactic"
  // would count as a success here, and so be caught as a missing refusal.
  const auto refusal = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const auto sum_rule = [&](ExprId before) { return step("sum_rule", before, x); };
  // The lambdas hold references to the pool and the sums, so the table must be used within this
  // scope. The last three entries take the extended sum to show that the stop passes through each
  // outer function.
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"polynomial", [&] { return refusal(lean::deriv_tactic(sum_rule(polynomial), x, p)); }},
      {"reciprocal", [&] { return refusal(lean::deriv_tactic(sum_rule(reciprocal), x, p)); }},
      {"extended", [&] { return refusal(lean::deriv_tactic(sum_rule(extended), x, p)); }},
      {"step_example", [&] { return refusal(lean::step_example(sum_rule(extended), p, true, x)); }},
      {"step_blocker", [&] { return refusal(lean::step_blocker(sum_rule(extended), true, x, p)); }},
      {"derivation_to_lean",
       [&] { return refusal(lean::derivation_to_lean(log_of({sum_rule(extended)}, x), x, p, true, x)); }},
  };
  // Unstopped, each sum has its tactic.
  for (ExprId before : {polynomial, reciprocal, extended})
    EXPECT_TRUE(lean::deriv_tactic(sum_rule(before), x, p).value()) << before;
  // The loop above has shown that every sum gets its tactic when nothing stops it, so a refusal
  // seen here comes from the budget and not from the input.
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::certificate_test
