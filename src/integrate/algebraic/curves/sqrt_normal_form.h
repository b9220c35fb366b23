// The normal form of expressions with one square root of P(x): every
// maximal sub-expression that lies in Q(x)[sqrt P] is rewritten as
// p/d + (q/d) sqrt(P) around one shared sqrt(P) node, through the elements
// (p + q y)/d of y^2 = P (ElementParts).
#pragma once

#include <cstdint>
#include <optional>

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
// non-constant polynomial in x over Q.
ExprId normalize(ExprId expr, ExprId radicand, ExprId x, ExprPool& pool);
ExprId canonical_sqrt(ExprId expr, const RatUniPoly& P, ExprId x, ExprId root, ExprPool& pool);
ExprId rewrite(ExprId expr, ExprId root, const RatUniPoly& P, ExprId x, ExprPool& pool);
std::optional<ElementParts> decompose(ExprId expr, ExprId root, const RatUniPoly& P, ExprId x, ExprPool& pool);

}  // namespace sqrt_normal_form
}  // namespace tessaryn
