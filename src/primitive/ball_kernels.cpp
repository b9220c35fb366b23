// Ball enclosures used by the primitives' ball values: tangent, inverse
// trigonometric, hyperbolic sine and tangent, complementary error function,
// floor and ceiling, gamma, digamma, trigamma and the Bessel functions.
#include <cmath>

#include "ball/ball.h"
#include "ball/detail.h"
#include "primitive/kernels.h"

namespace tessaryn {

using ball::detail::apply_guarded;
using ball::detail::guarded;
using ball::detail::increasing_image;
using ball::detail::is_number;
using ball::detail::rounded;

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
    return ArbBall(Float(prec_), ball::detail::pos_inf(prec_), prec_);
  }
  return from_endpoints(apply_guarded(mpfr_tan, lo, prec_), apply_guarded(mpfr_tan, hi, prec_), prec_);
}

ArbBall ArbBall::erfc() const { return ball::detail::lipschitz_two_over_sqrt_pi(*this, mpfr_erfc); }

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
  return ball::detail::lipschitz_one(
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
