// Exact arithmetic in the Gaussian rationals Q(i) and in the dense
// polynomial ring Q(i)[x], with the truncated power-series operations of a
// residue computation at a complex rational point.
//
// A GaussPoly is a vector of coefficients, constant term first. Its normal
// form (trim_poly) has at least one coefficient and no trailing zero beyond
// the first, so the zero polynomial is [0] and has degree 0. Truncated
// series at a point use the same vector type: entry k is the coefficient of
// (x - p)^k. Nothing here touches FLINT or the expression pool.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::gauss {

struct GaussRational {
  Rational re;
  Rational im;

  static GaussRational zero() { return {}; }
  static GaussRational one() { return {Rational(1, 1), Rational()}; }
  static GaussRational real(Rational r) { return {std::move(r), Rational()}; }

  bool is_zero() const noexcept { return re.is_zero() && im.is_zero(); }

  friend GaussRational operator+(const GaussRational& a, const GaussRational& b) { return {a.re + b.re, a.im + b.im}; }
  friend GaussRational operator-(const GaussRational& a, const GaussRational& b) { return {a.re - b.re, a.im - b.im}; }
  GaussRational operator-() const { return {-re, -im}; }
  friend bool operator==(const GaussRational& a, const GaussRational& b) noexcept {
    return a.re == b.re && a.im == b.im;
  }
};

using GaussPoly = std::vector<GaussRational>;

// (a.re b.re - a.im b.im, a.re b.im + a.im b.re).
GaussRational mul(const GaussRational& a, const GaussRational& b);
// a / b; nothing when b = 0.
std::optional<GaussRational> div(const GaussRational& a, const GaussRational& b);

// The normal form: [] becomes [0]; trailing zeros are dropped while more
// than one coefficient remains.
GaussPoly trim_poly(GaussPoly a);
// x - p, that is [-p, 1].
GaussPoly linear_factor(const GaussRational& p);
GaussPoly poly_mul(const GaussPoly& a, const GaussPoly& b);
// a^e by binary powering; [1] for e = 0.
GaussPoly poly_pow(const GaussPoly& a, uint32_t e);
// (quotient, remainder) of f by the non-zero g. When deg f < deg g the
// quotient is the empty vector. A zero divisor stops with "division by zero".
std::pair<GaussPoly, GaussPoly> poly_divrem(const GaussPoly& f, const GaussPoly& g);
// a(p) by Horner's rule.
GaussRational poly_eval(const GaussPoly& a, const GaussRational& p);
// k a_k for k = 1 .. len - 1, not trimmed; empty for a length of 0 or 1.
GaussPoly poly_derivative(const GaussPoly& a);
// The n + 1 Taylor coefficients a^(k)(p) / k!, k = 0 .. n.
GaussPoly taylor_coeffs(const GaussPoly& a, const GaussRational& p, uint32_t n);
// The inverse series to the same length; nothing when c is empty or c_0 = 0.
std::optional<GaussPoly> series_inverse(const GaussPoly& c);
// The product truncated to max(len a, len b) terms.
GaussPoly series_mul(const GaussPoly& a, const GaussPoly& b);

}  // namespace tessaryn::gauss
