// The dilogarithm Li2(x) = -int_0^x log(1 - t)/t dt (real for x <= 1).
#include <cmath>

#include "ball/enclosure.h"
#include "primitive/common.h"
#include "primitive/implementers.h"

namespace tessaryn::primitive {

namespace {

using detail::arg_at;
using detail::wrap_args;

constexpr double kPiSquaredOverSix = 1.6449340668482264;

// B_2k / (2k+1)! for k = 1 .. 10.
constexpr double kCoefficients[10] = {
    0.027777777777777776,   -0.0002777777777777778, 4.72411186696901e-06,
    -9.185773074661964e-08, 1.8978869988971e-09,    -4.0647616451442256e-11,
    8.921691020456452e-13,  -1.9939295860721074e-14, 4.518980029619918e-16,
    -1.0356517612181247e-17,
};

// Li2(y) = t - t^2/4 + t^3 P(t^2) with t = -log(1 - y) (Bernoulli series).
double bernoulli_series(double y) {
  const double t = -std::log1p(-y);
  const double s = t * t;
  double p = kCoefficients[9];
  for (int k = 8; k >= 0; --k) p = p * s + kCoefficients[k];
  return t - s / 4.0 + t * s * p;
}

std::optional<double> dilog_f64(double x) {
  if (!std::isfinite(x) || x > 1.0) return std::nullopt;
  if (x == 1.0) return kPiSquaredOverSix;
  if (x >= -1.0 && x <= 0.5) return bernoulli_series(x);
  if (x > 0.5) return kPiSquaredOverSix - std::log(x) * std::log1p(-x) - bernoulli_series(1.0 - x);
  const double l = std::log(-x);
  return -kPiSquaredOverSix - bernoulli_series(1.0 / x) - l * l / 2.0;
}

std::optional<ArbBall> dilog_ball(const ArbBall& x) {
  const uint32_t p = x.prec();
  auto a = ArbBall::li2_point(x.lower(), p);
  if (!a) return std::nullopt;
  auto b = ArbBall::li2_point(x.upper(), p);
  if (!b) return std::nullopt;
  // Li2 is increasing on (-inf, 1].
  Float l = a->lower(), u = b->upper();
  Float m(p), r(p);
  mpfr_add(m.get(), l.get(), u.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  mpfr_sub(r.get(), u.get(), l.get(), MPFR_RNDN);
  mpfr_abs(r.get(), r.get(), MPFR_RNDN);
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
  ArbBall out(std::move(m), std::move(r), p);
  out.pad_radius();
  return out;
}

class DilogPrimitive final : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return "dilog"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return wrap_args("Li\u2082(", args, 1, pool);
  }
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& p) const override {
    const ExprData& n = p.node(arg_at(args, 0));
    if (n.kind() == Kind::Integer && n.integer().is_zero()) return p.integer_i32(0);
    return std::nullopt;
  }
  // -log(1 - u) / u as [-1, log(1 - u), Pow(u, -1)].
  static ExprId factor(ExprId u, ExprPool& p) {
    ExprId m1 = p.integer_i32(-1);
    ExprId one_minus = p.add({p.integer_i32(1), p.mul({m1, u})});
    return p.mul({m1, p.func("log", {one_minus}), p.pow(u, m1)});
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& p) const override {
    if (args.size() != 1) return std::nullopt;
    return detail::factor_forward(args[0], var, p, factor);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& p) const override {
    if (args.size() != 1) return std::nullopt;
    return detail::factor_reverse(args[0], g, p, factor);
  }
  TESSARYN_UNARY_F64(dilog_f64(x))
  TESSARYN_UNARY_BALL(dilog_ball(x))
};

}  // namespace

namespace impl {

TESSARYN_PRIMITIVE_ACCESSOR(dilog_primitive, DilogPrimitive)

}  // namespace impl

}  // namespace tessaryn::primitive
