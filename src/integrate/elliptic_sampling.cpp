/*
 * Each function filters or compares a list passed in and keeps no state between calls;
 * split_domain builds its cut points and leaves the width filter to wide_pieces.
 */
#include "integrate/elliptic_sampling.h"

#include <cmath>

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
    // fs is never empty here, since a product contains x only through a factor: 3*x*sin(x) gives
    // x*sin(x), 3*x gives x.
    out.push_back(fs.size() == 1 ? fs[0] : pool.mul(std::move(fs)));
  }
  return out;
}

std::vector<Piece> wide_pieces(const std::vector<double>& points, double w) {
  std::vector<Piece> out;
  // Testing i + 1 avoids unsigned wrap-around on an empty list.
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
  // Strict bounds keep the ends from appearing twice: [-inf, 5] with a = 2, breakpoints -3, 0, 2
  // and w = 1 gives (-2, 0) and (0, 2).
  for (double b : domain.breakpoints)
    if (clo < b && b < chi) points.push_back(b);
  points.push_back(chi);
  return wide_pieces(points, w);
}

}  // namespace elliptic_output

namespace jacobian_torsion {

bool qpoly_equals_slice(const std::vector<Rational>& coefficients, std::vector<Rational> q) {
  while (!q.empty() && mpq_sgn(q.back().get()) == 0) q.pop_back();
  // Equal sizes also keep the loop's indexing of coefficients in range.
  if (q.size() != coefficients.size()) return false;
  for (std::size_t i = 0; i < q.size(); ++i)
    if (mpq_equal(q[i].get(), coefficients[i].get()) == 0) return false;
  return true;
}

}  // namespace jacobian_torsion

}  // namespace tessaryn::integrate
