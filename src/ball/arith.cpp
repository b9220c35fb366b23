// Ball construction, endpoints, padding and arithmetic.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "ball/ball.h"
#include "ball/enclosure.h"
#include "kernel/display.h"
#include "base/panic.h"

namespace tessaryn {

using ball::guarded;
using ball::is_number;
using ball::max_prec;
using ball::lower_into;
using ball::rounded;
using ball::TempFloat;
using ball::UnderflowScope;
using ball::upper_into;

namespace ball {

// Besides 0, the top 32 values are refused, so adding up to 32 guard bits to an accepted precision
// cannot wrap a uint32_t.
void check_prec(uint32_t prec) {
  if (prec == 0 || prec > std::numeric_limits<uint32_t>::max() - 32) panic("precision out of range");
}

// The midpoint is pi rounded to nearest. Pi lies between 2 and 4, so that error is at most 2^(1 -
// prec), and the fixed radius 2^(4 - prec) is eight times as large.
ArbBall pi(uint32_t prec) {
  check_prec(prec);
  Float mid(prec);
  mpfr_const_pi(mid.get(), MPFR_RNDN);
  Float rad(prec);
  // 16 * 2^-prec = 2^(4 - prec), exact.
  mpfr_set_ui_2exp(rad.get(), 1, 4 - static_cast<mpfr_exp_t>(prec), MPFR_RNDN);
  return ArbBall(std::move(mid), std::move(rad), prec);
}

bool contains_f64(const ArbBall& b, double x) { return b.contains_f64(x); }

}  // namespace ball

// ---------------------------------------------------------------------------
// Construction

ArbBall::ArbBall() : mid_(53), rad_(53), prec_(53) {}

namespace {
uint32_t checked(uint32_t prec) {
  ball::check_prec(prec);
  return prec;
}
}  // namespace

// checked() runs while the argument of mid_ is evaluated, so a bad precision panics before MPFR is
// asked for a number of that size.
ArbBall::ArbBall(uint32_t prec) : mid_(checked(prec)), rad_(prec), prec_(prec) {}

// Takes the precisions as given, without check_prec. The midpoint may be wider than prec, which is
// how the exact constructors avoid rounding.
ArbBall::ArbBall(mpfr_prec_t mid_prec, mpfr_prec_t rad_prec, uint32_t prec, PartsTag)
    : mid_(mid_prec), rad_(rad_prec), prec_(prec) {}

ArbBall::ArbBall(Float mid, Float rad, uint32_t prec)
    : mid_(std::move(mid)), rad_(std::move(rad)), prec_(prec) {}

// mpfr_set_prec discards the value and leaves NaN, so a part keeps its value only when its
// precision already matches. Callers that still need an old part must copy it first.
void ArbBall::reset_parts(mpfr_prec_t mp, mpfr_prec_t rp) {
  if (mpfr_get_prec(mid_.get()) != mp) mpfr_set_prec(mid_.get(), mp);
  if (mpfr_get_prec(rad_.get()) != rp) mpfr_set_prec(rad_.get(), rp);
}

// The one form of an unknown result: midpoint +0 with an infinite radius. is_finite() is false for
// it, and the contains tests answer true.
void ArbBall::set_indeterminate() {
  reset_parts(prec_, prec_);
  mpfr_set_zero(mid_.get(), 1);
  mpfr_set_inf(rad_.get(), 1);
}

ArbBall ArbBall::indeterminate(uint32_t prec) {
  ball::check_prec(prec);
  ArbBall out(prec, prec, prec, PartsTag{});
  mpfr_set_inf(out.rad_.get(), 1);
  return out;
}

// The midpoint takes the precision of v, so the copy does not round even when v is wider than
// prec. The radius stays zero.
ArbBall ArbBall::exact(const Float& v, uint32_t prec) {
  ball::check_prec(prec);
  ArbBall out(mpfr_get_prec(v.get()), prec, prec, PartsTag{});
  mpfr_set(out.mid_.get(), v.get(), MPFR_RNDN);
  return out;
}

ArbBall ArbBall::exact_f64(double v, uint32_t prec) {
  ball::check_prec(prec);
  // At least 53 bits, so a double is held without rounding even when prec is, say, 10.
  ArbBall out(max_prec(prec, 53), prec, prec, PartsTag{});
  mpfr_set_d(out.mid_.get(), v, MPFR_RNDN);
  return out;
}

ArbBall ArbBall::exact_ui(uint64_t v, uint32_t prec) {
  ball::check_prec(prec);
  ArbBall out(max_prec(prec, 64), prec, prec, PartsTag{});
  mpfr_set_ui(out.mid_.get(), static_cast<unsigned long>(v), MPFR_RNDN);
  return out;
}

// Adds no padding: rad must already cover the error of mid. A NaN or infinity in either part gives
// the indeterminate ball.
ArbBall ArbBall::from_parts(Float mid, Float rad, uint32_t prec) {
  if (!is_number(mid) || !is_number(rad)) return indeterminate(prec);
  return ArbBall(std::move(mid), std::move(rad), prec);
}

// Opens the underflow scope that the watched form expects its caller to hold.
void ArbBall::set_from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t prec) {
  UnderflowScope watch;
  set_from_endpoints_watched(lo, hi, prec);
}

// The midpoint (lo + hi) / 2 and the radius (hi - lo) / 2 are formed with guard bits, rounded to
// prec, then padded for the rounding. For 1 and 3 that is 2 +/- 1, with 3 * 2^(2 - prec) added to
// the radius. Both ends are read into temporaries before this ball changes.
void ArbBall::set_from_endpoints_watched(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t prec) {
  const uint32_t g = guarded(prec);
  TempFloat m(g);
  mpfr_add(m.get(), lo, hi, MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  TempFloat r(g);
  mpfr_sub(r.get(), hi, lo, MPFR_RNDN);
  mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
  // Ends given in the wrong order still yield a radius that is not negative.
  mpfr_abs(r.get(), r.get(), MPFR_RNDN);
  // Must be set before the padding, which takes its scale from prec_.
  prec_ = prec;
  reset_parts(prec, prec);
  mpfr_set(mid_.get(), m.get(), MPFR_RNDN);
  mpfr_set(rad_.get(), r.get(), MPFR_RNDN);
  pad_radius_watched();
  // The padding catches a bad midpoint or a NaN radius but lets an infinite radius through, so the
  // whole ball is tested here.
  if (!is_finite()) set_indeterminate();
}

ArbBall ArbBall::from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t prec) {
  ball::check_prec(prec);
  ArbBall out(prec, prec, prec, PartsTag{});
  out.set_from_endpoints(lo, hi, prec);
  return out;
}

ArbBall ArbBall::from_endpoints(const Float& lo, const Float& hi, uint32_t prec) {
  return from_endpoints(lo.get(), hi.get(), prec);
}

// The radius is the distance from x to its rounded midpoint, plus padding. x is first cut to prec
// + 16 bits; for an x of exponent e this loses at most 2^(e - prec - 17), far below the padding of
// about 2^(e - prec + 1) or more.
ArbBall ArbBall::from_float(const Float& x, uint32_t prec) {
  UnderflowScope watch;
  ball::check_prec(prec);
  ArbBall out(prec, prec, prec, PartsTag{});
  mpfr_set(out.mid_.get(), x.get(), MPFR_RNDN);
  const mpfr_prec_t w = static_cast<mpfr_prec_t>(prec) + 16;
  TempFloat xx(w);
  mpfr_set(xx.get(), x.get(), MPFR_RNDN);
  TempFloat d(w);
  mpfr_sub(d.get(), xx.get(), out.mid_.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  mpfr_set(out.rad_.get(), d.get(), MPFR_RNDN);
  out.pad_plain();
  return out;
}

// Like from_float, but subtracts from v itself, without first cutting it, and forms the distance
// at the guarded precision.
ArbBall ArbBall::from_mpfr(const Float& v, uint32_t prec) {
  UnderflowScope watch;
  const uint32_t g = guarded(prec);
  ArbBall out(prec, prec, prec, PartsTag{});
  mpfr_set(out.mid_.get(), v.get(), MPFR_RNDN);
  TempFloat d(g);
  mpfr_sub(d.get(), v.get(), out.mid_.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  mpfr_set(out.rad_.get(), d.get(), MPFR_RNDN);
  out.pad_radius();
  return out;
}

// Uses MPFR's ternary value: dir 0 means x is exact and the radius stays zero. Otherwise the error
// is at most half a unit in the last place, and the radius is a whole one, 2^(exponent - prec).
// For 1/3 at 53 bits the exponent is -1 and the radius 2^-54. This needs x to have been rounded to
// at least prec bits.
ArbBall ArbBall::from_rounded_raw(mpfr_srcptr x, int dir, uint32_t prec) {
  ball::check_prec(prec);
  // An inexact result that is zero or infinite has underflowed or overflowed; it has no exponent
  // to take a radius from.
  if (dir != 0 && !mpfr_regular_p(x)) return indeterminate(prec);
  ArbBall out(mpfr_get_prec(x), prec, prec, PartsTag{});
  mpfr_set(out.mid_.get(), x, MPFR_RNDN);
  if (dir != 0) mpfr_set_ui_2exp(out.rad_.get(), 1, mpfr_get_exp(x) - static_cast<mpfr_exp_t>(prec), MPFR_RNDN);
  return out;
}

ArbBall ArbBall::from_rounded(const Float& x, int dir, uint32_t prec) { return from_rounded_raw(x.get(), dir, prec); }

ArbBall ArbBall::from_rational(const Rational& q, uint32_t prec) {
  ball::check_prec(prec);
  TempFloat x(prec);
  int dir = mpfr_set_q(x.get(), q.get(), MPFR_RNDN);
  return from_rounded_raw(x.get(), dir, prec);
}

// Works at prec itself, without the guard bits of set_from_endpoints, and leaves the rounding of
// the sum and the difference to pad_plain.
ArbBall ArbBall::interval_ball(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t prec) {
  UnderflowScope watch;
  ball::check_prec(prec);
  ArbBall out(prec, prec, prec, PartsTag{});
  mpfr_add(out.mid_.get(), lo, hi, MPFR_RNDN);
  mpfr_div_2ui(out.mid_.get(), out.mid_.get(), 1, MPFR_RNDN);
  mpfr_sub(out.rad_.get(), hi, lo, MPFR_RNDN);
  mpfr_div_2ui(out.rad_.get(), out.rad_.get(), 1, MPFR_RNDN);
  mpfr_abs(out.rad_.get(), out.rad_.get(), MPFR_RNDN);
  out.pad_plain();
  return out;
}

ArbBall ArbBall::from_interval(const Float& lo, const Float& hi, uint32_t prec) {
  return interval_ball(lo.get(), hi.get(), prec);
}

// The radius is a sum of three parts, each added rounding up: |e|, the distance from v to its
// rounded midpoint, and |mid| * 2^(2 - prec) as a margin. The extra 32 bits of w keep the distance
// accurate when v is wider than prec.
ArbBall ArbBall::from_float_with_error(const Float& v, const Float& e, uint32_t prec) {
  ball::check_prec(prec);
  Float mid = rounded(v, prec);
  const mpfr_prec_t w = std::max<mpfr_prec_t>(prec, mpfr_get_prec(v.get())) + 32;
  Float d(w);
  mpfr_sub(d.get(), v.get(), mid.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  Float dr = rounded(d, prec, MPFR_RNDU);
  Float rad(prec);
  mpfr_abs(rad.get(), e.get(), MPFR_RNDU);
  mpfr_add(rad.get(), rad.get(), dr.get(), MPFR_RNDU);
  Float t(prec);
  mpfr_abs(t.get(), mid.get(), MPFR_RNDU);
  // prec - 2 is unsigned and would wrap at precision 1, so that case multiplies by 2 instead.
  if (prec >= 2) mpfr_div_2ui(t.get(), t.get(), prec - 2, MPFR_RNDU);
  else mpfr_mul_2ui(t.get(), t.get(), 2 - prec, MPFR_RNDU);
  mpfr_add(rad.get(), rad.get(), t.get(), MPFR_RNDU);
  return from_parts(std::move(mid), std::move(rad), prec);
}

// Encloses the range from -|x| to |x|: the midpoint stays zero and the padding covers the rounding
// of |x|.
ArbBall ArbBall::symmetric(const Float& x, uint32_t prec) {
  UnderflowScope watch;
  ball::check_prec(prec);
  ArbBall out(prec, prec, prec, PartsTag{});
  mpfr_abs(out.rad_.get(), x.get(), MPFR_RNDN);
  out.pad_plain();
  return out;
}

// The radius starts at zero and comes wholly from the padding. At 2 bits or more that is about
// 12.57 * 2^-prec, a little tighter than the fixed 16 * 2^-prec of ball::pi.
ArbBall ArbBall::pi(uint32_t prec) {
  ball::check_prec(prec);
  ArbBall b(prec, prec, prec, PartsTag{});
  mpfr_const_pi(b.mid_.get(), MPFR_RNDN);
  b.pad_radius();
  return b;
}

Float ArbBall::two_over_sqrt_pi_upper(uint32_t prec) {
  const uint32_t g = guarded(prec);
  Float v(g);
  mpfr_const_pi(v.get(), MPFR_RNDN);
  mpfr_sqrt(v.get(), v.get(), MPFR_RNDN);
  mpfr_ui_div(v.get(), 2, v.get(), MPFR_RNDN);
  Float r = rounded(v, prec);
  // Rounding to prec may land below the guarded value v; one step up puts the result at or above v
  // again.
  if (mpfr_cmp(r.get(), v.get()) < 0) mpfr_nextabove(r.get());
  return r;
}

// A factorial that fits in prec bits stays exact. At 53 bits, 20! needs 44 significant bits and
// gets radius 0, while 25! does not fit, has exponent 84 and gets radius 2^31.
ArbBall ArbBall::factorial(uint64_t k, uint32_t prec) {
  ball::check_prec(prec);
  TempFloat x(prec);
  const int dir = mpfr_fac_ui(x.get(), static_cast<unsigned long>(k), MPFR_RNDN);
  return from_rounded_raw(x.get(), dir, prec);
}

// Gives the same ball as factorial(), but computes into this ball's own midpoint, so no temporary
// is needed. reset() checks the precision and leaves both parts zero, so the exact case can return
// at once.
void ArbBall::assign_factorial(uint64_t k, uint32_t prec) {
  reset(prec);
  const int dir = mpfr_fac_ui(mid_.get(), static_cast<unsigned long>(k), MPFR_RNDN);
  if (dir == 0) return;
  // Overflow gives an infinity, for which mpfr_get_exp has no meaning.
  if (!mpfr_regular_p(mid_.get())) {
    set_indeterminate();
    return;
  }
  mpfr_set_ui_2exp(rad_.get(), 1, mpfr_get_exp(mid_.get()) - static_cast<mpfr_exp_t>(prec), MPFR_RNDN);
}

// ---------------------------------------------------------------------------
// Parts and endpoints

bool ArbBall::is_finite() const noexcept { return is_number(mid_) && is_number(rad_); }

// Looks for a zero radius; the midpoint may still have more bits than prec_.
bool ArbBall::is_exact() const noexcept { return is_number(mid_) && mpfr_zero_p(rad_.get()); }

Float ArbBall::lower() const {
  if (prec_ == 0) panic("precision out of range");
  Float r(prec_);
  lower_into(*this, r.get());
  return r;
}

Float ArbBall::upper() const {
  if (prec_ == 0) panic("precision out of range");
  Float r(prec_);
  upper_into(*this, r.get());
  return r;
}

double ArbBall::lower_f64() const {
  if (prec_ == 0) panic("precision out of range");
  TempFloat r(prec_);
  lower_into(*this, r.get());
  // The second rounding must also go down, or the double could lie above the end it stands for.
  // upper_f64 mirrors this by rounding up.
  return mpfr_get_d(r.get(), MPFR_RNDD);
}
double ArbBall::upper_f64() const {
  if (prec_ == 0) panic("precision out of range");
  TempFloat r(prec_);
  upper_into(*this, r.get());
  return mpfr_get_d(r.get(), MPFR_RNDU);
}

// The radius around mid_ rounded to a double, not around mid_ itself, so the loss from that
// rounding counts too. A midpoint 1 + 2^-60 with radius 0 gives 2^-60. A midpoint too large for a
// double gives infinity.
double ArbBall::radius_f64() const {
  if (!is_finite()) return std::numeric_limits<double>::infinity();
  const double m = mpfr_get_d(mid_.get(), MPFR_RNDN);
  if (!std::isfinite(m)) return std::numeric_limits<double>::infinity();
  // |mid - m| + rad, rounded up; mid - m is exact at a precision covering
  // both.
  const mpfr_prec_t w = std::max<mpfr_prec_t>(mpfr_get_prec(mid_.get()), 53) + 2;
  TempFloat d(w);
  mpfr_sub_d(d.get(), mid_.get(), m, MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDU);
  TempFloat s(std::max<mpfr_prec_t>(w, mpfr_get_prec(rad_.get())));
  mpfr_add(s.get(), d.get(), rad_.get(), MPFR_RNDU);
  return mpfr_get_d(s.get(), MPFR_RNDU);
}

bool ArbBall::contains(const Float& x) const {
  // A ball that is not finite stands for an unknown value and so contains everything. This comes
  // before the NaN test, so even NaN counts as contained there.
  if (!is_finite()) return true;
  if (mpfr_nan_p(x.get())) return false;
  if (prec_ == 0) panic("precision out of range");
  TempFloat lo(prec_), hi(prec_);
  lower_into(*this, lo.get());
  upper_into(*this, hi.get());
  return mpfr_lessequal_p(lo.get(), x.get()) && mpfr_lessequal_p(x.get(), hi.get());
}

bool ArbBall::contains_f64(double x) const {
  if (!is_finite()) return true;
  if (std::isnan(x)) return false;
  if (prec_ == 0) panic("precision out of range");
  TempFloat lo(prec_), hi(prec_);
  lower_into(*this, lo.get());
  upper_into(*this, hi.get());
  return mpfr_cmp_d(lo.get(), x) <= 0 && mpfr_cmp_d(hi.get(), x) >= 0;
}

bool ArbBall::contains_zero() const {
  // Answering true for an unknown ball makes checked_div refuse it as a divisor.
  if (!is_finite()) return true;
  if (prec_ == 0) panic("precision out of range");
  TempFloat lo(prec_), hi(prec_);
  lower_into(*this, lo.get());
  upper_into(*this, hi.get());
  return mpfr_sgn(lo.get()) <= 0 && mpfr_sgn(hi.get()) >= 0;
}

namespace {

// A radius in exponent form with three digits after the point ("2.220e-16",
// "1.500e0"); a NaN of either sign as "NaN".
std::string radius_text(double v) {
  if (std::isnan(v)) return "NaN";
  return display::exponent_text(v, 3);
}

}  // namespace

std::string ArbBall::fmt() const {
  std::string out = "[";
  display::fmt_float_plain(mid_, 53, out);  // 17 significant digits
  out += " +/- ";
  out += radius_text(radius_f64());
  out += "]";
  return out;
}

// ---------------------------------------------------------------------------
// Padding and arithmetic

namespace {

// t = |m| rounded to t's precision, then + r, both to nearest (as
// mpfr_abs followed by mpfr_add); in one operation when |m| is exact at
// t's precision.
void abs_plus(mpfr_ptr t, mpfr_srcptr m, mpfr_srcptr r) {
  // |m| needs no rounding here, so a single operation gives the same result as two. For m = -3 and
  // r = 0.5 it computes 0.5 - (-3) = 3.5.
  if (mpfr_get_prec(m) <= mpfr_get_prec(t)) {
    if (mpfr_sgn(m) >= 0) mpfr_add(t, m, r, MPFR_RNDN);
    else mpfr_sub(t, r, m, MPFR_RNDN);
    return;
  }
  mpfr_abs(t, m, MPFR_RNDN);
  mpfr_add(t, t, r, MPFR_RNDN);
}

}  // namespace

// The padding of pad_radius, up to the underflow allowance; false when the
// ball became indeterminate.
bool ArbBall::pad_radius_relative() {
  const uint32_t g = guarded(prec_);
  if (!is_number(mid_) || mpfr_nan_p(rad_.get())) {
    set_indeterminate();
    return false;
  }
  // The padding is (|mid| + rad) * 2^(2 - prec), relative to the ball's size. Rounding a midpoint
  // to nearest costs at most |mid| * 2^-prec, so four times that leaves room for the roundings of
  // the radius. A midpoint 1 with radius 0 at 53 bits gets radius 2^-51.
  TempFloat t(g);
  abs_plus(t.get(), mid_.get(), rad_.get());
  if (prec_ >= 2) mpfr_div_2ui(t.get(), t.get(), prec_ - 2, MPFR_RNDN);
  // Rounded up: a radius of few bits must not swallow the allowance.
  mpfr_add(rad_.get(), rad_.get(), t.get(), MPFR_RNDU);
  return true;
}

// Relative padding shrinks with the ball and cannot cover a value lost to underflow, which may
// have become zero. This adds a fixed amount instead.
void ArbBall::add_underflow_allowance() {
  mpfr_add(rad_.get(), rad_.get(), ball::underflow_allowance().get(), MPFR_RNDU);
}

void ArbBall::pad_radius() {
  // An indeterminate ball already has an infinite radius, so the allowance is skipped for it.
  if (pad_radius_relative() && UnderflowScope::underflowed()) add_underflow_allowance();
}

void ArbBall::pad_radius_watched() {
  // A scope is open: underflowed() is MPFR's flag itself.
  if (pad_radius_relative() && mpfr_underflow_p() != 0) add_underflow_allowance();
}

// Pads by the same relative amount as pad_radius, but computes it at prec_ without guard bits, and
// rejects an infinite radius up front.
void ArbBall::pad_plain() {
  if (!is_finite()) {
    set_indeterminate();
    return;
  }
  TempFloat t(prec_);
  abs_plus(t.get(), mid_.get(), rad_.get());
  // At precision 1 the factor 2^(2 - prec) is 2, and the unsigned prec_ - 2 would wrap, hence the
  // second branch.
  if (prec_ >= 2) mpfr_div_2ui(t.get(), t.get(), prec_ - 2, MPFR_RNDN);
  else mpfr_mul_2ui(t.get(), t.get(), 2 - prec_, MPFR_RNDN);
  mpfr_add(rad_.get(), rad_.get(), t.get(), MPFR_RNDU);
  if (UnderflowScope::underflowed()) {
    mpfr_add(rad_.get(), rad_.get(), ball::underflow_allowance().get(), MPFR_RNDU);
  }
}

ArbBall ArbBall::padded() const {
  ball::check_prec(prec_);
  ArbBall r = *this;
  r.pad_plain();
  return r;
}

void ArbBall::pad() {
  ball::check_prec(prec_);
  pad_plain();
}

// The radii add for a difference as well as for a sum: 1 +/- 0.25 minus 3 +/- 0.5 is -2 +/- 0.75,
// before padding. Either operand may be this ball, so the new radius is formed in a temporary
// before any part changes.
void ArbBall::assign_add_sub(const ArbBall& a, const ArbBall& b, bool subtract) {
  UnderflowScope watch;
  const uint32_t p = max_prec(a.prec_, b.prec_);
  const uint32_t g = guarded(p);
  TempFloat r(g);
  mpfr_add(r.get(), a.rad_.get(), b.rad_.get(), MPFR_RNDN);
  // The midpoint goes straight into place when no operand is overwritten,
  // or when this ball's midpoint already has p bits (reset_parts keeps it,
  // and MPFR reads its operands before writing an aliased result).
  if ((this != &a && this != &b) || mpfr_get_prec(mid_.get()) == static_cast<mpfr_prec_t>(p)) {
    prec_ = p;
    reset_parts(p, p);
    if (subtract) mpfr_sub(mid_.get(), a.mid_.get(), b.mid_.get(), MPFR_RNDN);
    else mpfr_add(mid_.get(), a.mid_.get(), b.mid_.get(), MPFR_RNDN);
  } else {
    // Here an operand is this ball and its midpoint has another precision; reset_parts would turn
    // it into NaN before it was read, so the result is formed aside.
    TempFloat mid(p);
    if (subtract) mpfr_sub(mid.get(), a.mid_.get(), b.mid_.get(), MPFR_RNDN);
    else mpfr_add(mid.get(), a.mid_.get(), b.mid_.get(), MPFR_RNDN);
    prec_ = p;
    reset_parts(p, p);
    mpfr_set(mid_.get(), mid.get(), MPFR_RNDN);
  }
  mpfr_set(rad_.get(), r.get(), MPFR_RNDN);
  pad_radius_watched();
  // An infinite radius gets past the padding, and this brings it to the one indeterminate form.
  if (!is_finite()) set_indeterminate();
}

void ArbBall::assign_add(const ArbBall& a, const ArbBall& b) { assign_add_sub(a, b, false); }
void ArbBall::assign_sub(const ArbBall& a, const ArbBall& b) { assign_add_sub(a, b, true); }

ArbBall ArbBall::add(const ArbBall& b) const {
  ArbBall out(max_prec(prec_, b.prec_));
  out.assign_add_sub(*this, b, false);
  return out;
}

ArbBall ArbBall::sub(const ArbBall& b) const {
  ArbBall out(max_prec(prec_, b.prec_));
  out.assign_add_sub(*this, b, true);
  return out;
}

// The radius is |a.mid| * b.rad + |b.mid| * a.rad + a.rad * b.rad, the most the product can move
// from a.mid * b.mid. For 2 +/- 0.5 times 3 +/- 0.25 that is 0.5 + 1.5 + 0.125 = 2.125 around 6,
// which reaches the largest product 2.5 * 3.25 = 8.125.
void ArbBall::assign_mul(const ArbBall& a, const ArbBall& b) {
  UnderflowScope watch;
  const uint32_t p = max_prec(a.prec_, b.prec_);
  const uint32_t g = guarded(p);
  TempFloat t(g), r(g);
  // |a.mid| * b.rad: when |a.mid| is exact at g bits, the product rounded
  // is |a.mid * b.rad| rounded (rounding to nearest is symmetric and a
  // radius is not negative), without copying |a.mid|; a wider midpoint is
  // first rounded to g bits, as the product has always done.
  auto abs_mid_times = [g](mpfr_ptr out, mpfr_srcptr m, mpfr_srcptr rad) {
    if (mpfr_get_prec(m) <= static_cast<mpfr_prec_t>(g)) {
      mpfr_mul(out, m, rad, MPFR_RNDN);
      mpfr_abs(out, out, MPFR_RNDN);
    } else {
      TempFloat am(g);
      mpfr_abs(am.get(), m, MPFR_RNDN);
      mpfr_mul(out, am.get(), rad, MPFR_RNDN);
    }
  };
  abs_mid_times(r.get(), a.mid_.get(), b.rad_.get());
  abs_mid_times(t.get(), b.mid_.get(), a.rad_.get());
  mpfr_add(r.get(), r.get(), t.get(), MPFR_RNDN);
  mpfr_mul(t.get(), a.rad_.get(), b.rad_.get(), MPFR_RNDN);
  mpfr_add(r.get(), r.get(), t.get(), MPFR_RNDN);
  // In place as in assign_add_sub.
  if ((this != &a && this != &b) || mpfr_get_prec(mid_.get()) == static_cast<mpfr_prec_t>(p)) {
    prec_ = p;
    reset_parts(p, p);
    mpfr_mul(mid_.get(), a.mid_.get(), b.mid_.get(), MPFR_RNDN);
  } else {
    TempFloat mid(p);
    mpfr_mul(mid.get(), a.mid_.get(), b.mid_.get(), MPFR_RNDN);
    prec_ = p;
    reset_parts(p, p);
    mpfr_set(mid_.get(), mid.get(), MPFR_RNDN);
  }
  // Written last, because rad_ may belong to an operand that the lines above still had to read.
  mpfr_set(rad_.get(), r.get(), MPFR_RNDN);
  pad_radius_watched();
  if (!is_finite()) set_indeterminate();
}

ArbBall ArbBall::mul(const ArbBall& b) const {
  ArbBall out(max_prec(prec_, b.prec_));
  out.assign_mul(*this, b);
  return out;
}

ArbBall ArbBall::add_by_value(const ArbBall& a, const ArbBall& b) { return a.add(b); }
ArbBall ArbBall::mul_by_value(const ArbBall& a, const ArbBall& b) { return a.mul(b); }

// Leaves an exact zero at prec. Both parts are set explicitly because reset_parts leaves either
// the old value or NaN.
void ArbBall::reset(uint32_t prec) {
  ball::check_prec(prec);
  prec_ = prec;
  reset_parts(prec, prec);
  mpfr_set_zero(mid_.get(), 1);
  mpfr_set_zero(rad_.get(), 1);
}

// Changing a sign is exact, so there is no padding.
void ArbBall::negate() {
  mpfr_neg(mid_.get(), mid_.get(), MPFR_RNDN);
  if (!is_finite()) set_indeterminate();
}

ArbBall ArbBall::neg() const {
  // Each part keeps its own precision, so the copies do not round, even for a midpoint wider than
  // prec_.
  ArbBall out(mpfr_get_prec(mid_.get()), mpfr_get_prec(rad_.get()), prec_, PartsTag{});
  mpfr_neg(out.mid_.get(), mid_.get(), MPFR_RNDN);
  mpfr_set(out.rad_.get(), rad_.get(), MPFR_RNDN);
  if (!out.is_finite()) out.set_indeterminate();
  return out;
}

ArbBall ArbBall::abs() const {
  if (prec_ == 0) panic("precision out of range");
  TempFloat lo(prec_), hi(prec_);
  lower_into(*this, lo.get());
  upper_into(*this, hi.get());
  // The ball reaches both sides of zero, so the absolute value runs from 0 to the larger end. With
  // M that end, the result is M/2 +/- M/2: for -1 to 3 it is 1.5 +/- 1.5. Taking |mid| with the
  // old radius would reach below zero.
  if (!mpfr_nan_p(lo.get()) && !mpfr_nan_p(hi.get()) && mpfr_sgn(lo.get()) <= 0 &&
      mpfr_sgn(hi.get()) >= 0) {
    ArbBall out(prec_, prec_, prec_, PartsTag{});
    if (mpfr_cmpabs(lo.get(), hi.get()) > 0) mpfr_abs(out.mid_.get(), lo.get(), MPFR_RNDN);
    else mpfr_abs(out.mid_.get(), hi.get(), MPFR_RNDN);
    // The midpoint has prec bits, so its half is exact.
    mpfr_div_2ui(out.mid_.get(), out.mid_.get(), 1, MPFR_RNDN);
    mpfr_set(out.rad_.get(), out.mid_.get(), MPFR_RNDN);
    if (!out.is_finite()) out.set_indeterminate();
    return out;
  }
  // The ball lies on one side of zero, so the radius carries over. The midpoint may be wider than
  // prec_, and the padding covers its rounding.
  ArbBall out(prec_, mpfr_get_prec(rad_.get()), prec_, PartsTag{});
  mpfr_abs(out.mid_.get(), mid_.get(), MPFR_RNDN);
  mpfr_set(out.rad_.get(), rad_.get(), MPFR_RNDN);
  out.pad_radius();
  return out;
}

// Takes the smaller lower end and the larger upper end, so a gap between the two balls is
// included: 1 to 2 joined with 5 to 6 gives 1 to 6, before padding.
ArbBall ArbBall::union_(const ArbBall& b) const {
  if (prec_ == 0 || b.prec_ == 0) panic("precision out of range");
  TempFloat lo(prec_), hi(prec_), blo(b.prec_), bhi(b.prec_);
  lower_into(*this, lo.get());
  upper_into(*this, hi.get());
  lower_into(b, blo.get());
  upper_into(b, bhi.get());
  mpfr_srcptr l = mpfr_lessequal_p(lo.get(), blo.get()) ? lo.get() : blo.get();
  mpfr_srcptr h = mpfr_greaterequal_p(hi.get(), bhi.get()) ? hi.get() : bhi.get();
  return interval_ball(l, h, max_prec(prec_, b.prec_));
}

// An upper bound for |x| over the ball: |mid| + rad, raised by a 2^(2 - prec) part of itself to
// cover the roundings to nearest. It is infinite when the ball is not finite.
Float ArbBall::mag_upper() const {
  ball::check_prec(prec_);
  Float t(prec_);
  if (!is_finite()) {
    mpfr_set_inf(t.get(), 1);
    return t;
  }
  abs_plus(t.get(), mid_.get(), rad_.get());
  TempFloat s(prec_);
  if (prec_ >= 2) mpfr_div_2ui(s.get(), t.get(), prec_ - 2, MPFR_RNDN);
  else mpfr_mul_2ui(s.get(), t.get(), 2 - prec_, MPFR_RNDN);
  mpfr_add(t.get(), t.get(), s.get(), MPFR_RNDN);
  return t;
}

// A lower bound for |x| over the ball: zero when the ball reaches both sides of zero, otherwise
// the end nearer to zero, lowered by a 2^(2 - prec) part of itself. For 2 to 5 it is just under 2.
Float ArbBall::mag_lower() const {
  ball::check_prec(prec_);
  TempFloat lo(prec_), hi(prec_);
  lower_into(*this, lo.get());
  upper_into(*this, hi.get());
  Float r(prec_);
  if (!mpfr_nan_p(lo.get()) && !mpfr_nan_p(hi.get()) && mpfr_sgn(lo.get()) <= 0 &&
      mpfr_sgn(hi.get()) >= 0) {
    return r;  // zero
  }
  TempFloat m(prec_), s(prec_);
  if (mpfr_cmpabs(lo.get(), hi.get()) < 0) mpfr_abs(m.get(), lo.get(), MPFR_RNDN);
  else mpfr_abs(m.get(), hi.get(), MPFR_RNDN);
  if (prec_ >= 2) mpfr_div_2ui(s.get(), m.get(), prec_ - 2, MPFR_RNDN);
  else mpfr_mul_2ui(s.get(), m.get(), 2 - prec_, MPFR_RNDN);
  mpfr_sub(r.get(), m.get(), s.get(), MPFR_RNDN);
  // At precision 1 the margin is twice m and the difference is negative; zero is still a valid
  // lower bound.
  if (mpfr_sgn(r.get()) < 0) mpfr_set_zero(r.get(), 1);
  return r;
}

// For a divisor without zero the extreme quotients occur at the ends. For 1 to 2 divided by 4 to 8
// they are 1/8 and 1/2. Returns false, with this ball unchanged, when the divisor may be zero or a
// quotient is NaN. Either operand may be this ball, since the ends are read before anything is
// written.
bool ArbBall::assign_div(const ArbBall& a, const ArbBall& b) {
  UnderflowScope watch;
  const uint32_t p = max_prec(a.prec_, b.prec_);
  if (a.prec_ == 0 || b.prec_ == 0) panic("precision out of range");
  // The endpoints at the operands' precisions (lower() and upper()); the
  // quotients of u-bit copies of them are the same quotients.
  TempFloat bl(b.prec_), bu(b.prec_);
  lower_into(b, bl.get());
  upper_into(b, bu.get());
  // b contains 0 (as contains_zero(), also when b is not finite).
  if (mpfr_sgn(bl.get()) <= 0 && mpfr_sgn(bu.get()) >= 0) return false;
  TempFloat al(a.prec_), au(a.prec_);
  lower_into(a, al.get());
  upper_into(a, au.get());
  // Added in 64 bits, so the sum cannot wrap; p itself is checked only further down.
  const uint64_t u64 = std::min<uint64_t>(uint64_t{p} + 32, std::numeric_limits<uint32_t>::max());
  const mpfr_prec_t u = static_cast<mpfr_prec_t>(u64);
  // The quotients al/bl, al/bu, au/bl, au/bu, in this order; an exact
  // operand (a constant numerator or divisor, the common case) has equal
  // ends, and the quotients it repeats are neither computed nor compared
  // again (a repeat never changes the least or greatest one found first).
  TempFloat q0(u), q1(u), q2(u), q3(u);
  const bool a_point = mpfr_equal_p(al.get(), au.get()) != 0;
  const bool b_point = mpfr_equal_p(bl.get(), bu.get()) != 0;
  mpfr_ptr q[4];
  int count = 0;
  mpfr_div(q0.get(), al.get(), bl.get(), MPFR_RNDN);
  q[count++] = q0.get();
  if (!b_point) {
    mpfr_div(q1.get(), al.get(), bu.get(), MPFR_RNDN);
    q[count++] = q1.get();
  }
  if (!a_point) {
    mpfr_div(q2.get(), au.get(), bl.get(), MPFR_RNDN);
    q[count++] = q2.get();
    if (!b_point) {
      mpfr_div(q3.get(), au.get(), bu.get(), MPFR_RNDN);
      q[count++] = q3.get();
    }
  }
  int lo = 0, hi = 0;
  for (int i = 0; i < count; ++i) {
    // Ends such as infinity over infinity give NaN, which no comparison could order.
    if (mpfr_nan_p(q[i])) return false;
    if (mpfr_less_p(q[i], q[lo])) lo = i;
    if (mpfr_greater_p(q[i], q[hi])) hi = i;
  }
  ball::check_prec(p);
  set_from_endpoints_watched(q[lo], q[hi], p);
  return true;
}

// The divisor is tested before the result is built, so a refused division allocates no result
// ball.
std::optional<ArbBall> ArbBall::checked_div(const ArbBall& a, const ArbBall& b) {
  if (b.contains_zero()) return std::nullopt;
  std::optional<ArbBall> out(std::in_place, max_prec(a.prec_, b.prec_));
  if (!out->assign_div(a, b)) return std::nullopt;
  return out;
}

ValidatedError ArbBall::division_refusal() {
  return ValidatedError::domain("division by an interval containing zero");
}

// The result is built inside the expected and divided in place. Each false from assign_div is
// reported as the same domain error.
std::expected<ArbBall, ValidatedError> ArbBall::div(const ArbBall& b) const {
  std::expected<ArbBall, ValidatedError> out(std::in_place, max_prec(prec_, b.prec_));
  if (!out->assign_div(*this, b)) return std::unexpected(division_refusal());
  return out;
}

namespace {

// x^n rounded to nearest into out, the value mpfr_pow_ui gives, computed as
// the exact power of x's significand (GMP's mpn powering over stack limbs)
// rounded once: no allocation, and several times faster than MPFR's own
// powering for the small exponents of the Taylor rules. False (out
// untouched) when x is not regular, n < 2, the exact power would take more
// than kPowLimbs limbs, or its exponent could leave MPFR's range.
constexpr std::size_t kPowLimbs = 64;

bool exact_pow_rn(mpfr_ptr out, mpfr_srcptr x, unsigned long n) {
  if (n < 2 || !mpfr_regular_p(x)) return false;
  const mpfr_prec_t px = mpfr_get_prec(x);
  // Number of limbs in the significand, rounded up: with 64-bit limbs, 53 bits take 1 and 100 bits
  // take 2. The limit below then allows exponents up to 64 and 32.
  const std::size_t xn = static_cast<std::size_t>((px + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS);
  if (xn * n > kPowLimbs) return false;
  const mpfr_exp_t e = mpfr_get_exp(x);
  // x = M * 2^(e - xn * GMP_NUMB_BITS), M the significand as an integer.
  const mpfr_exp_t shift = e - static_cast<mpfr_exp_t>(xn) * GMP_NUMB_BITS;
  // The exponent is multiplied by n below. With n at most 64, a shift within 2^40 gives at most
  // 2^46, far from overflowing a 64-bit exponent.
  const mpfr_exp_t bound = mpfr_exp_t{1} << 40;
  if (shift > bound || shift < -bound || e > bound || e < -bound) return false;
  const auto* m = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
  // Two buffers, because mpn_sqr and mpn_mul may not write over their operands. Each step writes
  // into tmp and swaps.
  mp_limb_t buf[2][kPowLimbs];
  mp_limb_t* acc = buf[0];
  mp_limb_t* tmp = buf[1];
  std::copy(m, m + xn, acc);
  std::size_t an = xn;
  // Walks the bits of n below the leading one, which the copy of x in acc already stands for. For
  // n = 5, binary 101, it squares to x^2, squares to x^4 and multiplies by x. No step exceeds xn *
  // n limbs, so the buffers suffice.
  int bit = std::bit_width(n) - 2;
  for (; bit >= 0; --bit) {
    mpn_sqr(tmp, acc, static_cast<mp_size_t>(an));
    an *= 2;
    while (an > 0 && tmp[an - 1] == 0) --an;
    std::swap(acc, tmp);
    if ((n >> bit) & 1) {
      // mpn_mul wants its longer operand first; after a squaring acc is at least as long as m.
      mpn_mul(tmp, acc, static_cast<mp_size_t>(an), m, static_cast<mp_size_t>(xn));
      an += xn;
      while (an > 0 && tmp[an - 1] == 0) --an;
      std::swap(acc, tmp);
    }
  }
  // The limbs hold only the magnitude, so the sign is put back here: negative for an odd power of
  // a negative x.
  const bool negative = mpfr_sgn(x) < 0 && (n & 1) != 0;
  mpz_t z;
  // Views the limbs as an integer without copying them; a negative size marks a negative number.
  // acc must stay alive until z has been read.
  mpz_roinit_n(z, acc, negative ? -static_cast<mp_size_t>(an) : static_cast<mp_size_t>(an));
  // The only rounding: M^n is exact up to here and is scaled by 2^(shift * n).
  mpfr_set_z_2exp(out, z, shift * static_cast<mpfr_exp_t>(n), MPFR_RNDN);
  return true;
}

void pow_ui_rn(mpfr_ptr out, mpfr_srcptr x, unsigned long n) {
  if (n == 1) {
    mpfr_set(out, x, MPFR_RNDN);
    return;
  }
  // Exponent 0 and the cases the exact routine refuses go to MPFR, which gives the same rounded
  // value.
  if (!exact_pow_rn(out, x, n)) mpfr_pow_ui(out, x, n, MPFR_RNDN);
}

}  // namespace

ArbBall ArbBall::pow_i64(int64_t n) const {
  ArbBall out(max_prec(prec_, 1));
  out.assign_pow_i64(*this, n);
  return out;
}

// Bounds the power by powering the two ends. Negative exponents invert the positive power, and
// exponent 0 gives exactly 1 for any x, even an indeterminate one. x may be this ball, as its
// parts are read before they are replaced.
void ArbBall::assign_pow_i64(const ArbBall& x, int64_t n) {
  UnderflowScope watch;
  const uint32_t p = x.prec_;
  ball::check_prec(p);
  if (n == 0) {
    // exact_f64(1.0, p): the midpoint at max(p, 53) bits.
    prec_ = p;
    reset_parts(max_prec(p, 53), p);
    mpfr_set_ui(mid_.get(), 1, MPFR_RNDN);
    mpfr_set_zero(rad_.get(), 1);
    return;
  }
  if (n < 0) {
    // Negating in unsigned arithmetic also handles the smallest int64_t, whose magnitude 2^63 has
    // no signed form.
    const uint64_t mag = uint64_t{0} - static_cast<uint64_t>(n);
    ArbBall r(p);
    if (mag > std::numeric_limits<uint32_t>::max()) r.set_indeterminate();
    else r.assign_pow_i64(x, static_cast<int64_t>(mag));
    // For 2 to 4 with n = -2, r encloses 4 to 16 and the result 1/16 to 1/4. If r reaches zero or
    // is indeterminate, the division refuses and the result is indeterminate.
    if (!assign_div(exact_f64(1.0, p), r)) {
      prec_ = p;
      set_indeterminate();
    }
    return;
  }
  if (static_cast<uint64_t>(n) > std::numeric_limits<uint32_t>::max() || !x.is_finite()) {
    prec_ = p;
    set_indeterminate();
    return;
  }
  const uint32_t g = guarded(p);
  // The ends are taken at p bits, as lower() and upper() give them, and only then copied to the
  // wider operands.
  TempFloat l(g), u(g);
  {
    TempFloat e(p);
    lower_into(x, e.get());
    mpfr_set(l.get(), e.get(), MPFR_RNDN);
    upper_into(x, e.get());
    mpfr_set(u.get(), e.get(), MPFR_RNDN);
  }
  TempFloat a(g), b(g);
  pow_ui_rn(a.get(), l.get(), static_cast<unsigned long>(n));
  pow_ui_rn(b.get(), u.get(), static_cast<unsigned long>(n));
  mpfr_ptr lo = a.get(), hi = b.get();
  // An even power reverses the order of negative ends: -3 and -2 squared give 9 and 4.
  if (mpfr_greater_p(lo, hi)) std::swap(lo, hi);
  // An even power of a range across zero has its minimum inside, not at an end: -2 to 3 squared
  // runs from 0 to 9, not from 4. This must follow the swap so that it replaces the smaller end.
  if (n % 2 == 0 && mpfr_sgn(l.get()) <= 0 && mpfr_sgn(u.get()) >= 0) mpfr_set_zero(lo, 1);
  // The ends are temporaries, not parts of x or of this ball.
  set_from_endpoints_watched(lo, hi, p);
}

ArbBall ArbBall::pow(const ArbBall& e) const {
  UnderflowScope watch;
  const uint32_t p = prec_;
  const uint32_t g = guarded(p);
  Float bl = lower(), bu = upper(), el = e.lower(), eu = e.upper();
  const bool finite = is_number(bl) && is_number(bu) && is_number(el) && is_number(eu);
  // For a positive base x^y is monotone in x and in y separately, so the extremes are among the
  // four corners. Base 2 to 4 with exponent -1 to 2 gives 0.5, 4, 0.25 and 16, so the result
  // encloses 0.25 to 16. A lower end of zero is allowed only when the exponent cannot be negative.
  if (finite && (mpfr_sgn(bl.get()) > 0 || (mpfr_zero_p(bl.get()) && mpfr_sgn(el.get()) >= 0))) {
    Float c[4] = {Float(g), Float(g), Float(g), Float(g)};
    mpfr_pow(c[0].get(), bl.get(), el.get(), MPFR_RNDN);
    mpfr_pow(c[1].get(), bl.get(), eu.get(), MPFR_RNDN);
    mpfr_pow(c[2].get(), bu.get(), el.get(), MPFR_RNDN);
    mpfr_pow(c[3].get(), bu.get(), eu.get(), MPFR_RNDN);
    int lo = 0, hi = 0;
    for (int i = 0; i < 4; ++i) {
      // A corner that overflowed or is undefined leaves no usable bound.
      if (!is_number(c[i])) return indeterminate(p);
      if (mpfr_less_p(c[i].get(), c[lo].get())) lo = i;
      if (mpfr_greater_p(c[i].get(), c[hi].get())) hi = i;
    }
    return from_endpoints(c[lo], c[hi], p);
  }
  // Bases that reach below zero have a real power here only for an exact integer exponent. Any
  // other exponent falls through to the indeterminate ball.
  if (e.is_exact() && mpfr_integer_p(e.mid().get()) && mpfr_fits_slong_p(e.mid().get(), MPFR_RNDN)) {
    return pow_i64(mpfr_get_si(e.mid().get(), MPFR_RNDN));
  }
  return indeterminate(p);
}

// ---------------------------------------------------------------------------
// Complex balls

ComplexBall ComplexBall::add(const ComplexBall& b) const {
  return {re.add(b.re), im.add(b.im), max_prec(prec, b.prec)};
}

// Uses (a + bi)(c + di) = (ac - bd) + (ad + bc)i: 1 + 2i times 3 + 4i gives -5 + 10i. Each product
// is enclosed on its own, so the result can be wider than the exact range.
ComplexBall ComplexBall::mul(const ComplexBall& b) const {
  ArbBall r = re.mul(b.re).sub(im.mul(b.im));
  ArbBall i = re.mul(b.im).add(im.mul(b.re));
  return {std::move(r), std::move(i), max_prec(prec, b.prec)};
}

// A negative n inverts z first and then takes the positive power. n = 0 gives exactly 1.
std::optional<ComplexBall> ComplexBall::powi(int64_t n) const {
  const uint32_t p = prec;
  ComplexBall base = *this;
  if (n < 0) {
    // 1/z = conj(z) / |z|^2.
    ArbBall m2 = re.mul(re).add(im.mul(im));
    auto r = ArbBall::checked_div(re, m2);
    auto i = ArbBall::checked_div(im.neg(), m2);
    // The square of re is formed as a product of independent balls, so it can reach below zero.
    // |z|^2 may therefore seem to contain zero though z does not: re = 0 +/- 1 with im = 0.9 gives
    // about 0.81 +/- 1 and no result.
    if (!r || !i) return std::nullopt;
    base = {std::move(*r), std::move(*i), p};
  }
  uint64_t k = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  ComplexBall acc{ArbBall::exact_f64(1.0, p), ArbBall::exact_f64(0.0, p), p};
  // Binary powering from the lowest bit: for k = 5, acc takes base, base is squared twice, and acc
  // takes base^4, giving base^5.
  while (k != 0) {
    if (k & 1) acc = acc.mul(base);
    k >>= 1;
    // Skipped after the last bit, where the squared base would no longer be used.
    if (k != 0) base = base.mul(base);
  }
  return acc;
}

}  // namespace tessaryn
