// The term ratio of a hypergeometric summand: t(k+1)/t(k) as a rational
// function of k over ℚ.
//
// Accepted: products of polynomials in k with integer coefficients, integer
// powers of such products, Gamma functions of integer-linear arguments with
// non-negative slope, geometric factors q^(s*k + c) with a rational
// constant q and integer s, and constant factors (numbers, symbols other
// than k, integer powers of these). Every other function is refused, even
// one free of k. Refusals are SumError::NotHypergeometric with a message
// naming the shape; a power whose ratio would pass the size limits below is
// refused as SumError::NotGosperSummable with a detail saying so.
//
// The recogniser only reads the pool. Long power loops poll the budget; a
// budget stop is answered as SumError::Kind::Stopped, which carries the
// refusal.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "kernel/pool.h"
#include "poly/ratfn.h"
#include "sum/errors.h"

namespace tessaryn::sum {

// The largest degree a term ratio built from powers and Gamma slopes may
// reach, and the largest constant (numerator or denominator bits).
inline constexpr uint64_t kMaxRatioDegree = 10000;
inline constexpr uint64_t kMaxConstantBits = uint64_t{1} << 16;

// t(k+1)/t(k) of `expr`, normalised.
std::expected<RatFn, SumError> term_ratio(ExprId expr, ExprId k, const ExprPool& pool);
// Γ(m(k+1) + b)/Γ(m k + b) = Π_{i<m} (m k + b + i).
std::expected<RatFn, SumError> gamma_ratio(int64_t slope, const Rational& offset);
// The ratio q^s of base^exponent for a base free of k.
std::expected<RatFn, SumError> geometric_ratio(ExprId base, ExprId exponent, ExprId k, const ExprPool& pool);
// s in expr = s*k + c (c free of k), s an integer.
std::expected<int64_t, SumError> exponent_slope(ExprId expr, ExprId k, const ExprPool& pool);
// The value of a constant built from integers and rationals by sums, products
// and integer powers; the refusal message otherwise.
std::expected<Rational, std::string> rational_constant(ExprId expr, const ExprPool& pool);

}  // namespace tessaryn::sum
