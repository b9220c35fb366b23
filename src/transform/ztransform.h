// The unilateral Z transform Σ_{n≥0} a[n]·z^(−n) by table, and the causal
// inverse of a rational X(z).
//
// Forward: constants, n, n², b^n (b free of n), sin and cos of ω·n, with
// linearity, scaling by b^n (X(z/b)) and multiplication by n^m (m
// applications of −z·d/dz, m up to kMaxExponent). It records no
// hypotheses.
//
// Inverse: the two unit-circle trigonometric shapes are recognised first;
// otherwise X(z)/z is split into partial fractions and each term times z
// is read from a table of simple and double real poles and simple complex
// pairs. Both poll the budget; a refusal is answered as ZTransformError's
// Stopped kind carrying it.
#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "kernel/pool.h"
#include "transform/mod.h"

namespace tessaryn::ztransform {

using transform::SideConditions;
using transform::Transformed;
using transform::ZTransformError;

std::expected<ExprId, ZTransformError> z_transform(ExprId a, ExprId n, ExprId z, ExprPool& pool);
// The inverse, with the hypotheses it holds under.
std::expected<Transformed, ZTransformError> inverse_z_transform(ExprId big_x, ExprId z, ExprId n, ExprPool& pool);

// z/(z − b), as z·(z + (−1)·b)^(−1).
ExprId geometric(ExprId b, ExprId z, ExprPool& pool);
// D read as z² + b·z + c (the z² coefficient simplifying to 1); a stop of
// the simplification is noted in `stops` (and reads no quadratic).
std::optional<std::pair<ExprId, ExprId>> monic_quadratic(transform::StopRecord& stops, ExprId d, ExprId z,
                                                        ExprPool& pool);
// The same, a stop left unnoted (the refusal is pending).
std::optional<std::pair<ExprId, ExprId>> monic_quadratic(ExprId d, ExprId z, ExprPool& pool);

}  // namespace tessaryn::ztransform
