/*
 * Searches in floating point for positive semidefinite members of an affine matrix family and
 * converts between rationals and doubles. The search first makes the directions orthonormal, then
 * improves several start points by alternating projections under a falling eigenvalue floor, and
 * refines the best two by Douglas–Rachford iteration. Points are ranked by smallest eigenvalue,
 * and their coordinates are carried back to the directions as given. Both iterations rest on two
 * projections, one onto the family through a stored Cholesky factor and one onto the semidefinite
 * cone through a Jacobi eigensolver. Budget stops pass up as errors, whereas a numerical failure
 * is an empty optional.
 */
#include "positivity/sdp.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "budget/budget.h"

namespace tessaryn::positivity {

// Walks the continued fraction of |x| and returns the last convergent whose denominator fits, with
// the sign put back. For 3.14159265 the convergents are 3, 22/7, 333/106 and 355/113, so a limit
// of 100 gives 22/7 and a limit of 1000 gives 355/113. Nothing comes back for a non-finite x, a
// zero limit or |x| above 1e15.
std::optional<Rational> rational_approximation(uint64_t max_denominator, double x) {
  if (!std::isfinite(x)) return std::nullopt;
  if (x == 0.0) return Rational();
  double g = std::fabs(x);
  // h₋₁ = 1, h₋₂ = 0, k₋₁ = 0, k₋₂ = 1.
  int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
  bool accepted = false;
  for (int quotients = 0; quotients < 40;) {
    if (!std::isfinite(g)) break;
    const double a = std::floor(g);
    if (a > 1e15) break;
    const auto ai = static_cast<int64_t>(a);
    int64_t ah = 0, ak = 0, hn = 0, kn = 0;
    // Overflow ends the walk before h1 and k1 change, so the last accepted convergent survives.
    if (__builtin_mul_overflow(ai, h1, &ah) || __builtin_mul_overflow(ai, k1, &ak)) break;
    if (__builtin_add_overflow(ah, h2, &hn) || __builtin_add_overflow(ak, k2, &kn)) break;
    if (kn < 1 || static_cast<uint64_t>(kn) > max_denominator) break;
    h2 = h1;
    h1 = hn;
    k2 = k1;
    k1 = kn;
    accepted = true;
    ++quotients;
    const double r = g - a;
    // A remainder this small is taken as rounding noise; its reciprocal would add a huge false
    // quotient. For 0.75 the quotients 0, 1, 3 already give 3/4.
    if (r < 1e-13) break;
    g = 1.0 / r;
  }
  if (!accepted) return std::nullopt;
  Rational q(static_cast<long>(h1), static_cast<long>(k1));
  return x < 0 ? -q : q;
}

double to_double(const Rational& q) {
  // The 53 bits match the significand of a double, so a value in the normal range is rounded once,
  // to nearest.
  mpfr_t f;
  mpfr_init2(f, 53);
  mpfr_set_q(f, q.get(), MPFR_RNDN);
  const double d = mpfr_get_d(f, MPFR_RNDN);
  mpfr_clear(f);
  return d;
}

namespace sdp {

namespace {

double frobenius(const DMatrix& a, const DMatrix& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a[i].size(); ++j) s += a[i][j] * b[i][j];
  return s;
}

bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// SplitMix64 with the fixed seed of the search; u in [0, 1) from the top
// 53 bits of each output.
struct SplitMix64 {
  uint64_t state = 0xc0ffeed15ea5e5ULL;
  double next() {
    state += 0x9e3779b97f4a7c15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }
};

// Eigenvalue floors from strict to none: early rounds pull the point well inside the cone, and the
// last one, 0, allows singular matrices.
constexpr double kFloors[] = {1.0, 0.3, 0.1, 0.03, 0.01, 0.003, 0.001, 0.0003, 0.0001, 0.00003, 0.00001, 0.0};

}  // namespace

// Stores the directions' Gram matrix of Frobenius products and its Cholesky factor, which every
// later project_affine call reuses.
NumericGramFamily family_new(DMatrix base, std::vector<DMatrix> directions) {
  NumericGramFamily f;
  f.base = std::move(base);
  f.directions = std::move(directions);
  const std::size_t b = f.directions.size();
  f.gram.assign(b, std::vector<double>(b, 0.0));
  for (std::size_t i = 0; i < b; ++i)
    for (std::size_t j = 0; j <= i; ++j) f.gram[i][j] = f.gram[j][i] = frobenius(f.directions[i], f.directions[j]);
  // Cholesky M = L·Lᵀ, row by row.
  f.chol.assign(b, std::vector<double>(b, 0.0));
  f.factored = true;
  for (std::size_t i = 0; i < b && f.factored; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double s = f.gram[i][j];
      for (std::size_t k = 0; k < j; ++k) s -= f.chol[i][k] * f.chol[j][k];
      if (i == j) {
        // A tiny pivot means the directions are numerically dependent; the negated comparison
        // catches NaN as well. With factored false, project_affine answers nothing.
        if (!(s > 1e-12)) {
          f.factored = false;
          break;
        }
        f.chol[i][i] = std::sqrt(s);
      } else {
        f.chol[i][j] = s / f.chol[j][j];
      }
    }
  }
  return f;
}

// Base plus Σ t_k·D_k; surplus parameters are ignored and absent ones count as zero.
DMatrix family_point(const NumericGramFamily& f, const std::vector<double>& t) {
  DMatrix g = f.base;
  for (std::size_t k = 0; k < t.size() && k < f.directions.size(); ++k) {
    if (t[k] == 0.0) continue;
    const DMatrix& d = f.directions[k];
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < g[i].size(); ++j) g[i][j] += t[k] * d[i][j];
  }
  return g;
}

// Finds the parameters of the family member nearest to x in the Frobenius norm, by solving M·t =
// ⟨x − base, D_k⟩ with L forwards and Lᵀ backwards. With base 0, the 2×2 identity as sole
// direction and x = [[3,1],[1,1]], M is 2, the right side 4 and t is 2.
std::optional<std::vector<double>> project_affine(const NumericGramFamily& f, const DMatrix& x) {
  if (!f.factored) return std::nullopt;
  const std::size_t b = f.directions.size();
  DMatrix diff = x;
  for (std::size_t i = 0; i < diff.size(); ++i)
    for (std::size_t j = 0; j < diff[i].size(); ++j) diff[i][j] -= f.base[i][j];
  std::vector<double> y(b);
  for (std::size_t k = 0; k < b; ++k) {
    double s = frobenius(diff, f.directions[k]);
    for (std::size_t l = 0; l < k; ++l) s -= f.chol[k][l] * y[l];
    y[k] = s / f.chol[k][k];
  }
  std::vector<double> t(b);
  for (std::size_t k = b; k-- > 0;) {
    double s = y[k];
    for (std::size_t l = k + 1; l < b; ++l) s -= f.chol[l][k] * t[l];
    t[k] = s / f.chol[k][k];
  }
  return t;
}

// Cyclic Jacobi for a symmetric matrix: each rotation zeroes one off-diagonal pair, and sweeps
// repeat until the squares above the diagonal sum to at most 1e-24, or 60 times. Values come
// unsorted, and vectors[i] is the eigenvector of values[i].
Eigen jacobi_eigen(const DMatrix& a0) {
  const std::size_t n = a0.size();
  // Flat row-major copies; the rotation of V is applied to its transpose
  // (vt[i·n + r] = v_ri), the same arithmetic on contiguous memory.
  std::vector<double> a(n * n), vt(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) a[i * n + j] = a0[i][j];
    vt[i * n + i] = 1.0;
  }
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += a[p * n + q] * a[p * n + q];
    if (off <= 1e-24) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (std::fabs(apq) < 1e-18) continue;
        const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
        // The smaller root for the tangent keeps the rotation within 45 degrees; copysign gives 1
        // rather than 0 when theta is zero. For [[2,1],[1,2]] theta is 0, t is 1 and the diagonal
        // becomes 1 and 3.
        const double t = std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        // Columns first, then rows: both halves together form JᵀAJ, which preserves symmetry and
        // the eigenvalues.
        for (std::size_t r = 0; r < n; ++r) {
          double* row = &a[r * n];
          const double arp = row[p], arq = row[q];
          row[p] = c * arp - s * arq;
          row[q] = s * arp + c * arq;
        }
        double* ap = &a[p * n];
        double* aq = &a[q * n];
        for (std::size_t r = 0; r < n; ++r) {
          const double apr = ap[r], aqr = aq[r];
          ap[r] = c * apr - s * aqr;
          aq[r] = s * apr + c * aqr;
        }
        double* vp = &vt[p * n];
        double* vq = &vt[q * n];
        for (std::size_t r = 0; r < n; ++r) {
          const double vrp = vp[r], vrq = vq[r];
          vp[r] = c * vrp - s * vrq;
          vq[r] = s * vrp + c * vrq;
        }
      }
  }
  Eigen e;
  e.values.resize(n);
  e.vectors.assign(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    e.values[i] = a[i * n + i];
    for (std::size_t r = 0; r < n; ++r) e.vectors[i][r] = vt[i * n + r];
  }
  return e;
}

// Raises eigenvalues below floor to floor and rebuilds the matrix as Σ l·v·vᵀ. With floor 0,
// [[0,1],[1,0]] has eigenvalues −1 and 1, and only the second survives, giving 0.5 in every entry.
DMatrix project_psd(const DMatrix& x, double floor) {
  const std::size_t n = x.size();
  const Eigen e = jacobi_eigen(x);
  DMatrix out(n, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < n; ++k) {
    const double l = std::isnan(e.values[k]) ? floor : std::max(e.values[k], floor);
    if (l == 0.0) continue;
    const auto& vk = e.vectors[k];
    for (std::size_t i = 0; i < n; ++i) {
      if (vk[i] == 0.0) continue;
      const double li = l * vk[i];
      for (std::size_t j = 0; j < n; ++j) out[i][j] += li * vk[j];
    }
  }
  return out;
}

// Negative when x lies outside the semidefinite cone; an empty matrix gives infinity.
double min_eigenvalue(const DMatrix& x) {
  double m = std::numeric_limits<double>::infinity();
  if (x.empty()) return m;
  for (double v : jacobi_eigen(x).values)
    if (!std::isnan(v) && v < m) m = v;
  return m;
}

// Orders by magnitude, not by sign: the values −3, 0.01, 2 give the indices 1, 2, 0. Ties keep
// their index order.
std::vector<std::size_t> abs_order(const std::vector<double>& values) {
  std::vector<std::size_t> idx(values.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(),
                   [&](std::size_t a, std::size_t b) { return std::fabs(values[a]) < std::fabs(values[b]); });
  return idx;
}

std::vector<std::vector<double>> smallest_eigenvectors(const std::vector<std::size_t>& order,
                                                       const std::vector<std::vector<double>>& vectors, std::size_t k) {
  std::vector<std::vector<double>> out;
  for (std::size_t i = 0; i < order.size() && i < k; ++i) out.push_back(vectors.at(order[i]));
  return out;
}

// The k eigenvectors with eigenvalues closest to zero, or all of them when the matrix has fewer
// than k.
std::vector<std::vector<double>> near_kernel(const DMatrix& x, std::size_t k) {
  const Eigen e = jacobi_eigen(x);
  return smallest_eigenvectors(abs_order(e.values), e.vectors, k);
}

// Alternates between the cone and the family, ending on the family side, so the result is always a
// parameter vector but its matrix may still have eigenvalues below floor. The start must not be
// longer than the list of directions.
std::optional<std::vector<double>> alternating_projections(const NumericGramFamily& f, std::vector<double> t,
                                                           uint32_t limit, double floor) {
  DMatrix x = family_point(f, t);
  for (uint32_t it = 0; it < limit; ++it) {
    const DMatrix w = project_psd(x, floor);
    auto tn = project_affine(f, w);
    if (!tn) return std::nullopt;
    bool converged = true;
    // Written as a negated comparison so that NaN never counts as converged.
    for (std::size_t k = 0; k < t.size(); ++k)
      if (!(std::fabs((*tn)[k] - t[k]) < 1e-13)) converged = false;
    x = family_point(f, *tn);
    t = std::move(*tn);
    if (converged) break;
  }
  if (!all_finite(t)) return std::nullopt;
  return t;
}

std::expected<std::vector<double>, budget::BudgetError> floor_continuation(const NumericGramFamily& f,
                                                                         std::vector<double> t) {
  for (double floor : kFloors) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    // Each floor starts from the previous result. The call works on a copy of t, so a failed round
    // leaves the last good point in place.
    if (auto r = alternating_projections(f, t, 150, floor)) t = std::move(*r);
  }
  return t;
}

std::expected<std::vector<std::pair<double, std::vector<double>>>, budget::BudgetError> score_starts(
    const NumericGramFamily& f, std::vector<std::vector<double>> starts) {
  std::vector<std::pair<double, std::vector<double>>> out;
  out.reserve(starts.size());
  for (auto& s : starts) {
    auto t = floor_continuation(f, std::move(s));
    if (!t) return std::unexpected(t.error());
    const double sc = min_eigenvalue(family_point(f, *t));
    out.push_back({sc, std::move(*t)});
  }
  return out;
}

// Iterates x ← x + relaxation·(w − y), where y is x projected onto the family and w is the
// reflection 2y − x projected onto the cone. An empty optional means an unfactored family or
// non-finite values; the error is reserved for a budget stop.
std::expected<std::optional<std::vector<double>>, budget::BudgetError> douglas_rachford(
    const NumericGramFamily& f, std::vector<double> start, uint32_t limit, double floor, double relaxation) {
  DMatrix x = family_point(f, start);
  const std::size_t n = x.size();
  for (uint32_t it = 0; it < limit; ++it) {
    if (it % 100 == 99) {
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    }
    auto tp = project_affine(f, x);
    if (!tp) return std::nullopt;
    const DMatrix y = family_point(f, *tp);
    DMatrix z = y;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) z[i][j] = 2.0 * y[i][j] - x[i][j];
    const DMatrix w = project_psd(z, floor);
    bool converged = true;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const double nx = x[i][j] + relaxation * (w[i][j] - y[i][j]);
        if (!(std::fabs(nx - x[i][j]) < 1e-13)) converged = false;
        x[i][j] = nx;
      }
    if (converged) break;
  }
  // The iterate x itself need not belong to the family, so the answer is its projection.
  auto t = project_affine(f, x);
  if (!t || !all_finite(*t)) return std::nullopt;
  return t;
}

// Returns the scored points best first. They are floating-point proposals, so a score near zero
// does not prove semidefiniteness.
std::expected<std::vector<Candidate>, budget::BudgetError> candidates(const DMatrix& base,
                                                                     const std::vector<DMatrix>& directions) {
  const std::size_t b = directions.size();
  // Modified Gram–Schmidt in the Frobenius inner product; r is upper
  // triangular with D_w(given) = Σ_{h ≤ w} r_hw·D_h(orthonormal).
  std::vector<DMatrix> d = directions;
  std::vector<std::vector<double>> r(b, std::vector<double>(b, 0.0));
  for (std::size_t w = 0; w < b; ++w) {
    for (std::size_t h = 0; h < w; ++h) {
      const double c = frobenius(d[h], d[w]);
      r[h][w] = c;
      for (std::size_t i = 0; i < d[w].size(); ++i)
        for (std::size_t j = 0; j < d[w][i].size(); ++j) d[w][i][j] -= c * d[h][i][j];
    }
    const double nrm = std::sqrt(frobenius(d[w], d[w]));
    r[w][w] = nrm;
    // A direction dependent on earlier ones is left unscaled to avoid dividing by almost nothing.
    // The family then fails to factor, the start points pass through unimproved and the candidates
    // carry no params.
    if (nrm > 1e-12)
      for (auto& row : d[w])
        for (double& v : row) v /= nrm;
  }
  const NumericGramFamily fam = family_new(base, std::move(d));

  std::vector<std::vector<double>> starts;
  starts.emplace_back(b, 0.0);
  // Seeded anew on each call, so equal input gives equal start points.
  SplitMix64 rng;
  // Beside the base point there are eight random starts, four with coordinates in [−1, 1) and four
  // in [−4, 4).
  for (int scale : {1, 1, 1, 1, 4, 4, 4, 4}) {
    std::vector<double> s(b);
    for (double& v : s) v = scale * (2.0 * rng.next() - 1.0);
    starts.push_back(std::move(s));
  }
  struct Scored {
    double score;
    std::vector<double> s;
  };
  std::vector<Scored> scored;
  auto started = score_starts(fam, std::move(starts));
  if (!started) return std::unexpected(started.error());
  for (auto& [sc, t] : *started) scored.push_back({sc, std::move(t)});
  const auto rank = [&] {
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  };
  rank();
  for (std::size_t i = 0; i < 2 && i < scored.size(); ++i) {
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    auto dr = douglas_rachford(fam, scored[i].s, 15000, 0.0, 1.0);
    if (!dr) return std::unexpected(dr.error());
    if (!*dr) continue;
    const double sc = min_eigenvalue(family_point(fam, **dr));
    // The refined point replaces the old one only on a better score, so this step cannot worsen a
    // candidate; the second ranking restores the order.
    if (sc > scored[i].score) scored[i] = {sc, std::move(**dr)};
  }
  rank();

  bool invertible = true;
  for (std::size_t j = 0; j < b; ++j)
    if (std::fabs(r[j][j]) < 1e-12) invertible = false;
  std::vector<Candidate> out;
  for (auto& sc : scored) {
    Candidate c;
    c.score = sc.score;
    c.matrix = family_point(fam, sc.s);
    if (invertible) {
      std::vector<double> t(b, 0.0);
      // Solves R·t = s from the last row up to express the point in the given directions. With R =
      // [[2,1],[0,4]] and s = (3, 4), t_1 is 1 and t_0 is (3 − 1)/2 = 1.
      for (std::size_t j = b; j-- > 0;) {
        double v = sc.s[j];
        for (std::size_t l = j + 1; l < b; ++l) v -= r[j][l] * t[l];
        t[j] = v / r[j][j];
      }
      c.params = std::move(t);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Rounds entry by entry, so a matrix that is exactly singular may come out slightly indefinite.
DMatrix to_f64_matrix(const std::vector<std::vector<Rational>>& m) {
  DMatrix out;
  out.reserve(m.size());
  for (const auto& row : m) {
    std::vector<double> r;
    r.reserve(row.size());
    for (const auto& q : row) r.push_back(to_double(q));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace sdp
}  // namespace tessaryn::positivity
