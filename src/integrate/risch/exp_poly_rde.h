// The polynomial Risch differential equation of the exponential case,
// y' + k·p·y = a with p, a polynomials, solved in polynomials by back
// substitution from the top coefficient (deg y = deg a − deg p is forced)
// and an exact check; over ℚ and over a number field K.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "integrate/risch/nf_poly.h"
#include "integrate/risch/rde.h"
#include "nfield/field.h"

namespace tessaryn::poly_rde {

// The antiderivative with constant term 0.
RatUniPoly qpoly_integrate(std::span<const Rational> a);

// The polynomial y, or nothing when no polynomial solves the equation (the
// candidate is unique, so a failed check proves it). k = 0 with p, a ≠ 0 is
// a caller's broken invariant (panics).
std::optional<RatUniPoly> solve_poly_rde(int64_t k, std::span<const Rational> p, std::span<const Rational> a);
// Over K: the same answers, the NotProvedIrreducible refusal when the
// leading coefficient k·lc(p) has no inverse (possible only in an unchecked
// field), and the budget's stop (RdeRefusal::stopped) when it stops the
// check's product.
std::expected<std::optional<NfPoly>, RdeRefusal> solve_poly_rde_k(const numfield::NumberField& field, int64_t k,
                                                                   const NfPoly& p, const NfPoly& a);

}  // namespace tessaryn::poly_rde
