// Taylor-model rules of the special functions, on FLINT arb's rigorous
// power series.
#include <arb.h>
#include <arb_hypgeom.h>
#include <arb_poly.h>
#include <acb_poly.h>
#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "flint/acb/bridge.h"
#include "flint/fmpz_bridge.h"
#include "flint/thread_cleanup.h"
#include "validated/frame.h"
#include "validated/rules.h"

namespace tessaryn::taylor {

namespace {

// --- arb conversions -----------------------------------------------------------

// Owners of arb's real and complex ball polynomials (only this file uses
// them): zero until set, released when they go.
class Poly {
 public:
  Poly() { arb_poly_init(v_); }
  ~Poly() { arb_poly_clear(v_); }
  Poly(const Poly&) = delete;
  Poly& operator=(const Poly&) = delete;
  arb_poly_struct* get() { return v_; }
  const arb_poly_struct* get() const { return v_; }

 private:
  arb_poly_t v_;
};

class AcbPoly {
 public:
  AcbPoly() { acb_poly_init(v_); }
  ~AcbPoly() { acb_poly_clear(v_); }
  AcbPoly(const AcbPoly&) = delete;
  AcbPoly& operator=(const AcbPoly&) = delete;
  acb_poly_struct* get() { return v_; }
  const acb_poly_struct* get() const { return v_; }

 private:
  acb_poly_t v_;
};

// The ball mid +/- rad exactly (the radius rounded up to arb's magnitude).
void to_arb(arb_ptr out, const ArbBall& b) {
  if (!b.is_finite()) {
    arb_indeterminate(out);
    return;
  }
  arf_set_mpfr(arb_midref(out), b.mid().get());
  acb::Arf r;
  arf_set_mpfr(r.get(), b.rad().get());
  arf_get_mag(arb_radref(out), r.get());
}

void to_arb(arb_ptr out, const Float& f) {
  arf_set_mpfr(arb_midref(out), f.get());
  mag_zero(arb_radref(out));
}

// A padded ball at p enclosing the arb ball (the midpoint rounded to
// nearest, its rounding error added to the radius rounded up).
ArbBall from_arb(arb_srcptr x, uint32_t p) {
  if (!arb_is_finite(x)) return ArbBall::indeterminate(p);
  Float mid(p), rad(p);
  arf_get_mpfr(mid.get(), arb_midref(x), MPFR_RNDN);
  acb::Arf e, t;
  arf_set_mpfr(t.get(), mid.get());
  arf_sub(e.get(), arb_midref(x), t.get(), ARF_PREC_EXACT, ARF_RND_DOWN);
  arf_abs(e.get(), e.get());
  arf_set_mag(t.get(), arb_radref(x));
  arf_add(e.get(), e.get(), t.get(), MPFR_PREC_MIN + 64, ARF_RND_UP);
  arf_get_mpfr(rad.get(), e.get(), MPFR_RNDU);
  return ArbBall::from_parts(std::move(mid), std::move(rad), p).padded();
}

slong work_prec(uint32_t p) { return static_cast<slong>(p) + 16; }

// The polynomial x + t (x a ball).
void shifted(Poly& h, arb_srcptr x) {
  arb_poly_fit_length(h.get(), 2);
  arb_poly_set_coeff_arb(h.get(), 0, x);
  arb_poly_set_coeff_si(h.get(), 1, 1);
}

// Coefficient k of a series as a ball (0 past its length).
ArbBall coeff(const Poly& s, slong k, uint32_t p) {
  acb::Arb c;
  arb_poly_get_coeff_arb(c.get(), s.get(), k);
  return from_arb(c.get(), p);
}

// --- the frame ---------------------------------------------------------------------

// Steps 7 to 10 with D bounding |f^(n+1)|/(n+1)! over A.
ModelResult close_frame(const Frame& f, const std::vector<ArbBall>& c, const ArbBall& D, const char* label) {
  if (!D.is_finite()) return std::unexpected(ValidatedError::not_finite(label));
  const Float r = remainder_power_bound(f.n, f.p, f.B);
  const Float R = ArbBall::exact(r, f.p).mul(ArbBall::symmetric(D.mag_upper(), f.p)).padded().upper();
  TaylorModel result = f.t.compose_univariate(c, R);
  if (auto ok = result.check_finite(label); !ok) return std::unexpected(ok.error());
  return result;
}

bool number_gt(const Float& x, long v) { return !mpfr_nan_p(x.get()) && mpfr_cmp_si(x.get(), v) > 0; }
bool number_lt(const Float& x, long v) { return !mpfr_nan_p(x.get()) && mpfr_cmp_si(x.get(), v) < 0; }

// A series jet: coefficients 0 .. len-1 of f(x + t) for the ball x.
using Jet = std::function<void(Poly& out, arb_srcptr x, slong len, slong prec)>;

// A bound of |coefficient k| of the jet over A: the smaller of the jet over
// the whole ball and the largest over its eight equal pieces (ball
// arithmetic over a wide ball overestimates; the pieces keep that local).
ArbBall derivative_bound(const Frame& f, const Jet& jet, slong k) {
  const slong wp = work_prec(f.p);
  acb::Arb a;
  to_arb(a.get(), f.A);
  Poly at_a;
  jet(at_a, a.get(), k + 1, wp);
  const ArbBall whole = coeff(at_a, k, f.p);
  if (!mpfr_number_p(f.lo.get()) || !mpfr_number_p(f.hi.get())) return whole;
  constexpr int kPieces = 8;
  Float step(f.p), l(f.p), h(f.p), worst(f.p);
  mpfr_sub(step.get(), f.hi.get(), f.lo.get(), MPFR_RNDU);
  mpfr_div_ui(step.get(), step.get(), kPieces, MPFR_RNDU);
  acb::Arf al, ah;
  bool ok = true;
  for (int i = 0; i < kPieces && ok; ++i) {
    // [lo + i step, lo + (i+1) step] rounded outward, the last one up to hi.
    mpfr_mul_ui(l.get(), step.get(), static_cast<unsigned long>(i), MPFR_RNDD);
    mpfr_add(l.get(), l.get(), f.lo.get(), MPFR_RNDD);
    if (i + 1 == kPieces) {
      mpfr_set(h.get(), f.hi.get(), MPFR_RNDU);
    } else {
      mpfr_mul_ui(h.get(), step.get(), static_cast<unsigned long>(i + 1), MPFR_RNDU);
      mpfr_add(h.get(), h.get(), f.lo.get(), MPFR_RNDU);
    }
    if (i == 0) mpfr_set(l.get(), f.lo.get(), MPFR_RNDD);
    arf_set_mpfr(al.get(), l.get());
    arf_set_mpfr(ah.get(), h.get());
    acb::Arb piece;
    arb_set_interval_arf(piece.get(), al.get(), ah.get(), wp);
    Poly s;
    jet(s, piece.get(), k + 1, wp);
    const ArbBall ck = coeff(s, k, f.p);
    if (!ck.is_finite()) {
      ok = false;
      break;
    }
    const Float m = ck.mag_upper();
    if (i == 0 || mpfr_greater_p(m.get(), worst.get())) mpfr_set(worst.get(), m.get(), MPFR_RNDU);
  }
  if (!ok) return whole;
  if (whole.is_finite() && !mpfr_less_p(worst.get(), whole.mag_upper().get())) return whole;
  return ArbBall::symmetric(worst, f.p);
}

// The Taylor coefficients c_0 .. c_n at X0, from the jet there.
std::vector<ArbBall> jet_coefficients(const Frame& f, const Jet& jet) {
  const slong n = static_cast<slong>(f.n);
  acb::Arb x0;
  to_arb(x0.get(), f.X0);
  Poly at_x0;
  jet(at_x0, x0.get(), n + 1, work_prec(f.p));
  std::vector<ArbBall> c;
  c.reserve(f.n + 1);
  for (slong k = 0; k <= n; ++k) c.push_back(coeff(at_x0, k, f.p));
  return c;
}

bool all_finite(const std::vector<ArbBall>& c) {
  for (const ArbBall& b : c) {
    if (!b.is_finite()) return false;
  }
  return true;
}

// The frame on a jet: c_k from the jet at X0, D from the jet over A.
ModelResult jet_rule(const Frame& f, const Jet& jet, const char* result_label) {
  const std::vector<ArbBall> c = jet_coefficients(f, jet);
  if (!all_finite(c)) return std::unexpected(ValidatedError::not_finite(result_label));
  return close_frame(f, c, derivative_bound(f, jet, static_cast<slong>(f.n) + 1), result_label);
}

// lo^-s + lo^(1-s)/(s-1), an upper bound of zeta(s, xi) for xi >= lo > 0.
ArbBall zeta_tail_bound(const Float& lo, uint64_t s, uint32_t p) {
  const slong wp = work_prec(p);
  acb::Arb l, a, b;
  to_arb(l.get(), lo);
  arb_inv(l.get(), l.get(), wp);
  arb_pow_ui(a.get(), l.get(), s, wp);
  arb_pow_ui(b.get(), l.get(), s - 1, wp);
  arb_div_ui(b.get(), b.get(), s - 1, wp);
  arb_add(a.get(), a.get(), b.get(), wp);
  return from_arb(a.get(), p);
}

ValidatedError domain(const char* text) { return ValidatedError::domain(text); }

// The jet at a ball x with |x| <= 1 of Si (sine) or Shi: the Maclaurin
// polynomial sum_(m <= M) (+-1)^m x^(2m+1)/((2m+1)(2m+1)!) shifted to x, each
// coefficient k widened by the tail bound 2 C(N+1, k)/(N+1)! (N = 2M + 1;
// |a_j| <= 1/j!, and past j = k + 1 the terms C(j, k)|x|^(j-k)/j! at least
// halve).
void small_sine_integral_jet(Poly& out, arb_srcptr x, bool sine, slong len, slong prec) {
  // N with 2^N/N! far below 2^-prec (C(N+1, k) <= 2^(N+1)).
  slong N = 2 * len + 9;
  {
    double lg = 0;  // log2(N!) - N
    for (;;) {
      lg = std::lgamma(static_cast<double>(N + 2)) / std::log(2.0) - static_cast<double>(N + 1);
      if (lg > static_cast<double>(prec) + 20) break;
      N += 8;
    }
    if (N % 2 == 0) ++N;
  }
  Poly P;
  arb_poly_fit_length(P.get(), N + 1);
  acb::Arb a;
  flint::ScopedFmpz den;
  for (slong m = 0; 2 * m + 1 <= N; ++m) {
    fmpz_fac_ui(den.get(), static_cast<ulong>(2 * m + 1));
    fmpz_mul_ui(den.get(), den.get(), static_cast<ulong>(2 * m + 1));
    arb_one(a.get());
    arb_div_fmpz(a.get(), a.get(), den.get(), prec);
    if (sine && m % 2 == 1) arb_neg(a.get(), a.get());
    arb_poly_set_coeff_arb(P.get(), 2 * m + 1, a.get());
  }
  arb_poly_taylor_shift(out.get(), P.get(), x, prec);
  arb_poly_truncate(out.get(), len);
  arb_poly_fit_length(out.get(), len);
  acb::Arb tail, c;
  mag_t t;
  mag_init(t);
  for (slong k = 0; k < len; ++k) {
    fmpz_bin_uiui(den.get(), static_cast<ulong>(N + 1), static_cast<ulong>(k));
    arb_set_fmpz(tail.get(), den.get());
    fmpz_fac_ui(den.get(), static_cast<ulong>(N + 1));
    arb_div_fmpz(tail.get(), tail.get(), den.get(), prec);
    arb_mul_2exp_si(tail.get(), tail.get(), 1);
    arb_get_mag(t, tail.get());
    arb_poly_get_coeff_arb(c.get(), out.get(), k);
    arb_add_error_mag(c.get(), t);
    arb_poly_set_coeff_arb(out.get(), k, c.get());
  }
  mag_clear(t);
}

}  // namespace

// ---------------------------------------------------------------------------
// Gamma, digamma, trigamma, Hurwitz zeta

std::expected<std::vector<ArbBall>, ValidatedError> hurwitz_zeta_balls(const ArbBall& a, uint64_t smax,
                                                                      uint32_t prec) {
  std::vector<ArbBall> out;
  const Float lo = a.padded().lower();
  if (mpfr_nan_p(lo.get()) || mpfr_sgn(lo.get()) <= 0) {
    return std::unexpected(domain("Hurwitz zeta needs a strictly positive second argument"));
  }
  if (smax < 2) return out;
  const slong wp = work_prec(prec);
  acb::Arb x, s, z;
  to_arb(x.get(), a);
  for (uint64_t k = 2; k <= smax; ++k) {
    arb_set_ui(s.get(), k);
    arb_hurwitz_zeta(z.get(), s.get(), x.get(), wp);
    out.push_back(from_arb(z.get(), prec));
    if (!out.back().is_finite()) {
      return std::unexpected(ValidatedError::not_finite(fmt::format("\u03b6({}, a)", k)));
    }
  }
  return out;
}

ModelResult gamma_rule(const TaylorModel& arg) {
  auto f = open_frame(arg, "gamma argument");
  if (!f) return std::unexpected(f.error());
  if (mpfr_nan_p(f->lo.get()) || mpfr_sgn(f->lo.get()) <= 0) {
    return std::unexpected(
        domain("gamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive integer)"));
  }
  const Jet jet = [](Poly& out, arb_srcptr x, slong len, slong prec) {
    Poly h;
    shifted(h, x);
    arb_poly_gamma_series(out.get(), h.get(), len, prec);
  };
  const slong wp = work_prec(f->p);
  const slong n = static_cast<slong>(f->n);
  const std::vector<ArbBall> c = jet_coefficients(*f, jet);
  if (!all_finite(c)) return std::unexpected(ValidatedError::not_finite("gamma result"));
  // D: the series over A, or Cauchy's estimate M / rho^(n+1) on disks of
  // radius rho = phi lo around A, with M = max(gamma(lo - rho),
  // gamma(hi + rho)) (|gamma(z)| <= gamma(Re z) for Re z > 0, and gamma is
  // convex on (0, inf)); the smallest.
  ArbBall D = derivative_bound(*f, jet, n + 1);
  acb::Arb lo, hi, rho, g1, g2, m, t;
  to_arb(lo.get(), f->lo);
  to_arb(hi.get(), f->hi);
  for (const double phi : {0.99, 0.9, 0.75, 0.5, 0.25, 0.1}) {
    arb_set_d(rho.get(), phi);
    arb_mul(rho.get(), rho.get(), lo.get(), wp);
    arb_get_lbound_arf(arb_midref(rho.get()), rho.get(), wp);  // an exact radius below phi lo
    mag_zero(arb_radref(rho.get()));
    arb_sub(t.get(), lo.get(), rho.get(), wp);
    if (!arb_is_positive(t.get())) continue;
    arb_gamma(g1.get(), t.get(), wp);
    arb_add(t.get(), hi.get(), rho.get(), wp);
    arb_gamma(g2.get(), t.get(), wp);
    arb_max(m.get(), g1.get(), g2.get(), wp);
    arb_pow_ui(t.get(), rho.get(), static_cast<ulong>(n + 1), wp);
    arb_div(m.get(), m.get(), t.get(), wp);
    const ArbBall cand = from_arb(m.get(), f->p);
    if (cand.is_finite() && (!D.is_finite() || mpfr_less_p(cand.mag_upper().get(), D.mag_upper().get()))) D = cand;
  }
  return close_frame(*f, c, D, "gamma result");
}

ModelResult digamma_rule(const TaylorModel& arg) {
  auto f = open_frame(arg, "digamma argument");
  if (!f) return std::unexpected(f.error());
  if (mpfr_nan_p(f->lo.get()) || mpfr_sgn(f->lo.get()) <= 0) {
    return std::unexpected(domain(
        "digamma of an argument whose enclosure reaches 0 or below (poles sit at every non-positive integer)"));
  }
  const uint32_t p = f->p;
  std::vector<ArbBall> c;
  acb::Arb x, y;
  to_arb(x.get(), f->X0);
  arb_digamma(y.get(), x.get(), work_prec(p));
  c.push_back(from_arb(y.get(), p));
  if (f->n >= 1) {
    auto z = hurwitz_zeta_balls(f->X0, f->n + 1, p);
    if (!z) return std::unexpected(z.error());
    // psi^(k)(x)/k! = (-1)^(k+1) zeta(k+1, x).
    for (uint64_t k = 1; k <= f->n; ++k) c.push_back(k % 2 == 1 ? (*z)[k - 1] : (*z)[k - 1].neg());
  }
  return close_frame(*f, c, zeta_tail_bound(f->lo, f->n + 2, p), "digamma result");
}

ModelResult trigamma_rule(const TaylorModel& arg) {
  auto f = open_frame(arg, "trigamma argument");
  if (!f) return std::unexpected(f.error());
  if (mpfr_nan_p(f->lo.get()) || mpfr_sgn(f->lo.get()) <= 0) {
    return std::unexpected(domain("trigamma of an argument whose enclosure reaches 0 or below (double poles sit at "
                                  "every non-positive integer)"));
  }
  const uint32_t p = f->p;
  auto z = hurwitz_zeta_balls(f->X0, f->n + 2, p);
  if (!z) return std::unexpected(z.error());
  // psi1^(k)(x)/k! = (-1)^k (k+1) zeta(k+2, x).
  std::vector<ArbBall> c;
  for (uint64_t k = 0; k <= f->n; ++k) {
    Float kk(64);
    mpfr_set_ui(kk.get(), static_cast<unsigned long>(k + 1), MPFR_RNDN);
    ArbBall v = (*z)[k].mul(ArbBall::exact(kk, p));
    c.push_back(k % 2 == 0 ? std::move(v) : v.neg());
  }
  Float m(64);
  mpfr_set_ui(m.get(), static_cast<unsigned long>(f->n + 2), MPFR_RNDN);
  const ArbBall D = zeta_tail_bound(f->lo, f->n + 3, p).mul(ArbBall::exact(m, p));
  return close_frame(*f, c, D, "trigamma result");
}

// ---------------------------------------------------------------------------
// Dilogarithm

namespace {

// g_j = g^(j)(xi)/j! for g(x) = -log(1 - x)/x = sum_m x^m/(m+1), for
// |xi| <= 1/4: sum_(m=j..M) C(m, j) xi^(m-j)/(m+1), plus a tail of at most
// twice the first omitted term (past m = 2j consecutive terms shrink by at
// least 4 * 1/2).
void g_small(arb_ptr out, arb_srcptr xi, slong j, slong prec) {
  const slong M = 2 * j + prec + 8;
  acb::Arb term, sum, binom, pw, r, tail;
  arb_zero(sum.get());
  arb_one(pw.get());
  arb_one(binom.get());  // C(j, j)
  for (slong m = j; m <= M; ++m) {
    arb_mul(term.get(), binom.get(), pw.get(), prec);
    arb_div_ui(term.get(), term.get(), static_cast<ulong>(m + 1), prec);
    arb_add(sum.get(), sum.get(), term.get(), prec);
    // C(m+1, j) = C(m, j) (m+1)/(m+1-j)
    arb_mul_ui(binom.get(), binom.get(), static_cast<ulong>(m + 1), prec);
    arb_div_ui(binom.get(), binom.get(), static_cast<ulong>(m + 1 - j), prec);
    arb_mul(pw.get(), pw.get(), xi, prec);
  }
  // First omitted term's magnitude: C(M+1, j) |xi|^(M+1-j) / (M+2).
  arb_get_abs_ubound_arf(arb_midref(r.get()), xi, prec);
  mag_zero(arb_radref(r.get()));
  arb_pow_ui(tail.get(), r.get(), static_cast<ulong>(M + 1 - j), prec);
  arb_mul(tail.get(), tail.get(), binom.get(), prec);
  arb_div_ui(tail.get(), tail.get(), static_cast<ulong>(M + 2), prec);
  arb_mul_2exp_si(tail.get(), tail.get(), 1);
  mag_t t;
  mag_init(t);
  arb_get_mag(t, tail.get());
  arb_add_error_mag(sum.get(), t);
  mag_clear(t);
  arb_set(out, sum.get());
}

}  // namespace

ModelResult dilog_rule(const TaylorModel& arg) {
  auto f = open_frame(arg, "dilog argument");
  if (!f) return std::unexpected(f.error());
  if (!f->A.is_finite()) return std::unexpected(ValidatedError::not_finite("dilog argument"));
  const uint32_t p = f->p;
  Float gap(p);
  mpfr_ui_sub(gap.get(), 1, f->hi.get(), MPFR_RNDD);
  if (mpfr_nan_p(gap.get()) || mpfr_sgn(gap.get()) <= 0) {
    return std::unexpected(
        domain("dilog of an argument whose enclosure reaches the branch point at 1 (the cut runs along [1, \u221e))"));
  }
  const slong wp = work_prec(p);
  const slong n = static_cast<slong>(f->n);
  acb::Arb x, y;
  to_arb(x.get(), f->X0);
  arb_hypgeom_dilog(y.get(), x.get(), wp);
  std::vector<ArbBall> c;
  c.push_back(from_arb(y.get(), p));
  if (!c.back().is_finite()) return std::unexpected(domain("dilog expansion point past the branch point 1"));
  if (n >= 1) {
    // g = Li2', coefficients g_0 .. g_(n-1) at X0; c_k = g_(k-1)/k.
    std::vector<ArbBall> g;
    acb::Arf ub;
    arb_get_abs_ubound_arf(ub.get(), x.get(), wp);
    const bool small = arf_cmp_2exp_si(ub.get(), -2) <= 0;
    if (small) {
      acb::Arb gj;
      for (slong j = 0; j < n; ++j) {
        g_small(gj.get(), x.get(), j, wp);
        g.push_back(from_arb(gj.get(), p));
      }
    } else {
      // -log(1 - X0 - t) / (X0 + t) as series.
      Poly h, lg, q, out;
      acb::Arb one_minus;
      arb_sub_si(one_minus.get(), x.get(), 1, wp);
      arb_neg(one_minus.get(), one_minus.get());
      arb_poly_fit_length(h.get(), 2);
      arb_poly_set_coeff_arb(h.get(), 0, one_minus.get());
      arb_poly_set_coeff_si(h.get(), 1, -1);
      arb_poly_log_series(lg.get(), h.get(), n, wp);
      arb_poly_neg(lg.get(), lg.get());
      shifted(q, x.get());
      arb_poly_div_series(out.get(), lg.get(), q.get(), n, wp);
      for (slong j = 0; j < n; ++j) g.push_back(coeff(out, j, p));
    }
    for (slong k = 1; k <= n; ++k) {
      Float kk(64);
      mpfr_set_si(kk.get(), static_cast<long>(k), MPFR_RNDN);
      auto ck = g[static_cast<std::size_t>(k - 1)].div(ArbBall::exact(kk, p));
      if (!ck) return std::unexpected(ck.error());
      c.push_back(std::move(*ck));
    }
  }
  // D = 1/((n+1)^2 m^(n+1)), m = min(1, 1 - hi).
  acb::Arb m, d;
  if (mpfr_cmp_ui(gap.get(), 1) > 0) mpfr_set_ui(gap.get(), 1, MPFR_RNDN);
  to_arb(m.get(), gap);
  arb_pow_ui(d.get(), m.get(), static_cast<ulong>(n + 1), wp);
  arb_mul_ui(d.get(), d.get(), static_cast<ulong>((n + 1) * (n + 1)), wp);
  arb_inv(d.get(), d.get(), wp);
  return close_frame(*f, c, from_arb(d.get(), p), "dilog result");
}

// ---------------------------------------------------------------------------
// Fresnel, Bessel J, Lambert W

ModelResult fresnel_rule(const TaylorModel& arg, bool is_sine) {
  auto f = open_frame(arg, "Fresnel argument");
  if (!f) return std::unexpected(f.error());
  if (!f->A.is_finite()) return std::unexpected(ValidatedError::not_finite("Fresnel argument"));
  const Jet jet = [is_sine](Poly& out, arb_srcptr x, slong len, slong prec) {
    Poly h, other;
    shifted(h, x);
    if (is_sine) arb_hypgeom_fresnel_series(out.get(), other.get(), h.get(), 1, len, prec);
    else arb_hypgeom_fresnel_series(other.get(), out.get(), h.get(), 1, len, prec);
  };
  return jet_rule(*f, jet, "Fresnel result");
}

ModelResult bessel_j_rule(const TaylorModel& arg, bool order_one) {
  auto f = open_frame(arg, "bessel argument");
  if (!f) return std::unexpected(f.error());
  if (!f->A.is_finite()) return std::unexpected(ValidatedError::not_finite("bessel argument"));
  const long nu = order_one ? 1 : 0;
  // J^(w)(x)/w! = 2^-w / w! sum_k (-1)^k C(w, k) J_(nu - w + 2k)(x).
  const Jet jet = [nu](Poly& out, arb_srcptr x, slong len, slong prec) {
    const slong w_max = len - 1;
    std::vector<acb::Arb> J(static_cast<std::size_t>(2 * w_max + 3));
    acb::Arb order;
    for (slong m = -w_max - 1; m <= w_max + 1; ++m) {
      const long o = nu + m;
      arb_set_si(order.get(), o < 0 ? -o : o);
      acb::Arb& v = J[static_cast<std::size_t>(m + w_max + 1)];
      arb_hypgeom_bessel_j(v.get(), order.get(), x, prec);
      if (o < 0 && (-o) % 2 == 1) arb_neg(v.get(), v.get());  // J_(-k) = (-1)^k J_k
    }
    arb_poly_fit_length(out.get(), len);
    acb::Arb sum, term, fac;
    flint::ScopedFmpz b;
    for (slong w = 0; w <= w_max; ++w) {
      arb_zero(sum.get());
      for (slong k = 0; k <= w; ++k) {
        fmpz_bin_uiui(b.get(), static_cast<ulong>(w), static_cast<ulong>(k));
        arb_mul_fmpz(term.get(), J[static_cast<std::size_t>(-w + 2 * k + w_max + 1)].get(), b.get(), prec);
        if (k % 2 == 1) arb_sub(sum.get(), sum.get(), term.get(), prec);
        else arb_add(sum.get(), sum.get(), term.get(), prec);
      }
      arb_fac_ui(fac.get(), static_cast<ulong>(w), prec);
      arb_div(sum.get(), sum.get(), fac.get(), prec);
      arb_mul_2exp_si(sum.get(), sum.get(), -w);
      arb_poly_set_coeff_arb(out.get(), w, sum.get());
    }
  };
  const slong n = static_cast<slong>(f->n);
  const std::vector<ArbBall> c = jet_coefficients(*f, jet);
  // |J^(n+1)| <= 1 on the real line: D is at most 1/(n+1)!.
  ArbBall D = derivative_bound(*f, jet, n + 1);
  auto cap = ArbBall::exact_f64(1.0, f->p).div(ArbBall::factorial(f->n + 1, f->p));
  if (cap && (!D.is_finite() || mpfr_greater_p(D.mag_upper().get(), cap->mag_upper().get()))) D = std::move(*cap);
  return close_frame(*f, c, D, "bessel result");
}

ModelResult lambert_w_rule(const TaylorModel& arg) {
  auto f = open_frame(arg, "lambert_w argument");
  if (!f) return std::unexpected(f.error());
  if (!f->A.is_finite()) return std::unexpected(ValidatedError::not_finite("lambert_w argument"));
  const ValidatedError refusal =
      domain("lambert_w of an argument whose enclosure reaches -1/e or below (the principal branch has a branch point "
             "there, where every derivative is unbounded)");
  const slong wp = work_prec(f->p);
  acb::Arb a, w, one;
  to_arb(a.get(), f->A);
  arb_lambertw(w.get(), a.get(), 0, wp);
  arb_add_ui(one.get(), w.get(), 1, wp);
  if (!arb_is_finite(w.get()) || !arb_is_positive(one.get())) return std::unexpected(refusal);
  const Jet jet = [](Poly& out, arb_srcptr x, slong len, slong prec) {
    Poly h;
    shifted(h, x);
    arb_poly_lambertw_series(out.get(), h.get(), 0, len, prec);
  };
  auto r = jet_rule(*f, jet, "lambert_w result");
  if (!r && r.error().kind() == ValidatedError::Kind::NotFinite) return std::unexpected(refusal);
  return r;
}

// ---------------------------------------------------------------------------
// tanh in one composition

ModelResult tanh_series_rule(const TaylorModel& arg) {
  auto f = open_frame(arg, "hyperbolic argument");
  if (!f) return std::unexpected(f.error());
  if (!f->A.is_finite()) return std::unexpected(ValidatedError::not_finite("hyperbolic argument"));
  // tanh(y) = 1 - 2/(e^(2y) + 1), as series.
  const Jet tanh_jet = [](Poly& out, arb_srcptr x, slong len, slong prec) {
    Poly h, e, inv;
    shifted(h, x);
    arb_poly_scalar_mul_2exp_si(h.get(), h.get(), 1);
    arb_poly_exp_series(e.get(), h.get(), len, prec);
    acb::Arb c;
    arb_poly_get_coeff_arb(c.get(), e.get(), 0);
    arb_add_ui(c.get(), c.get(), 1, prec);
    arb_poly_set_coeff_arb(e.get(), 0, c.get());
    arb_poly_inv_series(inv.get(), e.get(), len, prec);
    arb_poly_scalar_mul_2exp_si(inv.get(), inv.get(), 1);
    arb_poly_neg(out.get(), inv.get());
    arb_poly_fit_length(out.get(), len);
    arb_poly_get_coeff_arb(c.get(), out.get(), 0);
    arb_add_ui(c.get(), c.get(), 1, prec);
    arb_poly_set_coeff_arb(out.get(), 0, c.get());
  };
  return jet_rule(*f, tanh_jet, "hyperbolic result");
}

// ---------------------------------------------------------------------------
// Ei, li, Si, Ci, Shi, Chi

namespace {

// The reach of the power series sum_k m^k/(k k!) in the argument's magnitude
// m: the terms are bounded only from k >= 2m + 2 on, and at most 256 of them
// are taken, so an enclosure of magnitude beyond 127.5 (or one whose terms
// stay above the tolerance max(e^m, 1) 2^-(p+4) up to k = 256) is refused.
std::expected<void, ValidatedError> exp_integral_series_reach(const ArbBall& w, uint32_t p) {
  // Held by name: mpfr_set is a statement-expression macro, in which a
  // temporary source would die before it is read.
  const Float mag = w.mag_upper();
  Float m53(53);
  mpfr_set(m53.get(), mag.get(), MPFR_RNDN);
  const double x = m53.to_double();
  if (!std::isfinite(x)) return std::unexpected(ValidatedError::not_finite("exponential-integral argument enclosure"));
  const mpfr_prec_t wp = static_cast<mpfr_prec_t>(p) + 32;
  Float m(wp), tol(wp), pw(wp), s(wp), den(wp);
  mpfr_set(m.get(), mag.get(), MPFR_RNDN);
  mpfr_set_d(tol.get(), x, MPFR_RNDN);
  mpfr_exp(tol.get(), tol.get(), MPFR_RNDN);
  if (mpfr_cmp_ui(tol.get(), 1) < 0) mpfr_set_ui(tol.get(), 1, MPFR_RNDN);
  mpfr_mul_2si(tol.get(), tol.get(), -static_cast<long>(p) - 4, MPFR_RNDN);
  mpfr_set_ui(pw.get(), 1, MPFR_RNDN);
  mpz_t fac, kfac;
  mpz_init_set_ui(fac, 1);
  mpz_init(kfac);
  bool stopped = false;
  bool term_ok = true;
  for (unsigned long k = 1; k <= 256; ++k) {
    mpz_mul_ui(fac, fac, k);
    mpz_mul_ui(kfac, fac, k);
    mpfr_mul(pw.get(), pw.get(), m.get(), MPFR_RNDN);
    mpfr_set_z(den.get(), kfac, MPFR_RNDN);
    mpfr_div(s.get(), pw.get(), den.get(), MPFR_RNDN);
    if (s.is_nan() || s.is_inf()) {
      term_ok = false;
      break;
    }
    if (k > 1 && static_cast<double>(k) >= 2.0 * x + 2.0 && mpfr_lessequal_p(s.get(), tol.get())) {
      stopped = true;
      break;
    }
  }
  mpz_clear(fac);
  mpz_clear(kfac);
  if (!term_ok) return std::unexpected(ValidatedError::not_finite("exponential-integral series term"));
  if (!stopped) {
    return std::unexpected(ValidatedError::not_finite(
        fmt::format("exponential-integral series over an argument enclosure of magnitude {}", x)));
  }
  return {};
}

}  // namespace

ModelResult exp_integral_rule(const TaylorModel& arg, ExpIntegralKind kind) {
  auto f = open_frame(arg, "exponential-integral argument");
  if (!f) return std::unexpected(f.error());
  if (!f->A.is_finite()) return std::unexpected(ValidatedError::not_finite("exponential-integral argument"));
  const Float& lo = f->lo;
  const Float& hi = f->hi;
  switch (kind) {
    case ExpIntegralKind::Ei:
      if (!(number_gt(lo, 0) || number_lt(hi, 0))) {
        return std::unexpected(domain("Ei has a logarithmic singularity the box straddles"));
      }
      if (auto reach = exp_integral_series_reach(f->A, f->p); !reach) return std::unexpected(reach.error());
      break;
    case ExpIntegralKind::Ci:
    case ExpIntegralKind::Chi:
      if (!number_gt(lo, 0)) {
        return std::unexpected(
            domain(kind == ExpIntegralKind::Ci ? "Ci(x) is complex for x \u2264 0" : "Chi(x) is complex for x \u2264 0"));
      }
      break;
    case ExpIntegralKind::Li:
      // The text says x < 0 although x = 0 is refused as well (kept as it
      // reads).
      if (!number_gt(lo, 0)) return std::unexpected(domain("li(x) is complex for x < 0"));
      if (!number_gt(lo, 1) && !number_lt(hi, 1)) {
        return std::unexpected(domain("li has a logarithmic singularity at x = 1 that the box straddles"));
      }
      break;
    case ExpIntegralKind::Si:
    case ExpIntegralKind::Shi:
      break;
  }
  const Jet jet = [kind](Poly& out, arb_srcptr x, slong len, slong prec) {
    Poly h;
    shifted(h, x);
    switch (kind) {
      case ExpIntegralKind::Ei: arb_hypgeom_ei_series(out.get(), h.get(), len, prec); break;
      case ExpIntegralKind::Si:
      case ExpIntegralKind::Shi: {
        // Near 0 the Maclaurin polynomial; elsewhere the value and the
        // integrated series of Si' = sin(x)/x or Shi' = sinh(x)/x = sinc(ix).
        {
          acb::Arf ub;
          arb_get_abs_ubound_arf(ub.get(), x, prec);
          const bool small = arf_cmp_si(ub.get(), 1) <= 0;
          if (small) {
            small_sine_integral_jet(out, x, kind == ExpIntegralKind::Si, len, prec);
            break;
          }
        }
        acb::Arb v;
        if (kind == ExpIntegralKind::Si) arb_hypgeom_si(v.get(), x, prec);
        else arb_hypgeom_shi(v.get(), x, prec);
        Poly d;
        if (len > 1) {
          if (kind == ExpIntegralKind::Si) {
            arb_poly_sinc_series(d.get(), h.get(), len - 1, prec);
          } else {
            AcbPoly hc, dc;
            acb::Acb c;
            acb_set_arb(c.get(), x);
            acb_mul_onei(c.get(), c.get());
            acb_poly_set_coeff_acb(hc.get(), 0, c.get());
            acb_onei(c.get());
            acb_poly_set_coeff_acb(hc.get(), 1, c.get());
            acb_poly_sinc_series(dc.get(), hc.get(), len - 1, prec);
            arb_poly_fit_length(d.get(), len - 1);
            for (slong k = 0; k < len - 1; ++k) {
              acb_poly_get_coeff_acb(c.get(), dc.get(), k);
              arb_poly_set_coeff_arb(d.get(), k, acb_realref(c.get()));
            }
          }
        }
        arb_poly_fit_length(out.get(), len);
        arb_poly_set_coeff_arb(out.get(), 0, v.get());
        acb::Arb ck;
        for (slong k = 1; k < len; ++k) {
          arb_poly_get_coeff_arb(ck.get(), d.get(), k - 1);
          arb_div_ui(ck.get(), ck.get(), static_cast<ulong>(k), prec);
          arb_poly_set_coeff_arb(out.get(), k, ck.get());
        }
        break;
      }
      case ExpIntegralKind::Ci: arb_hypgeom_ci_series(out.get(), h.get(), len, prec); break;
      case ExpIntegralKind::Chi: arb_hypgeom_chi_series(out.get(), h.get(), len, prec); break;
      case ExpIntegralKind::Li: arb_hypgeom_li_series(out.get(), h.get(), 0, len, prec); break;
    }
  };
  return jet_rule(*f, jet, "exponential-integral result");
}

}  // namespace tessaryn::taylor
