// The routes of homotopy continuation: deficient two-variable systems
// tracked from their polyhedral start cells, everything else from the
// total-degree start system; the path budget of each.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/homotopy/homotopy.h"
#include "solver/polyhedral/polyhedral.h"

namespace tessaryn::homotopy_test {
namespace {

using homotopy::HomotopyStats;

struct Term {
  long c;
  uint32_t a, b;
};

class Homotopy : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId I(long v) { return pool.integer(Integer(v)); }
  ExprId eq(const std::vector<Term>& ts) {
    std::vector<ExprId> terms;
    for (const Term& t : ts) terms.push_back(pool.mul({I(t.c), pool.pow(x, I(t.a)), pool.pow(y, I(t.b))}));
    return pool.add(std::move(terms));
  }
  // The start points the cells of f0 = 0, f1 = 0 supply, counted
  // independently: the mixed volume of the supports with the origin.
  uint64_t plane_roots(const std::vector<Term>& f0, const std::vector<Term>& f1) {
    std::vector<groebner::GbPoly> sys;
    for (const auto* f : {&f0, &f1}) {
      std::vector<Term> g = *f;
      bool constant = false;
      for (const Term& t : g) constant = constant || (t.a == 0 && t.b == 0);
      if (!constant) g.push_back({1, 0, 0});
      const ExprId vars[] = {x, y};
      sys.push_back(*groebner::GbPoly::from_expr(eq(g), vars, 2, pool));
    }
    return *polyhedral::mixed_volume_2d(sys);
  }
};

// The real roots (lex basis in shape position, real roots of its
// univariate, 50 digits; pinned here to 17) of deficient systems, each
// found from the start cells with one path per start point.
TEST_F(Homotopy, DeficientSystemsFollowTheirStartCells) {
  struct Case {
    const char* label;
    std::vector<Term> f0, f1;
    uint64_t bezout;
    std::vector<std::pair<double, double>> roots;
  };
  const std::vector<Case> cases{
      {"x²y − 1, xy² − 1", {{1, 2, 1}, {-1, 0, 0}}, {{1, 1, 2}, {-1, 0, 0}}, 9, {{1, 1}}},
      {"bilinear",
       {{1, 1, 1}, {-2, 1, 0}, {1, 0, 1}, {-1, 0, 0}},
       {{3, 1, 1}, {1, 1, 0}, {-1, 0, 1}, {-2, 0, 0}},
       4,
       {{-0.65465367070797714, -0.89564392373896000}, {0.65465367070797714, 1.3956439237389600}}},
      {"through the origin (no constant terms)",
       {{1, 2, 2}, {-1, 1, 0}, {-1, 0, 1}},
       {{1, 3, 1}, {1, 1, 0}, {-2, 0, 1}},
       16,
       {{0, 0}, {1.0823489092300243, 1.4785161057665906}, {1.6788676713545422, -0.61450821730818656}}},
      {"x⁸y³ − 2x + 1, x³y⁸ − 3y + 2",
       {{1, 8, 3}, {-2, 1, 0}, {1, 0, 0}},
       {{1, 3, 8}, {-3, 0, 1}, {2, 0, 0}},
       121,
       {{-1.0754606695462210, -1.2075184274998513},
        {0.50058856212005818, 0.66833105493349639},
        {0.50634472619052829, 1.4320478102345359},
        {1, 1},
        {1.1911921626447123, 0.69864742168382913}}},
      {"x⁶y − 3xy² + 2, x²y⁵ − 4x + y",
       {{1, 6, 1}, {-3, 1, 2}, {2, 0, 0}},
       {{1, 2, 5}, {-4, 1, 0}, {1, 0, 1}},
       49,
       {{-1.3674100960141377, -1.1806250842289262},
        {0.44455536120752597, 1.2274893572219424},
        {1.1703680657519923, 1.2047709602188574}}},
  };
  for (const Case& c : cases) {
    const ExprId eqs[] = {eq(c.f0), eq(c.f1)};
    const ExprId vars[] = {x, y};
    HomotopyStats stats;
    auto got = homotopy::solve_numerical(eqs, vars, pool, homotopy::HomotopyOpts{}, &stats);
    ASSERT_TRUE(got.has_value()) << c.label;
    EXPECT_EQ(stats.route, HomotopyStats::Route::Polyhedral) << c.label;
    EXPECT_EQ(stats.paths, plane_roots(c.f0, c.f1)) << c.label;
    EXPECT_LT(stats.paths, c.bezout) << c.label;
    EXPECT_EQ(stats.reached, stats.paths) << c.label;
    // Steps of at most dt_initial = 0.02: at least 50 attempts a path.
    EXPECT_GE(stats.attempts, 50 * stats.paths) << c.label;
    ASSERT_EQ(got->size(), c.roots.size()) << c.label;
    for (std::size_t k = 0; k < c.roots.size(); ++k) {
      const auto& s = (*got)[k];
      EXPECT_NEAR(s.coordinates[0], c.roots[k].first, 1e-10) << c.label << " root " << k;
      EXPECT_NEAR(s.coordinates[1], c.roots[k].second, 1e-10) << c.label << " root " << k;
      EXPECT_LT(s.max_residual, 1e-9) << c.label;
      EXPECT_TRUE(s.smale_certified) << c.label << " root " << k;
    }
  }
}

// Systems that are not deficient (mixed volume equal to the Bézout number,
// or not two equations in two variables) keep the total-degree route.
TEST_F(Homotopy, OtherSystemsKeepTheTotalDegreeRoute) {
  const ExprId circle = eq({{1, 2, 0}, {1, 0, 2}, {-4, 0, 0}}), hyperbola = eq({{1, 1, 1}, {-1, 0, 0}});
  const ExprId two[] = {circle, hyperbola};
  const ExprId xy[] = {x, y};
  HomotopyStats stats;
  auto got = homotopy::solve_numerical(two, xy, pool, homotopy::HomotopyOpts{}, &stats);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(stats.route, HomotopyStats::Route::TotalDegree);
  EXPECT_EQ(stats.paths, 4u);
  EXPECT_EQ(got->size(), 4u);
  // x²y − 1, xy² − 1, z − 1: Bézout number 9 in three variables.
  const ExprId three[] = {eq({{1, 2, 1}, {-1, 0, 0}}), eq({{1, 1, 2}, {-1, 0, 0}}), pool.add({z, I(-1)})};
  const ExprId xyz[] = {x, y, z};
  got = homotopy::solve_numerical(three, xyz, pool, homotopy::HomotopyOpts{}, &stats);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(stats.route, HomotopyStats::Route::TotalDegree);
  EXPECT_EQ(stats.paths, 9u);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_NEAR((*got)[0].coordinates[0], 1, 1e-12);
  EXPECT_NEAR((*got)[0].coordinates[2], 1, 1e-12);
}

// The mixed volume meets the budget first; start cells beyond the budget
// (more roots in the plane than in the torus) leave the total-degree route
// with its own budget.
TEST_F(Homotopy, PathBudgets) {
  const ExprId sparse[] = {eq({{1, 2, 1}, {-1, 0, 0}}), eq({{1, 1, 2}, {-1, 0, 0}})};
  const ExprId vars[] = {x, y};
  homotopy::HomotopyOpts o;
  o.max_bezout_paths = 2;
  auto got = homotopy::solve_numerical(sparse, vars, pool, o);
  ASSERT_FALSE(got.has_value());
  const homotopy::HomotopyError& e = got.error();
  EXPECT_EQ(e.kind(), homotopy::HomotopyError::Kind::BezoutBudgetExceeded);
  EXPECT_EQ(e.get_if<homotopy::HomotopyError::BezoutBudgetExceeded>()->paths, 3u);
  o.max_bezout_paths = 3;
  HomotopyStats stats;
  got = homotopy::solve_numerical(sparse, vars, pool, o, &stats);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(stats.route, HomotopyStats::Route::Polyhedral);
  EXPECT_EQ(stats.paths, 3u);
  // x²y² − x − y, x³y + x − 2y: mixed volume 5 in the torus, 7 start
  // points in the plane, Bézout number 16.
  const std::vector<Term> f0{{1, 2, 2}, {-1, 1, 0}, {-1, 0, 1}}, f1{{1, 3, 1}, {1, 1, 0}, {-2, 0, 1}};
  const ExprId origin[] = {eq(f0), eq(f1)};
  ASSERT_EQ(plane_roots(f0, f1), 7u);
  o.max_bezout_paths = 6;
  got = homotopy::solve_numerical(origin, vars, pool, o);
  ASSERT_FALSE(got.has_value());
  const homotopy::HomotopyError& capped = got.error();
  EXPECT_EQ(capped.get_if<homotopy::HomotopyError::BezoutBudgetExceeded>()->paths, 16u);
  o.max_bezout_paths = 7;
  got = homotopy::solve_numerical(origin, vars, pool, o, &stats);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(stats.paths, 7u);
  EXPECT_EQ(got->size(), 3u);
}

// Equal seeds give identical answers on the polyhedral route, and an
// absent seed is the seed 31415926535897.
TEST_F(Homotopy, PolyhedralRouteIsDeterministic) {
  const ExprId eqs[] = {eq({{1, 8, 3}, {-2, 1, 0}, {1, 0, 0}}), eq({{1, 3, 8}, {-3, 0, 1}, {2, 0, 0}})};
  const ExprId vars[] = {x, y};
  homotopy::HomotopyOpts absent, named, other;
  named.gamma_angle_seed = 31415926535897ULL;
  other.gamma_angle_seed = 7;
  HomotopyStats stats;
  auto a = homotopy::solve_numerical(eqs, vars, pool, absent, &stats);
  EXPECT_EQ(stats.route, HomotopyStats::Route::Polyhedral);
  auto b = homotopy::solve_numerical(eqs, vars, pool, named);
  auto c = homotopy::solve_numerical(eqs, vars, pool, other);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->size(), b->size());
  for (std::size_t k = 0; k < a->size(); ++k) EXPECT_EQ((*a)[k].coordinates, (*b)[k].coordinates);
  ASSERT_EQ(a->size(), c->size());
  for (std::size_t k = 0; k < a->size(); ++k) {
    EXPECT_NEAR((*a)[k].coordinates[0], (*c)[k].coordinates[0], 1e-10);
    EXPECT_NEAR((*a)[k].coordinates[1], (*c)[k].coordinates[1], 1e-10);
  }
}

}  // namespace
}  // namespace tessaryn::homotopy_test
