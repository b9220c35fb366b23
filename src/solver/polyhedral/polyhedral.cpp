#include "solver/polyhedral/polyhedral.h"

#include <algorithm>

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

}  // namespace tessaryn::polyhedral
