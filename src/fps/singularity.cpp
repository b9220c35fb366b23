#include "fps/singularity.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <gmp.h>
#include <mpfr.h>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "poly/ratunipoly.h"
#include "simplify/engine.h"

namespace tessaryn::fps::singularity {

using K = AsymptoticFailure::Kind;

double integer_power(double b, uint64_t e) {
  double r = 1.0;
  while (e) {
    if (e & 1) r *= b;
    e >>= 1;
    if (e) b *= b;
  }
  return r;
}

std::optional<std::vector<Rational>> exact_coefficients(const RatUniPoly& P, const RatUniPoly& Q) {
  if (Q.empty() || Q[0].is_zero()) return std::nullopt;
  std::vector<Rational> a;
  for (std::size_t i = 0; i <= 48; ++i) {
    Rational s = i < P.size() ? P[i] : Rational(0, 1);
    for (std::size_t j = 1; j <= i; ++j)
      if (j < Q.size() && !Q[j].is_zero()) s -= Q[j] * a[i - j];
    a.push_back(s / Q[0]);
  }
  return a;
}

namespace {
double to_double(const Rational& q) { return mpq_get_d(q.get()); }

// The precision of the pole and of the leading constant: the constant of a
// pole next to another (1/((1 - z)(1 - (1 + 10^-6)z))) divides by factors
// that nearly vanish there, which a double-precision pole leaves with few
// correct digits.
constexpr mpfr_prec_t kPoleBits = 256;

// The working precision of the refinement: the root is settled to kPoleBits
// bits while the rounding of f(x) divided by f'(x) (which is small next to
// another root) stays below that.
constexpr mpfr_prec_t kNewtonBits = kPoleBits + 64;

// f(x) by Horner's rule at the precision of `out`.
void horner(const RatUniPoly& f, const Float& x, Float& out) {
  mpfr_set_zero(out.get(), 1);
  for (std::size_t i = f.size(); i-- > 0;) {
    mpfr_mul(out.get(), out.get(), x.get(), MPFR_RNDN);
    mpfr_add_q(out.get(), out.get(), f[i].get(), MPFR_RNDN);
  }
}

// The simple real root of f within `radius` of x0, refined by Newton's
// method to kPoleBits bits; nothing when the iteration does not settle there
// in a few steps.
std::optional<Float> refined_root(const RatUniPoly& f, double x0, double radius) {
  const RatUniPoly df = qgcd::derivative(f);
  Float x(kNewtonBits, x0), v(kNewtonBits), d(kNewtonBits), step(kNewtonBits);
  for (int it = 0; it < 24; ++it) {
    horner(f, x, v);
    horner(df, x, d);
    if (mpfr_zero_p(d.get()) || !mpfr_number_p(d.get()) || !mpfr_number_p(v.get())) return std::nullopt;
    mpfr_div(step.get(), v.get(), d.get(), MPFR_RNDN);
    mpfr_sub(x.get(), x.get(), step.get(), MPFR_RNDN);
    if (!mpfr_number_p(x.get()) || mpfr_zero_p(x.get()) || !(std::fabs(x.to_double() - x0) <= radius))
      return std::nullopt;
    if (mpfr_zero_p(step.get()) || mpfr_get_exp(step.get()) < mpfr_get_exp(x.get()) - (kPoleBits - 8)) return x;
  }
  return std::nullopt;
}
}  // namespace

std::vector<double> coefficient_values(const std::vector<Rational>& a, const std::vector<std::size_t>& indices) {
  std::vector<double> out;
  for (std::size_t k : indices) out.push_back(to_double(a[k]));
  return out;
}

std::optional<Rational> rounded_rational(double x, int digits) {
  if (!std::isfinite(x)) return std::nullopt;
  // The exact value of x times 10^digits, rounded half away from zero.
  Rational v;
  mpq_set_d(v.get(), x);
  Integer scale;
  mpz_ui_pow_ui(scale.get(), 10, static_cast<unsigned long>(digits));
  Rational scaled = v * Rational(scale);
  Rational half(1, 2);
  Rational shifted = scaled.sign() < 0 ? scaled - half : scaled + half;
  Integer t;
  mpz_tdiv_q(t.get(), shifted.num_ptr(), shifted.den_ptr());
  return Rational(t, scale);
}

ExprId rounded_number(ExprPool& pool, double x) {
  auto q = rounded_rational(x, 12);
  if (!q) return pool.integer_i32(0);
  if (q->is_integer()) return pool.integer(q->num());
  return pool.rational_from_parts(q->num(), q->den());
}

namespace {

std::expected<AsymptoticReport, AsymptoticFailure> dominant_pole_asymptotics(ExprId gf, ExprId z, ExprId n,
                                                                            ExprPool& pool) {
  if (z == n) return std::unexpected(AsymptoticFailure::of(K::BadTermCount));
  auto converted = asymptotic_common::to_fraction_or_stop(gf, z, pool);
  if (!converted) return std::unexpected(AsymptoticFailure::stopped(converted.error()));
  std::optional<RatFn>& frac = *converted;
  if (!frac) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  // The conversion keeps the common factors of its operands (a sum over one
  // denominator has it to a power): reduced, each pole has its true order.
  if (auto stop = budget::poll(); !stop) return std::unexpected(AsymptoticFailure::stopped(stop.error()));
  auto reduced = RatFn::normalize_or_stop(std::move(*frac));
  if (!reduced) return std::unexpected(AsymptoticFailure::stopped(reduced.error()));
  frac = std::move(*reduced);
  const RatUniPoly& P = frac->num;
  const RatUniPoly& Q = frac->den;
  if (qgcd::is_zero(Q) || Q[0].is_zero()) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  if (qgcd::is_zero(P)) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
  if (qgcd::degree(Q) == 0) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  // The poles are the roots of the squarefree factors of Q, each simple in
  // its factor (so the root finder gets it to full precision) and carrying
  // the factor's multiplicity exactly: two distinct poles 10^-9 apart are
  // two poles, not one double pole, and a double pole is not located to
  // only the square root of the double precision.
  struct Ranked {
    asymptotic_common::ComplexRoot r;
    double modulus;
    std::size_t factor;  // its squarefree factor's index
  };
  std::vector<Ranked> ranked;
  const auto squarefree_or_stop = qgcd::squarefree_factors_or_stop(Q);
  if (!squarefree_or_stop) return std::unexpected(AsymptoticFailure::stopped(squarefree_or_stop.error()));
  const auto& squarefree = *squarefree_or_stop;
  if (!squarefree) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  for (std::size_t i = 0; i < squarefree->size(); ++i) {
    std::vector<double> qd;
    for (const Rational& c : (*squarefree)[i].first) qd.push_back(to_double(c));
    auto roots = asymptotic_common::complex_roots_or_stop(qd);
    if (!roots) return std::unexpected(AsymptoticFailure::stopped(roots.error()));
    if (!*roots || (*roots)->empty()) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
    for (const auto& r : **roots) ranked.push_back({r, std::hypot(r.re, r.im), i});
  }
  if (ranked.empty()) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.modulus < b.modulus; });
  const double re0 = ranked[0].r.re, im0 = ranked[0].r.im, rho = ranked[0].modulus;
  if (!(rho > 0) || !std::isfinite(rho)) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  const double t = std::max(rho, 1.0) * 1e-6;
  if (std::fabs(im0) > t) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  // Every pole within the tolerance of the circle counts: the dominant pole
  // must be the only one there.
  std::size_t circle = 0;
  for (const Ranked& x : ranked) {
    if (std::fabs(x.modulus - rho) > t) break;
    ++circle;
  }
  const auto& [dominant, multiplicity] = (*squarefree)[ranked[0].factor];
  const std::size_t m = multiplicity;
  if (m < 1 || m > 8 || circle != 1) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));

  AsymptoticReport rep;
  rep.method = "singularity-analysis";
  rep.variable = n;
  rep.rigor = Rigor::NumericallyConsistent;
  rep.derivation.push_back(fmt::format("dominant pole at z ≈ {:.12f} with multiplicity {}", re0, m));

  auto a = exact_coefficients(P, Q);
  if (!a) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  // The leading constant is the limit
  //   L = lim (1 - z/rho)^m f(z) = (-1/rho)^m P(rho) / (lc(Q) f_m'(rho)^m prod_{e != m} f_e(rho)^e)
  // over Q = lc(Q) prod f_e^e (monic f_e), rho the simple root of f_m,
  // divided by (m - 1)!: [z^k] (1 - z/rho)^-m = binomial(k + m - 1, m - 1) rho^-k.
  // It is evaluated at the pole refined to kPoleBits bits. A fit to a_k at
  // k <= 48 is no substitute: for a pole of order m >= 2 it nears the
  // constant only as 1/k (1/(1 - z)^3 gives 1/2 + 3/(2k) + 1/k^2), and for a
  // simple pole as (rho/rho')^k, rho' the next pole, which for
  // 1/((1 - z)(1 - 11z/10)) leaves 4% at k = 48.
  const std::optional<Float> pole = refined_root(dominant, re0, t / 4);
  if (!pole) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  const double r = 1.0 / pole->to_double();
  double C = 0;
  {
    Float num(kPoleBits), den(kPoleBits), v(kPoleBits);
    horner(P, *pole, num);
    horner(qgcd::derivative(dominant), *pole, v);
    mpfr_pow_ui(den.get(), v.get(), m, MPFR_RNDN);
    mpfr_mul_q(den.get(), den.get(), Q.back().get(), MPFR_RNDN);
    for (const auto& [f, e] : *squarefree) {
      if (&f == &dominant) continue;
      horner(f, *pole, v);
      mpfr_pow_ui(v.get(), v.get(), e, MPFR_RNDN);
      mpfr_mul(den.get(), den.get(), v.get(), MPFR_RNDN);
    }
    mpfr_div(num.get(), num.get(), den.get(), MPFR_RNDN);
    // (-1/rho)^m
    mpfr_ui_div(v.get(), 1, pole->get(), MPFR_RNDN);
    mpfr_neg(v.get(), v.get(), MPFR_RNDN);
    mpfr_pow_ui(v.get(), v.get(), m, MPFR_RNDN);
    mpfr_mul(num.get(), num.get(), v.get(), MPFR_RNDN);
    for (std::size_t j = 2; j < m; ++j) mpfr_div_ui(num.get(), num.get(), j, MPFR_RNDN);
    C = num.to_double();
  }
  if (C == 0 || !std::isfinite(C)) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
  rep.derivation.push_back(fmt::format("leading constant from the pole of order {}: lim (1 - z/rho)^{} f(z) / {}! = {}",
                                       m, m, m - 1, shortest_double(C)));

  const std::vector<std::size_t> idx{24, 32, 40, 48};
  const std::vector<double> points{24, 32, 40, 48};
  const std::vector<double> ref = coefficient_values(*a, idx);
  for (double v : ref)
    if (!std::isfinite(v)) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
  std::vector<std::vector<double>> rows(1);
  for (std::size_t k : idx)
    rows[0].push_back(C * integer_power(static_cast<double>(k), m - 1) * integer_power(r, k));
  const std::size_t accepted = numeric_gate(ref, rows);
  if (accepted == 0) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
  rep.verification = verification_points(points, ref, rows, accepted);

  std::vector<ExprId> factors{rounded_number(pool, C)};
  if (m > 1) factors.push_back(pool.pow(n, pool.integer_i64(static_cast<int64_t>(m - 1))));
  factors.push_back(pool.pow(rounded_number(pool, r), n));
  auto term = rules::simplified_or_stop(pool.mul(std::move(factors)), pool);
  if (!term) return std::unexpected(AsymptoticFailure::stopped(term.error()));
  rep.terms.push_back(*term);

  rep.hypotheses = {
      Hypothesis::checked("the generating function is rational and regular at the origin, so the coefficient "
                          "sequence exists"),
      Hypothesis::checked("the singularity of smallest modulus is unique and real, so the transfer theorem yields a "
                          "single power-law term"),
      Hypothesis::assumed("the poles were located numerically, so uniqueness is decided against a relative "
                          "separation tolerance rather than proved"),
      Hypothesis::assumed("the leading constant was evaluated at the numerically located pole refined to 256 "
                          "bits, not derived in closed form"),
  };
  return rep;
}

}  // namespace

std::expected<AsymptoticReport, AsymptoticFailure> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n,
                                                                            ExprPool& pool) {
  return dominant_pole_asymptotics(gf, z, n, pool);
}

}  // namespace tessaryn::fps::singularity
