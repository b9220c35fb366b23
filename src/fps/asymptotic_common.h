// Shared routines of the asymptotic methods: dense rational polynomials
// (constant term first; trailing zeros dropped down to one entry, so the
// zero polynomial is [0]), expressions as quotients of two of them, the
// rational roots of a polynomial that splits over ℚ, and all complex roots
// of a polynomial with double coefficients (Durand–Kerner).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::fps::asymptotic_common {

using RatPoly = std::vector<Rational>;
struct Fraction {
  RatPoly num;
  RatPoly den;
};
struct ComplexRoot {
  double re = 0;
  double im = 0;
};

RatPoly trim_poly(RatPoly p);
std::size_t poly_degree(const RatPoly& p);
RatPoly poly_add(const RatPoly& a, const RatPoly& b);
RatPoly poly_mul(const RatPoly& a, const RatPoly& b);
RatPoly poly_pow(const RatPoly& p, uint32_t k);

// expr as (numerator, denominator) in var, not reduced: var, numbers, sums,
// products and integer powers with |e| ≤ 64; nothing for anything else.
std::optional<Fraction> to_fraction(ExprId expr, ExprId var, const ExprPool& pool);

// (leading coefficient, rational roots with multiplicity in the order
// found) when p splits into linear factors over ℚ; nothing otherwise, for
// the zero polynomial, or when a clearing integer exceeds 2^34.
std::optional<std::pair<Rational, std::vector<Rational>>> rational_linear_factors(const RatPoly& p);

// The complex roots of c₀ + c₁x + … (Durand–Kerner, at most 2000 sweeps);
// nothing for no coefficients or no convergence; empty for a constant.
std::optional<std::vector<ComplexRoot>> complex_roots(const std::vector<double>& c);

}  // namespace tessaryn::fps::asymptotic_common
