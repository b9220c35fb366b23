// Newton-polygon hulls and the exact mixed volume of two-variable systems.

#include <gtest/gtest.h>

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
  std::vector<GbTerm> terms;
  for (auto [a, b] : exps) {
    Exponents e(n, 0);
    e[0] = a;
    if (n > 1) e[1] = b;
    terms.push_back(GbTerm{std::move(e), Rational(1)});
  }
  return GbPoly::from_terms(n, std::move(terms));
}

TEST(Polyhedral, HullIsCounterclockwiseFromSmallestPointWithoutCollinearVertices) {
  const std::vector<LatticePoint> pts{{2, 2}, {0, 0}, {1, 0}, {2, 0}, {0, 2}, {1, 1}, {0, 1}, {2, 0}};
  const polyhedral::Polygon h = polyhedral::convex_hull(pts);
  const polyhedral::Polygon want{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  EXPECT_EQ(h, want);
  EXPECT_EQ(polyhedral::twice_area(h), 8);
  // One and two distinct points: those points, sorted.
  EXPECT_EQ(polyhedral::convex_hull(std::vector<LatticePoint>{{3, 1}, {3, 1}}), (polyhedral::Polygon{{3, 1}}));
  EXPECT_EQ(polyhedral::convex_hull(std::vector<LatticePoint>{{3, 1}, {0, 5}, {3, 1}}),
            (polyhedral::Polygon{{0, 5}, {3, 1}}));
  // Collinear points: the two ends, area 0.
  const auto seg = polyhedral::convex_hull(std::vector<LatticePoint>{{0, 0}, {2, 1}, {4, 2}, {6, 3}});
  EXPECT_EQ(seg, (polyhedral::Polygon{{0, 0}, {6, 3}}));
  EXPECT_EQ(polyhedral::twice_area(seg), 0);
  EXPECT_TRUE(polyhedral::convex_hull(std::vector<LatticePoint>{}).empty());
}

TEST(Polyhedral, HullEdgesRunCyclically) {
  const polyhedral::Polygon tri{{0, 0}, {3, 0}, {0, 2}};
  const auto e = polyhedral::hull_edges(tri);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[2].start, (LatticePoint{0, 2}));
  EXPECT_EQ(e[2].end, (LatticePoint{0, 0}));
  EXPECT_EQ(e[2].direction, (LatticePoint{0, -2}));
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
  const GbPoly lin = poly({{1, 0}, {0, 1}, {0, 0}});
  EXPECT_FALSE(polyhedral::mixed_volume_2d(std::vector<GbPoly>{lin}).has_value());
  EXPECT_FALSE(polyhedral::is_deficient(std::vector<GbPoly>{lin, lin, lin}));
  const GbPoly three = poly({{2, 1}, {0, 0}}, 3);
  EXPECT_FALSE(polyhedral::mixed_volume_2d(std::vector<GbPoly>{three, three}).has_value());
  EXPECT_FALSE(polyhedral::is_deficient(std::vector<GbPoly>{three, three}));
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
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<uint32_t> coord(0, 9), count(1, 7);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::pair<uint32_t, uint32_t>> f, g;
    for (uint32_t i = count(rng); i-- > 0;) f.emplace_back(coord(rng), coord(rng));
    for (uint32_t i = count(rng); i-- > 0;) g.emplace_back(coord(rng), coord(rng));
    std::vector<LatticePoint> sums;
    for (auto [a, b] : f)
      for (auto [c, d] : g) sums.push_back({int32_t(a + c), int32_t(b + d)});
    std::vector<LatticePoint> pf, pg;
    for (auto [a, b] : f) pf.push_back({int32_t(a), int32_t(b)});
    for (auto [a, b] : g) pg.push_back({int32_t(a), int32_t(b)});
    const int64_t want2 = polyhedral::twice_area(polyhedral::convex_hull(sums)) -
                          polyhedral::twice_area(polyhedral::convex_hull(pf)) -
                          polyhedral::twice_area(polyhedral::convex_hull(pg));
    ASSERT_EQ(want2 % 2, 0);
    const auto mv = polyhedral::mixed_volume_2d(std::vector<GbPoly>{poly(f), poly(g)});
    ASSERT_TRUE(mv.has_value());
    EXPECT_EQ(*mv, static_cast<uint64_t>(want2 / 2)) << "round " << round;
  }
}

}  // namespace
}  // namespace tessaryn::polyhedral_test
