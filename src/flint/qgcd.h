// The FLINT kernel of dense rational polynomials (qpoly::, poly/qpoly.h,
// is the module built on it): the type, and the gcd and the cleared integer
// polynomial, which need FLINT's integer polynomials.
//
// A RatUniPoly is a vector of canonical rationals, constant term first. Its
// normal form has no trailing zero coefficient: the zero polynomial is the
// empty vector. The operations accept trailing zeros and return normal
// forms; they never change their inputs.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "flint/poly.h"
#include "kernel/numbers.h"

namespace tessaryn::qgcd {

using RatUniPoly = std::vector<Rational>;

// a divided by its leading coefficient (trailing zeros dropped; empty for zero).
RatUniPoly monic(std::span<const Rational> a);
// The monic gcd (empty when both are zero), through FLINT's integer gcd.
RatUniPoly gcd(std::span<const Rational> a, std::span<const Rational> b);
// The same gcd through FlintPoly::gcd_polled: the budget charged for the
// work, large operands in a child process that a stop kills; nothing on a
// stop, with the refusal in the budget's slot.
std::optional<RatUniPoly> gcd_polled(std::span<const Rational> a, std::span<const Rational> b);
// The slice times the lcm of its denominators, as an integer polynomial.
flint::FlintPoly to_flint_cleared(std::span<const Rational> a);

}  // namespace tessaryn::qgcd
