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

namespace {

// acos of the old formula, kept for arguments with an infinite or NaN part,
// whose answer it decides as before: w = i·z + sqrt(1 − z²),
// acos z = π/2 − arg w + i·log|w|.
Result acos_by_logarithm(Complex z) {
  const Complex i_unit{0.0, 1.0};
  const Complex sq = cmul(z, z);
  const Complex one_minus_sq{1.0 - sq.re, 0.0 - sq.im};
  Result s = sqrt(one_minus_sq);
  if (!s) return s;
  const Complex iz = cmul(i_unit, z);
  const Complex w{iz.re + s->re, iz.im + s->im};
  if (w.re == 0.0 && w.im == 0.0) return std::unexpected(EvalError::unsupported("branch_cut"));
  return Complex{1.5707963267948966 - std::atan2(w.im, w.re), std::log(std::hypot(w.re, w.im))};
}

}  // namespace

Result acos(Complex z) {
  if (!std::isfinite(z.re) || !std::isfinite(z.im)) return acos_by_logarithm(z);
  // For x = |re|, y = |im|: acos(x + iy) = u − i·v with u in [0, π/2] and
  // v ≥ 0; the other quadrants follow from acos(conj z) = conj(acos z) and
  // acos(−z) = π − acos z. With r = |z + 1|, s = |z − 1| and A = (r + s)/2,
  // cos u = x/A and cosh v = A (Hull, Fairgrieve and Tang). Each part is
  // taken from a form that cancels nowhere: u by acos(x/A) while x/A is not
  // near 1, else by its arctangent from differences that are written as
  // sums; v by log1p(A − 1 + sqrt((A − 1)(A + 1))) while A is near 1, with
  // A − 1 as a sum of y²-terms and s ± (x − 1), else by log(A + sqrt(A² − 1)).
  // (log|i·z + sqrt(1 − z²)| lost the digits of v next to 1: about 8e-8 of
  // relative error at 1 + 1e-20i.) Above 1e150 in modulus acos z is
  // −i·log 2z to far below an ulp, taken with no square that overflows.
  const double x = std::fabs(z.re), y = std::fabs(z.im);
  constexpr double kLn2 = 0.6931471805599453;
  double u = 0.0, v = 0.0;
  if (x > 1e150 || y > 1e150) {
    u = std::atan2(y, x);
    v = std::log(std::hypot(0.5 * x, 0.5 * y)) + 2.0 * kLn2;
  } else if (y == 0.0 && x <= 1.0) {
    u = std::acos(x);
  } else {
    const double r = std::hypot(x + 1.0, y);
    const double s = std::hypot(x - 1.0, y);
    const double a = 0.5 * (r + s);
    const double b = x / a;
    if (b <= 0.6417) {
      u = std::acos(b);
    } else if (x <= 1.0) {
      // tan u = sqrt((A − x)(A + x))/x, A − x as (y² over a sum + s + (1 − x))/2.
      u = std::atan(std::sqrt(0.5 * (a + x)) * std::sqrt(y * y / (r + (x + 1.0)) + (s + (1.0 - x))) / x);
    } else {
      u = std::atan(y * std::sqrt(0.5 * ((a + x) / (r + (x + 1.0)) + (a + x) / (s + (x - 1.0)))) / x);
    }
    if (a <= 1.5) {
      // A − 1 = ((r − (x + 1)) + (s − (1 − x)))/2, each difference y² over
      // a sum (above x = 1 the second is s + (x − 1)). Below x = 1 both
      // terms are y²·h and the root is y·sqrt(h·(A + 1)), which does not
      // underflow with y². From x = 1 on, the root is sqrt(2(A − 1)) times
      // sqrt((A + 1)/2): at x = 1, 2(A − 1) is y itself to the last bit also
      // where y is subnormal, and neither factor rounds there.
      double am1 = 0.0, root = 0.0;
      if (x < 1.0) {
        const double h = 0.5 * (1.0 / (r + (x + 1.0)) + 1.0 / (s + (1.0 - x)));
        am1 = y * y * h;
        root = y * std::sqrt(h * (a + 1.0));
      } else {
        const double twice_am1 = y * y / (r + (x + 1.0)) + (s + (x - 1.0));
        am1 = 0.5 * twice_am1;
        root = std::sqrt(twice_am1) * std::sqrt(0.5 * (a + 1.0));
      }
      v = std::log1p(am1 + root);
    } else {
      v = std::log(a + std::sqrt(a * a - 1.0));
    }
  }
  // The quadrant. On the real axis beyond ±1 both signs of a zero im take
  // the side below the cut at +x and above it at −x: acos(±2 ± 0i) is
  // i·acosh 2 and π − i·acosh 2.
  const bool below = z.im < 0.0 || (z.im == 0.0 && z.re > 1.0);
  const double im = v == 0.0 ? 0.0 : (below ? v : -v);
  if (std::signbit(z.re) && z.re != 0.0) {
    constexpr double kPiHi = 3.141592653589793, kPiLo = 1.2246467991473532e-16;
    return Complex{(kPiHi - u) + kPiLo, im};
  }
  return Complex{u, im};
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
