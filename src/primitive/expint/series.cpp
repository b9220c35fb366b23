// Arbitrary-precision series of Ei, Si, Ci, Shi and Chi with rigorous error
// radii, and the ball values built on them (Lipschitz bounds for Si and Ci,
// monotonicity on the endpoints for Ei, li, Shi and Chi).
//
// These enclosures are not padded afterwards, so every step that could lose
// a part of a radius rounds outward: radius sums upward, hull ends away from
// the midpoint.
#include <cmath>

#include "ball/enclosure.h"
#include "primitive/expint/expint.h"

namespace tessaryn::expint {

using ball::is_number;
using ball::rounded;

namespace {

// Sums the power series whose terms are x^k / (k·k!) and turns the point values into balls over a
// whole input ball. One loop in series_ball serves all five kinds: belongs picks the terms and
// signs, and log_family tells whether Euler's constant and ln|x| are added. Si and Ci need that
// value at the midpoint only, while the other ball functions evaluate both ends and pass them
// through ends_hull and monotone_hull to hull_ball. li has no series of its own and goes through
// Ei at ln x. An empty optional means no enclosure was obtained, and each caller passes it on.
bool log_family(ExpintKind k) { return k == ExpintKind::Ei || k == ExpintKind::Ci || k == ExpintKind::Chi; }

// Whether term k belongs to the series of `kind`, and its sign.
bool belongs(ExpintKind kind, uint64_t k, bool& negative) {
  // Cleared first, so the kinds whose terms are all added (Ei, Shi, Chi) can return at once. For
  // Ei at negative x the alternation comes from the signed power in series_ball, not from this
  // flag.
  negative = false;
  switch (kind) {
    case ExpintKind::Ei:
      return true;
    case ExpintKind::Si:
      if (k % 2 == 0) return false;
      // The odd terms alternate from plus: k = 1 is added, 3 subtracted, 5 added.
      negative = k % 4 == 3;
      return true;
    case ExpintKind::Ci:
      if (k % 2 == 1) return false;
      // The even terms start with a minus, since cos t − 1 begins with −t²/2: k = 2 is subtracted,
      // 4 added.
      negative = k % 4 == 2;
      return true;
    case ExpintKind::Shi:
      return k % 2 == 1;
    case ExpintKind::Chi:
      return k % 2 == 0;
  }
  return false;
}

// low rounded down, high rounded up, at prec + 32 bits.
Float shifted(const Float& mid, const Float& rad, uint32_t prec, bool up) {
  Float r(prec + 32);
  if (up) mpfr_add(r.get(), mid.get(), rad.get(), MPFR_RNDU);
  else mpfr_sub(r.get(), mid.get(), rad.get(), MPFR_RNDD);
  return r;
}

}  // namespace

// Returns the midpoint and radius at p bits for one exact point x. The value is summed at a higher
// working precision, together with the sum of the absolute terms, from which the radius is
// derived. The result is empty at a logarithmic singularity, for Ci and Chi at negative x, and
// where x is too large for the precision or term limits.
std::optional<std::pair<Float, Float>> series_ball(ExpintKind kind, const Float& x, uint32_t p) {
  ball::check_prec(p);
  if (!is_number(x)) return std::nullopt;
  if (mpfr_zero_p(x.get())) {
    if (log_family(kind)) return std::nullopt;
    return std::pair{Float(p), Float(p)};
  }
  const bool negative_x = mpfr_sgn(x.get()) < 0;
  if (negative_x && (kind == ExpintKind::Ci || kind == ExpintKind::Chi)) return std::nullopt;

  Float ax53(53);
  mpfr_abs(ax53.get(), x.get(), MPFR_RNDN);
  const double n = mpfr_get_d(ax53.get(), MPFR_RNDN);
  if (!std::isfinite(n)) return std::nullopt;
  // o estimates the cancellation as a natural logarithm. For Si and Ci, terms near e^n cancel to a
  // small value; for Ei at negative x the value itself is near e^−n, so the loss doubles. The
  // remaining cases add terms of one sign and need no extra bits.
  double o = 0.0;
  if (kind == ExpintKind::Si || kind == ExpintKind::Ci) o = n;
  if (kind == ExpintKind::Ei && negative_x) o = 2.0 * n;
  // The factor is 1/ln 2, which converts e^o to bits. For Ei at −10, o = 20 gives 28.85, so 29
  // bits are added to p + 96.
  const double qd = std::max(0.0, std::ceil(o * 1.4426950408889634));
  // This limits |x| to about 1419 for Si and Ci and to about 709 for Ei at negative x.
  if (qd >= 2049.0) return std::nullopt;
  const mpfr_prec_t r_prec = static_cast<mpfr_prec_t>(p) + static_cast<mpfr_prec_t>(qd) + 96;

  Float u(r_prec), ax(r_prec), r(r_prec), q(r_prec), s1(r_prec), s2(r_prec), t(r_prec), term(r_prec),
      bound(r_prec);
  mpfr_set(u.get(), x.get(), MPFR_RNDN);
  mpfr_abs(ax.get(), u.get(), MPFR_RNDN);
  mpfr_set_ui(r.get(), 1, MPFR_RNDN);
  mpfr_set_ui(q.get(), 1, MPFR_RNDN);
  uint64_t converged_at = 0;
  // r carries x^k/k! with its sign and q the same with |x|. Both are updated for every k, also
  // where belongs rejects the term, because the next power builds on them.
  for (uint64_t k = 1; k <= 4096; ++k) {
    mpfr_mul(r.get(), r.get(), u.get(), MPFR_RNDN);
    mpfr_div_ui(r.get(), r.get(), k, MPFR_RNDN);
    mpfr_mul(q.get(), q.get(), ax.get(), MPFR_RNDN);
    mpfr_div_ui(q.get(), q.get(), k, MPFR_RNDN);
    mpfr_div_ui(t.get(), q.get(), k, MPFR_RNDN);
    bool neg = false;
    if (belongs(kind, k, neg)) {
      mpfr_div_ui(term.get(), r.get(), k, MPFR_RNDN);
      if (neg) mpfr_sub(s1.get(), s1.get(), term.get(), MPFR_RNDN);
      else mpfr_add(s1.get(), s1.get(), term.get(), MPFR_RNDN);
      mpfr_add(s2.get(), s2.get(), t.get(), MPFR_RNDN);
    }
    // Past 2n + 4 each term is less than half the one before, so the whole tail is smaller than
    // the last t. Without this guard a small early term could end the sum before the terms have
    // peaked. With the cap of 4096 the condition is never met for n of 2046 or more.
    if (static_cast<double>(k) > 2.0 * n + 4.0) {
      mpfr_div_2ui(bound.get(), s2.get(), static_cast<unsigned long>(r_prec), MPFR_RNDN);
      if (mpfr_lessequal_p(t.get(), bound.get())) {
        converged_at = k;
        break;
      }
    }
  }
  if (converged_at == 0) return std::nullopt;

  Float v = s1, e = s2;
  if (log_family(kind)) {
    Float gamma(r_prec), ln(r_prec);
    mpfr_const_euler(gamma.get(), MPFR_RNDN);
    mpfr_log(ln.get(), ax.get(), MPFR_RNDN);
    Float abs_ln(r_prec);
    mpfr_abs(abs_ln.get(), ln.get(), MPFR_RNDN);
    // e collects the magnitudes that rounding errors scale with. The 1 added next covers Euler's
    // constant, about 0.577.
    mpfr_add(e.get(), e.get(), abs_ln.get(), MPFR_RNDN);
    mpfr_add_ui(e.get(), e.get(), 1, MPFR_RNDN);
    mpfr_add(v.get(), v.get(), gamma.get(), MPFR_RNDN);
    mpfr_add(v.get(), v.get(), ln.get(), MPFR_RNDN);
  }
  Float abs_v(r_prec);
  mpfr_abs(abs_v.get(), v.get(), MPFR_RNDN);
  mpfr_add(e.get(), e.get(), abs_v.get(), MPFR_RNDN);
  if (!is_number(v) || !is_number(e)) return std::nullopt;

  Float err(r_prec);
  // The error allowance grows with the number of terms: stopping at k = 40 gives 176 units of
  // e·2^−r_prec.
  mpfr_mul_ui(err.get(), e.get(), 4 * converged_at + 16, MPFR_RNDN);
  mpfr_div_2ui(err.get(), err.get(), static_cast<unsigned long>(r_prec), MPFR_RNDN);
  Float mid = rounded(v, p);
  Float diff(r_prec);
  // Exact in spite of the rounding mode, as mid is v cut to fewer bits and the difference fits in
  // r_prec bits. It charges the final rounding of the midpoint to the radius.
  mpfr_sub(diff.get(), v.get(), mid.get(), MPFR_RNDN);
  mpfr_abs(diff.get(), diff.get(), MPFR_RNDN);
  mpfr_add(diff.get(), diff.get(), err.get(), MPFR_RNDU);
  return std::pair{std::move(mid), rounded(diff, p, MPFR_RNDU)};
}

// The smallest radius is not needed, only containment: both distances are measured from the
// midpoint after its rounding to p bits, and the larger one is kept. A midpoint rounded off centre
// therefore widens the ball instead of losing an end.
ArbBall hull_ball(const Float& low, const Float& high, uint32_t p) {
  ball::check_prec(p);
  const mpfr_prec_t g = static_cast<mpfr_prec_t>(p) + 32;
  Float sum(g);
  mpfr_add(sum.get(), low.get(), high.get(), MPFR_RNDN);
  mpfr_div_2ui(sum.get(), sum.get(), 1, MPFR_RNDN);
  Float m = rounded(sum, p);
  Float d1(g), d2(g);
  mpfr_sub(d1.get(), high.get(), m.get(), MPFR_RNDU);
  mpfr_abs(d1.get(), d1.get(), MPFR_RNDU);
  mpfr_sub(d2.get(), m.get(), low.get(), MPFR_RNDU);
  mpfr_abs(d2.get(), d2.get(), MPFR_RNDU);
  const Float& d = mpfr_greaterequal_p(d1.get(), d2.get()) ? d1 : d2;
  return ArbBall(std::move(m), rounded(d, p, MPFR_RNDU), p);
}

std::optional<std::pair<Float, Float>> li_point_ball(const Float& x, uint32_t p) {
  ball::check_prec(p);
  if (!is_number(x) || mpfr_sgn(x.get()) < 0) return std::nullopt;
  // li tends to 0 at 0, where ln x has no finite value to pass on.
  if (mpfr_zero_p(x.get())) return std::pair{Float(p), Float(p)};
  // L = ln x at p + 96 bits, so that its rounding moves Ei(L) by at most
  // |x| 2^-(p+96) (Ei'(L) = x / L).
  const mpfr_prec_t w = static_cast<mpfr_prec_t>(p) + 96;
  Float l(w);
  mpfr_log(l.get(), x.get(), MPFR_RNDN);
  // At x = 1 the logarithm is zero, so the Ei series answers empty, which is the pole of li.
  auto s = series_ball(ExpintKind::Ei, l, p);
  if (!s) return std::nullopt;
  Float extra(w);
  mpfr_abs(extra.get(), x.get(), MPFR_RNDU);
  mpfr_div_2ui(extra.get(), extra.get(), static_cast<unsigned long>(w), MPFR_RNDU);
  Float rad(p);
  mpfr_add(rad.get(), s->second.get(), extra.get(), MPFR_RNDU);
  return std::pair{std::move(s->first), std::move(rad)};
}

namespace {

// The ball of an increasing (or, with `decreasing`, decreasing) function
// from the point enclosures at both ends.
ArbBall monotone_hull(const std::pair<Float, Float>& a, const std::pair<Float, Float>& b, bool decreasing,
                      uint32_t p) {
  // For Ei on [−2, −1] the low end comes from b, Ei(−1) ≈ −0.219, and the high end from a, Ei(−2)
  // ≈ −0.049.
  const auto& lo_end = decreasing ? b : a;
  const auto& hi_end = decreasing ? a : b;
  return hull_ball(shifted(lo_end.first, lo_end.second, p, false), shifted(hi_end.first, hi_end.second, p, true), p);
}

bool finite_ends(const ArbBall& x, Float& lo, Float& hi) {
  lo = x.lower();
  hi = x.upper();
  return is_number(lo) && is_number(hi);
}

}  // namespace

// Needs no check of the ends, because the derivative bound holds on the whole real line, across
// zero too.
std::optional<ArbBall> si_ball(const ArbBall& x) {
  const uint32_t p = x.prec();
  auto s = series_ball(ExpintKind::Si, x.mid(), p);
  if (!s) return std::nullopt;
  Float sum(static_cast<mpfr_prec_t>(p) + 32);
  mpfr_add(sum.get(), s->second.get(), x.rad().get(), MPFR_RNDU);  // |Si'| <= 1
  return ArbBall(std::move(s->first), rounded(sum, p, MPFR_RNDU), p);
}

std::optional<ArbBall> ci_ball(const ArbBall& x) {
  const uint32_t p = x.prec();
  Float lo, hi;
  // Zero must stay outside the ball: Ci is singular there and the bound 1 / lo below needs lo > 0.
  if (!finite_ends(x, lo, hi) || mpfr_sgn(lo.get()) <= 0) return std::nullopt;
  auto s = series_ball(ExpintKind::Ci, x.mid(), p);
  if (!s) return std::nullopt;
  // |Ci'(t)| = |cos t| / t <= 1 / lo on the ball.
  const mpfr_prec_t g = static_cast<mpfr_prec_t>(p) + 32;
  Float lip(g);
  mpfr_ui_div(lip.get(), 1, lo.get(), MPFR_RNDU);
  // For the ball 4 ± 2, lo is 2 and the input radius contributes 2 / 2 = 1.
  mpfr_mul(lip.get(), lip.get(), x.rad().get(), MPFR_RNDU);
  mpfr_add(lip.get(), lip.get(), s->second.get(), MPFR_RNDU);
  return ArbBall(std::move(s->first), rounded(lip, p, MPFR_RNDU), p);
}

namespace {

// The ball of a function monotone on the ball x from its point enclosures
// `at` the two ends.
template <class At>
std::optional<ArbBall> ends_hull(const Float& lo, const Float& hi, bool decreasing, uint32_t p, At at) {
  auto a = at(lo);
  if (!a) return std::nullopt;
  auto b = at(hi);
  if (!b) return std::nullopt;
  return monotone_hull(*a, *b, decreasing, p);
}

}  // namespace

// Shi' = sinh t / t is positive everywhere, so a ball across zero is allowed.
std::optional<ArbBall> shi_ball(const ArbBall& x) {
  const uint32_t p = x.prec();
  Float lo, hi;
  if (!finite_ends(x, lo, hi)) return std::nullopt;
  return ends_hull(lo, hi, false, p, [&](const Float& e) { return series_ball(ExpintKind::Shi, e, p); });
}

std::optional<ArbBall> chi_ball(const ArbBall& x) {
  const uint32_t p = x.prec();
  Float lo, hi;
  if (!finite_ends(x, lo, hi) || mpfr_sgn(lo.get()) <= 0) return std::nullopt;
  return ends_hull(lo, hi, false, p, [&](const Float& e) { return series_ball(ExpintKind::Chi, e, p); });
}

std::optional<ArbBall> ei_ball(const ArbBall& x) {
  const uint32_t p = x.prec();
  Float lo, hi;
  if (!finite_ends(x, lo, hi)) return std::nullopt;
  // Refuses a ball that contains or touches zero, where Ei falls to −inf and the direction
  // changes.
  if (mpfr_sgn(lo.get()) <= 0 && mpfr_sgn(hi.get()) >= 0) return std::nullopt;
  // Ei increases on (0, inf) and decreases on (-inf, 0).
  return ends_hull(lo, hi, mpfr_sgn(lo.get()) < 0, p,
                   [&](const Float& e) { return series_ball(ExpintKind::Ei, e, p); });
}

std::optional<ArbBall> li_ball(const ArbBall& x) {
  const uint32_t p = x.prec();
  Float lo, hi;
  if (!finite_ends(x, lo, hi) || mpfr_sgn(lo.get()) < 0) return std::nullopt;
  // With 1 excluded, the ball lies on one side of the pole and lo alone decides the direction. On
  // [0, 0.5] li runs from 0 down to about −0.379.
  if (mpfr_cmp_ui(lo.get(), 1) <= 0 && mpfr_cmp_ui(hi.get(), 1) >= 0) return std::nullopt;
  // li increases on (1, inf) and decreases on [0, 1).
  return ends_hull(lo, hi, mpfr_cmp_ui(lo.get(), 1) < 0, p, [&](const Float& e) { return li_point_ball(e, p); });
}

}  // namespace tessaryn::expint
