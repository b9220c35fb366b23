// The elliptic integrals in double precision through Carlson's symmetric
// forms. With psi = phi - j pi in [-pi/2, pi/2], s = sin psi, c = cos psi
// (>= 0) and Delta^2 = 1 - m s^2:
//   F(psi, m)     = s R_F(c^2, Delta^2, 1),
//   E(psi, m)     = one of three forms below, each a sum of positive terms,
//   Pi(n, psi, m) = s R_F(c^2, Delta^2, 1) + n/3 s^3 R_J(c^2, Delta^2, 1, 1 - n s^2)
//                   (another form for n < 0),
// and the j half periods add 2j times the complete integral. Wherever a
// form would subtract nearly equal terms another is used, and Delta^2 and
// 1 - n s^2 keep their full relative accuracy (in MPFR where they cancel).
// Everything is computed in long double and rounded to double once, so
// the values are within about one ulp of the correctly rounded ones.
#include "primitive/elliptic_values.h"

#include <cmath>

#include "kernel/numbers.h"
#include "primitive/carlson.h"

namespace tessaryn::primitive::elliptic {

namespace {

using L = long double;

L rf(L x, L y, L z, L factor = 1) { return carlson_rf<L>(x, y, z, factor); }
L rd(L x, L y, L z, L factor = 1) { return carlson_rd<L>(x, y, z, factor); }
L rj(L x, L y, L z, L p, L factor = 1) { return carlson_rj<L>(x, y, z, p, factor); }
L rc(L x, L y, L factor = 1) { return carlson_rc<L>(x, y, factor); }

constexpr L kPi = 3.14159265358979323846264338327950288L;
// The double nearest pi/2 lies below pi/2: |phi| up to it needs no
// reduction.
constexpr double kHalfPi = 1.5707963267948966;

// phi = j pi + psi with |psi| <= pi/2; sin psi and cos psi (>= 0) come from
// the library's sin and cos of phi itself, which reduce exactly.
struct Amplitude {
  L s = 0;
  L c = 1;
  L j = 0;  // the integer j
};

Amplitude reduce(double phi) {
  Amplitude a;
  const L sp = std::sin(static_cast<L>(phi)), cp = std::cos(static_cast<L>(phi));
  if (std::fabs(phi) <= kHalfPi) {
    a.s = sp;
    a.c = cp;
    return a;
  }
  L j = 0;
  bool odd = false;
  if (std::fabs(phi) < 0x1p40) {
    j = std::nearbyint(phi / kPi);
    odd = std::fmod(j, L(2)) != 0;
  } else {
    // phi / pi to enough bits that its nearest integer is exact.
    const mpfr_prec_t prec = std::ilogb(phi) + 80;
    Float q(prec, phi), pi(prec);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    mpfr_div(q.get(), q.get(), pi.get(), MPFR_RNDN);
    mpfr_rint(q.get(), q.get(), MPFR_RNDN);
    j = mpfr_get_ld(q.get(), MPFR_RNDN);
    mpfr_div_2ui(q.get(), q.get(), 1, MPFR_RNDN);
    odd = mpfr_integer_p(q.get()) == 0;
  }
  // Where phi / pi is within rounding of a half integer, psi may have come
  // out just beyond +-pi/2: the sign of cos psi decides, and the next j
  // gives the same value (F(psi) + 2jK is continuous there).
  if ((odd ? -cp : cp) < 0) {
    j += (phi / kPi > j) ? 1 : -1;
    odd = !odd;
  }
  a.j = j;
  a.s = odd ? -sp : sp;
  a.c = std::fabs(cp);
  return a;
}

// 1 - a sin^2 phi with full relative accuracy, given s = +-sin phi and
// c = |cos phi|.
L one_minus_sin2(double a, double phi, L s, L c) {
  const L s2 = s * s;
  if (a >= 0 && a <= 1) return c * c + (1 - static_cast<L>(a)) * s2;  // two positive terms
  const L t = a * s2;
  // Up to a factor 2^8 of cancellation leaves more than 53 of the 64 bits.
  if (a < 0 || t <= 1 - 0x1p-8L) return 1 - t;
  // 1 - a sin^2 phi cancels further: MPFR from the exact inputs, with more
  // bits until the result keeps 72 of them.
  for (mpfr_prec_t prec = 160; prec <= 4096; prec *= 2) {
    Float v(prec, phi);
    mpfr_sin(v.get(), v.get(), MPFR_RNDN);
    mpfr_sqr(v.get(), v.get(), MPFR_RNDN);
    mpfr_mul_d(v.get(), v.get(), a, MPFR_RNDN);
    mpfr_ui_sub(v.get(), 1, v.get(), MPFR_RNDN);
    if (mpfr_zero_p(v.get()) || mpfr_get_exp(v.get()) > -(prec - 80)) return mpfr_get_ld(v.get(), MPFR_RNDN);
  }
  return 0;  // closer to 0 than 2^-4000: 0 for every double computation
}

// E over |psi| <= pi/2 at |s|, c, Delta^2 = y.
L e_core(L as, L c, L y, L m) {
  const L x = c * c;
  const L as3 = as * as * as;
  // m <= 0: E = s R_F(c^2, Delta^2, 1) - m/3 s^3 R_D(c^2, Delta^2, 1).
  if (m <= 0) return rf(x, y, 1, as) + rd(x, y, 1, -m / 3 * as3);
  if (m < 1) {
    // 0 < m < 1: E = (1 - m) s R_F(c^2, Delta^2, 1)
    //               + m (1 - m)/3 s^3 R_D(c^2, 1, Delta^2) + m s c / Delta.
    const L k2 = 1 - m;
    return rf(x, y, 1, k2 * as) + rd(x, 1, y, m * k2 / 3 * as3) + m * as * c / std::sqrt(y);
  }
  if (m == 1) return as;
  // m > 1 (then c > 0): E = s Delta / c + (m - 1)/3 s^3 R_D(Delta^2, 1, c^2).
  return as * std::sqrt(y) / c + rd(y, 1, x, (m - 1) / 3 * as3);
}

// Pi over |psi| <= pi/2 at |s|, c, Delta^2 = y and p = 1 - n s^2 > 0.
L pi_core(L n, L as, L c, L y, L p, L m) {
  const L x = c * c;
  const L s2 = as * as;
  if (n >= 0) return rf(x, y, 1, as) + rj(x, y, 1, p, n / 3 * (as * s2));
  // n < 0: n/3 s^3 R_J would cancel against s R_F. With N = (m - n)/(1 - n)
  // and q = 1 - N s^2, Carlson's relation between R_J at p and at q
  // ((p - c^2)(q - c^2) = (Delta^2 - c^2)(1 - c^2)) gives
  //   Pi = s R_F / (1 - n) + (-n)/(1 - n) s c R_C(Delta^2, p q)
  //        + (-n)(1 - N) / (3(1 - n)) s^3 R_J(c^2, Delta^2, 1, q),
  // positive terms for m <= 1 (for m > 1 the last is small).
  const L w = 1 - n;
  const L g = (1 - m) / w;  // 1 - N
  const L r = -n / w;       // in (0, 1)
  // q as a sum of positive terms: c^2 + (1 - N) s^2 for m <= 1, and
  // Delta^2 + (m - N) s^2 with m - N = (-n)(m - 1)/(1 - n) for m > 1.
  const L q = m <= 1 ? x + g * s2 : y + r * (m - 1) * s2;
  L v = rf(x, y, 1, as / w) + rj(x, y, 1, q, r * (g / 3) * (as * s2));
  if (c != 0) v += rc(y, p * q, r * as * c);
  return v;
}

// The value rounded to double; nothing when it is not a number.
std::optional<double> rounded(L v) {
  if (std::isnan(v)) return std::nullopt;
  return static_cast<double>(v);
}

}  // namespace

std::optional<double> k_value(double m) {
  if (!(m < 1.0) || !std::isfinite(m)) return std::nullopt;
  return rounded(rf(0, 1 - static_cast<L>(m), 1));
}

std::optional<double> e_complete_value(double m) {
  if (!(m <= 1.0) || !std::isfinite(m)) return std::nullopt;
  return rounded(e_core(1, 0, 1 - static_cast<L>(m), m));
}

std::optional<double> f_value(double phi, double m) {
  if (!std::isfinite(phi) || !std::isfinite(m)) return std::nullopt;
  if (phi == 0.0) return 0.0;
  const Amplitude a = reduce(phi);
  if (a.j != 0 && m >= 1.0) return std::nullopt;  // imaginary (m > 1) or divergent (m = 1)
  const L y = one_minus_sin2(m, phi, a.s, a.c);
  if (y < 0) return std::nullopt;
  L v = rf(a.c * a.c, y, 1, a.s);
  if (a.j != 0) v += 2 * a.j * rf(0, 1 - static_cast<L>(m), 1);
  return rounded(v);
}

std::optional<double> e_value(double phi, double m) {
  if (!std::isfinite(phi) || !std::isfinite(m)) return std::nullopt;
  if (phi == 0.0) return 0.0;
  const Amplitude a = reduce(phi);
  if (a.j != 0 && m > 1.0) return std::nullopt;
  const L y = one_minus_sin2(m, phi, a.s, a.c);
  if (y < 0) return std::nullopt;
  L v = std::copysign(e_core(std::fabs(a.s), a.c, y, m), a.s);
  if (a.j != 0) v += 2 * a.j * e_core(1, 0, 1 - static_cast<L>(m), m);
  return rounded(v);
}

std::optional<double> pi_value(double n, double phi, double m) {
  if (!std::isfinite(n) || !std::isfinite(phi) || !std::isfinite(m)) return std::nullopt;
  if (phi == 0.0) return 0.0;
  const Amplitude a = reduce(phi);
  // Across pi/2 the integrand needs 1 - n > 0 and 1 - m > 0.
  if (a.j != 0 && (m >= 1.0 || n >= 1.0)) return std::nullopt;
  const L y = one_minus_sin2(m, phi, a.s, a.c);
  if (y < 0) return std::nullopt;
  const L p = one_minus_sin2(n, phi, a.s, a.c);
  if (!(p > 0)) return std::nullopt;  // a non-integrable pole on [0, phi]
  L v = std::copysign(pi_core(n, std::fabs(a.s), a.c, y, p, m), a.s);
  if (a.j != 0) v += 2 * a.j * pi_core(n, 1, 0, 1 - static_cast<L>(m), 1 - static_cast<L>(n), m);
  return rounded(v);
}

}  // namespace tessaryn::primitive::elliptic
