// Mumford arithmetic over GF(p) and over Q, checked against PARI/GP group
// orders (tests/cpp/integrate/algebraic/torsion/fixtures) and against the group laws.
#include <gtest/gtest.h>

#include <numeric>

#include "budget/budget.h"
#include "integrate/algebraic/torsion/jacobian_torsion.h"
#include "integrate/algebraic/torsion/mumford.h"
#include "support.h"

namespace tessaryn::mumford_test {
namespace {

using namespace jacobian_torsion;
using namespace torsion_test;
using mumford::OrderStatus;

CurveModP curve_mod_p(const std::vector<int64_t>& c, uint64_t p) {
  PolyModP F;
  for (int64_t v : c) F.push_back(umod(v, p));
  F = trim_mod_p(F);
  return CurveModP{F, p, (F.size() - 2) / 2};
}

// Every affine point of the curve.
std::vector<MumfordModP> all_points(const CurveModP& c) {
  std::vector<MumfordModP> out;
  for (uint64_t X = 0; X < c.p; ++X)
    for (uint64_t Y = 0; Y < c.p; ++Y)
      if (eval_mod_p(c.F, X, c.p) == Y * Y % c.p) out.push_back(mumford::point_class_mod_p(c.p, X, Y));
  return out;
}

TEST(MumfordModP, PolynomialEdgeCases) {
  // deg a < deg b: empty quotient, trimmed copy of a.
  auto [q, r] = div_rem_mod_p({3, 2, 0}, {1, 1, 1}, 7);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(r, (PolyModP{3, 2}));
  // The derivative of x^p vanishes over GF(p).
  PolyModP xp(6, 0);
  xp[5] = 1;
  EXPECT_TRUE(derivative_mod_p(xp, 5).empty());
  // xgcd(a, 0) = (a monic, 1/lc(a), 0).
  auto [g, s, t] = xgcd_mod_p({2, 0, 3}, {}, 7);
  EXPECT_EQ(g, (PolyModP{3, 0, 1}));  // 2/3 = 3 mod 7
  EXPECT_EQ(s, (PolyModP{5}));        // 1/3 = 5 mod 7
  EXPECT_TRUE(t.empty());
  // Inverses at p = 2 and p = 3.
  EXPECT_EQ(inverse_mod_p(1, 2), 1u);
  EXPECT_EQ(inverse_mod_p(2, 3), 2u);
  // Bezout identity of the extended gcd on a table of pairs.
  const uint64_t p = 13;
  std::vector<std::pair<PolyModP, PolyModP>> cases = {
      {{1, 2, 3, 4}, {5, 6, 1}}, {{0, 0, 1}, {0, 1}}, {{12, 0, 1}, {1, 1}}, {{4, 4, 1}, {2, 1}}};
  for (auto& [a, b] : cases) {
    auto [gg, ss, tt] = xgcd_mod_p(a, b, p);
    EXPECT_EQ(add_mod_p(mul_mod_p(ss, a, p), mul_mod_p(tt, b, p), p), gg);
    EXPECT_EQ(gg.back(), 1u);
    EXPECT_TRUE(div_rem_mod_p(a, gg, p).second.empty());
    EXPECT_TRUE(div_rem_mod_p(b, gg, p).second.empty());
  }
}

TEST(MumfordModP, GroupLaws) {
  // x^5 + x + 1 over GF(7) and x^7 + 1 over GF(5) (genus 2 and 3).
  for (auto [coeffs, p] : {std::pair{std::vector<int64_t>{1, 1, 0, 0, 0, 1}, uint64_t{7}},
                           std::pair{std::vector<int64_t>{1, 0, 0, 0, 0, 0, 0, 1}, uint64_t{5}}}) {
    CurveModP c = curve_mod_p(coeffs, p);
    auto pts = all_points(c);
    ASSERT_GE(pts.size(), 3u);
    MumfordModP id;
    for (size_t i = 0; i < pts.size(); ++i) {
      const auto& P = pts[i];
      EXPECT_EQ(cantor_add_mod_p(c, id, P), P);
      EXPECT_EQ(cantor_add_mod_p(c, P, negate_mod_p(P, p)), id);
      const auto& Q = pts[(i + 1) % pts.size()];
      const auto& R = pts[(i + 2) % pts.size()];
      auto PQ = cantor_add_mod_p(c, P, Q);
      EXPECT_EQ(PQ, cantor_add_mod_p(c, Q, P));
      EXPECT_EQ(cantor_add_mod_p(c, PQ, R), cantor_add_mod_p(c, P, cantor_add_mod_p(c, Q, R)));
      // Sums of more than g points are reduced.
      auto PQR = cantor_add_mod_p(c, PQ, cantor_add_mod_p(c, R, cantor_add_mod_p(c, P, P)));
      EXPECT_LE(PQR.u.size(), c.g + 1);
      if (PQR.u.size() > 1) {
        EXPECT_LT(PQR.v.size(), PQR.u.size());
        auto [qq, rr] = div_rem_mod_p(sub_mod_p(c.F, mul_mod_p(PQR.v, PQR.v, p), p), PQR.u, p);
        EXPECT_TRUE(rr.empty());
      }
    }
  }
}

TEST(MumfordModP, EllipticOrdersAgreeWithPari) {
  auto rows = reference("ellmodp");
  ASSERT_GT(rows.size(), 50u);
  for (const auto& row : rows) {
    auto coeffs = int_list(row[0]);
    uint64_t p = std::stoull(row[1]), X = std::stoull(row[2]), Y = std::stoull(row[3]);
    uint64_t expected = std::stoull(row[4]);
    CurveModP c = curve_mod_p(coeffs, p);
    auto search = mumford::order_mod_p(c, mumford::point_class_mod_p(p, X, Y));
    ASSERT_EQ(search.status, OrderStatus::Found);
    EXPECT_EQ(search.order, expected) << row[0] << " p=" << p << " (" << X << "," << Y << ")";
  }
}

TEST(MumfordModP, JacobianOrdersDivideTheGroupOrder) {
  auto rows = reference("jac");
  ASSERT_GT(rows.size(), 40u);
  int wide = 0;
  for (const auto& row : rows) {
    auto coeffs = int_list(row[0]);
    uint64_t p = std::stoull(row[1]), group = std::stoull(row[2]);
    if (coeffs.back() != 1 || coeffs.size() % 2 != 0) continue;  // odd degree
    CurveModP c = curve_mod_p(coeffs, p);
    // Wide Hasse–Weil intervals take the baby-step giant-step search.
    if (mumford::hasse_weil_bound(p, c.g) > mumford::kNaiveOrderSearch) ++wide;
    auto pts = all_points(c);
    if (pts.size() > 8) pts.resize(8);
    // Points and sums of two points: every order divides #J(F_p), the
    // multiple by #J is the identity, and no proper divisor of the order
    // kills the class.
    std::vector<MumfordModP> classes = pts;
    for (size_t i = 0; i + 1 < pts.size() && i < 6; ++i) classes.push_back(cantor_add_mod_p(c, pts[i], pts[i + 1]));
    for (const auto& D : classes) {
      EXPECT_TRUE(mumford::scalar_mul_mod_p(c, group, D).u.size() == 1) << row[0] << " p=" << p;
      auto search = mumford::order_mod_p(c, D);
      ASSERT_EQ(search.status, OrderStatus::Found) << row[0] << " p=" << p;
      EXPECT_EQ(group % search.order, 0u) << row[0] << " p=" << p;
      for (uint64_t l = 2; l <= search.order; ++l) {
        if (search.order % l) continue;
        bool prime = true;
        for (uint64_t j = 2; j * j <= l; ++j) prime = prime && (l % j != 0);
        if (prime) {
          EXPECT_GT(mumford::scalar_mul_mod_p(c, search.order / l, D).u.size(), 1u);
        }
      }
    }
  }
  EXPECT_GT(wide, 5);
}

TEST(MumfordModP, BabyStepsGiantStepsAgreeWithRepeatedAddition) {
  // Genus 3 at p = 13 and p = 17: Hasse–Weil bounds above the naive range.
  for (uint64_t p : {13u, 17u}) {
    CurveModP c = curve_mod_p({1, 0, 0, 0, 0, 0, 0, 1}, p);
    ASSERT_GT(mumford::hasse_weil_bound(p, c.g), mumford::kNaiveOrderSearch);
    auto pts = all_points(c);
    ASSERT_GE(pts.size(), 4u);
    std::vector<MumfordModP> classes = {pts[1], cantor_add_mod_p(c, pts[1], pts.back()),
                                        cantor_add_mod_p(c, pts[2], cantor_add_mod_p(c, pts[3], pts.back()))};
    for (const auto& D : classes) {
      uint64_t naive = 1;
      for (MumfordModP run = D; run.u.size() > 1; run = cantor_add_mod_p(c, run, D)) ++naive;
      auto search = mumford::order_mod_p(c, D);
      ASSERT_EQ(search.status, OrderStatus::Found);
      EXPECT_EQ(search.order, naive) << p;
    }
  }
}

TEST(MumfordModP, OrderSearchIsCappedAndPolled) {
  CurveModP c = curve_mod_p({1, 1, 0, 0, 0, 1}, 47);
  auto pts = all_points(c);
  ASSERT_FALSE(pts.empty());
  auto D = cantor_add_mod_p(c, pts[0], pts.back());
  auto full = mumford::order_mod_p(c, D);
  ASSERT_EQ(full.status, OrderStatus::Found);
  ASSERT_GT(full.order, 3u);
  EXPECT_EQ(mumford::order_mod_p(c, D, full.order - 1).status, OrderStatus::Capped);
  EXPECT_EQ(mumford::order_mod_p(c, D, full.order).order, full.order);
  // The Hasse–Weil bound saturates instead of overflowing (genus 9 at 199).
  EXPECT_EQ(mumford::hasse_weil_bound(199, 9), UINT64_MAX);
  EXPECT_EQ(mumford::hasse_weil_bound(4, 1), 9u);
  // A cancelled search stops at its next poll and leaves the refusal.
  CurveModP big = curve_mod_p({3, 1, 0, 0, 0, 0, 0, 1}, 199);  // genus 3: #J near 199^3
  auto bp = all_points(big);
  ASSERT_GE(bp.size(), 2u);
  auto BD = cantor_add_mod_p(big, bp[0], bp.back());
  budget::request_cancel();
  auto stopped = mumford::order_mod_p(big, BD);
  budget::clear_cancel();
  auto refusal = budget::take_refusal();
  if (stopped.status == OrderStatus::Found) {
    EXPECT_LT(stopped.order, mumford::kOrderPollInterval);
  } else {
    EXPECT_EQ(stopped.status, OrderStatus::Stopped);
    EXPECT_TRUE(refusal.has_value());
  }
  // A step limit counts the additions: a search of thousands of additions
  // under 100 steps stops at its first poll instead of running to the end.
  auto whole = mumford::order_mod_p(big, BD);
  ASSERT_GT(whole.additions, 2 * mumford::kOrderPollInterval);
  budget::push_budget(budget::Budget{.max_steps = 100});
  auto limited = mumford::order_mod_p(big, BD);
  budget::pop_budget();
  auto step_refusal = budget::take_refusal();
  EXPECT_EQ(limited.status, OrderStatus::Stopped);
  EXPECT_LE(limited.additions, mumford::kOrderPollInterval);
  ASSERT_TRUE(step_refusal.has_value());
  EXPECT_EQ(step_refusal->kind(), budget::BudgetError::Kind::Steps);
}

TEST(MumfordQ, ExactArithmetic) {
  // y^2 = x^5 + 1: (0, 1) - inf has order 5 (div(y - 1) = 5(0,1) - 5 inf),
  // (-1, 0) - inf has order 2, their sum order 10.
  // The pair of one point: u = x - X, v = Y, empty for Y = 0.
  auto [u3, v3] = mumford::from_point(q(3), q(0));
  EXPECT_EQ(u3, qp({-3, 1}));
  EXPECT_TRUE(v3.empty());
  auto [u0, v0] = mumford::from_point(q(0), q(5));
  EXPECT_EQ(u0, qp({0, 1}));
  EXPECT_EQ(v0, qp({5}));

  mumford::Curve c{qp({1, 0, 0, 0, 0, 1}), 2};
  auto P = mumford::from_point(q(0), q(1));
  auto W = mumford::from_point(q(-1), q(0));
  for (uint64_t k = 1; k <= 10; ++k) {
    auto kP = mumford::scalar_mul(c, k, P);
    ASSERT_TRUE(kP);
    EXPECT_EQ(mumford::is_identity(*kP), k % 5 == 0) << k;
  }
  auto sum = mumford::cantor_add(c, P, W);
  ASSERT_TRUE(sum);
  auto ten = mumford::scalar_mul(c, 10, *sum);
  auto five = mumford::scalar_mul(c, 5, *sum);
  ASSERT_TRUE(ten && five);
  EXPECT_TRUE(mumford::is_identity(*ten));
  EXPECT_FALSE(mumford::is_identity(*five));
  // D + (-D) = 0 on a sum of two points.
  auto back = mumford::cantor_add(c, *sum, mumford::negate(*sum));
  ASSERT_TRUE(back);
  EXPECT_TRUE(mumford::is_identity(*back));
  // Multiples beyond the cap decline.
  EXPECT_FALSE(mumford::scalar_mul(c, mumford::kMaxExactMultiple + 1, P));
  // The rational extended gcd.
  auto a = qp({-1, 0, 1}), b = qp({1, 2, 1});
  auto [g, s, t] = xgcd_rational(a, b);
  EXPECT_EQ(g, qp({1, 1}));
  EXPECT_EQ(qgcd::add(qgcd::mul_charged(s, a), qgcd::mul_charged(t, b)), g);
}

TEST(MumfordQ, ReductionModPAgreesWithExactSums) {
  // y^2 = x^5 - x^2 + 1 has the points (0, ±1) and (1, ±1): their
  // exact sums over Q, reduced modulo p, equal the sums of the reduced points.
  mumford::Curve c{qp({1, 0, -1, 0, 0, 1}), 2};
  std::vector<std::pair<long, long>> pts = {{0, 1}, {1, 1}, {0, -1}, {1, -1}};
  for (uint64_t p : {7u, 11u, 13u, 101u}) {
    CurveModP cp = curve_mod_p({1, 0, -1, 0, 0, 1}, p);
    for (size_t i = 0; i < pts.size(); ++i) {
      for (size_t j = 0; j < pts.size(); ++j) {
        auto A = mumford::from_point(q(pts[i].first), q(pts[i].second));
        auto B = mumford::from_point(q(pts[j].first), q(pts[j].second));
        auto S = mumford::cantor_add(c, A, B);
        ASSERT_TRUE(S);
        auto S3 = mumford::cantor_add(c, *S, B);
        ASSERT_TRUE(S3);
        auto Ap = mumford::point_class_mod_p(p, umod(pts[i].first, p), umod(pts[i].second, p));
        auto Bp = mumford::point_class_mod_p(p, umod(pts[j].first, p), umod(pts[j].second, p));
        auto Sp = cantor_add_mod_p(cp, cantor_add_mod_p(cp, Ap, Bp), Bp);
        auto u = poly_mod_p(S3->u, p), v = poly_mod_p(S3->v, p);
        ASSERT_TRUE(u && v);
        if (u->size() == S3->u.size()) {  // no degree drop at p
          EXPECT_EQ(*u, Sp.u) << p;
          EXPECT_EQ(*v, Sp.v) << p;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessaryn::mumford_test
