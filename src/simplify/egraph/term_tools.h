// Small term operations shared by the trigonometric rule lists of this
// folder: arguments of one-argument applications, squares of them, the
// factors of a product, multiset equality and exact folding of numeric terms.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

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

}  // namespace tessaryn::rulesets
