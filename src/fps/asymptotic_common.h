// Shared routines of the asymptotic methods: expressions as quotients of two
// dense rational polynomials (RatUniPoly, poly/qpoly.h: the zero polynomial
// is empty), the rational roots of a polynomial that splits over ℚ, and all
// complex roots of a polynomial with double coefficients (Durand–Kerner).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/qpoly.h"

namespace tessaryn::fps::asymptotic_common {

using qpoly::Fraction;
struct ComplexRoot {
  double re = 0;
  double im = 0;
};

// expr as (numerator, denominator) in var, not reduced: var, numbers, sums,
// products and integer powers with |e| ≤ 64 (a negative power of a zero
// numerator excluded); nothing for anything else. A zero numerator is the
// empty polynomial.
std::optional<Fraction> to_fraction(ExprId expr, ExprId var, const ExprPool& pool);

// (leading coefficient, rational roots with multiplicity in the order
// found) when p splits into linear factors over ℚ; nothing otherwise, for
// the zero polynomial, or when a clearing integer exceeds 2^34.
std::optional<std::pair<Rational, std::vector<Rational>>> rational_linear_factors(std::span<const Rational> p);

// The complex roots of c₀ + c₁x + … (Durand–Kerner, at most 2000 sweeps);
// nothing for no coefficients or no convergence; empty for a constant.
std::optional<std::vector<ComplexRoot>> complex_roots(const std::vector<double>& c);

}  // namespace tessaryn::fps::asymptotic_common
