// Rigorous Fresnel integrals S(x) = int_0^x sin(pi t^2/2) dt and
// C(x) = int_0^x cos(pi t^2/2) dt at a point: the power series below 6 and
// the asymptotic expansion in the auxiliary functions f and g from 6 on.
#include <algorithm>
#include <cmath>

#include "ball/ball.h"
#include "ball/enclosure.h"

namespace tessaryn::fresnel {

using ball::is_number;

namespace {

struct Pair {
  Float s;  // the value of S (for |x|)
  Float c;  // the value of C (for |x|)
  Float err;
};

// Series branch: S = a * sum (-1)^n z^(2n+1) / ((2n+1)! (4n+3)) and
// C = a * sum (-1)^n z^(2n) / ((2n)! (4n+1)) with z = pi a^2 / 2.
std::optional<Pair> series(const Float& a, double d, uint32_t p) {
  const double extra = std::max(0.0, std::ceil(2.3 * d * d));
  const mpfr_prec_t m = static_cast<mpfr_prec_t>(p) + static_cast<mpfr_prec_t>(extra) + 64;
  Float z(m), w(m), t(m);
  mpfr_const_pi(z.get(), MPFR_RNDN);
  mpfr_sqr(t.get(), a.get(), MPFR_RNDN);
  mpfr_mul(z.get(), z.get(), t.get(), MPFR_RNDN);
  mpfr_div_2ui(z.get(), z.get(), 1, MPFR_RNDN);
  mpfr_sqr(w.get(), z.get(), MPFR_RNDN);
  Float v(m), A(m), sc(m), ss(m), big(m), eps(m), n_abs(m);
  mpfr_set_ui(v.get(), 1, MPFR_RNDN);
  mpfr_set(A.get(), z.get(), MPFR_RNDN);
  mpfr_set_ui(big.get(), 1, MPFR_RNDN);
  mpfr_set_ui_2exp(eps.get(), 1, -(m - 8), MPFR_RNDN);
  bool converged = false;
  Float tail(m);
  uint64_t terms = 0;
  for (uint64_t n = 0; n < 400; ++n) {
    const bool even = (n % 2) == 0;
    mpfr_div_ui(t.get(), v.get(), 4 * n + 1, MPFR_RNDN);
    if (even) mpfr_add(sc.get(), sc.get(), t.get(), MPFR_RNDN);
    else mpfr_sub(sc.get(), sc.get(), t.get(), MPFR_RNDN);
    mpfr_div_ui(t.get(), A.get(), 4 * n + 3, MPFR_RNDN);
    if (even) mpfr_add(ss.get(), ss.get(), t.get(), MPFR_RNDN);
    else mpfr_sub(ss.get(), ss.get(), t.get(), MPFR_RNDN);
    terms = n + 1;
    if (mpfr_cmpabs(v.get(), big.get()) > 0) mpfr_abs(big.get(), v.get(), MPFR_RNDN);
    if (mpfr_cmpabs(A.get(), big.get()) > 0) mpfr_abs(big.get(), A.get(), MPFR_RNDN);
    const uint64_t dv = (2 * n + 1) * (2 * n + 2);
    const uint64_t da = (2 * n + 2) * (2 * n + 3);
    mpfr_mul(v.get(), v.get(), w.get(), MPFR_RNDN);
    mpfr_div_ui(v.get(), v.get(), dv, MPFR_RNDN);
    mpfr_mul(A.get(), A.get(), w.get(), MPFR_RNDN);
    mpfr_div_ui(A.get(), A.get(), da, MPFR_RNDN);
    if (mpfr_cmpabs(v.get(), A.get()) >= 0) mpfr_abs(n_abs.get(), v.get(), MPFR_RNDN);
    else mpfr_abs(n_abs.get(), A.get(), MPFR_RNDN);
    if (mpfr_cmp_ui(w.get(), dv) < 0 && mpfr_less_p(n_abs.get(), eps.get())) {
      mpfr_set(tail.get(), n_abs.get(), MPFR_RNDN);
      converged = true;
      break;
    }
  }
  if (!converged) return std::nullopt;
  // Rounding allowance M * 4k^2 / 2^m; error (T + Q) * max(a, 1).
  Float e(m);
  mpfr_mul_ui(e.get(), big.get(), 4 * terms * terms, MPFR_RNDU);
  mpfr_div_2ui(e.get(), e.get(), static_cast<unsigned long>(m), MPFR_RNDU);
  mpfr_add(e.get(), e.get(), tail.get(), MPFR_RNDU);
  if (mpfr_cmp_ui(a.get(), 1) > 0) mpfr_mul(e.get(), e.get(), a.get(), MPFR_RNDU);
  Pair out{Float(m), Float(m), std::move(e)};
  mpfr_mul(out.s.get(), a.get(), ss.get(), MPFR_RNDN);
  mpfr_mul(out.c.get(), a.get(), sc.get(), MPFR_RNDN);
  return out;
}

// Asymptotic branch: S = 1/2 - f cos z - g sin z, C = 1/2 + f sin z - g cos z
// with f ~ (1/pi) (T0 - T2 + T4 - ...), g ~ (1/pi) (T1 - T3 + ...),
// T0 = 1/a, T(k+1) = T(k) (2k + 1) / (pi a^2).
std::optional<Pair> asymptotic(const Float& a, double d, uint32_t p) {
  if (std::isinf(d)) {
    // a lies beyond the double range, where the working precision below
    // (which grows with log2 a) has no finite value. There 0 < f(a) <=
    // 1/(pi a) and 0 < g(a) <= 1/(pi^2 a^3), so S and C are 1/2 within
    // f + g < 1/a.
    Pair out{Float(2), Float(2), Float(static_cast<mpfr_prec_t>(p) + 32)};
    mpfr_set_d(out.s.get(), 0.5, MPFR_RNDN);
    mpfr_set_d(out.c.get(), 0.5, MPFR_RNDN);
    mpfr_ui_div(out.err.get(), 1, a.get(), MPFR_RNDU);
    return out;
  }
  const double lg = std::max(0.0, std::ceil(std::log2(d)));
  const mpfr_prec_t h = static_cast<mpfr_prec_t>(p) + static_cast<mpfr_prec_t>(lg) + 96;
  Float pi(h), z(h), q(h), sz(h), cz(h);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_sqr(q.get(), a.get(), MPFR_RNDN);
  mpfr_mul(q.get(), q.get(), pi.get(), MPFR_RNDN);
  mpfr_div_2ui(z.get(), q.get(), 1, MPFR_RNDN);
  mpfr_sin_cos(sz.get(), cz.get(), z.get(), MPFR_RNDN);
  Float term(h), next(h), fsum(h), gsum(h);
  mpfr_ui_div(term.get(), 1, a.get(), MPFR_RNDN);
  uint64_t k = 0;
  for (;; ++k) {
    Float& sum = (k % 2 == 0) ? fsum : gsum;
    if (k & 2) mpfr_sub(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    else mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    mpfr_mul_ui(next.get(), term.get(), 2 * k + 1, MPFR_RNDN);
    mpfr_div(next.get(), next.get(), q.get(), MPFR_RNDN);
    if (k == 399 || mpfr_cmpabs(next.get(), term.get()) >= 0) break;
    mpfr_swap(term.get(), next.get());
  }
  // First omitted terms: T(k+1) for its own sum, T(k+2) for the other.
  Float next2(h);
  mpfr_mul_ui(next2.get(), next.get(), 2 * k + 3, MPFR_RNDN);
  mpfr_div(next2.get(), next2.get(), q.get(), MPFR_RNDN);
  Float rf(h), rg(h);
  if ((k + 1) % 2 == 0) {
    mpfr_abs(rf.get(), next.get(), MPFR_RNDU);
    mpfr_abs(rg.get(), next2.get(), MPFR_RNDU);
  } else {
    mpfr_abs(rg.get(), next.get(), MPFR_RNDU);
    mpfr_abs(rf.get(), next2.get(), MPFR_RNDU);
  }
  if (!is_number(rf) || !is_number(rg)) return std::nullopt;
  Float f(h), g(h);
  mpfr_div(f.get(), fsum.get(), pi.get(), MPFR_RNDN);
  mpfr_div(g.get(), gsum.get(), pi.get(), MPFR_RNDN);
  mpfr_div(rf.get(), rf.get(), pi.get(), MPFR_RNDU);
  mpfr_div(rg.get(), rg.get(), pi.get(), MPFR_RNDU);

  Float t1(h), t2(h), c(h), s(h);
  mpfr_mul(t1.get(), f.get(), sz.get(), MPFR_RNDN);
  mpfr_mul(t2.get(), g.get(), cz.get(), MPFR_RNDN);
  mpfr_sub(c.get(), t1.get(), t2.get(), MPFR_RNDN);
  mpfr_add_d(c.get(), c.get(), 0.5, MPFR_RNDN);
  mpfr_mul(t1.get(), f.get(), cz.get(), MPFR_RNDN);
  mpfr_mul(t2.get(), g.get(), sz.get(), MPFR_RNDN);
  mpfr_add(s.get(), t1.get(), t2.get(), MPFR_RNDN);
  mpfr_d_sub(s.get(), 0.5, s.get(), MPFR_RNDN);

  // E = (rf + rg) + ((|f| + |g|) z 2^-h + 4 (k+1)^2 2^-h).
  Float e(h), t(h);
  mpfr_abs(e.get(), f.get(), MPFR_RNDU);
  mpfr_abs(t.get(), g.get(), MPFR_RNDU);
  mpfr_add(e.get(), e.get(), t.get(), MPFR_RNDU);
  mpfr_mul(e.get(), e.get(), z.get(), MPFR_RNDU);
  mpfr_set_ui(t.get(), 4 * (k + 1) * (k + 1), MPFR_RNDU);
  mpfr_add(e.get(), e.get(), t.get(), MPFR_RNDU);
  mpfr_div_2ui(e.get(), e.get(), static_cast<unsigned long>(h), MPFR_RNDU);
  mpfr_add(e.get(), e.get(), rf.get(), MPFR_RNDU);
  mpfr_add(e.get(), e.get(), rg.get(), MPFR_RNDU);
  return Pair{std::move(s), std::move(c), std::move(e)};
}

}  // namespace

std::optional<std::pair<ArbBall, ArbBall>> fresnel_pair_ball(const Float& x, uint32_t prec) {
  ball::check_prec(prec);
  if (!is_number(x)) return std::nullopt;
  Float a(std::max<mpfr_prec_t>(prec, mpfr_get_prec(x.get())));
  mpfr_abs(a.get(), x.get(), MPFR_RNDN);
  const double d = mpfr_get_d(a.get(), MPFR_RNDN);
  std::optional<Pair> r = d < 6.0 ? series(a, d, prec) : asymptotic(a, d, prec);
  if (!r) return std::nullopt;
  if (mpfr_sgn(x.get()) < 0) {
    mpfr_neg(r->s.get(), r->s.get(), MPFR_RNDN);
    mpfr_neg(r->c.get(), r->c.get(), MPFR_RNDN);
  }
  return std::pair{ArbBall::from_float_with_error(r->s, r->err, prec),
                   ArbBall::from_float_with_error(r->c, r->err, prec)};
}

std::optional<ArbBall> fresnel_component_ball(const ArbBall& x, bool s) {
  auto pair = fresnel_pair_ball(x.mid(), x.prec());
  if (!pair) return std::nullopt;
  const ArbBall& comp = s ? pair->first : pair->second;
  const uint32_t p = x.prec();
  Float rad(p);
  mpfr_add(rad.get(), x.rad().get(), comp.rad().get(), MPFR_RNDU);
  ArbBall out(comp.mid(), std::move(rad), p);
  out.pad_radius();
  return out;
}

}  // namespace tessaryn::fresnel

namespace tessaryn {

std::optional<ArbBall> ArbBall::fresnel(bool s) const { return fresnel::fresnel_component_ball(*this, s); }

}  // namespace tessaryn
