// Numeric kernels that several primitives (and the complex evaluator) share:
// the arbitrary-precision trigamma function, the Lanczos gamma function and
// the complex double-precision kernels. The ball kernels are ArbBall members
// (ball/ball.h). (The double values of the elliptic integrals come from
// Carlson's symmetric forms, elliptic_values.h, exact to the last bit; the
// double value of gamma is gamma_f64.)
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "ball/enclosure.h"
#include "kernel/numbers.h"
#include "primitive/eval_error.h"

namespace tessaryn::primitive {

// x as a 96-bit value through trigamma_mpfr, rounded to the nearest double.
std::optional<double> trigamma_f64(double x);

// Γ(x) by the Lanczos sum (g = 7, nine coefficients) with the reflection
// π/(sin(πx)·Γ(1 − x)) below one half, evaluated in a fixed order of IEEE
// double operations. +inf at the poles (±0, the negative integers, −inf),
// at +inf and wherever the value overflows (x above about 171.624); NaN at
// NaN. Between about 142.37 and 171.62 the power is formed through its
// logarithm. Next to a negative integer n (|x − n| < |x|·2^-12) the sine
// is taken of the exact remainder, sin(π·x) = (−1)^n·sin(π·(x − n)). Below
// about −170.624, where Γ(1 − x) overflows, Γ(1 − x) is taken from
// Stirling's series and the reflection is divided by the two halves of its
// power in turn: the subnormal values come out within a few units of
// 2^-1074, the normal ones next to the poles within a few ulps; below about
// −255 every value is a zero with the sign of sin(π·x). The relative error
// against the true value stays below about 6e-13 on (−170.62, 171.62).
// Pure; no allocation.
double gamma_f64(double x);

}  // namespace tessaryn::primitive

namespace tessaryn::gamma {

// Gamma by the Lanczos approximation: primitive::gamma_f64.
double lanczos_f64(double x);

}  // namespace tessaryn::gamma

namespace tessaryn::complex_f64 {

struct Complex {
  double re = 0.0;
  double im = 0.0;
  friend bool operator==(const Complex&, const Complex&) = default;
};

using Result = std::expected<Complex, EvalError>;

Result sqrt(Complex z);
// The principal value; on the real axis beyond ±1 both signs of a zero
// imaginary part take mpmath's side of the cut (i·acosh 2 at 2, π − i·acosh 2
// at −2). Each part within a few ulps of the true one for every finite z.
Result acos(Complex z);
Result pow(Complex z, Complex w);
Result powi(Complex z, int64_t n);
Result pow_exact_integer(Complex z, const Integer& n);

}  // namespace tessaryn::complex_f64
