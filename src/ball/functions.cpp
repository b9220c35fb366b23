// Elementary functions of balls and the dilogarithm at a point.
#include "ball/ball.h"
#include "ball/enclosure.h"

namespace tessaryn {

using ball::apply_guarded;
using ball::guarded;
using ball::increasing_image;
using ball::is_number;
using ball::lipschitz_one;
using ball::lipschitz_two_over_sqrt_pi;
using ball::rounded;

// The slope of sine and cosine never exceeds 1 in absolute value, so the input radius also bounds
// the spread of the image, with no need to locate extrema inside the ball.
ArbBall ArbBall::sin() const { return lipschitz_one(*this, mpfr_sin); }
ArbBall ArbBall::cos() const { return lipschitz_one(*this, mpfr_cos); }

// The whole ball has to lie strictly right of 0: one whose lower end is exactly 0 is refused,
// whereas sqrt() accepts it.
std::optional<ArbBall> ArbBall::log() const {
  Float lo = lower();
  if (!(mpfr_sgn(lo.get()) > 0) || mpfr_nan_p(lo.get())) return std::nullopt;
  return increasing_image(*this, mpfr_log);
}

ArbBall ArbBall::exp() const { return increasing_image(*this, mpfr_exp); }

std::optional<ArbBall> ArbBall::sqrt() const {
  Float lo = lower();
  if (!mpfr_nan_p(lo.get()) && mpfr_sgn(lo.get()) < 0) return std::nullopt;
  return increasing_image(*this, mpfr_sqrt);
}

ArbBall ArbBall::asinh() const { return increasing_image(*this, mpfr_asinh); }

std::optional<ArbBall> ArbBall::acosh() const {
  Float lo = lower();
  if (!mpfr_nan_p(lo.get()) && mpfr_cmp_ui(lo.get(), 1) < 0) return std::nullopt;
  return increasing_image(*this, mpfr_acosh);
}

std::optional<ArbBall> ArbBall::atanh() const {
  Float lo = lower();
  Float hi = upper();
  // MPFR comparisons return 0 for NaN, which would fail the strict test, so a NaN end is let
  // through explicitly. Ends equal to -1 or 1 are refused, since atanh is infinite there.
  const bool lo_ok = mpfr_nan_p(lo.get()) || mpfr_cmp_si(lo.get(), -1) > 0;
  const bool hi_ok = mpfr_nan_p(hi.get()) || mpfr_cmp_ui(hi.get(), 1) < 0;
  if (!lo_ok || !hi_ok) return std::nullopt;
  return increasing_image(*this, mpfr_atanh);
}

// Meant for quantities known to be nonnegative, where the part below 0 is only enclosure slack:
// [-1, 3] becomes 1.5 +/- 1.5. A clamped result has 192 bits whatever the precision of the input.
ArbBall ArbBall::clamp_nonnegative() const {
  Float lo = lower();
  if (is_number(lo) && mpfr_sgn(lo.get()) >= 0) return *this;
  // [0, u] as u/2 +/- u/2. Rounding u/2 up keeps u inside when u has more
  // than 192 bits.
  constexpr uint32_t kBits = 192;
  Float half(kBits);
  mpfr_div_2ui(half.get(), upper().get(), 1, MPFR_RNDU);
  Float rad = half;
  return ArbBall(std::move(half), std::move(rad), kBits);
}

namespace ball {

// Principal root a + bi with r = |z|, a = sqrt((r + re)/2) and |b| = sqrt((r - re)/2), where b
// takes the sign of im. For 3 + 4i, r = 5, a = 2 and b = 1.
std::optional<std::pair<ArbBall, ArbBall>> complex_sqrt(const ArbBall& re, const ArbBall& im) {
  constexpr uint32_t kBits = 192;
  const ArbBall zero{Float(kBits), Float(kBits), kBits};
  const bool im_zero = im.is_exact() && mpfr_get_d(im.mid().get(), MPFR_RNDN) == 0.0;
  if (im_zero && mpfr_sgn(re.lower().get()) >= 0 && !mpfr_nan_p(re.lower().get())) {
    auto s = re.sqrt();
    if (!s) return std::nullopt;
    return std::pair{std::move(*s), zero};
  }
  // On the negative real axis the root is purely imaginary with a positive sign: -4 gives 0 + 2i,
  // with an exact zero as real part.
  if (im_zero && mpfr_sgn(re.upper().get()) <= 0 && !mpfr_nan_p(re.upper().get())) {
    auto s = re.neg().sqrt();
    if (!s) return std::nullopt;
    return std::pair{zero, std::move(*s)};
  }
  const ArbBall half{Float(kBits, 0.5), Float(kBits), kBits};
  // Ball arithmetic can push the lower end of a sum of squares below 0, and sqrt() would then
  // refuse it; the same holds for r + re and r - re below.
  auto r = re.mul(re).add(im.mul(im)).clamp_nonnegative().sqrt();
  if (!r) return std::nullopt;
  auto a = r->add(re).mul(half).clamp_nonnegative().sqrt();
  if (!a) return std::nullopt;
  auto b = r->sub(re).mul(half).clamp_nonnegative().sqrt();
  if (!b) return std::nullopt;
  const Float im_lo = im.lower();
  const Float im_hi = im.upper();
  // An exact zero im gets here when re straddles 0; b is nonnegative on both halves of that real
  // interval.
  if (im_zero || (is_number(im_lo) && mpfr_sgn(im_lo.get()) > 0)) return std::pair{std::move(*a), std::move(*b)};
  if (is_number(im_hi) && mpfr_sgn(im_hi.get()) < 0) return std::pair{std::move(*a), b->neg()};
  // im straddles 0 (or is not finite): both signs.
  const Float b_lo = b->lower();
  const Float b_hi = b->upper();
  Float m(kBits);
  // The end of b larger in magnitude becomes the radius around 0, so b in [0.1, 0.3] gives 0 +/-
  // 0.3.
  if (mpfr_cmpabs(b_lo.get(), b_hi.get()) > 0) mpfr_abs(m.get(), b_lo.get(), MPFR_RNDU);
  else mpfr_abs(m.get(), b_hi.get(), MPFR_RNDU);
  return std::pair{std::move(*a), ArbBall(Float(kBits), std::move(m), kBits)};
}

}  // namespace ball

// cosh falls left of 0 and rises right of it, so the maximum is at an end, but the minimum is 1
// once the ball contains 0: [-1, 2] maps to about [1, 3.76].
ArbBall ArbBall::cosh() const {
  const uint32_t p = prec_;
  Float lo = lower();
  Float hi = upper();
  Float c1 = apply_guarded(mpfr_cosh, lo, p);
  Float c2 = apply_guarded(mpfr_cosh, hi, p);
  Float& big = mpfr_greaterequal_p(c1.get(), c2.get()) ? c1 : c2;
  if (!mpfr_nan_p(lo.get()) && !mpfr_nan_p(hi.get()) && mpfr_sgn(lo.get()) <= 0 &&
      mpfr_sgn(hi.get()) >= 0) {
    Float one(guarded(p));
    mpfr_set_ui(one.get(), 1, MPFR_RNDN);
    return from_endpoints(one, big, p);
  }
  Float& small = &big == &c1 ? c2 : c1;
  return from_endpoints(small, big, p);
}

ArbBall ArbBall::erf() const { return lipschitz_two_over_sqrt_pi(*this, mpfr_erf); }

std::optional<ArbBall> ArbBall::li2_point(const Float& x, uint32_t prec) {
  if (!is_number(x) || mpfr_cmp_ui(x.get(), 1) > 0) return std::nullopt;
  // Opened before the evaluation so that the check at the end covers its underflow.
  ball::UnderflowScope watch;
  const uint32_t g = guarded(prec);
  Float v(g);
  mpfr_li2(v.get(), x.get(), MPFR_RNDN);
  Float mid = rounded(v, prec);
  Float d(g);
  mpfr_sub(d.get(), v.get(), mid.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  Float rad = rounded(d, prec);
  Float t(prec);
  mpfr_abs(t.get(), mid.get(), MPFR_RNDN);
  // Relative allowance of |mid| * 2^(2 - prec) on top of the measured rounding distance. Below 2
  // bits the unsigned prec - 2 would wrap, so |mid| itself is added.
  if (prec >= 2) mpfr_div_2ui(t.get(), t.get(), prec - 2, MPFR_RNDN);
  mpfr_add(rad.get(), rad.get(), t.get(), MPFR_RNDU);
  // The relative allowance vanishes with mid, so an underflow needs an absolute one.
  if (ball::UnderflowScope::underflowed()) {
    mpfr_add(rad.get(), rad.get(), ball::underflow_allowance().get(), MPFR_RNDU);
  }
  return ArbBall(std::move(mid), std::move(rad), prec);
}

}  // namespace tessaryn
