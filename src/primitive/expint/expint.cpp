// Double-precision values and the primitives Ei, li, Si, Ci, Shi, Chi.
#include "primitive/expint/expint.h"

#include <cmath>
#include <limits>

#include "primitive/common.h"
#include "primitive/implementers.h"

namespace tessaryn::expint {

namespace {

constexpr double kEuler = 0.5772156649015329;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kInf = std::numeric_limits<double>::infinity();

// sum_{k>=1} x^k / (k k!) for x > 0.
double ei_power_series(double x) {
  double s = 0.0, t = 1.0;
  for (int k = 1; k <= 500; ++k) {
    t *= x / k;
    const double term = t / k;
    s += term;
    if (term < s * 1e-18) break;
  }
  return s;
}

// e^x / x * (1 + 1!/x + 2!/x^2 + ...), stopped at the smallest term.
double ei_asymptotic(double x) {
  double s = 1.0, t = 1.0, previous = kInf;
  for (int k = 1; k <= 200; ++k) {
    const double t_new = t * (k / x);
    if (t_new > previous) break;
    s += t_new;
    if (t_new < s * 1e-18) break;
    previous = t_new;
    t = t_new;
  }
  const double e = std::exp(x);
  if (std::isfinite(e)) return e / x * s;
  // e^x overflows from x = 709.8 on, while Ei(x) stays finite up to about
  // 716.9: the factor e^x / x as two halves.
  const double h = std::exp(x / 2.0);
  return h * (h / x) * s;
}

// E1(x) for x >= 1 by the modified Lentz continued fraction.
double e1_continued_fraction(double x) {
  double b = x + 1.0;
  double c = 9.999999999999999e299;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= 1000; ++i) {
    const double a = -static_cast<double>(i) * static_cast<double>(i);
    b += 2.0;
    d = 1.0 / (a * d + b);
    c = b + a / c;
    const double delta = c * d;
    h *= delta;
    if (std::fabs(delta - 1.0) <= 2.3e-16) break;
  }
  return h * std::exp(-x);
}

// E1(a) for 0 < a < 1 by the alternating series.
double e1_series(double a) {
  double s = 0.0, t = 1.0;
  for (int k = 1; k <= 200; ++k) {
    t *= a / k;
    const double term = t / k;
    if (k % 2 == 1) s += term;
    else s -= term;
    if (term < (std::fabs(s) + 1.0) * 1e-18) break;
  }
  return -kEuler - std::log(a) + s;
}

// Ei(a) for a > 0 (the branch used by Shi and Chi above 6).
double ei_positive(double a) { return a <= 45.0 ? std::log(a) + kEuler + ei_power_series(a) : ei_asymptotic(a); }

struct OddEven {
  double odd = 0.0;
  double even = 0.0;
};

// The joint Si/Ci series terms a^k/(k k!) with the signs of sin and cos.
OddEven si_ci_series(double a) {
  OddEven s;
  double t = 1.0;
  for (int k = 1;; ++k) {
    t *= a / k;
    const double r = t / k;
    switch (k % 4) {
      case 1: s.odd += r; break;
      case 3: s.odd -= r; break;
      case 0: s.even += r; break;
      default: s.even -= r; break;
    }
    if (k >= 400) break;
    if (k > 2.0 * a + 2.0 && r < (std::fabs(s.odd) + std::fabs(s.even) + 1.0) * 1e-18) break;
  }
  return s;
}

// The joint Shi/Chi series (all terms positive).
OddEven shi_chi_series(double a) {
  OddEven s;
  double t = 1.0;
  for (int k = 1;; ++k) {
    t *= a / k;
    const double r = t / k;
    if (k % 2 == 1) s.odd += r;
    else s.even += r;
    if (k >= 400) break;
    if (k > a + 2.0 && r < (s.odd + s.even + 1.0) * 1e-18) break;
  }
  return s;
}

}  // namespace

std::optional<double> ei_f64(double x) {
  if (std::isnan(x)) return std::nullopt;
  if (x == 0.0) return -kInf;
  // The series and the continued fraction give inf/inf or inf*0 there.
  if (std::isinf(x)) return x > 0.0 ? kInf : -0.0;
  if (x < 0.0) {
    const double a = -x;
    const double e1 = x > -1.0 ? e1_series(a) : e1_continued_fraction(a);
    return -e1;
  }
  if (x <= 45.0) return std::log(x) + kEuler + ei_power_series(x);
  return ei_asymptotic(x);
}

std::optional<double> li_f64(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return 0.0;
  if (x == 1.0) return -kInf;
  if (std::isinf(x)) return kInf;
  return ei_f64(std::log(x));
}

std::pair<double, double> si_ci_continued_fraction(double a) {
  // Complex Lentz on E1(i a) = e^(-i a) / (1 + i a - 1/(3 + i a - 4/(5 + i a - ...))).
  double br = 1.0, bi = a;
  double cr = 9.999999999999999e299, ci = 0.0;
  auto recip = [](double re, double im, double& outr, double& outi) {
    const double m = re * re + im * im;
    outr = re / m;
    outi = -im / m;
  };
  double dr, di;
  recip(br, bi, dr, di);
  double hr = dr, hi = di;
  for (int i = 1; i <= 1999; ++i) {
    const double alpha = -static_cast<double>(i) * static_cast<double>(i);
    br += 2.0;
    recip(alpha * dr + br, alpha * di + bi, dr, di);
    // c = b + alpha / c
    double qr, qi;
    recip(cr, ci, qr, qi);
    cr = br + alpha * qr;
    ci = bi + alpha * qi;
    const double er = cr * dr - ci * di;
    const double ei = cr * di + ci * dr;
    const double nr = hr * er - hi * ei;
    const double ni = hr * ei + hi * er;
    hr = nr;
    hi = ni;
    if (std::fabs(er - 1.0) + std::fabs(ei) < 2.3e-16) break;
  }
  const double c = std::cos(a), s = std::sin(a);
  // h * (cos a - i sin a)
  const double fr = hr * c + hi * s;
  const double fi = hi * c - hr * s;
  return {kHalfPi + fi, -fr};
}

double si_f64(double x) {
  if (x == 0.0) return 0.0;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x > 0 ? kHalfPi : -kHalfPi;
  const double a = std::fabs(x);
  const double v = a <= 6.0 ? si_ci_series(a).odd : si_ci_continued_fraction(a).first;
  return x < 0 ? -v : v;
}

std::optional<double> ci_f64(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return -kInf;
  if (std::isinf(x)) return 0.0;
  if (x <= 6.0) return std::log(x) + kEuler + si_ci_series(x).even;
  return si_ci_continued_fraction(x).second;
}

double shi_f64(double x) {
  if (x == 0.0) return 0.0;
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x;
  const double a = std::fabs(x);
  const double v = a <= 6.0 ? shi_chi_series(a).odd : (ei_positive(a) + e1_continued_fraction(a)) / 2.0;
  return x < 0 ? -v : v;
}

std::optional<double> chi_f64(double x) {
  if (std::isnan(x) || x < 0.0) return std::nullopt;
  if (x == 0.0) return -kInf;
  if (std::isinf(x)) return kInf;
  if (x <= 6.0) return std::log(x) + kEuler + shi_chi_series(x).even;
  return (ei_positive(x) - e1_continued_fraction(x)) / 2.0;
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

// name(u)/u-type integrals; `Self` supplies kName, kInner, f64 and ball.
template <class Self>
class NameOverArg : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return Self::kName; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text(Self::kName, args, 1, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& p) const override {
    ExprId u = arg_at(args, 0);
    auto du = diff_argument(u, var, p);
    if (!du) return std::nullopt;
    return expint::diff_name_over_arg(Self::kInner, u, *du, p);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& p) const override {
    return std::vector<ExprId>{expint::adjoint_name_over_arg(Self::kInner, arg_at(args, 0), g, p)};
  }
  TESSARYN_UNARY_F64(Self::f64(x))
  TESSARYN_UNARY_BALL(Self::ball(x))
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

class LiPrimitive final : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return "li"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text("li", args, 1, pool);
  }
  static ExprId factor(ExprId u, ExprPool& p) { return p.pow(p.func("log", {u}), p.integer_i32(-1)); }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& p) const override {
    return detail::factor_forward(arg_at(args, 0), var, p, factor);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& p) const override {
    return detail::factor_reverse(arg_at(args, 0), g, p, factor);
  }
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
