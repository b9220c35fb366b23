// The built-in functions that are not elementary or integrals: abs, sign,
// heaviside, diracdelta, floor, ceil, round, atan2, lambert_w, gamma,
// digamma, trigamma, bessel_j0, bessel_j1, min, max and conjugate.
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/walk.h"
#include "primitive/common.h"
#include "primitive/implementers.h"
#include "primitive/kernels.h"

namespace tessaryn::primitive {

namespace {

using namespace detail;  // the builders and bases shared by the implementers

// A one-argument function with a fixed display prefix and nothing else; the
// derived classes add what they supply.
class NamedUnary : public PrimitiveFunction {
 public:
  constexpr NamedUnary(std::string_view name, std::string_view prefix) : name_(name), prefix_(prefix) {}
  std::string_view name() const noexcept override { return name_; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return wrap_args(prefix_, args, 1, pool);
  }

 private:
  std::string_view name_;
  std::string_view prefix_;
};

// ---------------------------------------------------------------------------
// Non-smooth and rounding functions

class AbsPrimitive final : public NamedUnary {
 public:
  constexpr AbsPrimitive() : NamedUnary("abs", "|") {}
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return wrap_args("|", args, 1, pool, "|");
  }
  TESSARYN_UNARY_F64(std::fabs(x))
  TESSARYN_UNARY_BALL(x.abs())
};

class SignPrimitive final : public NamedUnary {
 public:
  constexpr SignPrimitive() : NamedUnary("sign", "sign(") {}
  TESSARYN_UNARY_F64(x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0))
};

class HeavisidePrimitive final : public FactorRules<HeavisidePrimitive, NamedUnary> {
 public:
  constexpr HeavisidePrimitive() : FactorRules("heaviside", "\u03b8(") {}
  static ExprId factor(ExprId u, ExprPool& p) { return fn(p, "diracdelta", u); }
  TESSARYN_UNARY_F64(x < 0.0 ? 0.0 : (x > 0.0 ? 1.0 : 0.5))
};

class DiracdeltaPrimitive final : public NamedUnary {
 public:
  constexpr DiracdeltaPrimitive() : NamedUnary("diracdelta", "\u03b4(") {}
};

class FloorPrimitive final : public NamedUnary {
 public:
  constexpr FloorPrimitive() : NamedUnary("floor", "floor(") {}
  TESSARYN_UNARY_F64(std::floor(x))
  TESSARYN_UNARY_BALL(x.floor())
};

class CeilPrimitive final : public NamedUnary {
 public:
  constexpr CeilPrimitive() : NamedUnary("ceil", "ceil(") {}
  TESSARYN_UNARY_F64(std::ceil(x))
  TESSARYN_UNARY_BALL(x.ceil())
};

class RoundPrimitive final : public NamedUnary {
 public:
  constexpr RoundPrimitive() : NamedUnary("round", "round(") {}
  TESSARYN_UNARY_F64(std::round(x))  // halfway cases away from zero
};

class ConjugatePrimitive final : public NamedUnary {
 public:
  constexpr ConjugatePrimitive() : NamedUnary("conjugate", "conjugate(") {}
};

// ---------------------------------------------------------------------------
// Two-argument functions

class Atan2Primitive final : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return "atan2"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text("atan2", args, 2, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& p) const override {
    return without_stop(diff_forward_or_stop(args, var, p));
  }
  CheckedDerivative diff_forward_or_stop(std::span<const ExprId> args, ExprId var, ExprPool& p) const override {
    if (args.size() != 2) return std::nullopt;
    ExprId y = args[0], x = args[1];
    auto d = diff_arguments<2>({y, x}, var, p);
    if (!d) return std::unexpected(d.error());
    if (!*d) return std::nullopt;
    const auto [dy, dx] = **d;
    ExprId numer = p.add({p.mul({x, dy}), p.mul({y, p.mul({num(p, -1), dx})})});
    return p.mul({numer, build::recip(p.add({sq(p, x), sq(p, y)}), p)});
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 2) return std::nullopt;
    return std::atan2(v[0], v[1]);
  }
};

class MinMaxPrimitive : public PrimitiveFunction {
 public:
  constexpr explicit MinMaxPrimitive(bool is_max) : is_max_(is_max) {}
  std::string_view name() const noexcept override { return is_max_ ? "max" : "min"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text(name(), args, 2, pool);
  }
  std::optional<double> numeric_f64(std::span<const double> v) const override {
    if (v.size() != 2) return std::nullopt;
    // IEEE minNum / maxNum: a single NaN operand is ignored.
    return is_max_ ? std::fmax(v[0], v[1]) : std::fmin(v[0], v[1]);
  }

 private:
  bool is_max_;
};

using MinPrimitive = FlagVariant<MinMaxPrimitive, false>;
using MaxPrimitive = FlagVariant<MinMaxPrimitive, true>;

// ---------------------------------------------------------------------------
// Lambert W (principal branch)

// The largest double below -1/e: -1/e = -0.367879441171442321595... lies
// between it (1.2e-17 below) and the next double up, -0.36787944117144227
// (4.3e-17 above). W has a real value exactly at the doubles above it.
constexpr double kLambertNoValueAtOrBelow = -0.36787944117144233;
// e = kE + kELow to 2e-33.
constexpr double kE = 2.718281828459045;
constexpr double kELow = 1.4456468917292502e-16;

using LongDouble = long double;

// g(v) = 1 + (v - 1) e^v = sum_{k >= 2} (k - 1) v^k / k! for 0 <= v <= 0.7,
// without the cancellation of the closed form; g'(v) = v e^v.
LongDouble branch_g(LongDouble v) {
  LongDouble term = v;  // v^k / k!, from k = 1
  LongDouble sum = 0;
  for (int k = 2; k <= 40; ++k) {
    term *= v / k;
    const LongDouble add = (k - 1) * term;
    sum += add;
    if (add <= sum * 0x1p-66L) break;
  }
  return sum;
}

// W(x) near the branch point, -1/e < x < -0.25: with t = 1 + e x computed
// from the exact double x, W = v - 1 where g(v) = t. Near -1/e, W moves
// like sqrt(t), so t must keep its relative accuracy however small it is;
// x e^x - x would lose it. kE x is split exactly into ph + pl (fma), and
// 1 + ph is exact (ph lies in [-1, -0.5]).
LongDouble lambert_w_branch(double x) {
  const double ph = kE * x;
  const double pl = std::fma(kE, x, -ph);
  const LongDouble t = static_cast<LongDouble>(1.0 + ph) + pl + static_cast<LongDouble>(kELow) * x;
  const LongDouble p = std::sqrt(2 * t);
  // The series of W + 1 in p = sqrt(2(1 + e x)) as the starting value.
  LongDouble v = p * (1 + p * (LongDouble(-1) / 3 + p * (LongDouble(11) / 72 +
                                                         p * (LongDouble(-43) / 540 + p * (LongDouble(769) / 17280)))));
  for (int i = 0; i < 20; ++i) {
    const LongDouble step = (branch_g(v) - t) / (v * std::exp(v));
    v -= step;
    if (std::fabs(step) <= std::fabs(v) * 0x1p-62L) break;
  }
  return v - 1;
}

// W(x) for -0.25 <= x < inf by Halley's iteration on w e^w - x, in long
// double: its exponent range holds e^w and the iteration's squares for
// every double x, and its 64-bit residual leaves the rounded result
// within about half an ulp.
LongDouble lambert_w_halley(double x) {
  const LongDouble X = x;
  LongDouble w;
  if (x < 1e4) {
    // Winitzki's approximation (within a few per cent).
    const LongDouble l = std::log1p(X);
    w = l * (1 - std::log1p(l) / (2 + l));
  } else {
    // w + log w = log x, asymptotically.
    const LongDouble l1 = std::log(X), l2 = std::log(l1);
    w = l1 - l2 + l2 / l1 + l2 * (l2 - 2) / (2 * l1 * l1);
  }
  for (int i = 0; i < 30; ++i) {
    const LongDouble e = std::exp(w);
    const LongDouble f = w * e - X;
    const LongDouble w1 = w + 1;
    const LongDouble step = f / (e * w1 - (w + 2) * f / (2 * w1));
    w -= step;
    if (std::fabs(step) <= std::fabs(w) * 0x1p-62L) break;
  }
  return w;
}

std::optional<double> lambert_w_f64(double x) {
  if (std::isnan(x) || x <= kLambertNoValueAtOrBelow) return std::nullopt;
  if (x == 0.0) return 0.0;
  if (std::isinf(x)) return x;
  if (std::fabs(x) < 0x1p-20) {
    // x - x^2 + 3/2 x^3 - 8/3 x^4 + 125/24 x^5, the next term below 2^-120 |x|.
    const LongDouble X = x;
    return static_cast<double>(
        X * (1 + X * (-1 + X * (LongDouble(3) / 2 + X * (LongDouble(-8) / 3 + X * (LongDouble(125) / 24))))));
  }
  return static_cast<double>(x < -0.25 ? lambert_w_branch(x) : lambert_w_halley(x));
}

class LambertWPrimitive final : public FactorRules<LambertWPrimitive, NamedUnary> {
 public:
  constexpr LambertWPrimitive() : FactorRules("lambert_w", "W(") {}
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& p) const override {
    const ExprData& n = p.node(arg_at(args, 0));
    // Only the exact zero folds. A float near -1/e is not -1/e: W moves like
    // the square root of the distance there (W(-0.36787944117144) is
    // -0.99999989), and the double nearest -1/e lies below it, where W is not
    // real; such a float stays for the numeric evaluators.
    if (n.kind() == Kind::Integer && n.integer().is_zero()) return num(p, 0);
    return std::nullopt;
  }
  static ExprId factor(ExprId u, ExprPool& p) {
    ExprId w = fn(p, "lambert_w", u);
    return p.mul({w, build::recip(p.mul({u, p.add({num(p, 1), w})}), p)});
  }
  TESSARYN_UNARY_F64(lambert_w_f64(x))
  TESSARYN_UNARY_BALL(x.lambert_w())
};

// ---------------------------------------------------------------------------
// The gamma family

class GammaPrimitive final : public FactorRules<GammaPrimitive, NamedUnary, true> {
 public:
  constexpr GammaPrimitive() : FactorRules("gamma", "\u0393(") {}
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& p) const override {
    auto n = build::small_integer(arg_at(args, 0), p);
    if (!n || *n < 1 || *n > 21) return std::nullopt;
    int64_t f = 1;
    for (int64_t k = 2; k < *n; ++k) {
      if (__builtin_mul_overflow(f, k, &f)) return std::nullopt;
    }
    return p.integer_i64(f);
  }
  static ExprId factor(ExprId u, ExprPool& p) { return p.mul({fn(p, "gamma", u), fn(p, "digamma", u)}); }
  TESSARYN_UNARY_F64(gamma_f64(x))  // the Lanczos sum, in its fixed order of operations
  TESSARYN_UNARY_BALL(x.gamma())
};

std::optional<double> digamma_f64(double x) {
  if (std::isnan(x) || (x <= 0.0 && x == std::floor(x))) return std::nullopt;
  Float v(53, x);
  Float r(53);
  mpfr_digamma(r.get(), v.get(), MPFR_RNDN);
  return mpfr_get_d(r.get(), MPFR_RNDN);
}

class DigammaPrimitive final : public FactorRules<DigammaPrimitive, NamedUnary, true> {
 public:
  constexpr DigammaPrimitive() : FactorRules("digamma", "\u03c8(") {}
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& p) const override {
    auto n = build::small_integer(arg_at(args, 0), p);
    if (!n || *n < 1 || *n > 20) return std::nullopt;
    ExprId h;
    if (*n == 1) {
      h = num(p, 0);
    } else {
      std::vector<ExprId> terms;
      for (int32_t k = 1; k < *n; ++k) terms.push_back(p.rational_i32(1, k));
      h = p.add(std::move(terms));
    }
    // Psi(n) = H(n-1) - gamma; Euler's constant as a 53-bit float.
    return p.add({h, p.float_f64(53, -0.5772156649015329)});
  }
  static ExprId factor(ExprId u, ExprPool& p) { return fn(p, "trigamma", u); }
  TESSARYN_UNARY_F64(digamma_f64(x))
  TESSARYN_UNARY_BALL(x.digamma())
};

class TrigammaPrimitive final : public NamedUnary {
 public:
  constexpr TrigammaPrimitive() : NamedUnary("trigamma", "\u03c8\u2081(") {}
  TESSARYN_UNARY_F64(trigamma_f64(x))
  TESSARYN_UNARY_BALL(x.trigamma())
};

// ---------------------------------------------------------------------------
// Bessel functions of the first kind

double bessel_f64(int order, double x) {
  Float v(53, x);
  Float r(53);
  if (order == 0) mpfr_j0(r.get(), v.get(), MPFR_RNDN);
  else mpfr_j1(r.get(), v.get(), MPFR_RNDN);
  return mpfr_get_d(r.get(), MPFR_RNDN);
}

class BesselJ0Primitive final : public FactorRules<BesselJ0Primitive, NamedUnary> {
 public:
  constexpr BesselJ0Primitive() : FactorRules("bessel_j0", "J\u2080(") {}
  static ExprId factor(ExprId u, ExprPool& p) { return p.mul({num(p, -1), fn(p, "bessel_j1", u)}); }
  TESSARYN_UNARY_F64(bessel_f64(0, x))
  TESSARYN_UNARY_BALL(x.bessel_j(0))
};

class BesselJ1Primitive final : public FactorRules<BesselJ1Primitive, NamedUnary> {
 public:
  constexpr BesselJ1Primitive() : FactorRules("bessel_j1", "J\u2081(") {}
  // J0(u) - J1(u)/u.
  static ExprId factor(ExprId u, ExprPool& p) {
    return p.add({fn(p, "bessel_j0", u), p.mul({num(p, -1), p.mul({fn(p, "bessel_j1", u), build::recip(u, p)})})});
  }
  TESSARYN_UNARY_F64(bessel_f64(1, x))
  TESSARYN_UNARY_BALL(x.bessel_j(1))
};

}  // namespace

namespace impl {

TESSARYN_PRIMITIVE_ACCESSOR(abs_primitive, AbsPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(sign_primitive, SignPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(heaviside_primitive, HeavisidePrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(diracdelta_primitive, DiracdeltaPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(floor_primitive, FloorPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(ceil_primitive, CeilPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(round_primitive, RoundPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(atan2_primitive, Atan2Primitive)
TESSARYN_PRIMITIVE_ACCESSOR(gamma_primitive, GammaPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(lambert_w_primitive, LambertWPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(digamma_primitive, DigammaPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(bessel_j0_primitive, BesselJ0Primitive)
TESSARYN_PRIMITIVE_ACCESSOR(bessel_j1_primitive, BesselJ1Primitive)
TESSARYN_PRIMITIVE_ACCESSOR(min_primitive, MinPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(max_primitive, MaxPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(conjugate_primitive, ConjugatePrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(trigamma_primitive, TrigammaPrimitive)

}  // namespace impl

}  // namespace tessaryn::primitive
