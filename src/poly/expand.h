// Expansion of expressions into sparse univariate coefficient maps: an
// ordered map from degree to coefficient holding only non-zero terms (the
// zero polynomial is the empty map). The general road of the univariate
// converter when a dense product or power would be too large, and the road
// of rational coefficients.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>

#include "flint/poly.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"

namespace tessaryn::poly {

// A sparse univariate polynomial over the integers: an ordered map from the
// exponent to its coefficient, ascending, holding no zero coefficient (the
// empty map is the zero polynomial).
struct SparseIntPoly {
  using Terms = std::map<uint32_t, Integer>;

  // ExponentOverflow (E-POLY-004) when an exponent sum leaves 32 bits.
  static std::expected<Terms, ConversionError> mul(const Terms& a, const Terms& b);
  // p^n by repeated squaring (n = 0 gives 1, also for p = 0), with mul's
  // refusal. It admits nothing: callers weigh the size of the result first,
  // with log2_one_norm.
  static std::expected<Terms, ConversionError> pow(const Terms& p, uint32_t n);
  // log2 of the sum of the absolute values of the coefficients, summed
  // exactly and converted once (0 for the zero polynomial).
  static double log2_one_norm(const Terms& p);
};

}  // namespace tessaryn::poly

namespace tessaryn::expand {

using IntegerMap = poly::SparseIntPoly::Terms;
using RationalMap = std::map<uint32_t, Rational>;
using poly::ConversionError;

std::expected<IntegerMap, ConversionError> to_integer_map(ExprId expr, ExprId var, const ExprPool& pool);
std::expected<RationalMap, ConversionError> to_rational_map(ExprId expr, ExprId var, const ExprPool& pool);

// Products: ExponentOverflow when a degree sum leaves 32 bits.
std::expected<RationalMap, ConversionError> mul_rational_maps(const RationalMap& a, const RationalMap& b);
// The size estimate of a power of e of t terms of largest degree D and
// log2 of the coefficient norm B (for rationals, numerators and
// denominators): nothing when it is admitted; ExponentOverflow for a power
// too large to hold; the stop, its refusal recorded, for one past the byte
// limit of the budget.
std::optional<ConversionError> power_refusal(double t, double D, double B, uint32_t e);
// Powers after that size estimate of the result (power_refusal).
std::expected<IntegerMap, ConversionError> pow_integer_map(const IntegerMap& m, uint32_t e);
std::expected<RationalMap, ConversionError> pow_rational_map(const RationalMap& m, uint32_t e);

// The number a power node denotes when its base is an Integer or Rational
// node, or such a power itself, and its exponents are Integer nodes (x**2/2
// is stored as x^2 * 2^-1, y/2**2 as y * (2^2)^-1): nothing for any other
// node; ZeroDenominator (E-POLY-007) for a zero base
// under a negative exponent; ExponentOverflow (E-POLY-004) when the value
// would need more bits than one number may hold, its size admitted before it
// is formed (the refusal then also in the budget's slot). Every converter of
// expressions into polynomials or rational functions reads such a power as a
// coefficient.
std::optional<std::expected<Rational, ConversionError>> numeric_power(const ExprPool& pool, ExprId id);

// The admission of a dense polynomial of degree n (budget::admit_terms):
// nothing when it is admitted; ExponentOverflow past the largest dense size
// (2^26); the stop, its refusal recorded, when the frame's byte limit
// refuses it.
std::optional<ConversionError> dense_refusal(uint64_t n);

// The dense polynomial of a map, its top degree admitted first (at most
// 2^26, and the frame's byte limit above 65535: a refusal of the byte limit
// is the stop).
std::expected<flint::FlintPoly, ConversionError> fmpz_poly_from_sparse(const IntegerMap& m);

}  // namespace tessaryn::expand
