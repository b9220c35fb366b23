// Newton-polygon hulls, the exact mixed volume of two-variable systems and
// the start cells of the polyhedral homotopy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "solver/polyhedral/polyhedral.h"

namespace tessaryn::polyhedral_test {
namespace {

using groebner::Exponents;
using groebner::GbPoly;
using groebner::GbTerm;
using polyhedral::LatticePoint;

// c·x^a·y^b summed over (a, b) with unit coefficients, in `n` variables.
GbPoly poly(std::vector<std::pair<uint32_t, uint32_t>> exps, std::size_t n = 2) {
  // Each listed pair becomes one term with coefficient 1. A pair that occurs twice, as random
  // supports can have, adds positive numbers if the terms are merged, so no monomial of the
  // support cancels.
  std::vector<GbTerm> terms;
  for (auto [a, b] : exps) {
    Exponents e(n, 0);
    e[0] = a;
    // With n = 3 the third exponent keeps its 0, so {2, 1} is x²y in three variables; with n = 1
    // the second number of the pair is ignored.
    if (n > 1) e[1] = b;
    terms.push_back(GbTerm{std::move(e), Rational(1)});
  }
  return GbPoly::from_terms(n, std::move(terms));
}

TEST(Polyhedral, HullIsCounterclockwiseFromSmallestPointWithoutCollinearVertices) {
  // The corners of a 2×2 square with what a hull has to drop: (1, 0) and (0, 1) inside edges, (1,
  // 1) in the interior and (2, 0) a second time, all out of order.
  const std::vector<LatticePoint> pts{{2, 2}, {0, 0}, {1, 0}, {2, 0}, {0, 2}, {1, 1}, {0, 1}, {2, 0}};
  const polyhedral::Polygon h = polyhedral::convex_hull(pts);
  const polyhedral::Polygon want{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  EXPECT_EQ(h, want);
  // Twice the area keeps the value an integer for lattice polygons: the square has area 4, so 8.
  EXPECT_EQ(polyhedral::twice_area(h), 8);
  // One and two distinct points: those points, sorted.
  EXPECT_EQ(polyhedral::convex_hull(std::vector<LatticePoint>{{3, 1}, {3, 1}}), (polyhedral::Polygon{{3, 1}}));
  // The result is ordered by x first, so (0, 5) comes before (3, 1) although it was given later,
  // and the repeat of (3, 1) is gone.
  EXPECT_EQ(polyhedral::convex_hull(std::vector<LatticePoint>{{3, 1}, {0, 5}, {3, 1}}),
            (polyhedral::Polygon{{0, 5}, {3, 1}}));
  // Collinear points: the two ends, area 0.
  const auto seg = polyhedral::convex_hull(std::vector<LatticePoint>{{0, 0}, {2, 1}, {4, 2}, {6, 3}});
  // All four points lie on x = 2y, so (2, 1) and (4, 2) fall between the ends and must not
  // survive.
  EXPECT_EQ(seg, (polyhedral::Polygon{{0, 0}, {6, 3}}));
  EXPECT_EQ(polyhedral::twice_area(seg), 0);
  EXPECT_TRUE(polyhedral::convex_hull(std::vector<LatticePoint>{}).empty());
}

TEST(Polyhedral, HullEdgesRunCyclically) {
  const polyhedral::Polygon tri{{0, 0}, {3, 0}, {0, 2}};
  const auto e = polyhedral::hull_edges(tri);
  ASSERT_EQ(e.size(), 3u);
  // The last edge closes the polygon: it starts at the last vertex (0, 2) and returns to the
  // first, so its direction is (0, 0) − (0, 2) = (0, −2).
  EXPECT_EQ(e[2].start, (LatticePoint{0, 2}));
  EXPECT_EQ(e[2].end, (LatticePoint{0, 0}));
  EXPECT_EQ(e[2].direction, (LatticePoint{0, -2}));
  // A single vertex still gives one edge, from the point to itself with direction zero, while an
  // empty polygon gives none.
  const auto one = polyhedral::hull_edges(polyhedral::Polygon{{4, 4}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].direction, (LatticePoint{0, 0}));
  EXPECT_TRUE(polyhedral::hull_edges({}).empty());
}

TEST(Polyhedral, MixedVolumesOfKnownSystems) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> f, g;
    uint64_t mv;
    bool deficient;
  };
  // The mixed volume is area(P + Q) − area(P) − area(Q) for the Newton polygons P and Q. For the
  // bilinear row both are unit squares, so 4 − 1 − 1 = 2, below the degree product 2·2 = 4, hence
  // deficient. The parallel segments give 0 against a degree product of 2 and are still expected
  // not to be deficient.
  const std::vector<Case> cases{
      {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}, 1, false},                                    // linear
      {{{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}}, {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}}, 4, false},
      {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 2, true},                    // bilinear
      {{{1, 1}, {0, 0}}, {{1, 0}, {0, 1}, {0, 0}}, 2, false},                                           // xy − 1, x + y − 2
      {{{2, 1}, {0, 0}}, {{1, 2}, {0, 0}}, 3, true},                                                    // x²y − 1, xy² − 1
      {{{1, 0}, {0, 0}}, {{2, 0}, {0, 0}}, 0, false},                                                   // parallel segments
      {{{0, 0}}, {{1, 0}, {0, 1}, {0, 0}}, 0, false},                                                   // constant
  };
  for (const Case& c : cases) {
    const std::vector<GbPoly> sys{poly(c.f), poly(c.g)};
    const auto mv = polyhedral::mixed_volume_2d(sys);
    ASSERT_TRUE(mv.has_value());
    EXPECT_EQ(*mv, c.mv);
    EXPECT_EQ(polyhedral::is_deficient(sys), c.deficient);
  }
}

TEST(Polyhedral, OutsideTheLimitsNothingApplies) {
  // A refusal has two forms here: mixed_volume_2d answers with no value and is_deficient with
  // false. One and three equations are tried first, then two equations in three variables.
  const GbPoly lin = poly({{1, 0}, {0, 1}, {0, 0}});
  EXPECT_FALSE(polyhedral::mixed_volume_2d(std::vector<GbPoly>{lin}).has_value());
  EXPECT_FALSE(polyhedral::is_deficient(std::vector<GbPoly>{lin, lin, lin}));
  const GbPoly three = poly({{2, 1}, {0, 0}}, 3);
  EXPECT_FALSE(polyhedral::mixed_volume_2d(std::vector<GbPoly>{three, three}).has_value());
  EXPECT_FALSE(polyhedral::is_deficient(std::vector<GbPoly>{three, three}));
  // The exponent limit is 2^20 = 1048576, inclusive: big lies one past it and is refused in either
  // position, edge lies on it and is accepted.
  const GbPoly big = poly({{1048577, 1}, {0, 0}});
  const GbPoly edge = poly({{1048576, 1}, {0, 0}});
  const GbPoly other = poly({{0, 1}, {1, 0}});
  EXPECT_FALSE(polyhedral::mixed_volume_2d(std::vector<GbPoly>{big, other}).has_value());
  EXPECT_FALSE(polyhedral::is_deficient(std::vector<GbPoly>{other, big}));
  // x^(2^20)·y − 1 and y − x: MV is the determinant |2^20 + 1|.
  EXPECT_EQ(polyhedral::mixed_volume_2d(std::vector<GbPoly>{edge, other}), 1048577u);
}

// The Minkowski walk against the hull of all pairwise sums.
TEST(Polyhedral, MinkowskiWalkAgreesWithBruteForce) {
  // The fixed seed makes a failing round repeatable; the round number in the message identifies
  // it.
  std::mt19937 rng(20261216);
  // Few points on a small grid make single points, segments and repeated points turn up beside
  // full polygons.
  std::uniform_int_distribution<uint32_t> coord(0, 9), count(1, 7);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::pair<uint32_t, uint32_t>> f, g;
    // The count is drawn once, and the test reads i before decrementing it, so the unsigned
    // counter gives exactly that many passes: a draw of 3 runs with i = 2, 1, 0.
    for (uint32_t i = count(rng); i-- > 0;) f.emplace_back(coord(rng), coord(rng));
    for (uint32_t i = count(rng); i-- > 0;) g.emplace_back(coord(rng), coord(rng));
    std::vector<LatticePoint> sums;
    for (auto [a, b] : f)
      for (auto [c, d] : g) sums.push_back({int32_t(a + c), int32_t(b + d)});
    std::vector<LatticePoint> pf, pg;
    for (auto [a, b] : f) pf.push_back({int32_t(a), int32_t(b)});
    for (auto [a, b] : g) pg.push_back({int32_t(a), int32_t(b)});
    // Everything stays doubled until the end to avoid fractions. Two unit squares would give 8 − 2
    // − 2 = 4 here, so a mixed volume of 2.
    const int64_t want2 = polyhedral::twice_area(polyhedral::convex_hull(sums)) -
                          polyhedral::twice_area(polyhedral::convex_hull(pf)) -
                          polyhedral::twice_area(polyhedral::convex_hull(pg));
    // The mixed volume of lattice polygons is an integer, so its double is even and the halving
    // below loses nothing.
    ASSERT_EQ(want2 % 2, 0);
    const auto mv = polyhedral::mixed_volume_2d(std::vector<GbPoly>{poly(f), poly(g)});
    ASSERT_TRUE(mv.has_value());
    EXPECT_EQ(*mv, static_cast<uint64_t>(want2 / 2)) << "round " << round;
  }
}

// Σ c·x^a·y^b over (c, a, b).
struct Term {
  // The coefficient comes first, then the exponents of x and y: {-2, 1, 0} is −2x.
  long c;
  uint32_t a, b;
};
GbPoly polyc(const std::vector<Term>& ts) {
  std::vector<GbTerm> terms;
  for (const Term& t : ts) terms.push_back(GbTerm{Exponents{t.a, t.b}, Rational(t.c)});
  return GbPoly::from_terms(2, std::move(terms));
}
// p with the constant term 1 added when it has none: the support with the
// origin, for an independent count of the roots in the plane.
GbPoly with_origin(const GbPoly& p) {
  // Any constant term will do, whatever its coefficient, because the count depends only on which
  // monomials occur.
  for (const GbTerm& t : p.terms())
    if (t.exp[0] == 0 && t.exp[1] == 0) return p;
  std::vector<GbTerm> terms = p.terms();
  // The loop above found no constant term, so this 1 cannot cancel against anything.
  terms.push_back(GbTerm{Exponents{0, 0}, Rational(1)});
  return GbPoly::from_terms(2, std::move(terms));
}

using C = std::complex<double>;
C monomial(LatticePoint a, const std::array<C, 2>& y) { return std::pow(y[0], a.x) * std::pow(y[1], a.y); }

// The systems the start-cell tests run on: the mixed-volume examples, sparse
// pairs without constant terms, segments, points inside edges.
std::vector<std::pair<GbPoly, GbPoly>> start_cell_systems() {
  // The fourth pair shows why missing constant terms matter: x²y² − x − y and x³y + x − 2y have
  // mixed volume 5 on their own supports and 7 once the origin is added to both.
  return {
      {polyc({{2, 1, 0}, {-1, 0, 1}, {3, 0, 0}}), polyc({{1, 1, 0}, {5, 0, 1}, {-2, 0, 0}})},      // linear
      {polyc({{1, 1, 1}, {-2, 1, 0}, {1, 0, 1}, {-1, 0, 0}}), polyc({{3, 1, 1}, {1, 1, 0}, {-1, 0, 1}, {-2, 0, 0}})},
      {polyc({{1, 2, 1}, {-1, 0, 0}}), polyc({{1, 1, 2}, {-1, 0, 0}})},                            // x²y − 1, xy² − 1
      {polyc({{1, 2, 2}, {-1, 1, 0}, {-1, 0, 1}}), polyc({{1, 3, 1}, {1, 1, 0}, {-2, 0, 1}})},    // through the origin
      {polyc({{1, 5, 5}, {-3, 1, 1}, {1, 0, 0}}), polyc({{1, 4, 0}, {-1, 0, 4}, {1, 1, 1}, {-2, 0, 0}})},
      {polyc({{-20, 1, 1}, {-15, 2, 2}, {19, 0, 0}}), polyc({{17, 1, 2}, {14, 2, 0}, {-27, 3, 3}, {-10, 1, 0}})},
      {polyc({{1, 8, 3}, {-2, 1, 0}, {1, 0, 0}}), polyc({{1, 3, 8}, {-3, 0, 1}, {2, 0, 0}})},
      {polyc({{1, 4, 0}, {3, 2, 2}, {1, 0, 4}, {-7, 0, 0}}), polyc({{1, 3, 0}, {2, 1, 0}, {-1, 0, 1}})},  // edge points
      {polyc({{1, 3, 0}}), polyc({{1, 0, 2}, {-4, 1, 0}})},                                          // a monomial
  };
}

// Σ |det| over the cells is the mixed volume of the supports with the
// origin: the lifting's mixed cells against the Minkowski areas.
TEST(Polyhedral, StartCellsCountTheRootsInThePlane) {
  // The nine fixed systems keep the indices 0 to 8, so a failure reported at system 9 or above
  // comes from the random ones.
  auto systems = start_cell_systems();
  std::mt19937 rng(7041);
  std::uniform_int_distribution<uint32_t> coord(0, 7), count(1, 6);
  std::uniform_int_distribution<long> coeff(-9, 9);
  for (int round = 0; round < 300; ++round) {
    std::array<std::vector<Term>, 2> ts;
    // The | 1 makes every drawn coefficient odd and so nonzero: 0 becomes 1, −4 becomes −3, and
    // the range stays −9 to 9.
    for (auto& side : ts)
      for (uint32_t i = count(rng); i-- > 0;) side.push_back({coeff(rng) | 1, coord(rng), coord(rng)});
    systems.emplace_back(polyc(ts[0]), polyc(ts[1]));
  }
  for (std::size_t k = 0; k < systems.size(); ++k) {
    const auto& [f0, f1] = systems[k];
    // The last argument caps the number of start points; UINT64_MAX keeps the cap from refusing a
    // system here.
    const auto sc = polyhedral::start_cells(f0, f1, 99, UINT64_MAX);
    ASSERT_TRUE(sc.has_value()) << k;
    const std::vector<GbPoly> plane{with_origin(f0), with_origin(f1)};
    EXPECT_EQ(sc->n_points, *polyhedral::mixed_volume_2d(plane)) << "system " << k;
    const std::vector<GbPoly> torus{f0, f1};
    // Adding the origin can only enlarge a Newton polygon, and the mixed volume never shrinks when
    // a polygon grows, so the torus count is a lower bound.
    EXPECT_GE(sc->n_points, *polyhedral::mixed_volume_2d(torus)) << "system " << k;
    uint64_t sum = 0;
    for (const polyhedral::StartCell& c : sc->cells) {
      // One factor of each product is widened before multiplying: directions may reach 2^20 in
      // size, and a product near 2^40 does not fit in 32 bits.
      EXPECT_EQ(c.det, c.edge0.direction.x * int64_t{c.edge1.direction.y} - c.edge0.direction.y * int64_t{c.edge1.direction.x});
      // A zero determinant would mean parallel edges, whose binomial system has no isolated
      // solutions in the torus.
      EXPECT_NE(c.det, 0);
      // Two binomials whose edges have determinant d share |d| points in the torus: directions (2,
      // 1) and (1, 2) give 4 − 1 = 3.
      EXPECT_EQ(c.points.size(), static_cast<std::size_t>(std::abs(c.det)));
      sum += c.points.size();
    }
    EXPECT_EQ(sum, sc->n_points);
  }
}

// Each cell's points solve its binomial system, are distinct and lie in the
// torus; the powers vanish exactly at the cell's edge ends, are at least 1
// elsewhere, and the smallest positive power of all cells is 1.
TEST(Polyhedral, StartPointsSolveTheirBinomialSystems) {
  for (const auto& [f0, f1] : start_cell_systems()) {
    const auto sc = polyhedral::start_cells(f0, f1, 5, UINT64_MAX);
    ASSERT_TRUE(sc.has_value());
    // This stays infinite when every term is an edge end, as for x²y − 1, xy² − 1 with two terms
    // each; the check after the cells is then skipped.
    double least = INFINITY;
    for (const polyhedral::StartCell& c : sc->cells) {
      // Edge i belongs to polynomial i, so the loop can pair each edge with the terms and powers
      // of its own side.
      const std::array<const polyhedral::Edge*, 2> edges{&c.edge0, &c.edge1};
      for (int i = 0; i < 2; ++i) {
        const auto& terms = sc->terms[i];
        // An assertion that stops the test, since the loop below indexes powers by term.
        ASSERT_EQ(c.powers[i].size(), terms.size());
        int zeros = 0;
        for (std::size_t k = 0; k < terms.size(); ++k) {
          const bool end = terms[k].at == edges[i]->start || terms[k].at == edges[i]->end;
          if (end) {
            // Exactly 0, not merely small: the residual check further down picks the terms of the
            // binomial by comparing powers with 0.
            EXPECT_EQ(c.powers[i][k], 0.0);
            ++zeros;
          } else {
            EXPECT_GE(c.powers[i][k], 1.0 - 1e-12);
            least = std::min(least, c.powers[i][k]);
          }
        }
        // Two terms per polynomial survive at the start, which is what makes the start system
        // binomial.
        EXPECT_EQ(zeros, 2);
      }
      for (std::size_t p = 0; p < c.points.size(); ++p) {
        const auto& y = c.points[p];
        EXPECT_GT(std::abs(y[0]), 0.0);
        EXPECT_GT(std::abs(y[1]), 0.0);
        for (int i = 0; i < 2; ++i) {
          C sum = 0;
          double size = 0;
          for (std::size_t k = 0; k < sc->terms[i].size(); ++k) {
            // A term with a positive power is absent from the start system, so only the two edge
            // ends enter the sum.
            if (c.powers[i][k] != 0) continue;
            const C v = sc->terms[i][k].start * monomial(sc->terms[i][k].at, y);
            sum += v;
            size += std::abs(v);
          }
          // The bound is relative to the sizes of the terms because the points may lie far from
          // the unit circle. Being strict, it also fails if no term was summed, as both sides
          // would be 0.
          EXPECT_LT(std::abs(sum), 1e-11 * size);
        }
        for (std::size_t q = 0; q < p; ++q)
          EXPECT_GT(std::abs(y[0] - c.points[q][0]) + std::abs(y[1] - c.points[q][1]), 1e-8);
      }
    }
    if (least != INFINITY) EXPECT_NEAR(least, 1.0, 1e-12);
  }
}

// The terms: an added origin with target 0, unit start coefficients where
// the target lacks the monomial or is below 1e-14, else the target's size;
// the seed moves only the phases.
TEST(Polyhedral, StartCoefficients) {
  // This is x²y + 2^−60·x − 3y: no constant term, one coefficient far below 1e-14 and one of
  // ordinary size, so each rule for start coefficients is exercised.
  std::vector<GbTerm> tiny{GbTerm{Exponents{2, 1}, Rational(1)},
                           GbTerm{Exponents{1, 0}, Rational(Integer(1), Integer::pow2(60))},
                           GbTerm{Exponents{0, 1}, Rational(-3)}};
  const GbPoly f0 = GbPoly::from_terms(2, std::move(tiny));
  const GbPoly f1 = polyc({{1, 1, 2}, {-5, 0, 0}});
  // a and b share a seed and must agree exactly; c differs from them only in its seed.
  const auto a = polyhedral::start_cells(f0, f1, 11, UINT64_MAX);
  const auto b = polyhedral::start_cells(f0, f1, 11, UINT64_MAX);
  const auto c = polyhedral::start_cells(f0, f1, 12, UINT64_MAX);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->terms[0].size(), 4u);  // the origin, x, y, x²y
  EXPECT_EQ(a->terms[0][0].at, (LatticePoint{0, 0}));
  EXPECT_EQ(a->terms[0][0].target, 0.0);
  // Terms are ordered by the exponent of x, then of y, so y at (0, 1) precedes x at (1, 0).
  const double want0[] = {1, 3, 1, 1};  // origin, y (−3), x (2^−60), x²y
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(std::abs(a->terms[0][k].start), want0[k], 1e-15) << k;
  // Only the start coefficient is replaced by a unit one; the target keeps the tiny value, which a
  // double holds exactly as a power of two.
  EXPECT_EQ(a->terms[0][2].target, std::ldexp(1.0, -60));
  // The second polynomial already has a constant term, so no origin is added.
  ASSERT_EQ(a->terms[1].size(), 2u);
  EXPECT_NEAR(std::abs(a->terms[1][0].start), 5, 1e-14);
  for (int i = 0; i < 2; ++i)
    for (std::size_t k = 0; k < a->terms[i].size(); ++k) {
      EXPECT_EQ(a->terms[i][k].start, b->terms[i][k].start);
      EXPECT_NE(a->terms[i][k].start, c->terms[i][k].start);
      EXPECT_NEAR(std::abs(a->terms[i][k].start), std::abs(c->terms[i][k].start), 1e-14);
    }
  ASSERT_EQ(a->cells.size(), c->cells.size());
  for (std::size_t k = 0; k < a->cells.size(); ++k) {
    // The cells must not depend on the seed. The points are compared with b alone, because those
    // of c solve binomials with other phases.
    EXPECT_EQ(a->cells[k].edge0, c->cells[k].edge0);
    EXPECT_EQ(a->cells[k].edge1, c->cells[k].edge1);
    EXPECT_EQ(a->cells[k].points, b->cells[k].points);
  }
}

TEST(Polyhedral, StartCellsOutsideTheLimits) {
  const GbPoly lin = poly({{1, 0}, {0, 1}, {0, 0}});
  // The limits hold for each argument: three variables in the first, an exponent of 2^20 + 1 in
  // the second.
  EXPECT_FALSE(polyhedral::start_cells(poly({{2, 1}, {0, 0}}, 3), lin, 1, UINT64_MAX).has_value());
  EXPECT_FALSE(polyhedral::start_cells(lin, poly({{1048577, 1}, {0, 0}}), 1, UINT64_MAX).has_value());
  // x²y − 1, xy² − 1: three start points, refused below three.
  const GbPoly f = poly({{2, 1}, {0, 0}}), g = poly({{1, 2}, {0, 0}});
  // The cap is inclusive: 2 refuses this system with its three points, and 3 accepts it.
  EXPECT_FALSE(polyhedral::start_cells(f, g, 1, 2).has_value());
  const auto sc = polyhedral::start_cells(f, g, 1, 3);
  ASSERT_TRUE(sc.has_value());
  EXPECT_EQ(sc->n_points, 3u);
}

}  // namespace
}  // namespace tessaryn::polyhedral_test
