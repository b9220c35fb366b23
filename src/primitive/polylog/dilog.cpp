// The dilogarithm Li2(x) = -int_0^x log(1 - t)/t dt (real for x <= 1).
#include <cmath>

#include "ball/enclosure.h"
#include "primitive/common.h"
#include "primitive/implementers.h"

namespace tessaryn::primitive {

namespace {

using detail::arg_at;
using detail::wrap_args;

// Li2(1), already rounded to double, for the one argument that dilog_f64 answers without a
// formula.
constexpr double kPiSquaredOverSix = 1.6449340668482264;

using LongDouble = long double;

// The same constant with long double digits, so that the reflections carry no double rounding into
// their sums.
constexpr LongDouble kPiSquaredOverSixL = 1.64493406684822643647241516664602519L;

// B_2k / (2k+1)! for k = 1 .. 10.
constexpr LongDouble kCoefficients[10] = {
    1.0L / 36,
    -1.0L / 3600,
    1.0L / 211680,
    -1.0L / 10886400,
    1.0L / 526901760,
    -691.0L / 16999766784000,
    1.0L / 1120863744000,
    -3617.0L / 181400588328960000,
    43867.0L / 97072790126247936000.0L,
    -174611.0L / 16860010916664115200000.0L,
};

// Li2(y) = t - t^2/4 + t^3 P(t^2) with t = -log(1 - y) (Bernoulli series),
// for -1 <= y <= 1/2 (|t| <= log 2).
LongDouble bernoulli_series(LongDouble y) {
  // log1p keeps the digits of a small y that forming 1 - y would drop. The ends of the range give
  // t = log 2 at y = 1/2 and t = -log 2 at y = -1.
  const LongDouble t = -std::log1p(-y);
  const LongDouble s = t * t;
  LongDouble p = kCoefficients[9];
  // Horner's rule in s = t^2, from the highest coefficient down to 1/36.
  for (int k = 8; k >= 0; --k) p = p * s + kCoefficients[k];
  // At y = 1/2, t is 0.693147, so t - t^2/4 is 0.573034; the cubic term adds 0.009251 and the
  // later ones bring the sum to 0.582241.
  return t - s / 4 + t * s * p;
}

// In long double and rounded once, so that the reflections' logarithms
// cost nothing visible.
std::optional<double> dilog_f64(double x) {
  if (!std::isfinite(x) || x > 1.0) return std::nullopt;
  // The reflection below would form log(1) * log1p(-1) = 0 * -inf, a NaN, so this end is answered
  // first.
  if (x == 1.0) return kPiSquaredOverSix;
  const LongDouble X = x;
  if (x >= -1.0 && x <= 0.5) return static_cast<double>(bernoulli_series(X));
  // Li2(x) = pi^2/6 - log(x) log(1 - x) - Li2(1 - x) moves x into the series' range: 0.75 becomes
  // 0.25.
  if (x > 0.5) {
    return static_cast<double>(kPiSquaredOverSixL - std::log(X) * std::log1p(-X) - bernoulli_series(1 - X));
  }
  // Here x < -1, and inversion maps it into (-1, 0): x = -4 calls the series at -0.25.
  const LongDouble l = std::log(-X);
  return static_cast<double>(-kPiSquaredOverSixL - bernoulli_series(1 / X) - l * l / 2);
}

// Evaluates both ends of the ball and rebuilds a ball from the lower bound of one and the upper
// bound of the other. If either end has no value, the whole ball has none.
std::optional<ArbBall> dilog_ball(const ArbBall& x) {
  const uint32_t p = x.prec();
  auto a = ArbBall::li2_point(x.lower(), p);
  if (!a) return std::nullopt;
  auto b = ArbBall::li2_point(x.upper(), p);
  if (!b) return std::nullopt;
  // Li2 is increasing on (-inf, 1].
  Float l = a->lower(), u = b->upper();
  // Midpoint (l + u)/2 and radius (u - l)/2, each rounded to nearest, which can leave the radius
  // slightly short; hence the padding before the ball is returned.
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

class DilogPrimitive final : public detail::FactorRules<DilogPrimitive, PrimitiveFunction, true> {
 public:
  std::string_view name() const noexcept override { return "dilog"; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return wrap_args("Li\u2082(", args, 1, pool);
  }
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& p) const override {
    const ExprData& n = p.node(arg_at(args, 0));
    // Only an exact integer zero folds; a float zero stays as it is.
    if (n.kind() == Kind::Integer && n.integer().is_zero()) return p.integer_i32(0);
    return std::nullopt;
  }
  // -log(1 - u) / u as [-1, log(1 - u), Pow(u, -1)].
  static ExprId factor(ExprId u, ExprPool& p) {
    ExprId m1 = p.integer_i32(-1);
    ExprId one_minus = p.add({p.integer_i32(1), p.mul({m1, u})});
    return p.mul({m1, p.func("log", {one_minus}), p.pow(u, m1)});
  }
  TESSARYN_UNARY_F64(dilog_f64(x))
  TESSARYN_UNARY_BALL(dilog_ball(x))
};

}  // namespace

namespace impl {

TESSARYN_PRIMITIVE_ACCESSOR(dilog_primitive, DilogPrimitive)

}  // namespace impl

}  // namespace tessaryn::primitive
