// Small term operations shared by the trigonometric rule lists of this
// folder: arguments of one-argument applications, squares of them, the
// factors of a product, multiset equality, exact folding of numeric terms
// and the budget poll of the scans over pairs of terms.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::rulesets {

using Ids = std::vector<ExprId>;

// The argument of a one-argument application of `name`.
std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, std::string_view name);
// x of name(x)^2.
std::optional<ExprId> square_argument(const ExprPool& pool, std::string_view name, ExprId id);
// The operands of a product, or the term itself.
Ids product_factors(const ExprPool& pool, ExprId id);
// Equal as multisets of ids.
bool same_multiset(Ids a, Ids b);
// Integer and Rational terms summed exactly and appended last; a zero sum
// is kept only when nothing else remains. Floats are not folded.
Ids fold_numeric_terms(ExprPool& pool, const Ids& terms);
// The poll of the rules that try every pair of terms of a sum (quadratic in
// its length): every 4096 pairs tried, one budget step. True on a stop, with
// its refusal, the rule's answer, in `stop`.
bool pair_scan_stopped(std::size_t& pairs, std::optional<budget::BudgetError>& stop);

}  // namespace tessaryn::rulesets
