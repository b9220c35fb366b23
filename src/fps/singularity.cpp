#include "fps/singularity.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <gmp.h>

#include "budget/budget.h"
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
}  // namespace

std::optional<double> normalized_coefficient(uint32_t m, double r, const std::vector<Rational>& a, std::size_t k) {
  const double den = integer_power(static_cast<double>(k), m - 1) * integer_power(r, k);
  if (den == 0 || !std::isfinite(den)) return std::nullopt;
  const double q = to_double(a[k]) / den;
  if (!std::isfinite(q)) return std::nullopt;
  return q;
}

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

// The answer before the final look at the pending slot.
std::expected<AsymptoticReport, AsymptoticFailure> dominant_pole_asymptotics(ExprId gf, ExprId z, ExprId n,
                                                                            ExprPool& pool) {
  if (z == n) return std::unexpected(AsymptoticFailure::of(K::BadTermCount));
  auto frac = asymptotic_common::to_fraction(gf, z, pool);
  // The conversion answers nothing on a stop as on a form it does not read;
  // coefficient_asymptotics answers the pending refusal instead.
  if (!frac) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  // The conversion keeps the common factors of its operands (a sum over one
  // denominator has it to a power): reduced, each pole has its true order.
  if (auto stop = budget::poll(); !stop) return std::unexpected(AsymptoticFailure::stopped(stop.error()));
  frac = RatFn::normalize(std::move(*frac));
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
  // The gcds answer nothing on a stop (the pending refusal is then the
  // answer, as above).
  const auto squarefree = qgcd::squarefree_factors(Q);
  if (!squarefree) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
  for (std::size_t i = 0; i < squarefree->size(); ++i) {
    std::vector<double> qd;
    for (const Rational& c : (*squarefree)[i].first) qd.push_back(to_double(c));
    auto roots = asymptotic_common::complex_roots(qd);
    // The root finder answers nothing on a stop as on no convergence.
    if (!roots || roots->empty()) return std::unexpected(AsymptoticFailure::of(K::UnsupportedScale));
    for (const auto& r : *roots) ranked.push_back({r, std::hypot(r.re, r.im), i});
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
  const double r = 1.0 / re0;
  const uint32_t mm = static_cast<uint32_t>(m);
  double C = 0;
  if (m == 1) {
    // A simple pole: a_k r^-k tends to the constant exponentially fast.
    auto c48 = normalized_coefficient(mm, r, *a, 48);
    auto c40 = normalized_coefficient(mm, r, *a, 40);
    if (!c48 || !c40) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
    C = (48 * *c48 - 40 * *c40) / 8;
    if (C == 0 || !std::isfinite(C)) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
    rep.derivation.push_back(fmt::format(
        "leading constant by Richardson extrapolation of a_k/shape(k) at k = {}, {}: {} , {} -> {}", 40, 48,
        shortest_double(*c40), shortest_double(*c48), shortest_double(C)));
  } else {
    // A pole of order m: a_k/(k^(m-1) r^k) approaches the constant only as
    // 1/k (1/(1 - z)^3 gives 1/2 + 3/(2k) + 1/k^2), too slowly for any fit
    // at k <= 48. The constant is the residue-like limit
    //   L = lim (1 - z/rho)^m f(z) = (-1/rho)^m P(rho) / (lc(Q) f_m'(rho)^m prod_{e != m} f_e(rho)^e)
    // over Q = lc(Q) prod f_e^e (monic f_e), rho the simple root of f_m,
    // divided by (m - 1)!: [z^k] (1 - z/rho)^-m = binomial(k + m - 1, m - 1) rho^-k.
    const auto at = [&](const RatUniPoly& f) {
      double v = 0;
      for (std::size_t i = f.size(); i-- > 0;) v = v * re0 + to_double(f[i]);
      return v;
    };
    double den = to_double(Q.back()) * std::pow(at(qgcd::derivative(dominant)), static_cast<double>(m));
    for (const auto& [f, e] : *squarefree)
      if (&f != &dominant) den *= std::pow(at(f), static_cast<double>(e));
    double L = at(P) / den * std::pow(-1.0 / re0, static_cast<double>(m));
    for (std::size_t j = 2; j < m; ++j) L /= static_cast<double>(j);
    C = L;
    if (C == 0 || !std::isfinite(C)) return std::unexpected(AsymptoticFailure::of(K::NumericGateRejected));
    rep.derivation.push_back(fmt::format("leading constant from the pole of order {}: lim (1 - z/rho)^{} f(z) / {}! = {}",
                                         m, m, m - 1, shortest_double(C)));
  }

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
  rep.terms.push_back(rules::simplified(pool.mul(std::move(factors)), pool));

  rep.hypotheses = {
      Hypothesis::checked("the generating function is rational and regular at the origin, so the coefficient "
                          "sequence exists"),
      Hypothesis::checked("the singularity of smallest modulus is unique and real, so the transfer theorem yields a "
                          "single power-law term"),
      Hypothesis::assumed("the poles were located numerically, so uniqueness is decided against a relative "
                          "separation tolerance rather than proved"),
      m == 1 ? Hypothesis::assumed("the leading constant was fitted from the exact series, not derived in closed form")
             : Hypothesis::assumed("the leading constant was evaluated in double precision at the located pole, not "
                                   "derived in closed form"),
  };
  return rep;
}

}  // namespace

std::expected<AsymptoticReport, AsymptoticFailure> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n,
                                                                            ExprPool& pool) {
  auto out = dominant_pole_asymptotics(gf, z, n, pool);
  // The conversion to a fraction, the root finder and the simplifier of
  // the term have no error channel: a stop they met is pending, and the
  // report is then the stop.
  if (!out && out.error().budget_refusal()) return out;
  if (const std::optional<budget::BudgetError>& pending = budget::refusal_slot())
    return std::unexpected(AsymptoticFailure::stopped(*pending));
  return out;
}

}  // namespace tessaryn::fps::singularity
