// The double-precision gamma function by the Lanczos sum (g = 7, nine
// coefficients) with the reflection below one half. The operations run in
// a fixed order, which fixes the last bits of every value.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "primitive/kernels.h"

namespace tessaryn::primitive {

namespace {

constexpr double kC[9] = {0.9999999999998099,   676.5203681218851,     -1259.1392167224028,
                          771.3234287776531,    -176.6150291621406,    12.507343278686905,
                          -0.13857109526572012, 9.984369578019572e-6, 1.5056327351493116e-7};

// +inf or NaN: the exponent field is all ones.
bool exponent_all_ones(double v) {
  return ((std::bit_cast<uint64_t>(v) >> 52) & 0x7ff) == 0x7ff;
}

// The Lanczos sum A(z) of Γ(z + 1), in the fixed order of operations.
double lanczos_sum(double z) {
  double a = kC[1] / (z + 1.0) + kC[0];
  for (int i = 2; i <= 8; ++i) a = a + kC[i] / (z + static_cast<double>(i));
  return a;
}

constexpr double kPi = 3.141592653589793;

// Γ(x) for x < 0 where Γ(1 − x) is beyond the double range, so that the
// quotient π/(sin(πx)·Γ(1 − x)) of the reflection would read π/∞ = ±0 even
// where the value is a subnormal (Γ(−171.3) = 6.68e−310) or, next to a
// pole, a normal double. The value is below 2^-1022 unless |sin(πx)| is
// small, so its absolute error must stay within a few units of 2^-1074: a
// relative error of about 1e−15. The Lanczos sum above is good to 1e−13
// only at these arguments, so Γ(y), y = 1 − x (exact below 256), is taken
// from Stirling's series instead:
//   Γ(y) = √(2π)·y^(y−½)·e^(−y)·e^S,  S = 1/(12y) − 1/(360y³) + 1/(1260y⁵) − 1/(1680y⁷)
// (the next term is below 1e−21 for y > 171). The power is split in halves
// h = y^((y−½)/2)·e^(−y/2), which stay finite, and the quotient
//   Γ(x) = (√(π/2)/(sin(πx)·e^S) / h) / h
// is rounded into the subnormal range once, at the last division. The sine
// is taken of the exact remainder x − n: the rounding of π·x alone would
// cost about 1e−13 of the value. Where even h overflows (1 − x above about
// 256) the value is below every double and the answer is the zero with its
// sign.
double reflection_beyond_overflow(double x) {
  constexpr double kSqrtHalfPi = 1.2533141373155003;  // √(π/2), correctly rounded
  const double n = std::nearbyint(x);
  const double r = x - n;  // exact: x is not an integer, so |x| < 2^52
  double s = std::sin(kPi * r);
  if (std::fmod(n, 2.0) != 0.0) s = -s;
  const double y = 1.0 - x;
  const double w = 1.0 / y;
  const double w2 = w * w;
  const double series = w * (1.0 / 12.0 - w2 * (1.0 / 360.0 - w2 * (1.0 / 1260.0 - w2 / 1680.0)));
  const double c = kSqrtHalfPi / (s * std::exp(series));
  const double h = std::pow(y, (y - 0.5) * 0.5) * std::exp(-0.5 * y);
  if (!std::isfinite(h)) return std::copysign(0.0, c);
  return (c / h) / h;
}

}  // namespace

double gamma_f64(double x) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Poles: +0, -0, the negative integers and -inf, always +inf.
  if (x <= 0.0 && std::trunc(x) == x) return kInf;
  // +inf would read inf - inf in the logarithmic form; every finite
  // argument above the overflow bound gives +inf, and so does +inf.
  if (x == kInf) return kInf;
  if (x < 0.5) {
    const double px = kPi * x;
    double s = std::sin(px);
    // Next to a negative integer n the rounding of π·x is as large as the
    // distance π·(x − n) itself, and sin(π·x) keeps few or none of its
    // digits (Γ(−1 + 2^-52) came out 31 % low, Γ(−89 + 2^-46) 5.5 times too
    // large). Where |x − n| < |x|·2^-12, so that this loss would exceed
    // about 2^-41, the sine is taken of the exact remainder instead:
    // sin(π·x) = (−1)^n·sin(π·(x − n)). Everywhere else the order of
    // operations is the one above.
    if (x < 0.0) {
      const double n = std::nearbyint(x);
      const double r = x - n;  // exact: x and n are within one of each other
      if (std::fabs(r) < std::fabs(x) * 0x1p-12) {
        s = std::sin(kPi * r);
        if (std::fmod(n, 2.0) != 0.0) s = -s;
      }
    }
    const double g = gamma_f64(1.0 - x);
    if (g != kInf) {
      const double den = s * g;
      return kPi / den;
    }
    return reflection_beyond_overflow(x);
  }
  // x ≥ 0.5, and NaN, which fails every comparison above.
  const double z = x - 1.0;
  const double a = lanczos_sum(z);
  const double t = (z + 7.0) + 0.5;
  double p = std::pow(t, z + 0.5);
  if (exponent_all_ones(p)) {
    p = std::exp((z + 0.5) * std::log(t) - t);
  } else {
    p = p * std::exp(-t);
  }
  constexpr double kSqrtTwoPi = 2.5066282746310002;
  const double ps = p * kSqrtTwoPi;
  return a * ps;
}

}  // namespace tessaryn::primitive
