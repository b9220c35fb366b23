// Inverse hyperbolic functions, the error functions and the elliptic
// integrals K(m), E(m), E(phi, m), F(phi, m) and Pi(n, phi, m) (parameter
// convention m).
#include <acb_elliptic.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "flint/acb/backend.h"
#include "flint/acb/bridge.h"
#include "kernel/walk.h"
#include "primitive/common.h"
#include "primitive/implementers.h"
#include "primitive/elliptic_values.h"

namespace tessaryn::primitive {

namespace {

using namespace detail;  // the builders and bases shared by the implementers

using Lean = std::optional<std::string_view>;

// ---------------------------------------------------------------------------
// asinh, acosh, atanh, erf, erfc

class AsinhPrimitive final : public FactorFunction<AsinhPrimitive> {
 public:
  static constexpr std::string_view kName = "asinh";
  static constexpr Lean kLean = std::nullopt;
  static ExprId factor(ExprId u, ExprPool& p) { return build::recip(fn(p, "sqrt", p.add({sq(p, u), num(p, 1)})), p); }
  static double f64(double x) { return std::asinh(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.asinh(); }
};

class AcoshPrimitive final : public FactorFunction<AcoshPrimitive> {
 public:
  static constexpr std::string_view kName = "acosh";
  static constexpr Lean kLean = std::nullopt;
  static ExprId factor(ExprId u, ExprPool& p) { return build::recip(fn(p, "sqrt", p.add({sq(p, u), num(p, -1)})), p); }
  static double f64(double x) { return std::acosh(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.acosh(); }
};

class AtanhPrimitive final : public FactorFunction<AtanhPrimitive> {
 public:
  static constexpr std::string_view kName = "atanh";
  static constexpr Lean kLean = std::nullopt;
  static ExprId factor(ExprId u, ExprPool& p) { return build::recip(minus(p, num(p, 1), sq(p, u)), p); }
  // 1/2 log1p(2|x| / (1 - |x|)) in long double, with the sign of x: +inf
  // at 1, -inf at -1, NaN outside [-1, 1], and within an ulp inside (in
  // double the quotient's rounding cost up to 4). The quotient is taken at
  // |x|: at x < 0 it would lie near -1, where log1p amplifies its rounding
  // (hundreds of ulps at -1 + 1e-8).
  static double f64(double x) {
    const long double X = std::fabs(static_cast<long double>(x));
    const double r = static_cast<double>(0.5L * std::log1p(2 * X / (1 - X)));
    return std::signbit(x) ? -r : r;
  }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.atanh(); }
};

// Mul[2a, Pow(sqrt(pi), -1)] and exp(-u^2).
ExprId two_over_sqrt_pi(ExprPool& p, int32_t a) {
  return p.mul({num(p, 2 * a), build::recip(fn(p, "sqrt", p.pi()), p)});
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
//
// The textbook partial derivatives divide by m, 1 - m, n, n - 1 and m - n.
// Where one of these is structurally zero (a literal 0 or 1 argument, or n
// and m the same expression) the formula is replaced by its limit, which is
// the partial derivative there; where the partial derivative itself does
// not exist (K and E(m) at m = 1) it is absent. No Pow(0, -1) is built.

bool is_integer(const ExprPool& p, ExprId id, int32_t v) {
  const ExprData& d = p.node(id);
  return d.kind() == Kind::Integer && d.integer().fits_i64() && d.integer().to_i64() == v;
}

// Delta(phi, m) = sqrt(1 - m sin^2 phi).
ExprId delta(ExprPool& p, ExprId phi, ExprId m) {
  return fn(p, "sqrt", p.add({num(p, 1), p.mul({num(p, -1), m, sq(p, fn(p, "sin", phi))})}));
}
// Pow(Mul[2, m], -1) and Pow(Mul[2, m, 1 - m], -1).
ExprId inv_two_m(ExprPool& p, ExprId m) { return build::recip(p.mul({num(p, 2), m}), p); }
ExprId inv_two_m_one_minus_m(ExprPool& p, ExprId m) {
  return build::recip(p.mul({num(p, 2), m, minus(p, num(p, 1), m)}), p);
}
ExprId sin_two_phi(ExprPool& p, ExprId phi) { return fn(p, "sin", p.mul({num(p, 2), phi})); }
// int_0^phi sin^2 t dt = phi/2 - sin(2 phi)/4.
ExprId sin_sq_integral(ExprPool& p, ExprId phi) {
  return p.add({p.mul({p.rational_i32(1, 2), phi}), p.mul({p.rational_i32(-1, 4), sin_two_phi(p, phi)})});
}

using Partial = std::optional<ExprId>;

// dK/dm = E/(2m(1-m)) - K/(2m); pi/8 at m = 0; none at m = 1 (K is infinite).
Partial k_partial(ExprPool& p, ExprId m) {
  if (is_integer(p, m, 0)) return p.mul({p.rational_i32(1, 8), p.pi()});
  if (is_integer(p, m, 1)) return std::nullopt;
  return p.add({p.mul({fn(p, "EllipticE", m), inv_two_m_one_minus_m(p, m)}),
                p.mul({num(p, -1), fn(p, "EllipticK", m), inv_two_m(p, m)})});
}
// dE(m)/dm = (E - K)/(2m); -pi/8 at m = 0; none at m = 1 (it tends to -inf).
Partial e1_partial(ExprPool& p, ExprId m) {
  if (is_integer(p, m, 0)) return p.mul({p.rational_i32(-1, 8), p.pi()});
  if (is_integer(p, m, 1)) return std::nullopt;
  return p.mul({minus(p, fn(p, "EllipticE", m), fn(p, "EllipticK", m)), inv_two_m(p, m)});
}
// dE(phi, m)/dm = (E - F)/(2m), -1/2 int_0^phi sin^2 at m = 0.
ExprId e2_partial_m(ExprPool& p, ExprId phi, ExprId m) {
  if (is_integer(p, m, 0)) return p.mul({p.rational_i32(-1, 2), sin_sq_integral(p, phi)});
  return p.mul({minus(p, fn(p, "EllipticE", phi, m), fn(p, "EllipticF", phi, m)), inv_two_m(p, m)});
}
// dF/dm = P + Q + R with P = E/(2m(1-m)), Q = -F/(2m),
// R = -sin(2 phi)/(4(1-m) Delta); 1/2 int_0^phi sin^2 at m = 0 and
// (sin phi / cos^2 phi - F(phi, 1))/4 at m = 1.
ExprId f_partial_m(ExprPool& p, ExprId phi, ExprId m) {
  if (is_integer(p, m, 0)) return p.mul({p.rational_i32(1, 2), sin_sq_integral(p, phi)});
  if (is_integer(p, m, 1)) {
    ExprId s_over_c2 = p.mul({fn(p, "sin", phi), p.pow(fn(p, "cos", phi), num(p, -2))});
    return p.mul({p.rational_i32(1, 4), minus(p, s_over_c2, fn(p, "EllipticF", phi, m))});
  }
  ExprId pp = p.mul({fn(p, "EllipticE", phi, m), inv_two_m_one_minus_m(p, m)});
  ExprId q = p.mul({num(p, -1), fn(p, "EllipticF", phi, m), inv_two_m(p, m)});
  ExprId r = p.mul({num(p, -1), sin_two_phi(p, phi),
                    build::recip(p.mul({p.mul({num(p, 4), minus(p, num(p, 1), m)}), delta(p, phi, m)}), p)});
  return p.add({pp, q, r});
}

// J(phi, m) = int_0^phi sin^2 t / (1 - m sin^2 t)^(5/2) dt, the partial of
// Pi(n, phi, m) in n where n = m (and twice the one in m): 2/3 of the
// derivative of Pi(m, phi, m) = (E - m s c / Delta)/(1 - m), that is
//   J = 2/3 [E (1+m)/(2m) - F (1-m)/(2m) - s c/Delta - m(1-m) s^3 c/(2 Delta^3)] / (1-m)^2,
// with s = sin phi, c = cos phi; int sin^2 at m = 0, and at m = 1
// s/(4c^4) - s/(8c^2) - F(phi, 1)/8.
ExprId pi_diagonal_partial(ExprPool& p, ExprId phi, ExprId m) {
  if (is_integer(p, m, 0)) return sin_sq_integral(p, phi);
  ExprId s = fn(p, "sin", phi), c = fn(p, "cos", phi);
  ExprId f = fn(p, "EllipticF", phi, m);
  if (is_integer(p, m, 1)) {
    return p.add({p.mul({p.rational_i32(1, 4), s, p.pow(c, num(p, -4))}),
                  p.mul({p.rational_i32(-1, 8), s, p.pow(c, num(p, -2))}), p.mul({p.rational_i32(-1, 8), f})});
  }
  ExprId e = fn(p, "EllipticE", phi, m);
  ExprId one_minus_m = minus(p, num(p, 1), m);
  ExprId dl = delta(p, phi, m);
  ExprId bracket =
      p.add({p.mul({e, p.add({num(p, 1), m}), inv_two_m(p, m)}), p.mul({num(p, -1), f, one_minus_m, inv_two_m(p, m)}),
             p.mul({num(p, -1), s, c, build::recip(dl, p)}),
             p.mul({p.rational_i32(-1, 2), m, one_minus_m, p.pow(s, num(p, 3)), c, p.pow(dl, num(p, -3))})});
  return p.mul({p.rational_i32(2, 3), bracket, p.pow(one_minus_m, num(p, -2))});
}

struct PiPartials {
  ExprId dn, dphi, dm;
};

PiPartials pi_partials(ExprPool& p, ExprId n, ExprId phi, ExprId m) {
  ExprId s = fn(p, "sin", phi), c = fn(p, "cos", phi);
  ExprId s2 = sq(p, s);
  ExprId d = p.add({num(p, 1), p.mul({num(p, -1), n, s2})});
  ExprId dl = delta(p, phi, m);
  ExprId dphi = build::recip(p.mul({d, dl}), p);
  ExprId m_minus_n = minus(p, m, n);
  if (m == n || is_integer(p, m_minus_n, 0)) {
    ExprId j = pi_diagonal_partial(p, phi, m);
    return {j, dphi, p.mul({p.rational_i32(1, 2), j})};
  }
  ExprId pi_node = fn(p, "EllipticPi", n, phi, m);
  ExprId e = fn(p, "EllipticE", phi, m);
  ExprId f = fn(p, "EllipticF", phi, m);
  ExprId dn;
  if (is_integer(p, n, 0)) {
    // int sin^2 / Delta = (F - E)/m (m is not 0 here).
    dn = p.mul({minus(p, f, e), build::recip(m, p)});
  } else if (is_integer(p, n, 1)) {
    // [m F - (1 + m) Pi + s Delta (1/c + s^2/c^3)] / (3(1 - m)) (m is not 1).
    ExprId tail = p.mul({s, dl, p.add({build::recip(c, p), p.mul({s2, p.pow(c, num(p, -3))})})});
    dn = p.mul({p.add({p.mul({m, f}), p.mul({num(p, -1), p.add({num(p, 1), m}), pi_node}), tail}),
                build::recip(p.mul({num(p, 3), minus(p, num(p, 1), m)}), p)});
  } else {
    dn = p.mul({p.add({e, p.mul({m_minus_n, build::recip(n, p), f}),
                       p.mul({minus(p, sq(p, n), m), build::recip(n, p), pi_node}),
                       p.mul({num(p, -1), n, dl, sin_two_phi(p, phi), build::recip(p.mul({num(p, 2), d}), p)})}),
                build::recip(p.mul({num(p, 2), p.add({n, num(p, -1)}), m_minus_n}), p)});
  }
  ExprId dm;
  if (is_integer(p, m, 1)) {
    // [F(phi, 1) + s + s^3/c^2 - 2 Pi] / (4(1 - n)) (n is not 1).
    dm = p.mul({p.add({f, s, p.mul({p.pow(s, num(p, 3)), p.pow(c, num(p, -2))}), p.mul({num(p, -2), pi_node})}),
                build::recip(p.mul({num(p, 4), minus(p, num(p, 1), n)}), p)});
  } else {
    dm = p.mul({p.add({e, p.mul({num(p, -1), minus(p, num(p, 1), m), pi_node}),
                       p.mul({num(p, -1), m, sin_two_phi(p, phi), build::recip(p.mul({num(p, 2), dl}), p)})}),
                build::recip(p.mul({num(p, 2), minus(p, num(p, 1), m), m_minus_n}), p)});
  }
  return {dn, dphi, dm};
}

// ---------------------------------------------------------------------------
// Ball values of the incomplete integrals from arb (parameter convention m,
// the same argument order): the real part of arb's enclosure when its
// imaginary part contains 0; nothing where a conversion fails or the value
// is not finite.

enum class EllipticKind { F, E, Pi };

std::optional<ArbBall> elliptic_ball(EllipticKind kind, std::span<const ArbBall> b) {
  const std::size_t want = kind == EllipticKind::Pi ? 3 : 2;
  if (b.size() != want || !acb::backend_check()) return std::nullopt;
  uint32_t prec = 53;
  for (const ArbBall& x : b) prec = std::max(prec, x.prec());
  std::vector<acb::Acb> z(want);
  for (std::size_t i = 0; i < want; ++i) {
    auto r = acb::real_ball_to_arb(b[i].mid(), b[i].rad());
    if (!r) return std::nullopt;
    acb_set_arb(z[i].get(), r->get());
  }
  acb::Acb out;
  const slong p = static_cast<slong>(prec) + 16;
  switch (kind) {
    case EllipticKind::F: acb_elliptic_f(out.get(), z[0].get(), z[1].get(), 0, p); break;
    case EllipticKind::E: acb_elliptic_e_inc(out.get(), z[0].get(), z[1].get(), 0, p); break;
    case EllipticKind::Pi: acb_elliptic_pi_inc(out.get(), z[0].get(), z[1].get(), z[2].get(), 0, p); break;
  }
  if (!acb_is_finite(out.get()) || !arb_contains_zero(acb_imagref(out.get()))) return std::nullopt;
  auto v = acb::arb_to_real_ball(acb_realref(out.get()), prec);
  if (!v) return std::nullopt;
  return *v;
}

// ---------------------------------------------------------------------------
// The elliptic implementers

// An elliptic integral of 1 to 3 arguments; `Self` supplies kName,
// places(count) (the arguments its display shows), used(count) (how many
// of that many arguments its derivatives read, 0 when it takes no such
// count), partials(args, pool) (one partial derivative per used argument,
// absent where it does not exist) and numeric_f64.
//
// The forward rule leaves out the terms of arguments whose derivative is
// the integer 0 (a partial there may not exist, and the term is 0), and
// answers nothing only when a partial it needs is absent; the reverse rule
// needs every partial.
template <class Self>
class EllipticFunction : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return Self::kName; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text(Self::kName, args, Self::places(args.size()), pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> all, ExprId var,
                                     ExprPool& p) const override {
    return without_stop(diff_forward_or_stop(all, var, p));
  }
  CheckedDerivative diff_forward_or_stop(std::span<const ExprId> all, ExprId var, ExprPool& p) const override {
    const std::size_t used = Self::used(all.size());
    if (used == 0) return std::nullopt;
    const std::span<const ExprId> args = all.first(used);
    std::vector<ExprId> darg;
    for (ExprId a : args) {
      CheckedDerivative d = diff_argument_or_stop(a, var, p);
      if (!d || !*d) return d;
      darg.push_back(**d);
    }
    const std::vector<Partial> parts = Self::partials(args, p);
    std::vector<ExprId> terms;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (is_integer(p, darg[i], 0)) continue;
      if (!parts[i]) return std::nullopt;
      terms.push_back(p.mul({*parts[i], darg[i]}));
    }
    if (terms.empty()) return num(p, 0);
    if (terms.size() == 1) return terms[0];
    return p.add(std::move(terms));
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> all, ExprId g,
                                                  ExprPool& p) const override {
    const std::size_t used = Self::used(all.size());
    if (used == 0) return std::nullopt;
    std::vector<ExprId> out;
    for (const Partial& part : Self::partials(all.first(used), p)) {
      if (!part) return std::nullopt;
      out.push_back(p.mul({g, *part}));
    }
    return out;
  }
};

class EllipticKPrimitive final : public EllipticFunction<EllipticKPrimitive> {
 public:
  static constexpr std::string_view kName = "EllipticK";
  static std::size_t places(std::size_t) { return 1; }
  static std::size_t used(std::size_t n) { return n >= 1 ? 1 : 0; }
  static std::vector<Partial> partials(std::span<const ExprId> a, ExprPool& p) { return {k_partial(p, a[0])}; }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 1) return std::nullopt;
    return elliptic::k_value(v[0]);
  }
};

class EllipticEPrimitive final : public EllipticFunction<EllipticEPrimitive> {
 public:
  static constexpr std::string_view kName = "EllipticE";
  static std::size_t places(std::size_t n) { return n == 1 ? 1 : 2; }
  // E(m) for one argument, E(phi, m) from the first two otherwise.
  static std::size_t used(std::size_t n) { return n == 0 ? 0 : (n == 1 ? 1 : 2); }
  static std::vector<Partial> partials(std::span<const ExprId> a, ExprPool& p) {
    if (a.size() == 1) return {e1_partial(p, a[0])};
    return {delta(p, a[0], a[1]), e2_partial_m(p, a[0], a[1])};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() == 1) return elliptic::e_complete_value(v[0]);
    if (v.size() == 2) return elliptic::e_value(v[0], v[1]);
    return std::nullopt;
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> b) const override {
    return elliptic_ball(EllipticKind::E, b);
  }
};

class EllipticFPrimitive final : public EllipticFunction<EllipticFPrimitive> {
 public:
  static constexpr std::string_view kName = "EllipticF";
  static std::size_t places(std::size_t) { return 2; }
  static std::size_t used(std::size_t n) { return n == 2 ? 2 : 0; }
  static std::vector<Partial> partials(std::span<const ExprId> a, ExprPool& p) {
    return {build::recip(delta(p, a[0], a[1]), p), f_partial_m(p, a[0], a[1])};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 2) return std::nullopt;
    return elliptic::f_value(v[0], v[1]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> b) const override {
    return elliptic_ball(EllipticKind::F, b);
  }
};

class EllipticPiPrimitive final : public EllipticFunction<EllipticPiPrimitive> {
 public:
  static constexpr std::string_view kName = "EllipticPi";
  static std::size_t places(std::size_t) { return 3; }
  static std::size_t used(std::size_t n) { return n == 3 ? 3 : 0; }
  static std::vector<Partial> partials(std::span<const ExprId> a, ExprPool& p) {
    const PiPartials d = pi_partials(p, a[0], a[1], a[2]);
    return {d.dn, d.dphi, d.dm};
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 3) return std::nullopt;
    return elliptic::pi_value(v[0], v[1], v[2]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> b) const override {
    return elliptic_ball(EllipticKind::Pi, b);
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
