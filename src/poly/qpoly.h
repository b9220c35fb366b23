// Arithmetic on dense univariate polynomials over the rationals
// (qgcd::RatUniPoly: constant term first, normal form without trailing
// zeros, the zero polynomial empty), their expressions, and the conversion
// of an expression into a fraction of two such polynomials.
//
// Every result is trimmed. These are the routines that partial fractions,
// residues and the exact integration code share.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "flint/qgcd.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::qpoly {

using qgcd::RatUniPoly;

// Drops trailing zero coefficients in place.
void trim(RatUniPoly& p);
// The degree of the trimmed polynomial; -1 for zero.
long degree(std::span<const Rational> p);

// (quotient, remainder) of the long division; a zero divisor stops with
// "division by zero".
std::pair<RatUniPoly, RatUniPoly> div_rem(std::span<const Rational> a, std::span<const Rational> b);
// Divided by its leading coefficient; zero stays zero.
RatUniPoly monic(std::span<const Rational> p);
// Every coefficient times c (c = 0 gives zero).
RatUniPoly scale(std::span<const Rational> p, const Rational& c);
RatUniPoly add(std::span<const Rational> a, std::span<const Rational> b);
// a + (-1) b.
RatUniPoly sub(std::span<const Rational> a, std::span<const Rational> b);
// The schoolbook product; zero when either factor is zero.
RatUniPoly mul(std::span<const Rational> a, std::span<const Rational> b);

// p(alpha*x + beta) by Horner's scheme in the linear polynomial
// alpha*x + beta; trimmed (alpha = 0 gives the constant p(beta)).
RatUniPoly compose_linear(std::span<const Rational> p, const Rational& alpha, const Rational& beta);
// p / d when d is non-zero and divides p exactly; nothing otherwise.
std::optional<RatUniPoly> exact_div(std::span<const Rational> p, std::span<const Rational> d);
// p(r) exactly, by Horner's scheme; 0 for the zero polynomial.
Rational eval_at(std::span<const Rational> p, const Rational& r);
// p times the lcm L of its coefficients' denominators, as integers,
// constant term first and trimmed (the integer content is kept).
std::vector<Integer> to_integer_coefficients(std::span<const Rational> p);

// The expression of p in `var`: for each non-zero c_j in increasing j, the
// constant (j = 0), the variable or [c, var] (j = 1), var^j or [c, var^j]
// (j >= 2), a coefficient 1 left out for j >= 1; the terms joined by the
// pool's sum. Zero gives the Integer 0, one term gives itself.
ExprId to_expr(std::span<const Rational> p, ExprId var, ExprPool& pool);

// A numerator and a denominator in `var` (not reduced), or nothing when the
// expression is not a rational function of `var` over the rationals.
// Accepted: `var`; Integer nodes that fit 64 bits; Rational nodes; sums and
// products of accepted operands; powers of an accepted base to an Integer
// exponent k with |k| < 2^32 (k < 0 needs a non-zero numerator and swaps
// the pair), refused when max(1, degree of the base) * |k| exceeds 8192.
// The repeated multiplication of a power polls the budget; a refusal is
// recorded in the thread's pending slot and the conversion answers nothing.
struct Fraction {
  RatUniPoly num;
  RatUniPoly den;
};
std::optional<Fraction> expr_to_fraction(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace tessaryn::qpoly
