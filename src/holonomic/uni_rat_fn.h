// Exact rational functions in one variable over ℚ, and the polynomial
// helpers beneath them.
//
// UniRatFn is the coefficient field ℚ(n) of ℚ(n)(k) (qnk.h), the shift
// quotient t(k+1)/t(k) of Gosper's algorithm and of symbolic products, and
// the value type of recurrence coefficients and certificates. The variable
// is not stored: whoever turns a value into an expression names it.
//
// Normal form (kept by every operation whose operands are in normal form):
//   - num trimmed; zero is exactly (empty, [1]);
//   - den trimmed, non-empty and monic;
//   - gcd(num, den) = 1 over ℚ, so a value has one representation
//     (operator== compares values) -- unless the field meter stopped a gcd
//     (int_gcd.h), in which case values stay correct but may be unreduced.
// Zero test: num is empty; no other comparison with zero is used.
//
// Nothing here fails: a division by zero, an inexact division or an
// evaluation at a pole gives an absent result. `normalize` reduces through
// FLINT's gcd (qgcd::gcd), which the meter cannot stop; `add`, `mul` and the
// helpers below reduce through the metered gcd over Z[x].
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "flint/qgcd.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::qfield {

using qgcd::RatUniPoly;

struct UniRatFn {
  RatUniPoly num;
  RatUniPoly den;

  bool is_zero() const noexcept { return num.empty(); }

  // 0/1 and 1/1.
  static UniRatFn zero();
  static UniRatFn one();
  // c/1 (empty numerator for c = 0).
  static UniRatFn from_const(Rational c);
  // p/1 with p unchanged (not trimmed).
  static UniRatFn from_poly(RatUniPoly p);
  // normalize(p/1).
  static UniRatFn from_poly_normalized(RatUniPoly p);
  // Trimmed with a monic denominator, no gcd taken; a zero numerator gives
  // 0/1, a zero denominator (with a non-zero numerator) stays empty.
  static UniRatFn from_num_den(RatUniPoly num, RatUniPoly den);
  // The normal form (see above), through qgcd::gcd; a zero denominator is
  // left unchanged.
  static UniRatFn normalize(UniRatFn f);

  // a + b over the lcm of the denominators, cancelling only through the
  // gcd of the denominators.
  static UniRatFn add(const UniRatFn& a, const UniRatFn& b);
  // a + b over the product of the denominators, then normalize.
  static UniRatFn add_plain(UniRatFn a, UniRatFn b);
  static UniRatFn neg(UniRatFn f);
  static UniRatFn neg_ref(const UniRatFn& f);
  static UniRatFn sub(const UniRatFn& a, const UniRatFn& b);
  // a * b with cross-cancellation before the product.
  static UniRatFn mul(const UniRatFn& a, const UniRatFn& b);
  // a * b, then normalize.
  static UniRatFn mul_plain(const UniRatFn& a, const UniRatFn& b);
  // a / b; absent when b is zero.
  static std::optional<UniRatFn> div(const UniRatFn& a, const UniRatFn& b);
  // 1 / f; absent when f is zero.
  static std::optional<UniRatFn> recip(const UniRatFn& f);
  // f(x + s).
  static UniRatFn shift(const UniRatFn& f, int64_t s);
  // f(r); absent when the denominator vanishes at r.
  static std::optional<Rational> eval_at(const UniRatFn& f, const Rational& r);
  // x^a: 1/1 for a = 0, x^a/1 for a > 0, 1/x^-a for a < 0.
  static UniRatFn x_pow(int64_t a);
  // The expression N (den = [1]) or N * D^-1 in `var` (qpoly::to_expr for
  // the two polynomials).
  static ExprId to_expr(ExprPool& pool, ExprId var, const UniRatFn& f);

  friend bool operator==(const UniRatFn&, const UniRatFn&) = default;
};

// --- polynomial helpers on the metered gcd -----------------------------------------
// (The plain arithmetic of RatUniPoly -- trim, add, sub, mul, div_rem,
// scale, monic, compose_linear, exact_div, eval_at, to_expr -- is
// poly/qpoly.h.)

// The polynomial x.
RatUniPoly poly_x();
// The monic gcd over ℚ through the subresultant gcd over Z[x]: a zero
// operand gives the other made monic, a non-zero constant operand gives 1;
// 1 when the field meter stops the integer gcd.
RatUniPoly poly_gcd(std::span<const Rational> p, std::span<const Rational> q);
// (p/g, q/g) for g = poly_gcd(p, q) when deg g >= 1 and both divide
// exactly; copies otherwise (also when either has at most one coefficient).
std::pair<RatUniPoly, RatUniPoly> cross_cancel(std::span<const Rational> p, std::span<const Rational> q);

}  // namespace tessaryn::qfield
