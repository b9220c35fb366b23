// Inverse hyperbolic functions, the error functions and the elliptic
// integrals K(m), E(m), E(phi, m), F(phi, m) and Pi(n, phi, m) (parameter
// convention m).
#include <cmath>
#include <cstdint>

#include "primitive/common.h"
#include "primitive/implementers.h"
#include "primitive/elliptic_values.h"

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
  // 1/2 log1p(2x / (1 - x)) in long double: +inf at 1, -inf at -1, NaN
  // outside [-1, 1], and within an ulp inside (in double the quotient's
  // rounding cost up to 4).
  static double f64(double x) {
    const long double X = x;
    return static_cast<double>(0.5L * std::log1p(2 * X / (1 - X)));
  }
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
    return elliptic::k_value(v[0]);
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
    if (v.size() == 1) return elliptic::e_complete_value(v[0]);
    if (v.size() == 2) return elliptic::e_value(v[0], v[1]);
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
    return elliptic::f_value(v[0], v[1]);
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
    return elliptic::pi_value(v[0], v[1], v[2]);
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
