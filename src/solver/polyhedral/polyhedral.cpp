#include "solver/polyhedral/polyhedral.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tessaryn::polyhedral {
namespace {

int64_t cross(LatticePoint o, LatticePoint a, LatticePoint b) {
  return (int64_t{a.x} - o.x) * (int64_t{b.y} - o.y) - (int64_t{a.y} - o.y) * (int64_t{b.x} - o.x);
}

int64_t cross_dir(LatticePoint a, LatticePoint b) { return int64_t{a.x} * b.y - int64_t{a.y} * b.x; }

LatticePoint add(LatticePoint a, LatticePoint b) { return {a.x + b.x, a.y + b.y}; }
LatticePoint sub(LatticePoint a, LatticePoint b) { return {a.x - b.x, a.y - b.y}; }

// The distinct vertices of a hull (the closing repeat of the first dropped).
std::span<const LatticePoint> open_vertices(const Polygon& p) {
  std::span<const LatticePoint> v(p);
  if (v.size() >= 3 && v.front() == v.back()) v = v.first(v.size() - 1);
  return v;
}

// Index of the lowest vertex (smallest y, then smallest x; the first such).
std::size_t lowest(std::span<const LatticePoint> v) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i].y < v[best].y || (v[i].y == v[best].y && v[i].x < v[best].x)) best = i;
  return best;
}

// The vertices of P + Q: both boundaries walked at once from their lowest
// vertices, taking at each step the edge that turns least (both when the
// edges are parallel). Counterclockwise edges from the lowest vertex have
// increasing polar angles and consecutive angles of a convex polygon differ
// by at most π, so the cross product orders the two current edges.
std::vector<LatticePoint> minkowski_points(const Polygon& P, const Polygon& Q) {
  std::vector<LatticePoint> out;
  const auto p = open_vertices(P);
  const auto q = open_vertices(Q);
  if (p.empty() || q.empty()) return out;
  const std::size_t m = p.size(), k = q.size();
  std::size_t i = lowest(p), j = lowest(q), di = 0, dj = 0;
  // A single vertex has no edge: its boundary counts as traversed.
  if (m == 1) di = m;
  if (k == 1) dj = k;
  out.reserve(m + k + 1);
  while (true) {
    out.push_back(add(p[i], q[j]));
    if (di >= m && dj >= k) break;
    bool step_p, step_q;
    if (di >= m) {
      step_p = false, step_q = true;
    } else if (dj >= k) {
      step_p = true, step_q = false;
    } else {
      const int64_t c = cross_dir(sub(p[(i + 1) % m], p[i]), sub(q[(j + 1) % k], q[j]));
      step_p = c >= 0;
      step_q = c <= 0;
    }
    if (step_p) i = (i + 1) % m, ++di;
    if (step_q) j = (j + 1) % k, ++dj;
  }
  return out;
}

bool within_limits(const groebner::GbPoly& p) {
  if (p.n_vars() != 2) return false;
  for (const auto& t : p.terms())
    for (uint32_t e : t.exp)
      if (e > kMaxExponent) return false;
  return true;
}

}  // namespace

Polygon convex_hull(std::span<const LatticePoint> points) {
  std::vector<LatticePoint> pts(points.begin(), points.end());
  if (pts.size() <= 1) return pts;
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() <= 2) return pts;
  Polygon lower, upper;
  for (const LatticePoint& c : pts) {
    while (lower.size() >= 2 && cross(lower[lower.size() - 2], lower.back(), c) <= 0) lower.pop_back();
    lower.push_back(c);
  }
  for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
    while (upper.size() >= 2 && cross(upper[upper.size() - 2], upper.back(), *it) <= 0) upper.pop_back();
    upper.push_back(*it);
  }
  lower.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  // Collinear input leaves a, b, a: a segment is its two ends.
  if (lower.size() == 3 && lower.front() == lower.back()) lower.pop_back();
  return lower;
}

int64_t twice_area(const Polygon& p) {
  const auto v = open_vertices(p);
  if (v.size() < 3) return 0;
  int64_t s = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const LatticePoint a = v[i], b = v[(i + 1) % v.size()];
    s += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
  }
  return s < 0 ? -s : s;
}

std::vector<Edge> hull_edges(const Polygon& p) {
  std::vector<Edge> out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const LatticePoint a = p[i], b = p[(i + 1) % p.size()];
    out.push_back(Edge{a, b, sub(b, a)});
  }
  return out;
}

std::vector<LatticePoint> support(const groebner::GbPoly& p) {
  std::vector<LatticePoint> out;
  out.reserve(p.n_terms());
  for (const auto& t : p.terms()) {
    const int32_t x = t.exp.size() > 0 ? static_cast<int32_t>(t.exp[0]) : 0;
    const int32_t y = t.exp.size() > 1 ? static_cast<int32_t>(t.exp[1]) : 0;
    out.push_back({x, y});
  }
  return out;
}

std::optional<uint64_t> mixed_volume_2d(std::span<const groebner::GbPoly> system) {
  if (system.size() != 2 || !within_limits(system[0]) || !within_limits(system[1])) return std::nullopt;
  const Polygon P = convex_hull(support(system[0]));
  const Polygon Q = convex_hull(support(system[1]));
  const Polygon R = convex_hull(minkowski_points(P, Q));
  const int64_t mv2 = twice_area(R) - twice_area(P) - twice_area(Q);
  return mv2 <= 0 ? uint64_t{0} : static_cast<uint64_t>(mv2 / 2);
}

bool is_deficient(std::span<const groebner::GbPoly> system) {
  if (system.size() != 2) return false;
  const auto mv = mixed_volume_2d(system);
  if (!mv) return false;
  auto degree = [](const groebner::GbPoly& p) -> uint64_t {
    return p.is_zero() ? 1 : groebner::GbPoly::total_degree(p);
  };
  const uint64_t bezout = degree(system[0]) * degree(system[1]);
  return *mv != 0 && *mv < bezout;
}

double coefficient_f64(const Rational& c) { return mpz_get_d(c.num_ptr()) / mpz_get_d(c.den_ptr()); }

// --- start cells -------------------------------------------------------------

namespace {

using C = std::complex<double>;

// The support of one equation with the origin added, its hull and which
// terms are hull vertices.
struct Support {
  std::vector<StartTerm> terms;
  std::vector<bool> vertex;
  Polygon hull;
  std::vector<Edge> edges;  // without zero-length edges
};

// Unit factors of the start coefficients: one xorshift64 step per draw.
struct Phases {
  uint64_t s;
  C next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    const double angle = (static_cast<double>(s >> 11) / 9007199254740992.0) * 2 * std::numbers::pi;
    return {std::cos(angle), std::sin(angle)};
  }
};

Support support_with_origin(const groebner::GbPoly& p, Phases& phases) {
  Support out;
  const std::vector<LatticePoint> pts = support(p);
  if (std::find(pts.begin(), pts.end(), LatticePoint{0, 0}) == pts.end()) out.terms.push_back({{0, 0}, 0.0, {}});
  for (std::size_t k = 0; k < pts.size(); ++k) out.terms.push_back({pts[k], coefficient_f64(p.terms()[k].coeff), {}});
  for (StartTerm& t : out.terms) {
    const double unit = std::fabs(t.target) >= 1e-14 ? t.target : 1.0;
    t.start = unit * phases.next();
  }
  std::vector<LatticePoint> at;
  for (const StartTerm& t : out.terms) at.push_back(t.at);
  out.hull = convex_hull(at);
  const auto v = open_vertices(out.hull);
  for (const StartTerm& t : out.terms) out.vertex.push_back(std::find(v.begin(), v.end(), t.at) != v.end());
  for (const Edge& e : hull_edges(out.hull))
    if (e.direction != LatticePoint{0, 0}) out.edges.push_back(e);
  return out;
}

// The inner normal of a counterclockwise edge (for a segment, whose two
// edges run both ways, the two normals of the segment).
LatticePoint inner_normal(const Edge& e) { return {-e.direction.y, e.direction.x}; }

int64_t dot(LatticePoint a, LatticePoint b) { return int64_t{a.x} * b.x + int64_t{a.y} * b.y; }
int sign(int64_t v) { return (v > 0) - (v < 0); }

// A cell before its powers are scaled: the edges and the scaled heights.
struct RawCell {
  Edge e0, e1;
  int64_t det;
  std::array<std::vector<double>, 2> powers;
};

// The mixed cells of the lifting with direction c; nothing when c is
// parallel to an edge normal.
std::optional<std::vector<RawCell>> mixed_cells(const Support& s0, const Support& s1, LatticePoint c) {
  for (const Support* s : {&s0, &s1})
    for (const Edge& e : s->edges)
      if (cross_dir(c, inner_normal(e)) == 0) return std::nullopt;
  const double clen = std::hypot(double(c.x), double(c.y));
  std::vector<RawCell> out;
  for (const Edge& e0 : s0.edges) {
    for (const Edge& e1 : s1.edges) {
      const int64_t det = cross_dir(e0.direction, e1.direction);
      if (det == 0) continue;
      // c = μ·n1 − λ·n0: Cramer's rule on the columns n1 and −n0.
      const LatticePoint n0 = inner_normal(e0), n1 = inner_normal(e1), m0{-n0.x, -n0.y};
      const int64_t dd = cross_dir(n1, m0);
      const int64_t mu_num = cross_dir(c, m0), lambda_num = cross_dir(n1, c);
      if (sign(mu_num) != sign(dd) || sign(lambda_num) != sign(dd)) continue;
      // Heights over the face, for c of unit length: λ·<n0, a − e0.start>,
      // μ·<n1, b − e1.start>, one more off the hull's vertices.
      const double lambda = double(lambda_num) / double(dd) / clen;
      const double mu = double(mu_num) / double(dd) / clen;
      RawCell cell{e0, e1, det, {}};
      const std::array<std::pair<const Support*, std::pair<LatticePoint, double>>, 2> sides{
          {{&s0, {n0, lambda}}, {&s1, {n1, mu}}}};
      const std::array<const Edge*, 2> edges{&e0, &e1};
      for (int i = 0; i < 2; ++i) {
        const Support& s = *sides[i].first;
        const auto [n, scale] = sides[i].second;
        const int64_t base = dot(n, edges[i]->start);
        for (std::size_t k = 0; k < s.terms.size(); ++k) {
          const StartTerm& t = s.terms[k];
          const bool end = t.at == edges[i]->start || t.at == edges[i]->end;
          cell.powers[i].push_back(end ? 0.0 : scale * double(dot(n, t.at) - base) + (s.vertex[k] ? 0.0 : 1.0));
        }
      }
      out.push_back(std::move(cell));
    }
  }
  return out;
}

// The |det| roots of y^v0 = r0, y^v1 = r1. With y = exp(w): M·w = log r +
// 2πi·k for the rows v0, v1 of M, and k runs over Z² modulo the columns of
// M, represented by 0 <= k1 < g, 0 <= k2 < |det|/g from the lower
// triangular basis (g, 0), (h, det/g) of that lattice (g = gcd of v0).
std::vector<std::array<C, 2>> binomial_roots(LatticePoint v0, LatticePoint v1, C r0, C r1) {
  const int64_t det = cross_dir(v0, v1);
  int64_t g = std::abs(int64_t{v0.x}), b = std::abs(int64_t{v0.y});
  while (b != 0) g = std::exchange(b, g % b);
  const int64_t n1 = g, n2 = std::abs(det) / g;
  const double lr0 = std::log(std::abs(r0)), lr1 = std::log(std::abs(r1));
  const double ar0 = std::arg(r0), ar1 = std::arg(r1);
  const double D = double(det);
  // M⁻¹ = [[v1.y, −v0.y], [−v1.x, v0.x]] / det.
  const double re0 = (v1.y * lr0 - v0.y * lr1) / D, re1 = (-v1.x * lr0 + v0.x * lr1) / D;
  const double im0 = (v1.y * ar0 - v0.y * ar1) / D, im1 = (-v1.x * ar0 + v0.x * ar1) / D;
  const double m0 = std::exp(re0), m1 = std::exp(re1);
  auto frac = [&](__int128 num) {  // 2π·num/det reduced modulo 2π
    __int128 r = num % det;
    if (r < 0) r += det < 0 ? -det : det;
    return 2 * std::numbers::pi * double(r) / D;
  };
  std::vector<std::array<C, 2>> out;
  out.reserve(static_cast<std::size_t>(n1 * n2));
  for (int64_t k1 = 0; k1 < n1; ++k1)
    for (int64_t k2 = 0; k2 < n2; ++k2) {
      const double a0 = im0 + frac(__int128{v1.y} * k1 - __int128{v0.y} * k2);
      const double a1 = im1 + frac(-__int128{v1.x} * k1 + __int128{v0.x} * k2);
      out.push_back({std::polar(m0, a0), std::polar(m1, a1)});
    }
  return out;
}

C start_of(const Support& s, LatticePoint at) {
  for (const StartTerm& t : s.terms)
    if (t.at == at) return t.start;
  return C(1);
}

}  // namespace

std::optional<StartCells> start_cells(const groebner::GbPoly& f0, const groebner::GbPoly& f1, uint64_t seed,
                                      uint64_t max_points) {
  if (!within_limits(f0) || !within_limits(f1)) return std::nullopt;
  Phases phases{seed == 0 ? 0x9E3779B97F4A7C15ULL : seed};
  const Support s0 = support_with_origin(f0, phases);
  const Support s1 = support_with_origin(f1, phases);

  // The lifting direction: of the directions below that are parallel to no
  // edge normal, the one whose cells have the smallest ratio of the largest
  // to the smallest positive power (the stiffness of the paths).
  static constexpr LatticePoint kDirections[] = {{7, 3},   {-3, 7}, {5, -8}, {-9, -4}, {11, 2},
                                                 {-2, 13}, {8, 9},  {13, -6}, {-10, 11}, {3, -14}};
  std::optional<std::vector<RawCell>> best;
  double best_ratio = 0, best_min = 1;
  for (const LatticePoint c : kDirections) {
    auto cells = mixed_cells(s0, s1, c);
    if (!cells) continue;
    double lo = INFINITY, hi = 0;
    for (const RawCell& cell : *cells)
      for (const auto& side : cell.powers)
        for (double p : side)
          if (p > 0) lo = std::min(lo, p), hi = std::max(hi, p);
    const double ratio = hi > 0 ? hi / lo : 1;
    if (!best || ratio < best_ratio) {
      best = std::move(cells);
      best_ratio = ratio;
      best_min = hi > 0 ? lo : 1;
    }
  }
  if (!best) return std::nullopt;  // every direction met an edge normal (not for lattice polygons of this size)

  StartCells out;
  out.terms = {s0.terms, s1.terms};
  for (const RawCell& cell : *best) out.n_points += static_cast<uint64_t>(std::abs(cell.det));
  if (out.n_points > max_points) return std::nullopt;
  for (RawCell& raw : *best) {
    StartCell cell;
    cell.edge0 = raw.e0;
    cell.edge1 = raw.e1;
    cell.det = raw.det;
    for (int i = 0; i < 2; ++i) {
      for (double& p : raw.powers[i]) p /= best_min;
      cell.powers[i] = std::move(raw.powers[i]);
    }
    // g_a·y^a + g_b·y^b = 0 on each edge: y^(b − a) = −g_a / g_b.
    const C r0 = -start_of(s0, raw.e0.start) / start_of(s0, raw.e0.end);
    const C r1 = -start_of(s1, raw.e1.start) / start_of(s1, raw.e1.end);
    cell.points = binomial_roots(raw.e0.direction, raw.e1.direction, r0, r1);
    out.cells.push_back(std::move(cell));
  }
  return out;
}

}  // namespace tessaryn::polyhedral
