// The folder src/lean holds Lean 4 certificates: expressions as Lean terms, the certificate of a
// derivation log with its tactic tables, the integral, sum, product and limit certificates, the
// choice of a result's certificate, the Mathlib names they use.
//
// The Lean 4 certificate of a derivation log.
//
// A derivation is the ordered list of rewrite steps that turned an input
// into a value. Its certificate is a Lean 4 file (Mathlib) with one
// `example` per step: the step's equation before = after as a statement
// about real numbers, proved by a tactic chosen from the step's rule
// (lean/tactics.h). A differentiation log is rendered in derivative mode,
// where a differentiation step states deriv (fun x => before) x = after.
//
// The text is produced only when it is a proof of the whole log. It is
// withheld (the empty text) as soon as one step cannot be certified:
//   - its rule is one whose steps have no Lean proof here (integration,
//     Risch, residue, Gosper, product and fundamental-theorem steps);
//   - no tactic proves it;
//   - one of its expressions has no real reading (lean/render.h): a node
//     without a Lean term, the imaginary unit or a complex symbol, a
//     non-commuting symbol, infinity, a name Lean cannot read;
//   - a side condition cannot be stated as a hypothesis (a membership in
//     the complex numbers, or a subject without a Lean term), or it can but
//     the step's proof does not use it (only the positivity tactics consume
//     their conditions; x^0 = 1 holds without its condition), or two
//     distinct symbols would share one Lean name, or a symbol would take
//     the name of a hypothesis, of the binder "_x" of a function constant
//     in x, or of a library constant (pi, exp, ...);
// and the finished file is discarded when it holds "sorry" or "admit"
// anywhere. The side conditions of a step become hypotheses of its
// example (x ≠ 0 as "(hsc1 : (x : ℝ) ≠ 0)"), so the example states exactly
// what the step claims; they are repeated as a comment after the proof.
//
// The writers walk the steps' expressions (their readings, the tactics'
// fragment tests, their symbols); a budget stop of a walk is the error of
// every function below that answers one, never a withheld text or a
// missing blocker.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "kernel/derivation.h"
#include "kernel/pool.h"

namespace tessaryn::lean {

// The file headers: the basic one (238 bytes) of an equational log, the
// calculus one (594 bytes) of a differentiation log. Both end with an empty
// line, "open Real" and an empty line.
std::string_view basic_header();
std::string_view calculus_header();

// Whether a rule name belongs to differentiation: "diff_..." and the names
// sum_rule, chain_rule, power_rule, product_rule, quotient_rule,
// power_rule_n0, power_rule_n1.
bool is_derivative_rule(std::string_view rule);
// Whether steps of the rule are never certified: "int_...", "risch_...",
// log_rule, residue_theorem, basel_zeta_even, product_definite,
// gosper_indefinite, product_indefinite, product_definite_zero,
// product_definite_empty, gosper_definite_telescope,
// fundamental_theorem_of_calculus.
bool is_refused_rule(std::string_view rule);

// Why one step cannot be certified.
enum class Blocker : uint8_t {
  RefusedRule,
  ComplexOnly,
  NonCommutative,
  NonFinite,
  UnreadableName,
  NoLeanTerm,
  NoTactic,
  SideCondition,
  NameClash,
};
// "refused_rule", "complex_only", "non_commutative", "non_finite",
// "unreadable_name", "no_lean_term", "no_tactic", "side_condition",
// "name_clash".
std::string_view blocker_word(Blocker b) noexcept;

// The first reason, in the order above, why the step cannot be certified
// (nothing when it can), or the budget's stop.
std::expected<std::optional<Blocker>, budget::BudgetError> step_blocker(const RewriteStep& step, bool deriv_mode,
                                                                        ExprId var, ExprPool& pool);
std::expected<bool, budget::BudgetError> step_certifiable(const RewriteStep& step, bool deriv_mode, ExprId var,
                                                          ExprPool& pool);

// The statement of a differentiation step: "deriv (fun (N : ℝ) => " before
// ") N = " after, N the variable's name ("x" for a variable that is no
// Symbol), the binder "_N" when before does not depend on the variable.
std::string derivative_statement(ExprId before, ExprId after, ExprId var, const ExprPool& pool);

// Appends "\n  -- Side conditions: " and the conditions' plain texts joined
// by ", "; nothing for no conditions.
void side_condition_comment(std::string& text, std::span<const AssumptionFact> conditions, const ExprPool& pool);

// The block of one step (its example, proof and side-condition comment),
// without the step's heading and without the blank lines after it. A step
// without a tactic gets "by sorry", so a file holding it is withheld.
std::expected<std::string, budget::BudgetError> step_example(const RewriteStep& step, ExprPool& pool, bool deriv_mode,
                                                             ExprId var);

// The whole file, or the empty text. `var` is read only in derivative mode.
std::expected<std::string, budget::BudgetError> derivation_to_lean(const DerivationLog& log, ExprId value,
                                                                   ExprPool& pool, bool deriv_mode, ExprId var);
// The same in the equational mode.
std::expected<std::string, budget::BudgetError> to_lean_or_stop(const Derived& derived, ExprPool& pool);

// `text` unless it holds "sorry" or "admit", else the empty text.
std::string withheld_unless_proof(std::string text);

}  // namespace tessaryn::lean
