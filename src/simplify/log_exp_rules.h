// The logarithm/exponential rule list of the rewrite engine, and the value
// tests its rules share with the trigonometric ones.
//
// The list, in order: log_of_exp, product_of_exps, pow_of_exp,
// collect_add_terms. Its rewrites hold unconditionally:
//   log(exp(e)) -> e                 when e is real-valued (is_real_valued_or_stop)
//   F·exp(a)·exp(b)·... -> F·exp(a + b + ...)
//   exp(x)^n -> exp(n·x)             for an Integer n
// Only "log" and "exp" with one argument are recognised ("ln" is not). The
// identities that need positivity (exp(log(x)) -> x, sums and powers of
// logarithms) are the engine's fact-conditioned rebuild, which runs when the
// call hands it facts or the expression's symbols carry them.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "budget/budget.h"
#include "simplify/rule.h"

namespace tessaryn::rulesets {

// A new list of the four rules on every call.
RuleList log_exp_rules();

// The rule objects (process-wide, stateless).
const SimplifyRule& log_of_exp();       // mask KIND_ANY
const SimplifyRule& product_of_exps();  // mask KIND_MUL
const SimplifyRule& pow_of_exp();       // mask KIND_POW

// The list above run to a fixed point with a copy of `facts`, 100 passes,
// no expansion.
Derived simplify_log_exp(ExprId expr, ExprPool& pool, std::span<const AssumptionFact> facts);
// simplify_log_exp, or the run's stop as rules::simplify_with_rules_or_stop
// answers it.
std::expected<Derived, budget::BudgetError> simplify_log_exp_or_stop(ExprId expr, ExprPool& pool,
                                                                     std::span<const AssumptionFact> facts);

// A Symbol of domain Positive or NonNegative; an Integer or Rational >= 0; a
// Float that is +0, -0, positive or +infinity.
bool is_known_nonnegative(const ExprPool& pool, ExprId id);
// A Symbol of domain Positive; an Integer or Rational > 0; a Float > 0
// (+infinity included).
bool is_known_positive(const ExprPool& pool, ExprId id);
// Whether the node is proved to take real values wherever it is defined:
// symbols of every domain but Complex and all numbers; a power whose base
// and exponent are real and whose exponent is an integer or base known
// non-negative; ln/log of a known positive argument, sqrt of a known
// non-negative one; re, im, abs and arg of anything; a function that maps
// the reals into the reals (sin, cos, tan, exp, sinh, cosh, tanh, atan,
// asinh, erf, erfc, gamma, floor, ... -- `real_on_reals`) of real
// arguments; sums, products and the other compound nodes of real operands.
// Every other function is not proved real: the inverse functions with a
// bounded real domain (asin, acos, acosh, atanh), lambert_w, the
// logarithmic and elliptic integrals, and names the system does not know.
// Iterative and memoised: shared sub-expressions are looked at once; the
// walk polls the budget, and a stop is answered as its refusal.
std::expected<bool, budget::BudgetError> is_real_valued_or_stop(const ExprPool& pool, ExprId id);
// Whether the function `name` takes real values at every real point of its
// domain (the list above).
bool real_on_reals(std::string_view name) noexcept;

}  // namespace tessaryn::rulesets
