// Elementary-function balls for the rules, their values found through arb.
#include "validated/rounded.h"

#include <mpfr.h>

#include "ball/enclosure.h"
#include "flint/acb/bridge.h"

namespace tessaryn::taylor {

namespace {

using ball::increasing_image;
using ball::lipschitz_one;

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using ArbFn = void (*)(arb_ptr, arb_srcptr, slong);

// Bits arb works with beyond the target precision: its ball then rounds to
// one float except for one argument in about 2^20.
constexpr slong kExtraBits = 24;

// The thread's arb objects (their memory is FLINT's, not GMP's).
struct Scratch {
  acb::Arf x, lo, hi, rlo, rhi;
  acb::Arb xb, yb;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// out = f(x) rounded to nearest at out's precision, the value mpfr_f gives
// (its ternary value is not computed).
int correctly_rounded(ArbFn arb_f, MpfrFn mpfr_f, mpfr_ptr out, mpfr_srcptr x, mpfr_rnd_t rnd) {
  if (rnd != MPFR_RNDN || !mpfr_regular_p(x)) return mpfr_f(out, x, rnd);
  const mpfr_prec_t p = mpfr_get_prec(out);
  Scratch& s = scratch();
  arf_set_mpfr(s.x.get(), x);
  arb_set_arf(s.xb.get(), s.x.get());
  arb_f(s.yb.get(), s.xb.get(), static_cast<slong>(p) + kExtraBits);
  if (!arb_is_finite(s.yb.get())) return mpfr_f(out, x, rnd);
  // lo <= f(x) <= hi; rounding to nearest is monotone, so equal roundings of
  // the ends are the rounding of f(x).
  arb_get_lbound_arf(s.lo.get(), s.yb.get(), static_cast<slong>(p) + 2 * kExtraBits);
  arb_get_ubound_arf(s.hi.get(), s.yb.get(), static_cast<slong>(p) + 2 * kExtraBits);
  arf_set_round(s.rlo.get(), s.lo.get(), static_cast<slong>(p), ARF_RND_NEAR);
  arf_set_round(s.rhi.get(), s.hi.get(), static_cast<slong>(p), ARF_RND_NEAR);
  if (!arf_equal(s.rlo.get(), s.rhi.get()) || arf_is_zero(s.rlo.get()) || !arf_is_finite(s.rlo.get())) {
    return mpfr_f(out, x, rnd);
  }
  // Inside MPFR's exponent range (with a margin), where MPFR neither
  // overflows nor underflows and raises no flag that matters here.
  if (arf_cmpabs_2exp_si(s.rlo.get(), mpfr_get_emax() - 2) >= 0 ||
      arf_cmpabs_2exp_si(s.rlo.get(), mpfr_get_emin() + 2) <= 0) {
    return mpfr_f(out, x, rnd);
  }
  arf_get_mpfr(out, s.rlo.get(), MPFR_RNDN);  // exact: p bits
  return 0;
}

template <ArbFn A, MpfrFn M>
struct Rounded {
  int operator()(mpfr_ptr out, mpfr_srcptr x, mpfr_rnd_t rnd) const { return correctly_rounded(A, M, out, x, rnd); }
};

}  // namespace

// The same constructions as ArbBall::sin, ::cos, ::exp, ::log, ::atan,
// ::sinh, ::asinh, ::acosh and ::atanh.
ArbBall rounded_sin(const ArbBall& x) { return lipschitz_one(x, Rounded<arb_sin, mpfr_sin>{}); }
ArbBall rounded_cos(const ArbBall& x) { return lipschitz_one(x, Rounded<arb_cos, mpfr_cos>{}); }
ArbBall rounded_exp(const ArbBall& x) { return increasing_image(x, Rounded<arb_exp, mpfr_exp>{}); }
ArbBall rounded_atan(const ArbBall& x) { return increasing_image(x, Rounded<arb_atan, mpfr_atan>{}); }
ArbBall rounded_sinh(const ArbBall& x) { return increasing_image(x, Rounded<arb_sinh, mpfr_sinh>{}); }
ArbBall rounded_asinh(const ArbBall& x) { return increasing_image(x, Rounded<arb_asinh, mpfr_asinh>{}); }

std::optional<ArbBall> rounded_log(const ArbBall& x) {
  const Float lo = x.lower();
  if (!(mpfr_sgn(lo.get()) > 0) || mpfr_nan_p(lo.get())) return std::nullopt;
  return increasing_image(x, Rounded<arb_log, mpfr_log>{});
}

std::optional<ArbBall> rounded_acosh(const ArbBall& x) {
  const Float lo = x.lower();
  if (!mpfr_nan_p(lo.get()) && mpfr_cmp_ui(lo.get(), 1) < 0) return std::nullopt;
  return increasing_image(x, Rounded<arb_acosh, mpfr_acosh>{});
}

std::optional<ArbBall> rounded_atanh(const ArbBall& x) {
  const Float lo = x.lower();
  const Float hi = x.upper();
  const bool lo_ok = mpfr_nan_p(lo.get()) || mpfr_cmp_si(lo.get(), -1) > 0;
  const bool hi_ok = mpfr_nan_p(hi.get()) || mpfr_cmp_ui(hi.get(), 1) < 0;
  if (!lo_ok || !hi_ok) return std::nullopt;
  return increasing_image(x, Rounded<arb_atanh, mpfr_atanh>{});
}

}  // namespace tessaryn::taylor
