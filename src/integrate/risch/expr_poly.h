// Pool expressions as dense rational polynomials in a variable x and back,
// with a strict reading of "polynomial with rational coefficients" (one
// factor containing x per product, no expansion), and four small structural
// tools the Risch code uses on expressions.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "kernel/pool.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

namespace alg_tower {

// A constant expression built from Integer leaves, sums, products and powers
// with exponents 0..32 as a 64-bit integer; nothing on overflow, on any
// other node, or deeper than `depth` levels.
std::optional<int64_t> eval_small_int(ExprId expr, const ExprPool& pool, int depth);

}  // namespace alg_tower

namespace poly_rde {

// The largest power of x, and the largest constant exponent, that the
// conversions accept: larger ones make the conversion fail rather than
// allocate without bound.
inline constexpr uint64_t kMaxConvertExponent = 8192;

std::optional<RatUniPoly> qpoly_from_expr(ExprId expr, ExprId x, const ExprPool& pool);
// Adds the polynomial of `expr` into `acc`; false (acc unspecified) when it
// is not one.
bool add_expr_coeffs(ExprId expr, ExprId x, const ExprPool& pool, RatUniPoly& acc);
// The value of an expression built from numbers by products and integer
// powers; nothing for sums and everything else.
std::optional<Rational> rational_constant(ExprId expr, const ExprPool& pool);
// (constant part, variable part) of a product with respect to x.
std::pair<ExprId, ExprId> split_constant_factor(ExprId expr, ExprId x, ExprPool& pool);

}  // namespace poly_rde

namespace rational_rde {

// The degree of a polynomial expression in x, or ok = false.
struct ExprDegree {
  bool ok = false;
  uint32_t degree = 0;
};
ExprDegree expr_degree(ExprId expr, ExprId x, const ExprPool& pool);
// u^n, folding a power whose exponent is a small integer.
ExprId pow_int(ExprId u, int64_t n, ExprPool& pool);

}  // namespace rational_rde
}  // namespace tessaryn
