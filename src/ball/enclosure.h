// Building blocks for ball enclosures of functions: MPFR helpers, the
// underflow watch, endpoint images of monotone functions and Lipschitz
// bounds. The ball code and the primitives' ball values build on them.
#pragma once

#include <mpfr.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "ball/ball.h"
#include "kernel/numbers.h"

namespace tessaryn::ball {

// Neither NaN nor infinite (mpfr_number_p, spelt with MPFR's inline tests).
inline bool is_number(mpfr_srcptr x) noexcept { return mpfr_regular_p(x) || mpfr_zero_p(x); }
inline bool is_number(const Float& f) noexcept { return is_number(f.get()); }

// x rounded to `prec` bits in direction `rnd`.
inline Float rounded(const Float& x, mpfr_prec_t prec, mpfr_rnd_t rnd = MPFR_RNDN) {
  Float r(prec);
  mpfr_set(r.get(), x.get(), rnd);
  return r;
}

// An MPFR float for the temporaries of one operation, held on the stack:
// precisions up to kInlineBits need no allocation (an MPFR allocation goes
// through GMP's allocation functions, the budget's counting ones here, and
// costs more than the arithmetic at these sizes); larger ones fall back to
// mpfr_init2. It starts as +0 like Float. Its precision is fixed: never
// give it to mpfr_set_prec, mpfr_swap or anything that keeps the
// significand beyond the object's life.
class TempFloat {
 public:
  static constexpr std::size_t kInlineLimbs = 8;
  static constexpr mpfr_prec_t kInlineBits = kInlineLimbs * GMP_NUMB_BITS;

  explicit TempFloat(mpfr_prec_t prec) noexcept : heap_(prec > kInlineBits) {
    if (heap_) {
      mpfr_init2(v_, prec);
      mpfr_set_zero(v_, 1);
    } else {
      mpfr_custom_init(limbs_, prec);
      mpfr_custom_init_set(v_, MPFR_ZERO_KIND, 0, prec, limbs_);
    }
  }
  ~TempFloat() {
    if (heap_) mpfr_clear(v_);
  }
  TempFloat(const TempFloat&) = delete;
  TempFloat& operator=(const TempFloat&) = delete;

  mpfr_ptr get() noexcept { return v_; }
  mpfr_srcptr get() const noexcept { return v_; }

 private:
  mpfr_t v_;
  bool heap_;
  mp_limb_t limbs_[kInlineLimbs];
};

// lower() and upper() of b into r, a float of b.prec() bits.
inline void lower_into(const ArbBall& b, mpfr_ptr r) {
  if (!b.is_finite()) mpfr_set_inf(r, -1);
  else mpfr_sub(r, b.mid().get(), b.rad().get(), MPFR_RNDD);
}
inline void upper_into(const ArbBall& b, mpfr_ptr r) {
  if (!b.is_finite()) mpfr_set_inf(r, 1);
  else mpfr_add(r, b.mid().get(), b.rad().get(), MPFR_RNDU);
}

inline Float pos_inf(mpfr_prec_t prec) {
  Float r(prec);
  mpfr_set_inf(r.get(), 1);
  return r;
}

inline Float neg_inf(mpfr_prec_t prec) {
  Float r(prec);
  mpfr_set_inf(r.get(), -1);
  return r;
}

// MPFR has no subnormals: a result below its smallest positive float in
// magnitude is rounded to zero (or to that float) and the relative padding
// of a ball no longer covers the error. An operation that may underflow
// opens an UnderflowScope around its work; while one is open, padding
// (ArbBall::pad_radius, ArbBall::padded) widens the radius by
// underflow_allowance() when MPFR's underflow flag shows that some step of
// the operation underflowed. Only the outermost scope clears the flag, so
// that an operation built on others (an endpoint image joined by
// Ball::from_endpoints) still sees its own earlier steps; the outermost
// scope gives the caller's flag back as it was.
class UnderflowScope {
 public:
  UnderflowScope() noexcept {
    if (depth() == 0) {
      outermost_ = true;
      saved_ = mpfr_flags_save();
      mpfr_clear_underflow();
    }
    ++depth();
  }
  ~UnderflowScope() {
    --depth();
    if (outermost_) mpfr_flags_restore(saved_, MPFR_FLAGS_UNDERFLOW);
  }
  UnderflowScope(const UnderflowScope&) = delete;
  UnderflowScope& operator=(const UnderflowScope&) = delete;

  // An operation inside a scope has underflowed.
  static bool underflowed() noexcept { return depth() > 0 && mpfr_underflow_p() != 0; }

 private:
  static int& depth() noexcept {
    thread_local int d = 0;
    return d;
  }
  bool outermost_ = false;
  mpfr_flags_t saved_ = 0;
};

// Eight times the smallest positive MPFR float: more than the sum of the
// absolute errors of the few underflowed steps of one ball operation (each
// below the smallest positive float).
inline Float underflow_allowance() {
  Float r(2);
  mpfr_set_ui_2exp(r.get(), 1, mpfr_get_emin() + 2, MPFR_RNDN);
  return r;
}

// prec + 32 after checking that it fits.
inline uint32_t guarded(uint32_t prec) {
  check_prec(prec);
  return prec + 32;
}

// f applied at p + 32 bits (rounding to nearest) to x, which is first
// rounded to nearest at p + 32 bits.
template <typename F>
Float apply_guarded(F f, const Float& x, uint32_t p) {
  const uint32_t g = guarded(p);
  Float xx = rounded(x, g);
  Float r(g);
  f(r.get(), xx.get(), MPFR_RNDN);
  return r;
}

// The ball of f over [lower, upper] for a non-decreasing f defined on the
// whole ball: f of both endpoints at p + 32 bits, joined.
template <typename F>
ArbBall increasing_image(const ArbBall& b, F f) {
  UnderflowScope watch;
  const uint32_t p = b.prec();
  const uint32_t g = guarded(p);
  TempFloat e(p), x(g), lo(g), hi(g);
  lower_into(b, e.get());
  mpfr_set(x.get(), e.get(), MPFR_RNDN);
  f(lo.get(), x.get(), MPFR_RNDN);
  upper_into(b, e.get());
  mpfr_set(x.get(), e.get(), MPFR_RNDN);
  f(hi.get(), x.get(), MPFR_RNDN);
  return ArbBall::from_endpoints(lo.get(), hi.get(), p);
}

// f of the exact midpoint of `b` at p + 32 bits, rounded to p bits. The
// midpoint is used whatever its own precision: a midpoint of fewer bits than
// the working precision would otherwise carry its own rounding error into a
// ball that does not cover it.
template <typename F>
Float midpoint_value(const ArbBall& b, F f) {
  const uint32_t p = b.prec();
  Float v(guarded(p));
  f(v.get(), b.mid().get(), MPFR_RNDN);
  return rounded(v, p);
}

// The ball of f over `b` for an f whose derivative is bounded by 1 in
// absolute value: the midpoint value with the radius kept, then padded.
template <typename F>
ArbBall lipschitz_one(const ArbBall& b, F f) {
  UnderflowScope watch;
  const uint32_t p = b.prec();
  TempFloat v(guarded(p));
  f(v.get(), b.mid().get(), MPFR_RNDN);
  ArbBall out(p);
  mpfr_set(out.mutable_mid().get(), v.get(), MPFR_RNDN);
  out.mutable_rad() = b.rad();
  out.pad_radius();
  return out;
}

// The same for an f with |f'| <= 2/sqrt(pi) (erf, erfc): the radius grows by
// that bound.
template <typename F>
ArbBall lipschitz_two_over_sqrt_pi(const ArbBall& b, F f) {
  UnderflowScope watch;
  const uint32_t p = b.prec();
  Float mid = midpoint_value(b, f);
  Float c = ArbBall::two_over_sqrt_pi_upper(p);
  Float r(p);
  mpfr_mul(r.get(), b.rad().get(), c.get(), MPFR_RNDN);
  ArbBall out(std::move(mid), std::move(r), p);
  out.pad_radius();
  return out;
}

inline uint32_t max_prec(uint32_t a, uint32_t b) noexcept { return a > b ? a : b; }

}  // namespace tessaryn::ball

namespace tessaryn::primitive {

// psi_1(x) = sum_k 1/(x + k)^2 at the precision of x (working 32 bits
// above); nothing at NaN, infinities and poles (integers <= 0), and when the
// recurrence would take more than 1,000,000 steps. The trigamma ball and the
// trigamma primitive's double value both rest on it.
std::optional<Float> trigamma_mpfr(const Float& x);

}  // namespace tessaryn::primitive
