/*
 * Differentiates and simplifies the candidate once, then evaluates that one expression and the
 * integrand at fixed points until a point refutes or the list ends. A budget stop leaves the probe
 * through a shared variable, apart from its verdict, so running out is not reported as a
 * disagreement.
 */
#include "integrate/algebraic/curves/derivative_gate.h"

#include <cmath>

#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "simplify/engine.h"

namespace tessaryn::genus_zero {
namespace {

double horner(std::span<const Rational> p, double t) {
  double v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * t + mpq_get_d(p[i].get());
  return v;
}

}  // namespace

std::expected<bool, budget::BudgetError> derivative_gate_or_stop(ExprId candidate, std::span<const RatFn> coefficients,
                                                                 uint32_t n, std::span<const Rational> P, ExprId var,
                                                                 ExprPool& pool) {
  if (n == 0 || P.empty()) return false;
  const auto simplified = diff_impl::simplified_derivative_or_stop(candidate, var, pool);
  if (!simplified) return std::unexpected(simplified.error());
  if (!*simplified) return false;
  const ExprId Dv = **simplified;
  int agreed = 0;
  std::optional<budget::BudgetError> stop;
  // One probe: 1 agrees, 0 skipped, -1 refutes (a disagreement or a value
  // that cannot be taken) or the evaluation stopped (`stop` set).
  auto probe = [&](double t) -> int {
    const double p = horner(P, t);
    if (!(p > 1e-6)) return 0;
    const auto checked = jit::eval_univariate_or_stop(Dv, var, pool, t);
    if (!checked) {
      stop = checked.error();
      return -1;
    }
    const std::optional<double>& v = *checked;
    if (!v || !std::isfinite(*v)) return -1;
    const double y = n == 2 ? std::sqrt(p) : std::pow(p, 1.0 / static_cast<double>(n));
    double L = 0, yj = 1;
    // yj starts at 1, so the coefficient at index j multiplies y^j. A zero denominator gives an
    // infinity or NaN, which the finiteness test below turns into a refutation.
    for (const RatFn& c : coefficients) {
      L += horner(c.num, t) / horner(c.den, t) * yj;
      yj *= y;
    }
    if (!std::isfinite(L) || std::fabs(*v - L) > 1e-6 * (1 + std::fabs(L))) return -1;
    return 1;
  };
  static constexpr double kProbes[] = {0.3, 1.4, 2.7, 3.6, 4.9, 5.8};
  for (double t : kProbes) {
    const int r = probe(t);
    // Tested before the sign: a stopped probe also returns -1 and would otherwise read as a
    // refutation.
    if (stop) return std::unexpected(*stop);
    if (r < 0) return false;
    agreed += r;
  }
  // With P = x - 5 only 5.8 counts, the mirrored points add nothing, and one agreement is not
  // enough.
  if (agreed < 2) {
    for (double t : kProbes) {
      const int r = probe(-t);
      if (stop) return std::unexpected(*stop);
      if (r < 0) return false;
      agreed += r;
    }
  }
  return agreed >= 2;
}

}  // namespace tessaryn::genus_zero
