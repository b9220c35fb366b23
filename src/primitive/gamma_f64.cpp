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

}  // namespace

double gamma_f64(double x) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Poles: +0, -0, the negative integers and -inf, always +inf.
  if (x <= 0.0 && std::trunc(x) == x) return kInf;
  // +inf would read inf - inf in the logarithmic form; every finite
  // argument above the overflow bound gives +inf, and so does +inf.
  if (x == kInf) return kInf;
  if (x < 0.5) {
    constexpr double kPi = 3.141592653589793;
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
    const double den = s * gamma_f64(1.0 - x);
    return kPi / den;
  }
  // x ≥ 0.5, and NaN, which fails every comparison above.
  const double z = x - 1.0;
  double a = kC[1] / (z + 1.0) + kC[0];
  for (int i = 2; i <= 8; ++i) a = a + kC[i] / (z + static_cast<double>(i));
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
