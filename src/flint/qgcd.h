// Dense univariate polynomials over the rationals as coefficient vectors,
// and the three operations on them that the polynomial layer owns.
//
// A RatUniPoly is a vector of canonical rationals, constant term first. Its
// normal form has no trailing zero coefficient: the zero polynomial is the
// empty vector. The operations accept trailing zeros and return normal
// forms; they never change their inputs.
#pragma once

#include <span>
#include <vector>

#include "flint/poly.h"
#include "kernel/numbers.h"

namespace tessaryn::qgcd {

using RatUniPoly = std::vector<Rational>;

// The monic gcd (empty when both are zero), through FLINT's integer gcd.
RatUniPoly gcd(std::span<const Rational> a, std::span<const Rational> b);
// Divided by the leading coefficient; the input's last entry must be
// non-zero (or the input empty).
RatUniPoly make_monic(std::span<const Rational> a);
// The formal derivative in normal form.
RatUniPoly derivative(std::span<const Rational> a);
// The slice times the lcm of its denominators, as an integer polynomial.
flint::FlintPoly to_flint_cleared(std::span<const Rational> a);

}  // namespace tessaryn::qgcd
