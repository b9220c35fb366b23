// The Fresnel integrals S(x) = int_0^x sin(pi t^2/2) dt and
// C(x) = int_0^x cos(pi t^2/2) dt as primitives.
#include <cmath>

#include "primitive/common.h"
#include "primitive/implementers.h"

namespace tessaryn::primitive {

namespace {

using detail::arg_at;
using detail::wrap_args;

// S (is_s) or C at x: the rigorous point evaluation at 96 bits, rounded to
// the nearest double.
std::optional<double> fresnel_f64(double x, bool is_s) {
  if (!std::isfinite(x)) return std::nullopt;
  Float v(96, x);
  auto pair = fresnel::fresnel_pair_ball(v, 96);
  if (!pair) return std::nullopt;
  const ArbBall& b = is_s ? pair->first : pair->second;
  return mpfr_get_d(b.mid().get(), MPFR_RNDN);
}

class FresnelPrimitive : public detail::FactorRules<FresnelPrimitive, PrimitiveFunction, true> {
 public:
  constexpr explicit FresnelPrimitive(bool is_s) : is_s_(is_s) {}
  std::string_view name() const noexcept override { return is_s_ ? "fresnels" : "fresnelc"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return wrap_args(is_s_ ? "S(" : "C(", args, 1, pool);
  }
  // sin or cos of pi/2 u^2.
  ExprId factor(ExprId u, ExprPool& p) const {
    ExprId arg = p.mul({p.mul({p.pi(), p.rational_i32(1, 2)}), p.pow(u, p.integer_i32(2))});
    return p.func(is_s_ ? "sin" : "cos", {arg});
  }
  TESSARYN_UNARY_F64(fresnel_f64(x, is_s_))
  TESSARYN_UNARY_BALL(x.fresnel(is_s_))

 private:
  bool is_s_;
};

using FresnelsPrimitive = detail::FlagVariant<FresnelPrimitive, true>;
using FresnelcPrimitive = detail::FlagVariant<FresnelPrimitive, false>;

}  // namespace

namespace impl {

TESSARYN_PRIMITIVE_ACCESSOR(fresnels_primitive, FresnelsPrimitive)
TESSARYN_PRIMITIVE_ACCESSOR(fresnelc_primitive, FresnelcPrimitive)

}  // namespace impl

}  // namespace tessaryn::primitive
