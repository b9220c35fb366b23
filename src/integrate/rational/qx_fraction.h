// Expressions as fractions over ℚ(x), and the folding of squared imaginary
// units.
#pragma once

#include <optional>
#include <utility>

#include "kernel/pool.h"
#include "poly/qpoly.h"

namespace tessaryn {

namespace parametrize {

// num/den over ℚ in `var` for an expression built from var and rational
// constants by sums, products and integer powers (exponents that evaluate
// to machine integers of absolute value below 2^32, results of degree at
// most 8192); nothing for anything else (other symbols, floats, function
// calls, Piecewise, RootSum, ...). The fraction is not reduced; the
// denominator is never zero. Reads the pool only.
std::optional<std::pair<RatUniPoly, RatUniPoly>> expr_to_qx_fraction(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace parametrize

namespace alg_tower {

// sqrt(−1)^2 → −1 inside sums, products and powers (not inside function
// arguments); every other node unchanged.
ExprId fold_sqrt_minus_one_squares(ExprId e, ExprPool& pool);

}  // namespace alg_tower
}  // namespace tessaryn
