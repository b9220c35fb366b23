// The elementary primitives sin ... atan and the complex parts re, im, arg.
#include <cmath>

#include "kernel/walk.h"
#include "primitive/common.h"
#include "primitive/implementers.h"

namespace tessaryn::primitive {

namespace {

using namespace detail;  // the builders and bases shared by the implementers

using Lean = std::optional<std::string_view>;

// Pow(sqrt(1 - u^2), -1), shared by asin and acos.
ExprId inv_sqrt_one_minus_sq(ExprId u, ExprPool& p) {
  // At u = 0.6 this is 1/sqrt(1 - 0.36) = 1/0.8 = 1.25. Over the reals the value is finite only
  // for |u| < 1.
  return build::recip(fn(p, "sqrt", minus(p, num(p, 1), sq(p, u))), p);
}

// The base class reaches these static members through `Self`, so there is no virtual call between
// them. It differentiates args[0] first and calls forward only when that derivative exists, so du
// is always a real node here. For sin(3x) with du = 3, forward builds Mul[cos(3x), 3].
class SinPrimitive final : public UnaryFunction<SinPrimitive> {
 public:
  // This string serves name() and display(), and other rules spell it out too: the derivative of
  // cos builds its node with fn(p, "sin", u). Changing the name here means changing those calls as
  // well.
  static constexpr std::string_view kName = "sin";
  // lean_theorem() hands this out unchanged.
  static constexpr Lean kLean = "Real.sin_deriv";
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return p.mul({fn(p, "cos", u), du}); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return p.mul({g, fn(p, "cos", u)}); }
  static double f64(double x) { return std::sin(x); }
  // The result is optional, so when the ball operation has no value the base's numeric_ball
  // answers nothing as well.
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.sin(); }
};

class CosPrimitive final : public UnaryFunction<CosPrimitive> {
 public:
  static constexpr std::string_view kName = "cos";
  static constexpr Lean kLean = "Real.cos_deriv";
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) {
    // The sign is a separate integer factor -1, not folded into du. With u = x^2 and du = 2x the
    // product is Mul[-1, sin(x^2), 2x].
    return p.mul({num(p, -1), fn(p, "sin", u), du});
  }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) {
    return p.mul({g, num(p, -1), fn(p, "sin", u)});
  }
  static double f64(double x) { return std::cos(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.cos(); }
};

class ExpPrimitive final : public UnaryFunction<ExpPrimitive> {
 public:
  static constexpr std::string_view kName = "exp";
  static constexpr Lean kLean = "Real.exp_deriv";
  // exp is its own derivative, so the factor is exp(u) on the same argument node u.
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return p.mul({fn(p, "exp", u), du}); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return p.mul({g, fn(p, "exp", u)}); }
  static double f64(double x) { return std::exp(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.exp(); }
};

class LogPrimitive final : public UnaryFunction<LogPrimitive> {
 public:
  static constexpr std::string_view kName = "log";
  static constexpr Lean kLean = "Real.deriv_log";
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return p.mul({build::recip(u, p), du}); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return p.mul({g, build::recip(u, p)}); }
  // Zero gives -inf and a negative x gives NaN, and both are returned as values. numeric_f64
  // answers nothing only when the argument count is not 1.
  static double f64(double x) { return std::log(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.log(); }
};

class SqrtPrimitive final : public FactorFunction<SqrtPrimitive> {
 public:
  static constexpr std::string_view kName = "sqrt";
  static constexpr Lean kLean = "Real.hasDerivAt_sqrt";
  // The 2 sits inside the reciprocal: Pow(Mul[2, sqrt(u)], -1), which is 1/6 at u = 9.
  static ExprId factor(ExprId u, ExprPool& p) { return build::recip(p.mul({num(p, 2), fn(p, "sqrt", u)}), p); }
  static double f64(double x) { return std::sqrt(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.sqrt(); }
};

// FactorFunction would derive both rules from factor, but it puts u' first in the forward product.
// Here forward is written out and hands the factor to the pool before du.
class TanPrimitive final : public UnaryFunction<TanPrimitive> {
 public:
  static constexpr std::string_view kName = "tan";
  static constexpr Lean kLean = "Real.hasDerivAt_tan";
  // The derivative is written through tan itself as 1 + tan(u)^2, with no division by cos(u)^2. At
  // u = pi/4 it is 2.
  static ExprId factor(ExprId u, ExprPool& p) { return p.add({num(p, 1), sq(p, fn(p, "tan", u))}); }
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return p.mul({factor(u, p), du}); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return p.mul({g, factor(u, p)}); }
  static double f64(double x) { return std::tan(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.tan(); }
};

class SinhPrimitive final : public UnaryFunction<SinhPrimitive> {
 public:
  static constexpr std::string_view kName = "sinh";
  static constexpr Lean kLean = "Real.deriv_sinh";
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return p.mul({fn(p, "cosh", u), du}); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return p.mul({g, fn(p, "cosh", u)}); }
  static double f64(double x) { return std::sinh(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.sinh(); }
};

// Unlike cos, the derivative carries no -1: it is +sinh(u).
class CoshPrimitive final : public UnaryFunction<CoshPrimitive> {
 public:
  static constexpr std::string_view kName = "cosh";
  static constexpr Lean kLean = "Real.deriv_cosh";
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return p.mul({fn(p, "sinh", u), du}); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return p.mul({g, fn(p, "sinh", u)}); }
  static double f64(double x) { return std::cosh(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.cosh(); }
};

class TanhPrimitive final : public UnaryFunction<TanhPrimitive> {
 public:
  static constexpr std::string_view kName = "tanh";
  static constexpr Lean kLean = "Real.hasDerivAt_sinh";
  // The square is subtracted here, where tan adds it. The factor is 1 at u = 0 and tends to 0 as
  // |u| grows.
  static ExprId factor(ExprId u, ExprPool& p) { return minus(p, num(p, 1), sq(p, fn(p, "tanh", u))); }
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return p.mul({factor(u, p), du}); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return p.mul({g, factor(u, p)}); }
  static double f64(double x) { return std::tanh(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.tanh(); }
};

class AsinPrimitive final : public FactorFunction<AsinPrimitive> {
 public:
  static constexpr std::string_view kName = "asin";
  static constexpr Lean kLean = "Real.hasDerivAt_arcsin";
  static ExprId factor(ExprId u, ExprPool& p) { return inv_sqrt_one_minus_sq(u, p); }
  // Outside [-1, 1] this is NaN, returned as a value.
  static double f64(double x) { return std::asin(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.asin(); }
};

class AcosPrimitive final : public UnaryFunction<AcosPrimitive> {
 public:
  static constexpr std::string_view kName = "acos";
  // An empty kLean makes lean_theorem() answer nothing.
  static constexpr Lean kLean = std::nullopt;
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) {
    // acos(u) = pi/2 - asin(u), so this is the asin rule with a -1 factor: at u = 0.6 the factors
    // other than du multiply to -1.25.
    return p.mul({num(p, -1), du, inv_sqrt_one_minus_sq(u, p)});
  }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) {
    return p.mul({g, num(p, -1), inv_sqrt_one_minus_sq(u, p)});
  }
  static double f64(double x) { return std::acos(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.acos(); }
};

class AtanPrimitive final : public FactorFunction<AtanPrimitive> {
 public:
  static constexpr std::string_view kName = "atan";
  static constexpr Lean kLean = "Real.hasDerivAt_arctan'";
  // For real u the sum 1 + u^2 is at least 1, so the reciprocal has no pole. At u = 2 it is 1/5.
  static ExprId factor(ExprId u, ExprPool& p) { return build::recip(p.add({num(p, 1), sq(p, u)}), p); }
  static double f64(double x) { return std::atan(x); }
  static std::optional<ArbBall> ball(const ArbBall& b) { return b.atan(); }
};

// re, im, arg: known by name only (the complex evaluator gives them values).
class ComplexPart : public PrimitiveFunction {
 public:
  explicit constexpr ComplexPart(std::string_view name) : name_(name) {}
  std::string_view name() const noexcept override { return name_; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    // Exactly one argument is shown: further ones are left out of the text, and an empty list
    // panics in arg_at.
    return detail::call_text(name_, args, 1, pool);
  }

 private:
  // A view that does not own its characters, so the text must outlive the object. The subclasses
  // below pass string literals, which last for the whole program.
  std::string_view name_;
};

// Only the name differs between the three subclasses. Neither they nor ComplexPart override a
// derivative or numeric slot, so those of PrimitiveFunction apply.
class RePrimitive final : public ComplexPart {
 public:
  constexpr RePrimitive() : ComplexPart("re") {}
};
class ImPrimitive final : public ComplexPart {
 public:
  constexpr ImPrimitive() : ComplexPart("im") {}
};
class ArgPrimitive final : public ComplexPart {
 public:
  constexpr ArgPrimitive() : ComplexPart("arg") {}
};

}  // namespace

namespace impl {

// The accessors stand outside the unnamed namespace, so other source files can link to them while
// the classes stay private to this one. Each call returns a reference to the same object, built on
// the first call.
TESSARYN_PRIMITIVE_ACCESSOR(sin_primitive, SinPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(cos_primitive, CosPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(exp_primitive, ExpPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(log_primitive, LogPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(sqrt_primitive, SqrtPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(tan_primitive, TanPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(sinh_primitive, SinhPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(cosh_primitive, CoshPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(tanh_primitive, TanhPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(asin_primitive, AsinPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(acos_primitive, AcosPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(atan_primitive, AtanPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(re_primitive, RePrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(im_primitive, ImPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(arg_primitive, ArgPrimitive)

}  // namespace impl

}  // namespace tessaryn::primitive
