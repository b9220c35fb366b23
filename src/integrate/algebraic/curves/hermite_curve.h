// Hermite reduction on the curve y^n = a(x): an integrand sum_i c_i(x) y^i
// is split into d/dx(H) + R with every coefficient of R over a squarefree
// denominator. The reduction runs in the integral basis w_i = y^i/d_i,
// where the derivation is diagonal, one scalar reduction per power of y;
// the result is checked exactly (H' + R equals the integrand in the
// function field) before it is returned.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "integrate/algebraic/curves/records.h"
#include "poly/ratfn.h"

namespace tessaryn::hermite_curve {

struct HermiteSplit {
  std::vector<RatFn> H;  // n coefficients of y^i: the algebraic part
  std::vector<RatFn> R;  // n coefficients of y^i: the remaining integrand
};

// Declined for n < 2, a basis that cannot be built, an inverse modulo a
// factor of a denominator that does not exist, a remaining denominator that
// is not squarefree, or a failed final check (for instance a non-zero
// coefficient at y^n or beyond); the budget's stop when it asks to stop.
CurveResult<HermiteSplit> hermite_reduce(uint64_t n, const RatUniPoly& a, std::span<const RatFn> integrand);

// d_0..d_{n-1}: the denominator of row i's entry i (1 where there is none).
std::vector<RatUniPoly> basis_denominators(const std::vector<std::vector<RatFn>>& basis, uint64_t n);
// Entry i divided by d_i.
std::vector<RatFn> divide_by_denominators(std::span<const RatFn> coeffs, std::span<const RatUniPoly> d);

}  // namespace tessaryn::hermite_curve
