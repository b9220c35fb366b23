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

bool derivative_gate(ExprId candidate, std::span<const RatFn> coefficients, uint32_t n, std::span<const Rational> P,
                     ExprId var, ExprPool& pool) {
  if (n == 0 || P.empty()) return false;
  auto D = diff_impl::diff(candidate, var, pool);
  if (!D) return false;
  const ExprId Dv = rules::simplified(D->value, pool);
  int agreed = 0;
  // One probe: 1 agrees, 0 skipped, -1 refutes (a disagreement or a value
  // that cannot be taken).
  auto probe = [&](double t) -> int {
    const double p = horner(P, t);
    if (!(p > 1e-6)) return 0;
    auto v = jit::eval_univariate(Dv, var, pool, t);
    if (!v || !std::isfinite(*v)) return -1;
    const double y = n == 2 ? std::sqrt(p) : std::pow(p, 1.0 / static_cast<double>(n));
    double L = 0, yj = 1;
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
    if (r < 0) return false;
    agreed += r;
  }
  if (agreed < 2) {
    for (double t : kProbes) {
      const int r = probe(-t);
      if (r < 0) return false;
      agreed += r;
    }
  }
  return agreed >= 2;
}

}  // namespace tessaryn::genus_zero
