// Trigamma, Lanczos gamma and the complex double kernels.
#include "primitive/kernels.h"

#include <cmath>

#include "kernel/numeric.h"

namespace tessaryn::primitive {

std::optional<double> trigamma_f64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  Float v(96, x);
  std::optional<Float> r = trigamma_mpfr(v);
  if (!r) return std::nullopt;
  return mpfr_get_d(r->get(), MPFR_RNDN);
}

}  // namespace tessaryn::primitive

namespace tessaryn::gamma {

double lanczos_f64(double x) { return primitive::gamma_f64(x); }

}  // namespace tessaryn::gamma

namespace tessaryn::complex_f64 {

namespace {

Complex cmul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

}  // namespace

Result sqrt(Complex z) {
  if (z.re == 0.0 && z.im == 0.0) return Complex{0.0, 0.0};
  // t = sqrt((|re| + |z|) / 2) is the larger part of the root, found with no
  // cancellation; the other part is im / (2t). The modulus by hypot, and the
  // halving before the square root, keep every step inside the double range
  // where the root itself is a finite nonzero double. The imaginary part's
  // sign follows im's, signed zeros included: the root of re < 0 with
  // im = -0 lies on the lower side of the cut, as atan2(-0, re) = -pi puts it.
  const double t = std::sqrt(std::fabs(z.re) / 2.0 + std::hypot(z.re, z.im) / 2.0);
  if (z.re >= 0.0) return Complex{t, z.im / (2.0 * t)};
  return Complex{std::fabs(z.im) / (2.0 * t), std::copysign(t, z.im)};
}

Result acos(Complex z) {
  // w = i·z + sqrt(1 − z²); acos z = π/2 − arg w + i·log|w|. Every operation
  // is the complex one as written, down to the signs of zeros: 1 − z² is
  // (1, 0) − z·z, whose imaginary part 0 − 2·re·im is +0 on the whole real
  // axis (−(2·re·im) would be −0 for re > 0, im = +0, and put the square
  // root of a negative 1 − z² on the other side of its cut: −1.3169i
  // instead of +1.3169i at z = 2).
  const Complex i_unit{0.0, 1.0};
  const Complex sq = cmul(z, z);
  const Complex one_minus_sq{1.0 - sq.re, 0.0 - sq.im};
  Result s = sqrt(one_minus_sq);
  if (!s) return s;
  const Complex iz = cmul(i_unit, z);
  const Complex w{iz.re + s->re, iz.im + s->im};
  if (w.re == 0.0 && w.im == 0.0) return std::unexpected(EvalError::unsupported("branch_cut"));
  return Complex{1.5707963267948966 - std::atan2(w.im, w.re),
                 std::log(std::hypot(w.re, w.im))};
}

Result pow(Complex z, Complex w) {
  const double b = w.re, c = w.im;
  if (z.re == 0.0 && z.im == 0.0) {
    if (c == 0.0 && b > 0.0) return Complex{0.0, 0.0};
    if (c == 0.0 && b == 0.0) return std::unexpected(EvalError::unsupported("branch_cut"));
    return std::unexpected(EvalError::of(EvalErrorKind::ZeroToNegativePower));
  }
  const double l = std::log(std::hypot(z.re, z.im));  // as in sqrt: no square leaves the range
  const double theta = std::atan2(z.im, z.re);
  const double modulus = std::exp(b * l - c * theta);
  const double angle = c * l + b * theta;
  return Complex{modulus * std::cos(angle), modulus * std::sin(angle)};
}

namespace {

Complex powu(Complex z, uint64_t n) {
  Complex acc{1.0, 0.0};
  Complex base = z;
  while (n != 0) {
    if (n & 1) acc = cmul(acc, base);
    n >>= 1;
    if (n != 0) base = cmul(base, base);
  }
  return acc;
}

}  // namespace

Result powi(Complex z, int64_t n) {
  if (n == 0) return Complex{1.0, 0.0};
  if (n > 0) return powu(z, static_cast<uint64_t>(n));
  if (z.re == 0.0 && z.im == 0.0) return std::unexpected(EvalError::of(EvalErrorKind::ZeroToNegativePower));
  const Complex p = powu(z, uint64_t{0} - static_cast<uint64_t>(n));
  const double g = p.re * p.re + p.im * p.im;
  if (g == 0.0 || !std::isfinite(g)) return std::unexpected(EvalError::of(EvalErrorKind::NonFinite));
  return Complex{p.re / g, -p.im / g};
}

Result pow_exact_integer(Complex z, const Integer& n) {
  if (n.fits_i64()) return powi(z, n.to_i64());
  if (z.im != 0.0) return std::unexpected(EvalError::unsupported("unrepresentable_exponent"));
  const double e = numeric::integer_to_f64(n);
  const bool odd = mpz_odd_p(n.get()) != 0;
  if (std::signbit(z.re) && std::isfinite(z.re)) {
    double v = std::pow(-z.re, e);
    return Complex{odd ? -v : v, 0.0};
  }
  return Complex{std::pow(z.re, e), 0.0};
}

}  // namespace tessaryn::complex_f64
