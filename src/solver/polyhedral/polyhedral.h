#pragma once
// Mixed volumes of two-variable systems and the convex-hull helpers behind
// them. Two generic polynomials in two variables have as many common roots
// in the torus as the mixed volume of their Newton polygons
// (Bernstein–Kushnirenko); a system whose mixed volume is below its Bézout
// number is "deficient", and the homotopy solver budgets its paths by the
// smaller count.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "poly/groebner/gbpoly.h"

namespace tessaryn::polyhedral {

// A lattice point read from the first two exponents of a term.
struct LatticePoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const LatticePoint&, const LatticePoint&) = default;
  friend auto operator<=>(const LatticePoint&, const LatticePoint&) = default;
};

// The vertices of a convex hull, counterclockwise from the lexicographically
// smallest point; for three or more vertices the smallest point closes the
// list again (a zero-length closing edge). One or two distinct points are
// those points in lexicographic order.
using Polygon = std::vector<LatticePoint>;

struct Edge {
  LatticePoint start;
  LatticePoint end;
  LatticePoint direction;  // end − start
  friend bool operator==(const Edge&, const Edge&) = default;
};

// Exponents above this bound leave the mixed volume undefined, so that every
// cross product and twice-area fits in 64 bits.
inline constexpr uint32_t kMaxExponent = 1048576;

// Andrew's monotone chain; collinear points never remain as vertices.
Polygon convex_hull(std::span<const LatticePoint> points);

// |Σ (x_i·y_{i+1} − x_{i+1}·y_i)| cyclically; 0 below three vertices.
int64_t twice_area(const Polygon& p);

// Edge i runs from vertex i to vertex (i + 1) mod m.
std::vector<Edge> hull_edges(const Polygon& p);

// The support of p as lattice points (first two exponents; a missing slot
// reads 0).
std::vector<LatticePoint> support(const groebner::GbPoly& p);

// MV of two polynomials in exactly two variables with every exponent at most
// kMaxExponent; nothing when the system is outside those limits.
std::optional<uint64_t> mixed_volume_2d(std::span<const groebner::GbPoly> system);

// Two polynomials whose mixed volume applies, is non-zero and is below the
// product of their total degrees (a zero polynomial counts as degree 1, a
// non-zero constant as degree 0).
bool is_deficient(std::span<const groebner::GbPoly> system);

}  // namespace tessaryn::polyhedral
