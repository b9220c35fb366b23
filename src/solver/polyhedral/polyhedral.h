// The folder src/solver/polyhedral holds Newton polygons of two-variable systems: lattice convex
// hulls, hull edges, twice-areas, the Minkowski sum and the exact mixed volume, the deficiency test
// against the Bézout number, the start cells of the polyhedral homotopy (mixed cells of a lifting,
// their binomial start systems and roots).
#pragma once
// Mixed volumes of two-variable systems, the convex-hull helpers behind
// them, and the start cells of the polyhedral homotopy. Two generic
// polynomials in two variables have as many common roots in the torus as
// the mixed volume of their Newton polygons (Bernstein–Kushnirenko); a
// system whose mixed volume is below its Bézout number is "deficient", and
// the homotopy solver budgets its paths by the smaller count and follows
// one path per start point of the cells instead of one per Bézout start.

#include <array>
#include <complex>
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

// The double of a coefficient: numerator and denominator each converted on
// their own (truncating), then divided.
double coefficient_f64(const Rational& c);

// --- start cells -------------------------------------------------------------
//
// The polyhedral homotopy of a system f0, f1 in two variables, as
// start_cells sets it up: each support gets the origin when it lacks it
// (so that roots with a zero coordinate are reached too: the cells then
// count the roots in the whole plane, at least MV of them), every term k of
// equation i gets a start coefficient s_k (the target's coefficient times a
// unit complex factor drawn from the seed; a unit when the target lacks the
// monomial or its coefficient is below 1e-14 in magnitude) and a lifting
// (0 on the hull vertices of f0's support, the linear form <c, a> on those
// of f1's, one more on every point that is not a hull vertex). In
// coordinates x = t^α·y of the cell with inner normal α the homotopy is
//     H_i(y, t) = Σ_k ((1 − t)·s_k + t·c_k)·t^{p_k}·y^{a_k},
// c_k the target's coefficient (0 for an added origin), p_k >= 0 the lifted
// height above the cell's face, scaled so that the smallest positive power
// of all cells is 1. At t = 0 it is the binomial system of the cell's two
// edges, at t = 1 the target with y = x. Since the start coefficients are
// generic, the paths of all cells belong to one homotopy, none meets
// another for 0 < t < 1, and together they reach every isolated root.
//
// The cells are the mixed cells of that lifting: pairs of edges, one of each
// hull, whose inner normals n0, n1 satisfy c = μ·n1 − λ·n0 with λ, μ > 0,
// decided in integers; the direction c is chosen, among a fixed list of
// directions parallel to no edge normal, to keep the largest power small.
// Their |det| sum to the mixed volume of the two hulls.

struct StartTerm {
  LatticePoint at;
  double target = 0;           // 0 for an added origin
  std::complex<double> start;  // the term's coefficient at t = 0
};

struct StartCell {
  Edge edge0, edge1;  // an edge of each hull, counterclockwise
  int64_t det = 0;    // det(edge0.direction, edge1.direction), non-zero
  // powers[i][k]: the power of t of term k of equation i in this cell's
  // coordinates: 0 exactly at the ends of the cell's edge, at least 1
  // elsewhere.
  std::array<std::vector<double>, 2> powers;
  // The |det| common roots of the binomial start system (the start
  // coefficients at the ends of both edges), no coordinate zero.
  std::vector<std::array<std::complex<double>, 2>> points;
};

struct StartCells {
  std::array<std::vector<StartTerm>, 2> terms;  // per equation, ascending exponents
  std::vector<StartCell> cells;
  uint64_t n_points = 0;  // Σ |det| over the cells
};

// The start cells of f0, f1 (each over exactly two variables, exponents at
// most kMaxExponent; nothing otherwise). Nothing, too, when the cells
// would supply more than max_points start points (they are then not
// enumerated). The seed draws the unit factors of the start coefficients.
std::optional<StartCells> start_cells(const groebner::GbPoly& f0, const groebner::GbPoly& f1, uint64_t seed,
                                      uint64_t max_points);

}  // namespace tessaryn::polyhedral
