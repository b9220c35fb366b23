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
// FLINT's gcd (qpoly::gcd), which the meter cannot stop; `add`, `mul` and the
// helpers below reduce through the metered gcd over Z[x].
//
// With the field meter on, each operation reports its work to the meter
// before it starts (FieldMeter::work, int_gcd.h); once the meter is halted
// by a budget stop, operations return at once an abandoned value: zero, an
// absent value from eval_at, 1 from poly_gcd, copies from cross_cancel
// (q_pochhammer and pow stop on the budget by themselves).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/qpoly.h"

namespace tessaryn::qfield {

using qpoly::RatUniPoly;

// The largest |e| of a dense power q^e, N^e or K^e.
inline constexpr int64_t kMaxDenseExponent = int64_t{1} << 22;
// The most factors a q-Pochhammer symbol multiplies, and the largest |n| of
// an integer power.
inline constexpr int64_t kMaxPochhammerLength = 4096;
inline constexpr int64_t kMaxPowExponent = 4096;

struct QPochhammerValue;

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
  // The normal form (see above), through qpoly::gcd; a zero denominator is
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
  // 1 - x^a: 0 for a = 0, (x^|a| - 1)/x^|a| for a < 0.
  static UniRatFn one_minus_x_pow(int64_t a);
  // The q-Pochhammer symbol (x^c; x^d)_n: 1 for n = 0; for n > 0 the product
  // of 1 - x^(c + d i), i = 0 .. n - 1, multiplied in order (0 at once when
  // an exponent is 0); for n < 0 the reciprocal of the product of
  // 1 - x^(c - d j), j = 1 .. |n| (Pole when an exponent is 0). Refused for
  // |n| > kMaxPochhammerLength, for an exponent that overflows 64 bits or
  // passes kMaxDenseExponent, and when the budget stops the product.
  static QPochhammerValue q_pochhammer(int64_t c, int64_t d, int64_t n);
  // r^n by |n| products from 1 (r^-1 first for n < 0): 1 for n = 0, also
  // for r = 0; nothing for a zero r with n != 0, for |n| > kMaxPowExponent
  // and when the budget stops the products.
  static std::optional<UniRatFn> pow(const UniRatFn& r, int64_t n);
  // The expression N (den = [1]) or N * D^-1 in `var` (qpoly::to_expr for
  // the two polynomials).
  static ExprId to_expr(ExprPool& pool, ExprId var, const UniRatFn& f);

  friend bool operator==(const UniRatFn&, const UniRatFn&) = default;
};

// The answer of UniRatFn::q_pochhammer: a value, a pole (a factor of the
// denominator product is zero), or a refusal.
struct QPochhammerValue {
  enum class Kind : uint8_t { Value, Pole, Refused };
  Kind kind = Kind::Refused;
  UniRatFn value = UniRatFn::zero();  // Value only

  static QPochhammerValue of(UniRatFn v) { return {Kind::Value, std::move(v)}; }
  static QPochhammerValue pole() { return {Kind::Pole, UniRatFn::zero()}; }
  static QPochhammerValue refused() { return {Kind::Refused, UniRatFn::zero()}; }
  bool has_value() const noexcept { return kind == Kind::Value; }
  friend bool operator==(const QPochhammerValue&, const QPochhammerValue&) = default;
};

// --- polynomial helpers on the metered gcd -----------------------------------------
// (The plain arithmetic of RatUniPoly -- trim, add, sub, mul, div_rem,
// scale, monic, compose_linear, exact_div, eval_at, to_expr, x -- is
// poly/qpoly.h.)

// The monic gcd over ℚ through the subresultant gcd over Z[x]: a zero
// operand gives the other made monic, a non-zero constant operand gives 1;
// 1 when the field meter stops the integer gcd.
RatUniPoly poly_gcd(std::span<const Rational> p, std::span<const Rational> q);
// (p/g, q/g) for g = poly_gcd(p, q) when deg g >= 1 and both divide
// exactly; copies otherwise (also when either has at most one coefficient).
std::pair<RatUniPoly, RatUniPoly> cross_cancel(std::span<const Rational> p, std::span<const Rational> q);

}  // namespace tessaryn::qfield
