// Rigorous enclosure of the principal branch W0 of the Lambert function.
//
// An approximation comes from a double-precision Halley iteration refined by
// Newton's method in MPFR; the enclosure is then proved: g(w) = w e^w is
// increasing on [-1, inf), so W(x) lies in [lo, hi] once a rigorous upper
// bound of g(lo) is at most the lower end of x and a rigorous lower bound of
// g(hi) is at least its upper end.
#include <cmath>

#include "ball/ball.h"
#include "ball/enclosure.h"

namespace tessaryn::lambert_w {

using ball::is_number;

namespace {

constexpr double kBelowBranch = -0.36787944117144333;  // -1/e - 1e-15

// The double start value, or nothing when none is usable.
std::optional<double> double_start(double d) {
  if (std::isnan(d) || std::isinf(d)) return std::nullopt;
  if (d < kBelowBranch) return std::nullopt;
  if (d == 0.0) return 0.0;
  if (std::fabs(d + 0.36787944117144233) < 1e-15) return -1.0;
  double w;
  if (d > 0) {
    w = d <= 1.0 ? d : std::log(d) - std::log(std::log(d));
  } else {
    const double t = std::max(2.0 * (d + 0.36787944117144233), 0.0);
    const double s = std::sqrt(t);
    w = s * (1.0 - s / 3.0) - 1.0;
  }
  for (int i = 0; i < 64; ++i) {
    const double e = std::exp(w);
    const double r = w * e - d;
    if (std::fabs(r) < std::max(std::fabs(d), 1.0) * 1e-15) break;
    const double f1 = e * (w + 1.0);
    const double den = 2.0 * f1 * f1 - e * (w + 2.0) * r;
    const double step = std::fabs(den) < 1e-300 ? r / f1 : 2.0 * f1 * r / den;
    w -= step;
    if (!std::isfinite(w)) return std::nullopt;
  }
  return w;
}

// A rigorous ball of w e^w.
ArbBall g_ball(const Float& w, uint32_t q) {
  ArbBall b = ArbBall::from_mpfr(w, q);
  ArbBall e = b.exp();
  return ArbBall::mul_by_value(std::move(b), std::move(e));
}

}  // namespace

std::optional<std::pair<Float, Float>> enclose_point(const Float& x, uint32_t prec) {
  ball::check_prec(prec);
  if (!is_number(x)) return std::nullopt;
  const uint32_t q = prec + 64;
  ball::check_prec(q);
  const double d = mpfr_get_d(x.get(), MPFR_RNDN);

  Float w(q);
  std::optional<double> w0 = double_start(d);
  if (w0 && std::isfinite(*w0)) {
    mpfr_set_d(w.get(), *w0, MPFR_RNDN);
  } else if (mpfr_cmp_ui(x.get(), 1) <= 0) {
    mpfr_set_zero(w.get(), 1);
  } else {
    Float l(q);
    mpfr_log(w.get(), x.get(), MPFR_RNDN);
    mpfr_log(l.get(), w.get(), MPFR_RNDN);
    mpfr_sub(w.get(), w.get(), l.get(), MPFR_RNDN);
  }

  // Newton's method at q bits.
  Float e(q), r(q), f1(q), delta(q), wn(q);
  for (int i = 0; i < 48; ++i) {
    mpfr_exp(e.get(), w.get(), MPFR_RNDN);
    mpfr_mul(r.get(), w.get(), e.get(), MPFR_RNDN);
    mpfr_sub(r.get(), r.get(), x.get(), MPFR_RNDN);
    mpfr_add_ui(f1.get(), w.get(), 1, MPFR_RNDN);
    mpfr_mul(f1.get(), f1.get(), e.get(), MPFR_RNDN);
    if (!mpfr_regular_p(f1.get())) break;
    mpfr_div(delta.get(), r.get(), f1.get(), MPFR_RNDN);
    if (!is_number(delta)) break;
    mpfr_sub(wn.get(), w.get(), delta.get(), MPFR_RNDN);
    if (mpfr_cmp_si(wn.get(), -1) < 0) {
      mpfr_sub_ui(wn.get(), w.get(), 1, MPFR_RNDN);
      mpfr_div_2ui(wn.get(), wn.get(), 1, MPFR_RNDN);
    }
    mpfr_swap(w.get(), wn.get());
    if (mpfr_zero_p(delta.get())) break;
  }
  if (!is_number(w)) return std::nullopt;

  // Bracket.
  ArbBall xb = ArbBall::from_mpfr(x, q);
  Float xl = xb.lower();
  Float xu = xb.upper();
  Float s0(q);
  mpfr_abs(s0.get(), w.get(), MPFR_RNDN);
  mpfr_add_ui(s0.get(), s0.get(), 1, MPFR_RNDN);
  mpfr_div_2ui(s0.get(), s0.get(), prec + 60, MPFR_RNDN);

  Float lo(q);
  bool have_lo = false;
  Float s = s0;
  for (int i = 0; i < 400; ++i) {
    mpfr_sub(lo.get(), w.get(), s.get(), MPFR_RNDN);
    if (mpfr_cmp_si(lo.get(), -1) < 0) mpfr_set_si(lo.get(), -1, MPFR_RNDN);
    if (mpfr_lessequal_p(g_ball(lo, q).upper().get(), xl.get())) {
      have_lo = true;
      break;
    }
    if (mpfr_cmp_si(lo.get(), -1) == 0) break;
    mpfr_mul_2ui(s.get(), s.get(), 1, MPFR_RNDN);
  }
  if (!have_lo) {
    mpfr_set_si(lo.get(), -1, MPFR_RNDN);
    if (!mpfr_lessequal_p(g_ball(lo, q).upper().get(), xl.get())) return std::nullopt;
  }

  Float hi(q);
  bool have_hi = false;
  Float t = s0;
  for (int i = 0; i < 400; ++i) {
    mpfr_add(hi.get(), w.get(), t.get(), MPFR_RNDN);
    if (mpfr_cmp_si(hi.get(), -1) >= 0 &&
        mpfr_greaterequal_p(g_ball(hi, q).lower().get(), xu.get())) {
      have_hi = true;
      break;
    }
    mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
  }
  if (!have_hi) return std::nullopt;

  Float out_lo = ArbBall::from_mpfr(lo, prec).lower();
  Float out_hi = ArbBall::from_mpfr(hi, prec).upper();
  return std::pair{std::move(out_lo), std::move(out_hi)};
}

}  // namespace tessaryn::lambert_w

namespace tessaryn {

std::optional<ArbBall> ArbBall::lambert_w() const {
  auto a = lambert_w::enclose_point(lower(), prec_);
  if (!a) return std::nullopt;
  auto b = lambert_w::enclose_point(upper(), prec_);
  if (!b) return std::nullopt;
  return from_endpoints(a->first, b->second, prec_);
}

}  // namespace tessaryn
