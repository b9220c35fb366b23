// Expansion of expressions into sparse univariate coefficient maps: an
// ordered map from degree to coefficient holding only non-zero terms (the
// zero polynomial is the empty map). The general road of the univariate
// converter when a dense product or power would be too large, and the road
// of rational coefficients.
#pragma once

#include <cstdint>
#include <expected>
#include <map>

#include "flint/poly.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"

namespace tessaryn::expand {

using IntegerMap = std::map<uint32_t, Integer>;
using RationalMap = std::map<uint32_t, Rational>;
using poly::ConversionError;

std::expected<IntegerMap, ConversionError> to_integer_map(ExprId expr, ExprId var, const ExprPool& pool);
std::expected<RationalMap, ConversionError> to_rational_map(ExprId expr, ExprId var, const ExprPool& pool);

// Products: ExponentOverflow when a degree sum leaves 32 bits.
std::expected<IntegerMap, ConversionError> mul_integer_maps(const IntegerMap& a, const IntegerMap& b);
std::expected<RationalMap, ConversionError> mul_rational_maps(const RationalMap& a, const RationalMap& b);
// Powers after a size estimate of the result (ExponentOverflow when it is
// refused).
std::expected<IntegerMap, ConversionError> pow_integer_map(const IntegerMap& m, uint32_t e);
std::expected<RationalMap, ConversionError> pow_rational_map(const RationalMap& m, uint32_t e);

// log2 of the sum of the absolute values of the coefficients (0 for {}).
double log2_l1_norm(const IntegerMap& m);

// The dense polynomial of a map, its top degree admitted first (at most
// 2^26, and the frame's byte limit above 65535).
std::expected<flint::FlintPoly, ConversionError> fmpz_poly_from_sparse(const IntegerMap& m);

}  // namespace tessaryn::expand
