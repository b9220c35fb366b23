// Accuracy and finiteness of complex balls.
#include <mpfr.h>

#include <algorithm>
#include <limits>

#include "ball/ball.h"
#include "base/panic.h"

namespace tessaryn {

namespace {

// The MPFR exponent e of a non-zero finite x (2^(e-1) <= |x| < 2^e).
int64_t exponent_of(const Float& x) {
  const mpfr_exp_t e = mpfr_get_exp(x.get());
  if (e < std::numeric_limits<int32_t>::min() || e > std::numeric_limits<int32_t>::max()) {
    panic("ComplexBall::accuracy_bits: exponent does not fit 32 bits");
  }
  return static_cast<int64_t>(e);
}

// The larger exponent of the non-zero floats among a and b (one of them is
// non-zero).
int64_t larger_exponent(const Float& a, const Float& b) {
  if (a.is_zero()) return exponent_of(b);
  if (b.is_zero()) return exponent_of(a);
  return std::max(exponent_of(a), exponent_of(b));
}

}  // namespace

bool ComplexBall::is_finite() const noexcept { return re.is_finite() && im.is_finite(); }

int64_t ComplexBall::accuracy_bits() const {
  constexpr int64_t kWorst = std::numeric_limits<int64_t>::min();
  if (!is_finite()) return kWorst;
  if (re.rad().is_zero() && im.rad().is_zero()) return std::numeric_limits<int64_t>::max();
  if (re.mid().is_zero() && im.mid().is_zero()) return kWorst;
  return larger_exponent(re.mid(), im.mid()) - larger_exponent(re.rad(), im.rad()) - 1;
}

int64_t worst_accuracy_bits(std::span<const ComplexBall> balls) {
  int64_t worst = std::numeric_limits<int64_t>::max();
  for (const ComplexBall& b : balls) worst = std::min(worst, b.accuracy_bits());
  return worst;
}

bool any_not_finite(std::span<const ComplexBall> balls) {
  return std::any_of(balls.begin(), balls.end(), [](const ComplexBall& b) { return !b.is_finite(); });
}

}  // namespace tessaryn
