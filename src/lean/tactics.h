// The proofs of single derivation steps: a tactic chosen from the step's
// rule name (and, for a few rules, from the shape of the step and its side
// conditions), with the binders and hypotheses the tactic needs.
//
// Two tables: `tactic_for_rule` for the rewrite rules of the simplifier,
// where a step states before = after, and `deriv_tactic` for the rules of
// symbolic differentiation, where it states that the derivative of before
// at x is after. Both answer nothing for a step they cannot prove; one such
// step withholds the whole certificate (lean/certificate.h).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "kernel/derivation.h"
#include "kernel/pool.h"

namespace tessaryn::lean {

struct StepTactic {
  // Lean binders placed between "example" and the colon, e.g.
  // "(x : ℝ) (hne : x ≠ 0)".
  std::optional<std::string> hypotheses;
  // The proof, beginning with "by".
  std::string tactic;
  // Whether the hypotheses state every side condition of the step (the
  // positivity stage builds them from the side conditions themselves).
  bool states_side_conditions = false;
};

// A step's tactic, none, or the budget's stop of a shape test the choice
// ran (a stop is never read as "no tactic").
using CheckedTactic = std::expected<std::optional<StepTactic>, budget::BudgetError>;

// --- simplifier steps -----------------------------------------------------------

// The proof of before = after, in six stages: the double angle of sine;
// cancelling powers of one base (x·x^-1 = 1, under x ≠ 0); the double
// reciprocal; a veto on products that lose a reciprocal; the logarithm and
// absolute-value rules under positive-symbol side conditions; and a table by
// rule name, whose default is "by ring_nf; simp". Interns the Integer 1, an
// Integer m and a power to compare ids.
std::optional<StepTactic> tactic_for_rule(const RewriteStep& step, ExprPool& pool);

// The tactic of the name table for `rule` ("by ring_nf; simp" for a name it
// does not list); "by sorry" marks the names the table cannot prove.
std::string_view rule_table_tactic(std::string_view rule);

// --- differentiation steps ----------------------------------------------------------

// The three simp tactics over Mathlib's derivative lemmas (480, 334 and 677
// bytes, no trailing newline): for polynomials in x with sin, cos, exp,
// sinh and cosh of x; for polynomials in x^-1 (hypothesis hx : x ≠ 0); and
// with sqrt and log of x (hypothesis hx : 0 < x).
std::string_view polynomial_simp_tactic();
std::string_view reciprocal_simp_tactic();
std::string_view extended_simp_tactic();

// The proof that deriv (fun x => before) x = after, by the rule name:
// diff_sin/cos/exp (directly or with an inner HasDerivAt term), diff_log,
// diff_sqrt, the power rules (x^n, x^-k, sin/cos/exp(x)^d), the sum and
// product rules, and the registered primitives tan, sinh, cosh, atan, asin,
// tanh; chain_rule, quotient_rule and the others get none. A budget stop
// of a fragment test is the error.
CheckedTactic deriv_tactic(const RewriteStep& step, ExprId var, const ExprPool& pool);
// The fixed table of differentiation rule names.
std::optional<std::string_view> static_derivative_tactic(std::string_view rule);
// One of the simp tactics for a function in their fragments (tested in the
// order polynomial, polynomial in x^-1, extended), or the stop of a test.
CheckedTactic generic_derivative_tactic(ExprId f, ExprId var, const ExprPool& pool);
// x^k with k < 0: the hasDerivAt_inv proof under x ≠ 0.
std::optional<StepTactic> reciprocal_power_tactic(ExprId f, ExprId var, const ExprPool& pool);
// g(x)^d for g sin, cos or exp: HasDerivAt.pow for d >= 2, HasDerivAt.inv
// for d = -1 (under g(x) ≠ 0).
std::optional<StepTactic> function_power_tactic(ExprId f, ExprId var, const ExprPool& pool);

}  // namespace tessaryn::lean
