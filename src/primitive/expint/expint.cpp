// Double-precision values and the primitives Ei, li, Si, Ci, Shi, Chi.
#include "primitive/expint/expint.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "primitive/common.h"
#include "primitive/implementers.h"

namespace tessaryn::expint {

namespace {

// Everything below runs in long double (64-bit mantissa, an exponent range
// far beyond double's) and is rounded to double once. Where a sum cancels
// so far that the eleven extra bits do not cover it (near the zeros of Ei,
// li, Ci and Chi), the value comes from the arbitrary-precision series
// instead, rounded correctly.
using L = long double;

constexpr L kEuler = 0.577215664901532860606512090082402431L;
constexpr double kHalfPi = 1.5707963267948966;
constexpr L kHalfPiL = 1.57079632679489661923132169163975144L;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr L kTiny = 0x1p-66L;
// A continued fraction has converged once its step factor is within a few
// ulps of 1 (a tighter test could never be met by the rounded factors).
constexpr L kConverged = 0x1p-61L;

// Up to this |x| the power series; beyond it the asymptotic series of e^x,
// whose smallest term is then below 2^-66.
constexpr double kSeriesLimit = 50.0;

// sum_{k>=1} x^k / (k k!) split by the parity of k (all k of the same sign
// as x^k), and the sum of the magnitudes of all terms.
struct PowerSums {
  L odd = 0;
  L even = 0;
  L magnitude = 0;
};

PowerSums power_sums(L x) {
  PowerSums s;
  L t = 1;
  for (int k = 1; k <= 1000; ++k) {
    t *= x / k;
    const L term = t / k;
    if (k % 2 == 1) s.odd += term;
    else s.even += term;
    s.magnitude += std::fabs(term);
    if (k > std::fabs(x) && std::fabs(term) < s.magnitude * kTiny) break;
  }
  return s;
}

// The same series with the signs of sin (odd k: + for k = 1 mod 4) and cos
// (even k: + for k = 0 mod 4), for Si and Ci.
PowerSums trig_power_sums(L a) {
  PowerSums s;
  L t = 1;
  for (int k = 1; k <= 1000; ++k) {
    t *= a / k;
    const L r = t / k;
    switch (k % 4) {
      case 1: s.odd += r; break;
      case 3: s.odd -= r; break;
      case 0: s.even += r; break;
      default: s.even -= r; break;
    }
    s.magnitude += r;
    if (k > 2 * a + 2 && r < s.magnitude * kTiny) break;
  }
  return s;
}

// sum_{k>=0} k! / x^k up to its smallest term (x >= kSeriesLimit), so that
// Ei(x) ~ e^x / x times it.
L asymptotic_sum(L x) {
  L s = 1, t = 1;
  for (int k = 1; k <= 200; ++k) {
    const L next = t * (k / x);
    if (next > t) break;
    s += next;
    t = next;
    if (t < s * kTiny) break;
  }
  return s;
}

// e^a E1(a) for a >= 1 by the modified Lentz continued fraction.
L e1_scaled(L a) {
  L b = a + 1;
  L c = 1 / std::numeric_limits<L>::min();
  L d = 1 / b;
  L h = d;
  for (int i = 1; i <= 1000; ++i) {
    const L an = -static_cast<L>(i) * i;
    b += 2;
    d = 1 / (an * d + b);
    c = b + an / c;
    const L delta = c * d;
    h *= delta;
    if (std::fabs(delta - 1) <= kConverged) break;
  }
  return h;
}

// E1(i a) e^(i a) = 1/(1 + i a - 1/(3 + i a - 4/(5 + i a - ...))) for a > 6,
// by the complex Lentz method: its real and imaginary parts.
struct ComplexL {
  L re = 0;
  L im = 0;
};

ComplexL recip(L re, L im) {
  const L m = re * re + im * im;
  return {re / m, -im / m};
}

ComplexL e1_imaginary_scaled(L a) {
  L br = 1, bi = a;
  ComplexL c{1 / std::numeric_limits<L>::min(), 0};
  ComplexL d = recip(br, bi);
  ComplexL h = d;
  for (int i = 1; i <= 4000; ++i) {
    const L alpha = -static_cast<L>(i) * i;
    br += 2;
    d = recip(alpha * d.re + br, alpha * d.im + bi);
    const ComplexL q = recip(c.re, c.im);
    c = {br + alpha * q.re, bi + alpha * q.im};
    const L er = c.re * d.re - c.im * d.im;
    const L ei = c.re * d.im + c.im * d.re;
    h = {h.re * er - h.im * ei, h.re * ei + h.im * er};
    if (std::fabs(er - 1) + std::fabs(ei) <= kConverged) break;
  }
  return h;
}

// h e^(-i a) with h = e1_imaginary_scaled(a): E1(i a) = -Ci(a) + i (Si(a) - pi/2).
ComplexL e1_imaginary(L a, const ComplexL& h) {
  const L c = std::cos(a), s = std::sin(a);
  return {h.re * c + h.im * s, h.im * c - h.re * s};
}

// The double that every real number of [mid - rad, mid + rad] rounds to,
// or nothing when the ball straddles a rounding boundary.
std::optional<double> settled(const Float& mid, const Float& rad) {
  const mpfr_prec_t p = mid.precision() + 8;
  Float lo(p), hi(p);
  mpfr_sub(lo.get(), mid.get(), rad.get(), MPFR_RNDD);
  mpfr_add(hi.get(), mid.get(), rad.get(), MPFR_RNDU);
  const double a = mpfr_get_d(lo.get(), MPFR_RNDN), b = mpfr_get_d(hi.get(), MPFR_RNDN);
  if (a == b && std::signbit(a) == std::signbit(b)) return a;
  return std::nullopt;
}

// The correctly rounded value from an enclosure at increasing precision;
// the last midpoint when no precision settles it, nothing when the
// enclosure refuses.
template <class Enclose>
std::optional<double> correctly_rounded(Enclose enclose) {
  std::optional<double> last;
  for (uint32_t p = 128; p <= 1024; p *= 2) {
    auto r = enclose(p);
    if (!r) return last;
    if (auto d = settled(r->first, r->second)) return d;
    last = mpfr_get_d(r->first.get(), MPFR_RNDN);
  }
  return last;
}

std::optional<double> series_value(ExpintKind kind, double x) {
  return correctly_rounded([&](uint32_t p) { return series_ball(kind, Float(64, x), p); });
}

// Whether v, a sum whose terms have magnitudes adding up to `magnitude`,
// kept fewer than 56 of its 64 bits through the cancellation.
bool cancelled(L v, L magnitude) { return std::fabs(v) * 256 < magnitude; }

// Si and Ci beyond the reach of the series (a > 1400) near a zero of Ci:
// the asymptotic series f = sum (-1)^k (2k)!/a^(2k+1), g = sum
// (-1)^k (2k+1)!/a^(2k+2) in MPFR, Ci = f sin a - g cos a, with the first
// omitted terms (which bound the remainders) and a rounding allowance as
// the radius.
std::optional<std::pair<Float, Float>> ci_asymptotic_ball(double a, uint32_t p) {
  const mpfr_prec_t w = static_cast<mpfr_prec_t>(p) + 32;
  Float x(w, a), inv(w), t(w), f(w), g(w), omitted(w);
  mpfr_ui_div(inv.get(), 1, x.get(), MPFR_RNDN);
  mpfr_set(t.get(), inv.get(), MPFR_RNDN);  // (n)! / a^(n+1), n = 0
  mpfr_set_zero(f.get(), 1);
  mpfr_set_zero(g.get(), 1);
  for (unsigned long n = 0;; ++n) {
    // t = n! / a^(n+1): n even goes to f, n odd to g, signs (-1)^(n/2).
    Float& target = n % 2 == 0 ? f : g;
    if ((n / 2) % 2 == 0) mpfr_add(target.get(), target.get(), t.get(), MPFR_RNDN);
    else mpfr_sub(target.get(), target.get(), t.get(), MPFR_RNDN);
    mpfr_mul_ui(t.get(), t.get(), n + 1, MPFR_RNDN);
    mpfr_mul(t.get(), t.get(), inv.get(), MPFR_RNDN);
    if (mpfr_cmp_abs(t.get(), f.get()) < 0 && mpfr_get_exp(t.get()) < mpfr_get_exp(f.get()) - w) {
      mpfr_mul_ui(omitted.get(), t.get(), 2, MPFR_RNDU);  // this term and the next, both smaller
      break;
    }
    if (n > 4000) return std::nullopt;
  }
  Float s(w), c(w), v(w), u(w);
  mpfr_sin_cos(s.get(), c.get(), x.get(), MPFR_RNDN);
  mpfr_mul(v.get(), f.get(), s.get(), MPFR_RNDN);
  mpfr_mul(u.get(), g.get(), c.get(), MPFR_RNDN);
  mpfr_sub(v.get(), v.get(), u.get(), MPFR_RNDN);
  Float rad(w);
  mpfr_abs(rad.get(), f.get(), MPFR_RNDU);
  mpfr_div_2ui(rad.get(), rad.get(), static_cast<unsigned long>(w - 8), MPFR_RNDU);
  mpfr_add(rad.get(), rad.get(), omitted.get(), MPFR_RNDU);
  return std::pair{std::move(v), std::move(rad)};
}

}  // namespace

std::optional<double> ei_f64(double x) {
  if (std::isnan(x)) return std::nullopt;
  if (x == 0.0) return -kInf;
  // The series and the continued fraction give inf/inf or inf*0 there.
  if (std::isinf(x)) return x > 0.0 ? kInf : -0.0;
  if (x <= -1.0) {
    const L a = -static_cast<L>(x);
    return static_cast<double>(-std::exp(-a) * e1_scaled(a));
  }
  if (x <= kSeriesLimit) {
    const PowerSums s = power_sums(x);
    const L ln = std::log(std::fabs(static_cast<L>(x)));
    const L v = kEuler + ln + s.odd + s.even;
    if (cancelled(v, kEuler + std::fabs(ln) + s.magnitude)) return series_value(ExpintKind::Ei, x);
    return static_cast<double>(v);
  }
  const L X = x;
  return static_cast<double>(std::exp(X) / X * asymptotic_sum(X));
}

std::optional<double> li_f64(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return 0.0;
  if (x == 1.0) return -kInf;
  if (std::isinf(x)) return kInf;
  // li(x) = Ei(ln x), with e^(ln x) replaced by x itself in the two
  // exponential forms (rounding ln x would move e^(ln x) by |ln x| ulps).
  const L X = x;
  const L l = std::log(X);
  if (l <= -1) return static_cast<double>(-X * e1_scaled(-l));
  if (l <= kSeriesLimit) {
    const PowerSums s = power_sums(l);
    const L ln = std::log(std::fabs(l));
    const L v = kEuler + ln + s.odd + s.even;
    if (cancelled(v, kEuler + std::fabs(ln) + s.magnitude)) {
      return correctly_rounded([&](uint32_t p) { return li_point_ball(Float(64, x), p); });
    }
    return static_cast<double>(v);
  }
  return static_cast<double>(X / l * asymptotic_sum(l));
}

double si_f64(double x) {
  if (x == 0.0) return 0.0;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x > 0 ? kHalfPi : -kHalfPi;
  const L a = std::fabs(static_cast<L>(x));
  const L v = a <= 6 ? trig_power_sums(a).odd : kHalfPiL + e1_imaginary(a, e1_imaginary_scaled(a)).im;
  return static_cast<double>(x < 0 ? -v : v);
}

std::optional<double> ci_f64(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return -kInf;
  if (std::isinf(x)) return 0.0;
  const L X = x;
  // The series up to 3 (beyond, its terms grow and cancel), the continued
  // fraction above.
  if (x <= 3.0) {
    const PowerSums s = trig_power_sums(X);
    const L ln = std::log(X);
    const L v = kEuler + ln + s.even;
    if (cancelled(v, kEuler + std::fabs(ln) + s.magnitude)) return series_value(ExpintKind::Ci, x);
    return static_cast<double>(v);
  }
  const ComplexL h = e1_imaginary_scaled(X);
  const L v = -e1_imaginary(X, h).re;
  // |Ci| much below |E1(i a)| = |h|: near a zero of Ci.
  if (cancelled(v, std::hypot(h.re, h.im))) {
    if (x < 1400.0) return series_value(ExpintKind::Ci, x);
    return correctly_rounded([&](uint32_t p) { return ci_asymptotic_ball(x, p); });
  }
  return static_cast<double>(v);
}

double shi_f64(double x) {
  if (x == 0.0) return 0.0;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x;
  const L a = std::fabs(static_cast<L>(x));
  // Beyond the series limit E1(a) < 2^-70 Ei(a): Shi = Ei(a)/2 there, and
  // e^a / (2a) in long double stays finite up to where Shi itself leaves
  // the double range.
  const L v = a <= kSeriesLimit ? power_sums(a).odd : std::exp(a) / (2 * a) * asymptotic_sum(a);
  return static_cast<double>(x < 0 ? -v : v);
}

std::optional<double> chi_f64(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return -kInf;
  if (std::isinf(x)) return kInf;
  const L X = x;
  if (x <= kSeriesLimit) {
    const PowerSums s = power_sums(X);
    const L ln = std::log(X);
    const L v = kEuler + ln + s.even;
    if (cancelled(v, kEuler + std::fabs(ln) + s.magnitude)) return series_value(ExpintKind::Chi, x);
    return static_cast<double>(v);
  }
  return static_cast<double>(std::exp(X) / (2 * X) * asymptotic_sum(X));
}

ExprId diff_name_over_arg(std::string_view name, ExprId u, ExprId du, ExprPool& p) {
  return p.mul({p.func(name, {u}), p.pow(u, p.integer_i32(-1)), du});
}

ExprId adjoint_name_over_arg(std::string_view name, ExprId u, ExprId adjoint, ExprPool& p) {
  return p.mul({adjoint, p.func(name, {u}), p.pow(u, p.integer_i32(-1))});
}

}  // namespace tessaryn::expint

namespace tessaryn::primitive {

namespace {

using detail::arg_at;
using detail::call_text;

// An odd function of its argument that vanishes at 0 (Si, Shi): the
// Integer 0 at the argument 0.
std::optional<ExprId> zero_at_zero(std::span<const ExprId> args, ExprPool& p) {
  if (args.size() != 1) return std::nullopt;
  const ExprData& a = p.node(args[0]);
  if (a.kind() == Kind::Integer && a.integer().is_zero()) return p.integer_i32(0);
  return std::nullopt;
}

// name(u)/u-type integrals: the one-argument frame with the derivative
// Mul[inner(u), Pow(u, -1), u']; `Self` supplies kName, kInner, f64 and
// ball.
template <class Self>
class NameOverArg : public detail::UnaryFunction<Self> {
 public:
  static constexpr std::optional<std::string_view> kLean = std::nullopt;
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return expint::diff_name_over_arg(Self::kInner, u, du, p); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return expint::adjoint_name_over_arg(Self::kInner, u, g, p); }
};

class EiPrimitive final : public NameOverArg<EiPrimitive> {
 public:
  static constexpr std::string_view kName = "Ei";
  static constexpr std::string_view kInner = "exp";
  static std::optional<double> f64(double x) { return expint::ei_f64(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return expint::ei_ball(b); }
};
class SiPrimitive final : public NameOverArg<SiPrimitive> {
 public:
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& p) const override { return zero_at_zero(args, p); }
  static constexpr std::string_view kName = "Si";
  static constexpr std::string_view kInner = "sin";
  static std::optional<double> f64(double x) { return expint::si_f64(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return expint::si_ball(b); }
};
class CiPrimitive final : public NameOverArg<CiPrimitive> {
 public:
  static constexpr std::string_view kName = "Ci";
  static constexpr std::string_view kInner = "cos";
  static std::optional<double> f64(double x) { return expint::ci_f64(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return expint::ci_ball(b); }
};
class ShiPrimitive final : public NameOverArg<ShiPrimitive> {
 public:
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& p) const override { return zero_at_zero(args, p); }
  static constexpr std::string_view kName = "Shi";
  static constexpr std::string_view kInner = "sinh";
  static std::optional<double> f64(double x) { return expint::shi_f64(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return expint::shi_ball(b); }
};
class ChiPrimitive final : public NameOverArg<ChiPrimitive> {
 public:
  static constexpr std::string_view kName = "Chi";
  static constexpr std::string_view kInner = "cosh";
  static std::optional<double> f64(double x) { return expint::chi_f64(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return expint::chi_ball(b); }
};

class LiPrimitive final : public detail::FactorRules<LiPrimitive, PrimitiveFunction> {
 public:
  std::string_view name() const noexcept override { return "li"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text("li", args, 1, pool);
  }
  static ExprId factor(ExprId u, ExprPool& p) { return p.pow(p.func("log", {u}), p.integer_i32(-1)); }
  TESSARYN_UNARY_F64(expint::li_f64(x))
  TESSARYN_UNARY_BALL(expint::li_ball(x))
};

}  // namespace

namespace impl {

TESSARYN_PRIMITIVE_ACCESSOR(ei_primitive, EiPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(li_primitive, LiPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(si_primitive, SiPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(ci_primitive, CiPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(shi_primitive, ShiPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(chi_primitive, ChiPrimitive)

}  // namespace impl

}  // namespace tessaryn::primitive
