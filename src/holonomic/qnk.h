// The field ℚ(n)(k): polynomials in k over ℚ(n) (QnkPoly) and their
// normalised fractions (QnkFrac).
//
// This is the arithmetic that Gosper's and Zeilberger's algorithms, the
// hypergeometric term model (hyper_term.h), WZ checks and the q- and
// multi-index telescoping share. An element is num/den with num and den
// polynomials in k whose coefficients are RatFn in n.
//
// QnkPoly: coeffs[i] is the coefficient of k^i. The trimmed form has no
// trailing zero coefficient; the zero polynomial is empty (an untrimmed
// vector of zero coefficients is zero too: every test looks for a non-zero
// coefficient, not at the length). deg_k is the index of the highest
// non-zero coefficient.
//
// QnkFrac normal form (what `normalize` produces from a non-zero
// denominator): zero is exactly 0/[1]; otherwise num and den trimmed, den
// monic in k, and no common factor of positive degree in k -- reduced by one
// gcd over Z[n][k] of the two integer forms (int_gcd.h), taken only when
// both have positive degree in k. When the field meter stopped that gcd
// the fraction is correct but may keep a common factor.
//
// Nothing fails: division by zero, an inexact division or a zero power of a
// negative exponent give absent results; a zero denominator handed to
// `normalize` comes back unchanged.
//
// Budget stops. With the field meter on (int_gcd.h) every loop here reports
// its work to it or checks it between the ℚ(n) operations (which report
// theirs). Once a budget stop has halted the meter, every operation returns
// at once an abandoned value -- polynomials and fractions zero (0/[1]), gcds
// 1, divisions, specialisations and integer forms absent or zero -- and
// never goes on with the unreduced fractions the stopped gcds would leave;
// the caller's stop check reports the refusal instead of any value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "poly/int_gcd.h"
#include "poly/ratfn.h"

namespace tessaryn::qfield {

struct QnkPoly {
  std::vector<RatFn> coeffs;

  // [c], or the zero polynomial when c is zero.
  static QnkPoly constant(RatFn c);
  // [1/1].
  static QnkPoly one();
  // The polynomial k.
  static QnkPoly k();

  bool is_zero() const;
  // Index of the highest non-zero coefficient; -1 for zero.
  int64_t deg_k() const;
  // A copy of the coefficient of k^i (zero past the end).
  RatFn coeff(std::size_t i) const;
  // A copy of the leading coefficient (zero for the zero polynomial).
  RatFn leading_coeff() const;
  static QnkPoly trim(QnkPoly p);

  static QnkPoly add(const QnkPoly& a, const QnkPoly& b);
  static QnkPoly neg(const QnkPoly& p);
  static QnkPoly sub(const QnkPoly& a, const QnkPoly& b);
  static QnkPoly mul(const QnkPoly& a, const QnkPoly& b);
  // c * p.
  static QnkPoly scale(const QnkPoly& p, const RatFn& c);
  // p over its leading coefficient; a copy of zero.
  static QnkPoly monic(const QnkPoly& p);
  // (quotient, remainder) over ℚ(n); absent for a zero divisor.
  static std::optional<std::pair<QnkPoly, QnkPoly>> div_rem(const QnkPoly& a, const QnkPoly& b);
  // a / b when the division leaves no remainder.
  static std::optional<QnkPoly> exact_div(const QnkPoly& a, const QnkPoly& b);
  // The monic gcd over ℚ(n) through the integer forms; 1 when a degree-0
  // operand is involved or the meter stopped the gcd.
  static QnkPoly gcd(const QnkPoly& a, const QnkPoly& b);
  // a * b / gcd(a, b) (the product when that division fails).
  static QnkPoly lcm(const QnkPoly& a, const QnkPoly& b);
  // p(n, k + s).
  static QnkPoly shift_k(const QnkPoly& p, int64_t s);
  // p(n + s, k).
  static QnkPoly shift_n(const QnkPoly& p, int64_t s);
  // (P, L, c) with p = c * P / L: P over Z[n][k] and primitive over Z, L the
  // monic lcm in ℚ[n] of the coefficients' denominators, c rational.
  static std::tuple<poly::IntBiPoly, RatUniPoly, Rational> to_integer_form(const QnkPoly& p);
  static QnkPoly from_int_bipoly(const poly::IntBiPoly& p);
  // p(n, q) for a point q of ℚ(n), by Horner's scheme.
  static RatFn eval_k(const QnkPoly& p, const RatFn& q);
  // The coefficients at n = n0 up to the highest non-zero one; absent when
  // one has a pole at n0 or all vanish there.
  static std::optional<std::vector<Rational>> specialize_n(const QnkPoly& p, uint64_t n0);

  friend bool operator==(const QnkPoly&, const QnkPoly&) = default;
};

struct QnkFrac {
  QnkPoly num;
  QnkPoly den;

  // 0/[1] and [1]/[1].
  static QnkFrac zero();
  static QnkFrac one();
  // normalize(p / [1]).
  static QnkFrac from_poly(QnkPoly p);
  // c as a fraction.
  static QnkFrac from_const(RatFn c);

  bool is_zero() const { return num.is_zero(); }

  // The normal form (see the header comment).
  static QnkFrac normalize(QnkFrac x);
  static QnkFrac add(const QnkFrac& a, const QnkFrac& b);
  static QnkFrac sub(const QnkFrac& a, const QnkFrac& b);
  static QnkFrac mul(const QnkFrac& a, const QnkFrac& b);
  // Absent for a zero divisor.
  static std::optional<QnkFrac> div(const QnkFrac& a, const QnkFrac& b);
  // x^e by repeated normalised products (callers keep |e| <= 32); absent
  // only for e < 0 and x = 0.
  static std::optional<QnkFrac> pow(const QnkFrac& x, int32_t e);
  // x(n, k + s).
  static QnkFrac shift_k(const QnkFrac& x, int64_t s);
  // x(n + s, k).
  static QnkFrac shift_n(const QnkFrac& x, int64_t s);

  // P * f.num / f.den for every fraction, in order; absent as soon as one
  // division is not exact.
  static std::optional<std::vector<QnkPoly>> clear_denominators(std::span<const QnkFrac> fs, const QnkPoly& P);
  // The j-th fraction (j counted from j0) times n^(j*s).
  static std::vector<QnkFrac> times_x_pow_each(std::span<const QnkFrac> fs, int64_t j0, int64_t s);
  // Each fraction times m, as a polynomial (the numerator over a constant
  // denominator folded in; the numerator alone when the denominator kept a
  // positive degree because the meter stopped a gcd).
  static std::vector<QnkPoly> times_to_poly_each(std::span<const QnkFrac> fs, const QnkFrac& m);

  friend bool operator==(const QnkFrac&, const QnkFrac&) = default;
};

}  // namespace tessaryn::qfield
