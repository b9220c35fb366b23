// Cyclotomic polynomials for the q-recurrence code: Phi_d in Q[q], the
// modulus of the specialisation at a primitive d-th root of unity.
//
// The coefficients come from the library's one cyclotomic routine
// (arith::cyclotomic_polynomial, on FLINT); this only fixes the range the
// q-code accepts and the rational polynomial type it computes with.
#pragma once

#include <cstdint>
#include <optional>

#include "poly/ratunipoly.h"

namespace tessaryn::qzeil {

// The largest order d of a root of unity the q-code handles.
inline constexpr uint32_t kMaxRootOrder = 512;

// Phi_d, constant term first; d = 0 gives Phi_1 = q - 1. Nothing for
// d > kMaxRootOrder or when the budget refused the computation.
std::optional<RatUniPoly> cyclotomic(uint32_t d);

}  // namespace tessaryn::qzeil
