// Square-root tower arithmetic: primitive elements and the splitting
// fields of t⁴ − 2·p0·t² + (p0² − d·p1²), checked by the identities they
// promise (α² = d, y² = P(α), the roots vanish on μ), and the small
// helpers against hand-derived values.
#include <gtest/gtest.h>

#include "integrate/algebraic/sqrt_tower/alg_tower.h"
#include "poly/ratunipoly.h"
#include "../../../support/budget_stops.h"

namespace tessaryn::tower_test {
namespace {

namespace at = alg_tower;
using testing_support::unstopped;

RatUniPoly Q(std::initializer_list<long> c) {
  RatUniPoly p;
  for (long v : c) p.push_back(Rational(v, 1));
  return qgcd::trimmed(p);
}

bool zero_mod(const RatUniPoly& p, const RatUniPoly& m) { return qgcd::rem(p, m).empty(); }

// α² = d and y² = P(α) modulo μ.
void expect_tower(const RatUniPoly& mu, const RatUniPoly& alpha, const RatUniPoly& y, const RatUniPoly& m,
                  const RatUniPoly& P) {
  EXPECT_TRUE(qgcd::compose_mod(m, alpha, mu).empty());
  EXPECT_TRUE(zero_mod(qgcd::sub(qgcd::square_mod(y, mu), qgcd::compose_mod(P, alpha, mu)), mu));
}

TEST(SqrtTower, PrimitiveElementsSatisfyTheirTower) {
  struct Case {
    RatUniPoly m, P;
    RatUniPoly mu;  // hand-derived minimal polynomial
  };
  const Case cases[] = {
      {Q({-2, 0, 1}), Q({3}), Q({1, 0, -10, 0, 1})},   // θ = √3 + √2
      {Q({-2, 0, 1}), Q({2, 1}), Q({2, 0, -4, 0, 1})},  // θ = √(2 + √2)
      {Q({-2, 0, 1}), Q({2}), Q({36, 0, -20, 0, 1})},   // y = ±α splits the algebra: θ = y + 2α is 3α or α
      {Q({-2, 0, 1}), Q({3, 2}), Q({1, 0, -6, 0, 1})},  // P(α) = (1 + √2)²: a reducible μ
  };
  for (const Case& c : cases) {
    auto pe = unstopped(at::primitive_element_or_stop(c.m, c.P));
    ASSERT_TRUE(pe);
    EXPECT_EQ(pe->minpoly, c.mu);
    expect_tower(pe->minpoly, pe->alpha, pe->y, c.m, c.P);
  }
  // The last one is reducible: the tower is not a field.
  EXPECT_EQ(qgcd::is_irreducible(Q({1, 0, -6, 0, 1})), false);
  EXPECT_FALSE(unstopped(at::primitive_element_or_stop(Q({1, 1}), Q({3}))));
  EXPECT_FALSE(unstopped(at::primitive_element_or_stop({}, Q({3}))));
}

TEST(SqrtTower, SplittingFieldsHoldAllFourRoots) {
  // P = 2 + t over ℚ(√2): a Galois quartic; the roots are ±t, ±(3t − t³).
  auto sf = unstopped(at::quartic_splitting_field_deg4_or_stop(Q({-2, 0, 1}), Q({2, 1})));
  ASSERT_TRUE(sf);
  ASSERT_EQ(sf->roots.size(), 4u);
  std::vector<RatUniPoly> want{Q({0, 1}), Q({0, -1}), Q({0, 3, 0, -1}), Q({0, -3, 0, 1})};
  for (const RatUniPoly& w : want) EXPECT_NE(std::find(sf->roots.begin(), sf->roots.end(), w), sf->roots.end());
  for (const RatUniPoly& R : sf->roots) EXPECT_TRUE(qgcd::compose_mod(sf->minpoly, R, sf->minpoly).empty());

  // P = 1 + t: not Galois of degree 4, so degree 8 with ȳ² = 1 − α.
  EXPECT_FALSE(unstopped(at::quartic_splitting_field_deg4_or_stop(Q({-2, 0, 1}), Q({1, 1}))));
  auto s8 = unstopped(at::quartic_splitting_field_deg8_or_stop(Q({-2, 0, 1}), Q({1, 1})));
  ASSERT_TRUE(s8);
  EXPECT_EQ(qgcd::degree(s8->minpoly), 8);
  EXPECT_EQ(qgcd::is_irreducible(s8->minpoly), true);
  expect_tower(s8->minpoly, s8->alpha, s8->y, Q({-2, 0, 1}), Q({1, 1}));
  EXPECT_TRUE(zero_mod(qgcd::sub(qgcd::square_mod(s8->ybar, s8->minpoly),
                                     at::qpoly_affine(Rational(1, 1), s8->alpha, Rational(1, 1), -1)),
                       s8->minpoly));
  // Shapes outside the constructions.
  EXPECT_FALSE(unstopped(at::quartic_splitting_field_deg4_or_stop(Q({-1, 1, 1}), Q({1, 1}))));
  EXPECT_FALSE(unstopped(at::quartic_splitting_field_deg8_or_stop(Q({-1, 1, 1}), Q({1, 1}))));
  EXPECT_FALSE(unstopped(at::quartic_splitting_field_deg4_or_stop(Q({-4, 0, 1}), Q({2, 1}))));  // N = 4 − 4 = 0
}

TEST(SqrtTower, HelpersOnHandValues) {
  using R = Rational;
  struct Denest {
    long a, b, d;
    std::optional<std::pair<R, R>> want;
  };
  const Denest cases[] = {{3, 2, 2, std::pair{R(1, 1), R(1, 1)}},
                          {4, 0, 5, std::pair{R(2, 1), R(0, 1)}},
                          {5, 0, 5, std::pair{R(0, 1), R(1, 1)}},
                          {2, 0, 3, std::nullopt},
                          {1, 1, 2, std::nullopt}};
  for (const Denest& c : cases) {
    auto got = at::denest_sqrt(R(c.a, 1), R(c.b, 1), R(c.d, 1));
    EXPECT_EQ(got, c.want) << c.a << " " << c.b << " " << c.d;
    if (got) {  // (x + y√d)² = a + b√d
      EXPECT_EQ(got->first * got->first + R(c.d, 1) * got->second * got->second, R(c.a, 1));
      EXPECT_EQ(R(2, 1) * got->first * got->second, R(c.b, 1));
    }
  }
  EXPECT_EQ(qgcd::compose_mod(Q({1, 0, 1}), Q({0, 1}), Q({-2, 0, 1})), Q({3}));
  EXPECT_EQ(at::rational_sqrt(R(9, 4)), R(3, 2));
  EXPECT_EQ(at::rational_sqrt(R(0, 1)), R(0, 1));
  EXPECT_FALSE(at::rational_sqrt(R(2, 1)));
  EXPECT_FALSE(at::rational_sqrt(R(-1, 4)));
  std::vector<std::vector<R>> id{{R(1, 1), R(0, 1)}, {R(0, 1), R(1, 1)}};
  EXPECT_EQ(unstopped(at::solve_linear_q_or_stop(id, std::vector<R>{R(5, 1), R(-7, 2)}, 2)),
            (std::vector<R>{R(5, 1), R(-7, 2)}));
  std::vector<std::vector<R>> zc{{R(1, 1), R(2, 1)}, {}};
  EXPECT_FALSE(unstopped(at::solve_linear_q_or_stop(zc, std::vector<R>{R(1, 1), R(1, 1)}, 2)));
  // k·c1 is exact also for the extreme machine integers.
  auto big = at::qpoly_affine(R(0, 1), Q({1}), R(1, 2), INT64_MIN);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0] * R(-2, 1), R(Integer::pow2(63)));
}

}  // namespace
}  // namespace tessaryn::tower_test
