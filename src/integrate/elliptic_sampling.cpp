#include "integrate/elliptic_sampling.h"

#include <cmath>

#include "eval/tree_f64.h"

namespace tessaryn::integrate {

namespace elliptic_output {

std::vector<ExprId> dependent_factors(const std::vector<ExprId>& terms, ExprId x, ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId t : terms) {
    if (!pool.contains_free(t, x)) continue;
    if (pool.kind(t) != Kind::Mul) {
      out.push_back(t);
      continue;
    }
    std::vector<ExprId> fs;
    for (ExprId f : pool.node(t).args())
      if (pool.contains_free(f, x)) fs.push_back(f);
    out.push_back(fs.size() == 1 ? fs[0] : pool.mul(std::move(fs)));
  }
  return out;
}

std::vector<Piece> wide_pieces(const std::vector<double>& points, double w) {
  std::vector<Piece> out;
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    if (points[i + 1] - points[i] >= w) out.push_back({points[i], points[i + 1]});
  return out;
}

std::vector<Piece> split_domain(const SampleDomain& domain, double a, double w) {
  // fmax/fmin take the other operand when one is NaN.
  const double clo = std::fmax(domain.lo, -a);
  const double chi = std::fmin(domain.hi, a);
  if (!(chi > clo)) return {};
  std::vector<double> points{clo};
  for (double b : domain.breakpoints)
    if (clo < b && b < chi) points.push_back(b);
  points.push_back(chi);
  return wide_pieces(points, w);
}

bool has_other_crossing(ExprId phi, ExprId x, const ExprPool& pool, double a) {
  auto F = [&](double t) { return jit::eval_univariate(phi, x, pool, t); };
  const auto Fa = F(a);
  if (!Fa) return false;
  const double Sa = std::sin(*Fa) * std::sin(*Fa);
  // D(t) = sin(F(t))^2 - S(a), or nothing where F has no value.
  auto D = [&](double t) -> std::optional<double> {
    const auto v = F(t);
    if (!v) return std::nullopt;
    const double s = std::sin(*v);
    return s * s - Sa;
  };
  double p = -40.0;
  std::optional<double> dp = D(p);
  for (;;) {
    const double q = p + 0.05;
    if (q > 40.0) break;
    const std::optional<double> dq = D(q);
    if (dp && dq && std::isfinite(*dp) && std::isfinite(*dq) && *dp * *dq <= 0 && std::fabs(q - a) > 0.001) {
      double l = p, r = q, g = *dp, c = 0;
      bool stopped = false;
      for (int i = 0; i < 80; ++i) {
        c = (l + r) / 2;
        const auto dc = D(c);
        if (!dc || !std::isfinite(*dc)) {
          stopped = true;
          break;
        }
        if (g * *dc > 0) {
          l = c;
          g = *dc;
        } else {
          r = c;
        }
      }
      if (!stopped) c = (l + r) / 2;
      if (std::isfinite(c) && std::fabs(c - a) > 0.0001) return true;
    }
    p = q;
    dp = dq;
  }
  return false;
}

}  // namespace elliptic_output

namespace jacobian_torsion {

bool qpoly_equals_slice(const std::vector<Rational>& coefficients, std::vector<Rational> q) {
  while (!q.empty() && mpq_sgn(q.back().get()) == 0) q.pop_back();
  if (q.size() != coefficients.size()) return false;
  for (std::size_t i = 0; i < q.size(); ++i)
    if (mpq_equal(q[i].get(), coefficients[i].get()) == 0) return false;
  return true;
}

}  // namespace jacobian_torsion

}  // namespace tessaryn::integrate
