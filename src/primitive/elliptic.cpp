// Inverse hyperbolic functions, the error functions and the elliptic
// integrals K(m), E(m), E(phi, m), F(phi, m) and Pi(n, phi, m) (parameter
// convention m).
#include <cmath>
#include <cstdint>
#include <limits>

#include "primitive/common.h"
#include "primitive/implementers.h"
#include "primitive/kernels.h"

namespace tessaryn::primitive {

namespace {

using detail::arg_at;
using detail::call_text;
using detail::fn;
using detail::inv;
using detail::minus;
using detail::num;
using detail::sq;
using detail::diff_arguments;
using detail::factor_forward;
using detail::factor_reverse;
using detail::FactorFunction;
using detail::UnaryFunction;

using Lean = std::optional<std::string_view>;

constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// asinh, acosh, atanh, erf, erfc

class AsinhPrimitive final : public FactorFunction<AsinhPrimitive> {
 public:
  static constexpr std::string_view kName = "asinh";
  static constexpr Lean kLean = std::nullopt;
  static ExprId factor(ExprId u, ExprPool& p) { return inv(p, fn(p, "sqrt", p.add({sq(p, u), num(p, 1)}))); }
  static double f64(double x) { return std::asinh(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.asinh(); }
};

class AcoshPrimitive final : public FactorFunction<AcoshPrimitive> {
 public:
  static constexpr std::string_view kName = "acosh";
  static constexpr Lean kLean = std::nullopt;
  static ExprId factor(ExprId u, ExprPool& p) { return inv(p, fn(p, "sqrt", p.add({sq(p, u), num(p, -1)}))); }
  static double f64(double x) { return std::acosh(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.acosh(); }
};

class AtanhPrimitive final : public FactorFunction<AtanhPrimitive> {
 public:
  static constexpr std::string_view kName = "atanh";
  static constexpr Lean kLean = std::nullopt;
  static ExprId factor(ExprId u, ExprPool& p) { return inv(p, minus(p, num(p, 1), sq(p, u))); }
  static double f64(double x) { return 0.5 * std::log1p(2.0 * x / (1.0 - x)); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.atanh(); }
};

// Mul[2a, Pow(sqrt(pi), -1)] and exp(-u^2).
ExprId two_over_sqrt_pi(ExprPool& p, int32_t a) {
  return p.mul({num(p, 2 * a), inv(p, fn(p, "sqrt", p.pi()))});
}
ExprId exp_minus_sq(ExprId u, ExprPool& p) { return fn(p, "exp", p.mul({num(p, -1), sq(p, u)})); }

class ErfPrimitive final : public UnaryFunction<ErfPrimitive> {
 public:
  static constexpr std::string_view kName = "erf";
  static constexpr Lean kLean = std::nullopt;
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) {
    return p.mul({two_over_sqrt_pi(p, 1), exp_minus_sq(u, p), du});
  }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) {
    return p.mul({g, two_over_sqrt_pi(p, 1), exp_minus_sq(u, p)});
  }
  static double f64(double x) { return std::erf(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.erf(); }
};

class ErfcPrimitive final : public UnaryFunction<ErfcPrimitive> {
 public:
  static constexpr std::string_view kName = "erfc";
  static constexpr Lean kLean = std::nullopt;
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) {
    return p.mul({two_over_sqrt_pi(p, -1), exp_minus_sq(u, p), du});
  }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) {
    return p.mul({g, two_over_sqrt_pi(p, -1), exp_minus_sq(u, p)});
  }
  static double f64(double x) { return std::erfc(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.erfc(); }
};

// ---------------------------------------------------------------------------
// Double-precision elliptic integrals

// The arithmetic-geometric mean of 1 and sqrt(1 - m), as K(m) = pi / (2a).
double agm_k(double m) {
  double a = 1.0;
  double b = std::sqrt(1.0 - m);
  for (int i = 0; i < 100; ++i) {
    if (std::fabs(a - b) <= std::fabs(a) * 1e-16) break;
    const double a_old = a;
    a = (a + b) / 2.0;
    b = std::sqrt(a_old * b);
  }
  return kPi / (2.0 * a);
}

std::optional<double> elliptic_k_f64(double m) {
  if (m >= 1.0) return std::nullopt;
  return agm_k(m);
}

std::optional<double> elliptic_e_complete_f64(double m) {
  if (m >= 1.0) {
    if (std::fabs(m - 1.0) < 1e-15) return 1.0;
    return std::nullopt;
  }
  const double k = agm_k(m);
  double a = 1.0;
  double b = std::sqrt(1.0 - m);
  double s = m / 2.0;
  double w = 1.0;
  for (int i = 0; i < 40; ++i) {
    const double c = (a - b) / 2.0;
    if (std::fabs(c) <= std::fabs(a) * 1e-15) break;
    s += w * c * c;
    const double a_old = a;
    a = (a + b) / 2.0;
    b = std::sqrt(a_old * b);
    w *= 2.0;
  }
  return k * (1.0 - s);
}

// ceil(v) as a 64-bit integer, saturating (NaN gives 0).
int64_t saturating_ceil(double v) {
  if (std::isnan(v)) return 0;
  const double c = std::ceil(v);
  if (c >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (c <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(c);
}

// The incomplete integrals E(phi, m), F(phi, m) and Pi(n, phi, m) by adaptive
// Simpson on [0, phi], after a check that 1 - m sin^2 t stays positive.
std::optional<double> incomplete_f64(EllipticIntegrand g, double phi) {
  const double m = g.m;
  if (!(m <= 0.0)) {
    const double lo = std::fmin(phi, 0.0);
    const double hi = std::fmax(phi, 0.0);
    const double slo = std::sin(lo), shi = std::sin(hi);
    const double s = std::fmax(slo * slo, shi * shi);
    const int64_t k = saturating_ceil((lo - kPi / 2.0) / kPi);
    double bound = s;
    if (k <= std::numeric_limits<int64_t>::max() - 5) {
      for (int64_t j = k; j <= k + 3; ++j) {
        const double point = kPi / 2.0 + static_cast<double>(j) * kPi;
        if (point >= lo && point <= hi) {
          bound = 1.0;
          break;
        }
      }
    }
    const double prod = m * bound;
    if (std::isnan(prod) || prod >= 1.0) return std::nullopt;
  }
  if (phi == 0.0) return 0.0;
  const double f0 = g(0.0);
  const double f1 = g(phi);
  const double fm = g(phi / 2.0);
  if (!std::isfinite(f0) || !std::isfinite(f1) || !std::isfinite(fm)) return std::nullopt;
  const double whole = (phi / 6.0) * (f0 + 4.0 * fm + f1);
  return adaptive_simpson(g, 50, 0.0, phi, f0, f1, fm, whole, 1e-11);
}

// ---------------------------------------------------------------------------
// Elliptic derivative builders

// Delta(phi, m) = sqrt(1 - m sin^2 phi).
ExprId delta(ExprPool& p, ExprId phi, ExprId m) {
  return fn(p, "sqrt", p.add({num(p, 1), p.mul({num(p, -1), m, sq(p, fn(p, "sin", phi))})}));
}
// Pow(Mul[2, m], -1) and Pow(Mul[2, m, 1 - m], -1).
ExprId inv_two_m(ExprPool& p, ExprId m) { return inv(p, p.mul({num(p, 2), m})); }
ExprId inv_two_m_one_minus_m(ExprPool& p, ExprId m) {
  return inv(p, p.mul({num(p, 2), m, minus(p, num(p, 1), m)}));
}
ExprId sin_two_phi(ExprPool& p, ExprId phi) { return fn(p, "sin", p.mul({num(p, 2), phi})); }

// dK/dm = E/(2m(1-m)) - K/(2m).
ExprId k_partial(ExprPool& p, ExprId m) {
  return p.add({p.mul({fn(p, "EllipticE", m), inv_two_m_one_minus_m(p, m)}),
                p.mul({num(p, -1), fn(p, "EllipticK", m), inv_two_m(p, m)})});
}
// dE(m)/dm = (E - K)/(2m).
ExprId e1_partial(ExprPool& p, ExprId m) {
  return p.mul({minus(p, fn(p, "EllipticE", m), fn(p, "EllipticK", m)), inv_two_m(p, m)});
}
// dE(phi, m)/dm = (E - F)/(2m).
ExprId e2_partial_m(ExprPool& p, ExprId phi, ExprId m) {
  return p.mul({minus(p, fn(p, "EllipticE", phi, m), fn(p, "EllipticF", phi, m)), inv_two_m(p, m)});
}
// dF/dm = P + Q + R.
ExprId f_partial_m(ExprPool& p, ExprId phi, ExprId m) {
  ExprId pp = p.mul({fn(p, "EllipticE", phi, m), inv_two_m_one_minus_m(p, m)});
  ExprId q = p.mul({num(p, -1), fn(p, "EllipticF", phi, m), inv_two_m(p, m)});
  ExprId r = p.mul({num(p, -1), sin_two_phi(p, phi),
                    inv(p, p.mul({p.mul({num(p, 4), minus(p, num(p, 1), m)}), delta(p, phi, m)}))});
  return p.add({pp, q, r});
}

struct PiPartials {
  ExprId dn, dphi, dm;
};

PiPartials pi_partials(ExprPool& p, ExprId n, ExprId phi, ExprId m) {
  ExprId s = sq(p, fn(p, "sin", phi));
  ExprId d = p.add({num(p, 1), p.mul({num(p, -1), n, s})});
  ExprId dl = delta(p, phi, m);
  ExprId pi_node = fn(p, "EllipticPi", n, phi, m);
  ExprId e = fn(p, "EllipticE", phi, m);
  ExprId f = fn(p, "EllipticF", phi, m);
  ExprId m_minus_n = minus(p, m, n);
  ExprId dphi = inv(p, p.mul({d, dl}));
  ExprId dn = p.mul(
      {p.add({e, p.mul({m_minus_n, inv(p, n), f}),
              p.mul({minus(p, sq(p, n), m), inv(p, n), pi_node}),
              p.mul({num(p, -1), n, dl, sin_two_phi(p, phi), inv(p, p.mul({num(p, 2), d}))})}),
       inv(p, p.mul({num(p, 2), p.add({n, num(p, -1)}), m_minus_n}))});
  ExprId dm = p.mul(
      {p.add({e, p.mul({num(p, -1), minus(p, num(p, 1), m), pi_node}),
              p.mul({num(p, -1), m, sin_two_phi(p, phi), inv(p, p.mul({num(p, 2), dl}))})}),
       inv(p, p.mul({num(p, 2), minus(p, num(p, 1), m), m_minus_n}))});
  return {dn, dphi, dm};
}

// ---------------------------------------------------------------------------
// The elliptic implementers

class EllipticKPrimitive final : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return "EllipticK"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text("EllipticK", args, 1, pool);
  }
  static ExprId factor(ExprId m, ExprPool& p) { return k_partial(p, m); }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& p) const override {
    return factor_forward(arg_at(args, 0), var, p, factor);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& p) const override {
    return factor_reverse(arg_at(args, 0), g, p, factor);
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 1) return std::nullopt;
    return elliptic_k_f64(v[0]);
  }
};

class EllipticEPrimitive final : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return "EllipticE"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text("EllipticE", args, args.size() == 1 ? 1 : 2, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& p) const override {
    if (args.size() == 1) {
      ExprId m = args[0];
      auto dm = diff_argument(m, var, p);
      if (!dm) return std::nullopt;
      return p.mul({e1_partial(p, m), *dm});
    }
    ExprId phi = arg_at(args, 0), m = arg_at(args, 1);
    auto d = diff_arguments<2>({phi, m}, var, p);
    if (!d) return std::nullopt;
    const auto [dphi, dm] = *d;
    return p.add({p.mul({delta(p, phi, m), dphi}), p.mul({e2_partial_m(p, phi, m), dm})});
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& p) const override {
    if (args.size() == 1) return std::vector<ExprId>{p.mul({g, e1_partial(p, args[0])})};
    ExprId phi = arg_at(args, 0), m = arg_at(args, 1);
    return std::vector<ExprId>{p.mul({g, delta(p, phi, m)}), p.mul({g, e2_partial_m(p, phi, m)})};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() == 1) return elliptic_e_complete_f64(v[0]);
    if (v.size() == 2) return incomplete_f64({EllipticIntegrand::Kind::E, v[1], 0.0}, v[0]);
    return std::nullopt;
  }
};

class EllipticFPrimitive final : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return "EllipticF"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text("EllipticF", args, 2, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& p) const override {
    if (args.size() != 2) return std::nullopt;
    ExprId phi = args[0], m = args[1];
    auto d = diff_arguments<2>({phi, m}, var, p);
    if (!d) return std::nullopt;
    const auto [dphi, dm] = *d;
    return p.add({p.mul({inv(p, delta(p, phi, m)), dphi}), p.mul({f_partial_m(p, phi, m), dm})});
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& p) const override {
    if (args.size() != 2) return std::nullopt;
    ExprId phi = args[0], m = args[1];
    return std::vector<ExprId>{p.mul({g, inv(p, delta(p, phi, m))}), p.mul({g, f_partial_m(p, phi, m)})};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 2) return std::nullopt;
    return incomplete_f64({EllipticIntegrand::Kind::F, v[1], 0.0}, v[0]);
  }
};

class EllipticPiPrimitive final : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return "EllipticPi"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text("EllipticPi", args, 3, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& p) const override {
    if (args.size() != 3) return std::nullopt;
    ExprId n = args[0], phi = args[1], m = args[2];
    auto darg = diff_arguments<3>({n, phi, m}, var, p);
    if (!darg) return std::nullopt;
    const auto [dn, dphi, dm] = *darg;
    PiPartials d = pi_partials(p, n, phi, m);
    return p.add({p.mul({d.dn, dn}), p.mul({d.dphi, dphi}), p.mul({d.dm, dm})});
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& p) const override {
    if (args.size() != 3) return std::nullopt;
    PiPartials d = pi_partials(p, args[0], args[1], args[2]);
    return std::vector<ExprId>{p.mul({g, d.dn}), p.mul({g, d.dphi}), p.mul({g, d.dm})};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 3) return std::nullopt;
    return incomplete_f64({EllipticIntegrand::Kind::Pi, v[2], v[0]}, v[1]);
  }
};

}  // namespace

namespace impl {

TESSARYN_PRIMITIVE_ACCESSOR(asinh_primitive, AsinhPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(acosh_primitive, AcoshPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(atanh_primitive, AtanhPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(erf_primitive, ErfPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(erfc_primitive, ErfcPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(elliptic_k_primitive, EllipticKPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(elliptic_e_primitive, EllipticEPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(elliptic_f_primitive, EllipticFPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(elliptic_pi_primitive, EllipticPiPrimitive)

}  // namespace impl

}  // namespace tessaryn::primitive
