// Equivalent forms of the expressions integration by parts produces (the
// next integrand v*du): integer powers normalised, denominators holding one
// square root rationalised, like terms collected, square roots of one
// product merged. None of these rewrites fails: where a condition does not
// hold the expression comes back unchanged (or the optional is empty). A
// budget stop met by a walk, a simplification or an evaluation on the way is
// answered as the stop by the `_or_stop` forms; the plain forms go on with
// what they have, the refusal left pending.
#pragma once

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::integrate {

// Appends to `out`, in the order of first visit and each once, the
// one-argument "sqrt" applications of e; the argument of a collected root is
// not entered, so roots nested inside it are not listed. Walks function
// arguments, sum and product operands, and the base then the exponent of a
// power; other nodes (piecewise, predicates, binders, ...) are not entered.
// Only reads the pool; an explicit stack, so any depth is safe.
void collect_sqrt_subterms(ExprId e, const ExprPool& pool, std::vector<ExprId>& out);
// collect_sqrt_subterms, or the budget's stop of its walk (`out` partial).
budget::CheckResult collect_sqrt_subterms_or_stop(ExprId e, const ExprPool& pool, std::vector<ExprId>& out);

}  // namespace tessaryn::integrate

namespace tessaryn::integrate::by_parts {

// Powers with an integer exponent: sqrt(t)^n as t^(n quo 2) sqrt(t)^(n rem
// 2), products to the n-th power distributed, powers of powers multiplied.
ExprId normalize_powers(ExprId e, ExprPool& pool);
std::expected<ExprId, budget::BudgetError> normalize_powers_or_stop(ExprId e, ExprPool& pool);
// 1/(A + B sqrt(u))^k as ((A - B sqrt(u))/(A^2 - B^2 u))^k when the
// denominator holds exactly one square root.
ExprId rationalize_sqrt_denominators(ExprId e, ExprPool& pool);
// (c, rest) with e = c*rest, c the exact rational factor.
std::pair<Rational, ExprId> rational_coefficient(ExprId e, ExprPool& pool);
// Terms with equal rests grouped, in order of first appearance.
ExprId collect_like_terms(ExprId e, ExprPool& pool);
// On one product with two or more root factors: one sqrt of the product of
// the radicands, an even power of var taken out of it (no absolute value).
std::optional<ExprId> merge_square_roots(ExprId e, ExprId var, ExprPool& pool);
ExprId merge_square_roots_everywhere(ExprId e, ExprId var, ExprPool& pool);
// The distinct sqrt nodes whose argument depends on var, in the order of
// collect_sqrt_subterms (roots nested inside a listed one are not listed).
std::vector<ExprId> collect_dependent_roots(ExprId e, ExprId var, const ExprPool& pool);

// Ten points in pairs of opposite sign at which rewritten forms must agree
// with the expression they came from.
inline constexpr double kTableB[10] = {0.1237, -0.1237, 0.3719, -0.3719, 0.6113,
                                       -0.6113, 1.4231, -1.4231, 2.8123, -2.8123};

// (outside, inside) with p = outside^2 * inside from the integer
// factorisation of p (degree 2 or more, some factor repeated).
std::optional<std::pair<ExprId, ExprId>> square_part_of_radicand(ExprId p, ExprId var, ExprPool& pool);
// sqrt(t) as o*sqrt(i) wherever t has a square part.
ExprId extract_square_factors(ExprId e, ExprId var, ExprPool& pool);
// sqrt(num/den) as sqrt(a)/sqrt(b) with (a, b) = (num, den) or (-num, -den),
// whichever agrees with sqrt(t) at more points of table B.
ExprId split_root_of_quotient(ExprId e, ExprId var, ExprPool& pool);

// The forms of a next integrand g = simplify(gm), without repeats, g first.
std::vector<ExprId> next_integrand_forms(ExprId g, ExprId gm, ExprId var, ExprPool& pool);
std::expected<std::vector<ExprId>, budget::BudgetError> next_integrand_forms_or_stop(ExprId g, ExprId gm, ExprId var,
                                                                                     ExprPool& pool);
// The forms of an antiderivative c.
std::vector<ExprId> antiderivative_forms(ExprId c, ExprId var, ExprPool& pool);
std::expected<std::vector<ExprId>, budget::BudgetError> antiderivative_forms_or_stop(ExprId c, ExprId var,
                                                                                     ExprPool& pool);

}  // namespace tessaryn::integrate::by_parts
