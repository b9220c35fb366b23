// The normal form of expressions with one square root of P(x): every
// maximal sub-expression that lies in Q(x)[sqrt P] is rewritten as
// p/d + (q/d) sqrt(P) around one shared sqrt(P) node, through the elements
// (p + q y)/d of y^2 = P (ElementParts).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "budget/budget.h"
#include "integrate/algebraic/curves/element_parts.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

namespace sqrt_normal_form {

// decompose and rewrite recurse along the expression; deeper expressions
// are left as they are.
inline constexpr uint32_t kMaxDepth = 256;

// The entry: expr with every root of `radicand` (sqrt(Q), Q^(1/2) with Q
// equal to the radicand as a polynomial in x) replaced by one node and the
// normalisable parts rewritten. Unchanged when the radicand is not a
// non-constant polynomial in x over Q. A budget stop of a walk or of a
// reading as a fraction over Q(x) is the error value of each of these.
std::expected<ExprId, budget::BudgetError> normalize(ExprId expr, ExprId radicand, ExprId x, ExprPool& pool);
std::expected<ExprId, budget::BudgetError> canonical_sqrt(ExprId expr, const RatUniPoly& P, ExprId x, ExprId root,
                                                           ExprPool& pool);
std::expected<ExprId, budget::BudgetError> rewrite(ExprId expr, ExprId root, const RatUniPoly& P, ExprId x,
                                                   ExprPool& pool);
std::expected<std::optional<ElementParts>, budget::BudgetError> decompose(ExprId expr, ExprId root, const RatUniPoly& P,
                                                                          ExprId x, ExprPool& pool);

}  // namespace sqrt_normal_form
}  // namespace tessaryn
