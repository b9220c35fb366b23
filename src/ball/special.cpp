// Ball enclosures used by the primitives' ball values: tangent, inverse
// trigonometric, hyperbolic sine and tangent, complementary error function,
// floor and ceiling, gamma, digamma, trigamma and the Bessel functions.
#include <cmath>

#include "ball/ball.h"
#include "ball/enclosure.h"

namespace tessaryn {

using ball::apply_guarded;
using ball::guarded;
using ball::increasing_image;
using ball::is_number;
using ball::rounded;

ArbBall ArbBall::atan() const { return increasing_image(*this, mpfr_atan); }
ArbBall ArbBall::sinh() const { return increasing_image(*this, mpfr_sinh); }
ArbBall ArbBall::tanh() const { return increasing_image(*this, mpfr_tanh); }

std::optional<ArbBall> ArbBall::asin() const {
  Float lo = lower(), hi = upper();
  if (mpfr_cmp_si(lo.get(), -1) < 0 || mpfr_cmp_ui(hi.get(), 1) > 0) return std::nullopt;
  return from_endpoints(apply_guarded(mpfr_asin, lo, prec_), apply_guarded(mpfr_asin, hi, prec_), prec_);
}

std::optional<ArbBall> ArbBall::acos() const {
  Float lo = lower(), hi = upper();
  if (mpfr_cmp_si(lo.get(), -1) < 0 || mpfr_cmp_ui(hi.get(), 1) > 0) return std::nullopt;
  // acos is decreasing.
  return from_endpoints(apply_guarded(mpfr_acos, hi, prec_), apply_guarded(mpfr_acos, lo, prec_), prec_);
}

std::optional<ArbBall> ArbBall::tan() const {
  Float lo = lower(), hi = upper();
  if (!is_number(lo) || !is_number(hi)) return std::nullopt;
  // A pole lies between the endpoints when the cosine over them reaches 0.
  // The test covers [lo, hi] itself: at a low working precision the
  // outward-rounded endpoints can reach past a pole that the ball proper
  // does not contain, and the two endpoint values would then lie on
  // different branches.
  if (from_endpoints(lo, hi, prec_).cos().contains_zero()) {
    return ArbBall(Float(prec_), ball::pos_inf(prec_), prec_);
  }
  return from_endpoints(apply_guarded(mpfr_tan, lo, prec_), apply_guarded(mpfr_tan, hi, prec_), prec_);
}

ArbBall ArbBall::erfc() const { return ball::lipschitz_two_over_sqrt_pi(*this, mpfr_erfc); }

namespace {

ArbBall rounding_ball(const ArbBall& b, bool ceiling) {
  const uint32_t p = b.prec();
  Float lo = b.lower(), hi = b.upper();
  Float l(p), u(p);
  if (ceiling) {
    mpfr_ceil(l.get(), lo.get());
    mpfr_ceil(u.get(), hi.get());
  } else {
    mpfr_floor(l.get(), lo.get());
    mpfr_floor(u.get(), hi.get());
  }
  Float m(p), r(p);
  mpfr_add(m.get(), l.get(), u.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  mpfr_sub(r.get(), u.get(), l.get(), MPFR_RNDN);
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
  ArbBall out(std::move(m), std::move(r), p);
  out.pad_radius();
  return out;
}

}  // namespace

ArbBall ArbBall::floor() const { return rounding_ball(*this, false); }
ArbBall ArbBall::ceil() const { return rounding_ball(*this, true); }

// J_n of the exact midpoint; |J_n'| <= 1 keeps the radius.
ArbBall ArbBall::bessel_j(int32_t n) const {
  return ball::lipschitz_one(
      *this, [n](mpfr_ptr r, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_jn(r, n, x, rnd); });
}

std::optional<ArbBall> ArbBall::gamma() const {
  const uint32_t p = prec_;
  const uint32_t g = guarded(p);
  Float lo = lower(), hi = upper();
  if (!is_number(lo) || !is_number(hi) || mpfr_sgn(lo.get()) <= 0) return std::nullopt;
  Float glo = apply_guarded(mpfr_gamma, lo, p);
  Float ghi = apply_guarded(mpfr_gamma, hi, p);
  Float plo = apply_guarded(mpfr_digamma, lo, p);
  Float phi = apply_guarded(mpfr_digamma, hi, p);
  Float width(g);
  mpfr_sub(width.get(), hi.get(), lo.get(), MPFR_RNDN);
  ArbBall a = from_mpfr(glo, p), b = from_mpfr(ghi, p), w = from_mpfr(width, p);
  ArbBall pa = from_mpfr(plo, p), pb = from_mpfr(phi, p);
  // Gamma is convex on (0, inf): the maximum is at an end, and each tangent
  // line at an end bounds it from below.
  Float au = a.upper(), bu = b.upper();
  const Float& upper_bound = mpfr_greaterequal_p(au.get(), bu.get()) ? au : bu;
  ArbBall t1 = a.add(a.mul(pa).mul(w));
  ArbBall t2 = b.sub(b.mul(pb).mul(w));
  auto min_of = [](Float x, Float y) { return mpfr_lessequal_p(x.get(), y.get()) ? x : y; };
  Float m1 = min_of(a.lower(), t1.lower());
  Float m2 = min_of(b.lower(), t2.lower());
  Float lower_bound = mpfr_greaterequal_p(m1.get(), m2.get()) ? m1 : m2;
  if (!mpfr_nan_p(lower_bound.get()) && mpfr_sgn(lower_bound.get()) < 0) mpfr_set_zero(lower_bound.get(), 1);
  return from_endpoints(lower_bound, upper_bound, p);
}

std::optional<ArbBall> ArbBall::digamma() const {
  const uint32_t p = prec_;
  Float lo = lower(), hi = upper();
  if (!is_number(lo) || !is_number(hi)) return std::nullopt;
  Float k(p);
  mpfr_ceil(k.get(), lo.get());
  if (mpfr_lessequal_p(k.get(), hi.get()) && mpfr_sgn(k.get()) <= 0) return std::nullopt;
  return from_endpoints(apply_guarded(mpfr_digamma, lo, p), apply_guarded(mpfr_digamma, hi, p), p);
}

std::optional<ArbBall> ArbBall::trigamma() const {
  const uint32_t p = prec_;
  const uint32_t g = guarded(p);
  Float lo = lower(), hi = upper();
  const double lod = mpfr_get_d(lo.get(), MPFR_RNDN);
  const double hid = mpfr_get_d(hi.get(), MPFR_RNDN);
  if (!(std::isfinite(lod) && lod > 0.0 && std::isfinite(hid))) return std::nullopt;
  std::optional<Float> a = primitive::trigamma_mpfr(rounded(lo, g));
  if (!a) return std::nullopt;
  std::optional<Float> b = primitive::trigamma_mpfr(rounded(hi, g));
  if (!b) return std::nullopt;
  Float m(p), r(p);
  mpfr_add(m.get(), a->get(), b->get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  mpfr_sub(r.get(), a->get(), b->get(), MPFR_RNDN);
  mpfr_abs(r.get(), r.get(), MPFR_RNDN);
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
  ArbBall out(std::move(m), std::move(r), p);
  out.pad_radius();
  return out;
}

}  // namespace tessaryn

namespace tessaryn::primitive {

namespace {

// B_2 .. B_30 as exact fractions.
struct Frac {
  int64_t num;
  int64_t den;
};
constexpr Frac kBernoulli[15] = {
    {1, 6},           {-1, 30},           {1, 42},          {-1, 30},
    {5, 66},          {-691, 2730},       {7, 6},           {-3617, 510},
    {43867, 798},     {-174611, 330},     {854513, 138},    {-236364091, 2730},
    {8553103, 6},     {-23749461029, 870}, {8615841276005, 14322},
};

constexpr long kTrigammaStepCap = 1000000;

std::optional<Float> trigamma_positive(const Float& x, mpfr_prec_t q) {
  const mpfr_prec_t w = q + 32;
  const double threshold = std::max(std::pow(2.0, static_cast<double>(q + 66) / 33.0), 20.0);
  const double xd = mpfr_get_d(x.get(), MPFR_RNDN);
  if (xd < threshold && threshold - xd > static_cast<double>(kTrigammaStepCap)) return std::nullopt;
  Float z(w), s(w), t(w);
  mpfr_set(z.get(), x.get(), MPFR_RNDN);
  long steps = 0;
  while (mpfr_get_d(z.get(), MPFR_RNDN) < threshold) {
    if (++steps > kTrigammaStepCap) return std::nullopt;
    mpfr_sqr(t.get(), z.get(), MPFR_RNDN);
    mpfr_ui_div(t.get(), 1, t.get(), MPFR_RNDN);
    mpfr_add(s.get(), s.get(), t.get(), MPFR_RNDN);
    mpfr_add_ui(z.get(), z.get(), 1, MPFR_RNDN);
  }
  // Tail: 1/z + 1/(2 z^2) + sum B_2k / z^(2k+1), stopped before the first
  // term that is not smaller than the one before.
  Float tail(w), inv(w), inv2(w), pw(w), term(w), prev(w), b(w);
  mpfr_ui_div(inv.get(), 1, z.get(), MPFR_RNDN);
  mpfr_sqr(inv2.get(), inv.get(), MPFR_RNDN);
  mpfr_set(tail.get(), inv.get(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), inv2.get(), 1, MPFR_RNDN);
  mpfr_add(tail.get(), tail.get(), t.get(), MPFR_RNDN);
  mpfr_set_inf(prev.get(), 1);
  mpfr_mul(pw.get(), inv.get(), inv2.get(), MPFR_RNDN);  // z^-3
  for (const Frac& f : kBernoulli) {
    mpfr_set_si(b.get(), f.num, MPFR_RNDN);
    mpfr_div_si(b.get(), b.get(), f.den, MPFR_RNDN);
    mpfr_mul(term.get(), b.get(), pw.get(), MPFR_RNDN);
    if (mpfr_cmpabs(term.get(), prev.get()) >= 0) break;
    mpfr_add(tail.get(), tail.get(), term.get(), MPFR_RNDN);
    mpfr_abs(prev.get(), term.get(), MPFR_RNDN);
    mpfr_mul(pw.get(), pw.get(), inv2.get(), MPFR_RNDN);
  }
  Float out(q);
  mpfr_add(t.get(), s.get(), tail.get(), MPFR_RNDN);
  mpfr_set(out.get(), t.get(), MPFR_RNDN);
  return out;
}

}  // namespace

std::optional<Float> trigamma_mpfr(const Float& x) {
  if (!mpfr_number_p(x.get())) return std::nullopt;
  const mpfr_prec_t q = mpfr_get_prec(x.get());
  if (mpfr_sgn(x.get()) > 0) return trigamma_positive(x, q);
  if (mpfr_integer_p(x.get())) return std::nullopt;
  // Reflection: psi_1(x) = pi^2 / sin^2(pi x) - psi_1(1 - x). The sine is
  // taken of pi times the distance to the nearest integer (exact at this
  // precision), so large arguments lose nothing to the reduction.
  const mpfr_prec_t w = q + 32;
  Float k(w), f(w), s(w), pi2(w);
  mpfr_rint(k.get(), x.get(), MPFR_RNDN);
  mpfr_sub(f.get(), x.get(), k.get(), MPFR_RNDN);
  mpfr_const_pi(pi2.get(), MPFR_RNDN);
  mpfr_mul(s.get(), pi2.get(), f.get(), MPFR_RNDN);
  mpfr_sin(s.get(), s.get(), MPFR_RNDN);
  if (mpfr_zero_p(s.get())) return std::nullopt;
  mpfr_sqr(s.get(), s.get(), MPFR_RNDN);  // sin^2 is blind to the sign (-1)^k
  mpfr_sqr(pi2.get(), pi2.get(), MPFR_RNDN);
  mpfr_div(s.get(), pi2.get(), s.get(), MPFR_RNDN);
  Float one_minus(w);
  mpfr_ui_sub(one_minus.get(), 1, x.get(), MPFR_RNDN);
  std::optional<Float> r = trigamma_mpfr(one_minus);
  if (!r) return std::nullopt;
  mpfr_sub(s.get(), s.get(), r->get(), MPFR_RNDN);
  Float out(q);
  mpfr_set(out.get(), s.get(), MPFR_RNDN);
  return out;
}

}  // namespace tessaryn::primitive
