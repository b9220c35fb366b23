// Complex numbers as pairs of MPFR floats, and four operations on them:
// exponential, principal logarithm, product and power. The probability
// code's numeric verification evaluates characteristic functions with them.
//
// The working precision is that of the (first) operand's real part; every
// result part has it, rounded to nearest. Undefined results are "nothing":
// the logarithm of 0 or of a negative real number, a negative integer power
// of 0, and a non-integer power of a base without logarithm.
#pragma once

#include <optional>

#include "kernel/numbers.h"

namespace tessaryn::complex {

struct Complex {
  Float re;
  Float im;
};

// e^z = (e^re cos im, e^re sin im).
Complex exp(const Complex& z);
// (log |z|, atan2(im, re)); nothing for 0 and for the negative real axis.
std::optional<Complex> log(const Complex& z);
Complex mul(const Complex& a, const Complex& b);
// z^w. A real integer w of at most 32 bits of magnitude is a product of
// copies of z: repeated products up to |w| = 64, binary powering above (so
// the work stays logarithmic in |w|), then the reciprocal for w < 0. Any
// other w goes through exp(w log z).
std::optional<Complex> pow(const Complex& z, const Complex& w);

}  // namespace tessaryn::complex
