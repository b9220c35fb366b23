// The arithmetic kernel of dense univariate polynomials over the rationals
// (qgcd::RatUniPoly: canonical rationals, constant term first, no trailing
// zero, the zero polynomial empty) that the normal forms, summation,
// telescoping, ODE solving, function fields and the Risch code share.
//
// Every operation leaves its operands untouched and returns a new, trimmed
// polynomial. Products are schoolbook, division is classical long division
// by the divisor's leading coefficient, and nothing normalises content or
// makes a result monic except xgcd, whose gcd is always monic. A zero
// divisor and an "exact" quotient with a remainder are broken invariants.
// The ring operations and the division come from poly/qpoly.h.
#pragma once

#include <expected>
#include <span>
#include <tuple>
#include <utility>

#include "flint/qgcd.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "matrix/matrix_error.h"

namespace tessaryn::rat_poly {

using qgcd::RatUniPoly;

// Drops trailing zero coefficients (the storage is kept).
RatUniPoly trim(RatUniPoly p);
// [] for 0, [c] otherwise.
RatUniPoly from_constant(Rational c);
// The polynomial x.
RatUniPoly x();

RatUniPoly add(std::span<const Rational> a, std::span<const Rational> b);
RatUniPoly sub(std::span<const Rational> a, std::span<const Rational> b);
RatUniPoly neg(std::span<const Rational> a);
RatUniPoly mul(std::span<const Rational> a, std::span<const Rational> b);
// (q, r) with a = q b + r and r = 0 or deg r < deg b; an empty b stops with
// "assertion failed: !b.is_zero()".
std::pair<RatUniPoly, RatUniPoly> div_rem(std::span<const Rational> a, std::span<const Rational> b);
// a / b for a division known to be exact; a remainder stops with
// "RatUniPoly::exquo: not divisible".
RatUniPoly exquo(std::span<const Rational> a, std::span<const Rational> b);
// (s, t, g) with s a + t b = g, g the monic gcd (zero when both are zero,
// and then s = 0, t = 1). The coefficients are those of the classical
// Euclidean recursion (xgcd(a, b) from xgcd(b, a rem b)), computed
// iteratively, so any degree is safe.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(std::span<const Rational> a, std::span<const Rational> b);

// The value of an expression built from Integer and Rational nodes by sums
// and products, as a constant polynomial; NotRational ("E-LINALG-009") for
// any other node in it.
std::expected<RatUniPoly, LinearAlgebraError> from_constant_expr(const ExprPool& pool, ExprId id);

}  // namespace tessaryn::rat_poly

namespace tessaryn::mumford {

// The Mumford pair of the single affine point (a, b) of a hyperelliptic
// curve: u = x - a, v = b (empty for b = 0).
std::pair<qgcd::RatUniPoly, qgcd::RatUniPoly> from_point(const Rational& a, const Rational& b);

}  // namespace tessaryn::mumford
