// Weierstrass arithmetic over Q: the group law, multiples, small orders and
// the reductions of cubic and quartic radicands, checked against values
// derived by hand and against the curve equation.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "budget/budget.h"
#include "integrate/algebraic/genus1/weierstrass.h"

namespace tessaryn::elliptic::test_weierstrass {
namespace {

Rational q(long n, long d = 1) { return Rational(n, d); }
RatUniPoly poly(std::initializer_list<Rational> c) { return RatUniPoly(c); }
CurvePoint pt(Rational x, Rational y) { return AffinePoint{std::move(x), std::move(y)}; }

// y^2 = x^3 - 2: P = (3, 5) has infinite order.
const WeierstrassCurve kMordell{q(0), q(-2)};

TEST(Weierstrass, GroupLawIdentitiesAndOrderTwo) {
  const WeierstrassCurve c{q(-1), q(0)};  // Y^2 = X^3 - X
  const CurvePoint O;
  EXPECT_FALSE(add(c, O, O));
  const CurvePoint p = pt(q(0), q(0));
  EXPECT_EQ(add(c, O, p), p);
  EXPECT_EQ(add(c, p, O), p);
  EXPECT_FALSE(add(c, p, p));  // y = 0: order two
  EXPECT_EQ(small_order(c, p), 2u);
  EXPECT_EQ(small_order(c, O), 1u);
  EXPECT_TRUE(on_curve(c, O));
  EXPECT_TRUE(on_curve(c, p));
  EXPECT_FALSE(on_curve(c, pt(q(1), q(1))));
  const CurvePoint r = pt(q(3), q(5));
  EXPECT_FALSE(add(kMordell, r, neg(r)));
  EXPECT_EQ(neg(O), O);
  EXPECT_EQ(discriminant(c), q(64));
}

TEST(Weierstrass, DoublingAndChordAgreeWithHandValues) {
  const CurvePoint p = pt(q(3), q(5));
  // 2P on y^2 = x^3 - 2: lambda = 27/10, x = 729/100 - 6 = 129/100,
  // y = 27/10 (3 - 129/100) - 5 = -383/1000.
  const CurvePoint p2 = add(kMordell, p, p);
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->x, q(129, 100));
  EXPECT_EQ(p2->y, q(-383, 1000));
  EXPECT_TRUE(on_curve(kMordell, p2));
  // Associativity and commutativity on a few multiples.
  const CurvePoint p3 = add(kMordell, p2, p);
  EXPECT_EQ(add(kMordell, p, p2), p3);
  EXPECT_EQ(add(kMordell, add(kMordell, p, p), add(kMordell, p, p)), add(kMordell, p3, p));
  EXPECT_TRUE(on_curve(kMordell, p3));
  EXPECT_FALSE(small_order(kMordell, p));  // infinite order
}

TEST(Weierstrass, ScalarMultipleMatchesRepeatedAddition) {
  const CurvePoint p = pt(q(3), q(5));
  CurvePoint acc;
  for (std::uint64_t n = 0; n <= 20; ++n) {
    auto m = scalar_mul(kMordell, n, p);
    ASSERT_TRUE(m) << n;
    EXPECT_EQ(*m, acc) << n;
    acc = add(kMordell, acc, p);
  }
  // Torsion: (2, 3) on y^2 = x^3 + 1 has order 6.
  const WeierstrassCurve c{q(0), q(1)};
  const CurvePoint t = pt(q(2), q(3));
  EXPECT_EQ(small_order(c, t), 6u);
  auto big = scalar_mul(c, kMaxScalarMultiple, t);  // 1024 = 6*170 + 4
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, *scalar_mul(c, 4, t));
}

TEST(Weierstrass, ScalarMultipleIsBoundedAndPollsTheBudget) {
  const CurvePoint p = pt(q(3), q(5));
  EXPECT_FALSE(scalar_mul(kMordell, kMaxScalarMultiple + 1, p));
  EXPECT_FALSE(scalar_mul(kMordell, std::uint64_t{1} << 63, p));
  budget::request_cancel();
  auto r = scalar_mul(kMordell, 5, p);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().budget_refusal()->code(), "E-BUDGET-003");
  EXPECT_EQ(*r.error().budget_refusal(), pending);
  // The bound is a decline, not a stop.
  auto big = scalar_mul(kMordell, kMaxScalarMultiple + 1, p);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().budget_refusal(), nullptr);
}

TEST(Weierstrass, CubicReduction) {
  auto r = cubic_to_weierstrass(poly({q(0), q(-1), q(0), q(1)}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->curve_a, q(-1));
  EXPECT_EQ(r->curve_b, q(0));
  EXPECT_EQ(r->lead, q(1));
  EXPECT_EQ(r->second, q(0));
  EXPECT_FALSE(cubic_to_weierstrass(poly({q(0), q(0), q(0), q(1)})));       // x^3
  EXPECT_FALSE(cubic_to_weierstrass(poly({q(1), q(0), q(1)})));             // degree 2
  EXPECT_FALSE(cubic_to_weierstrass(poly({q(1), q(0), q(0), q(0), q(1)})));  // degree 4
  EXPECT_FALSE(cubic_to_weierstrass(poly({q(0), q(0), q(1), q(1)})));       // x^2 (x + 1)
  // A general cubic: every point of y^2 = P maps onto the model.
  const RatUniPoly P = poly({q(5), q(-3, 2), q(7, 3), q(2)});
  auto w = cubic_to_weierstrass(P);
  ASSERT_TRUE(w);
  const WeierstrassCurve c{w->curve_a, w->curve_b};
  for (long xn = -3; xn <= 3; ++xn) {
    const Rational x = q(xn, 2);
    const Rational p = ((P[3] * x + P[2]) * x + P[1]) * x + P[0];
    // Use the point (x, y) on y^2 = p * s^2 twisted back: check the
    // polynomial identity (lead y)^2 = X^3 + A X + B with y^2 = p.
    const Rational X = w->lead * x + w->second / q(3);
    EXPECT_EQ(w->lead * w->lead * p, X * X * X + c.a * X + c.b);
  }
}

TEST(Weierstrass, QuarticAtARoot) {
  const RatUniPoly P = poly({q(-5), q(3), q(0), q(1), q(1)});  // x^4 + x^3 + 3x - 5
  auto c = quartic_root_to_cubic(P, q(1));
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, poly({q(1), q(5), q(9), q(10)}));
  EXPECT_FALSE(quartic_root_to_cubic(P, q(2)));
  auto w = quartic_root_to_weierstrass(P, q(1));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->root, q(1));
  EXPECT_EQ(w->lead, q(10));
  EXPECT_EQ(w->second, q(9));
  // t^4 P(r + 1/t) = C(t) at a few t.
  for (long tn = 1; tn <= 4; ++tn) {
    const Rational t = q(tn, 3);
    const Rational x = q(1) + q(1) / t;
    const Rational Px = (((P[4] * x + P[3]) * x + P[2]) * x + P[1]) * x + P[0];
    const Rational Ct = (((*c)[3] * t + (*c)[2]) * t + (*c)[1]) * t + (*c)[0];
    EXPECT_EQ(t * t * t * t * Px, Ct);
  }
}

TEST(Weierstrass, QuarticAtAPoint) {
  const RatUniPoly P = poly({q(4), q(1), q(0), q(-2), q(1)});  // x^4 - 2x^3 + x + 4
  auto Q = quartic_point_to_cubic(P, q(0), q(2));
  ASSERT_TRUE(Q);
  EXPECT_EQ(Q->beta, q(1, 4));
  EXPECT_EQ(Q->cubic, poly({q(17, 4), q(18), q(0), q(-16)}));
  auto m1 = quartic_point_map(*Q, q(1), q(2));
  auto m2 = quartic_point_map(*Q, q(1), q(-2));
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ(m1->first, q(-1, 4));
  EXPECT_EQ(m1->second, q(0));
  EXPECT_EQ(m2->first, q(-17, 4));
  EXPECT_EQ(m2->second, q(34));
  EXPECT_FALSE(quartic_point_map(*Q, q(0), q(2)));
  auto w = cubic_to_weierstrass(Q->cubic);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->curve_a, q(-288));
  EXPECT_EQ(w->curve_b, q(1088));
  const WeierstrassCurve c{w->curve_a, w->curve_b};
  const CurvePoint a = pt(w->lead * m1->first + w->second / q(3), w->lead * m1->second);
  const CurvePoint b = pt(w->lead * m2->first + w->second / q(3), w->lead * m2->second);
  EXPECT_EQ(a, pt(q(4), q(0)));
  EXPECT_EQ(b, pt(q(68), q(-544)));
  EXPECT_TRUE(on_curve(c, a));
  EXPECT_TRUE(on_curve(c, b));
  EXPECT_FALSE(quartic_point_to_cubic(P, q(0), q(3)));  // not on the curve
  EXPECT_FALSE(quartic_point_to_cubic(P, q(0), q(0)));  // y0 = 0
  EXPECT_FALSE(quartic_point_to_cubic(poly({q(4), q(1), q(1)}), q(0), q(2)));
}

TEST(Weierstrass, PolyMul) {
  EXPECT_TRUE(poly_mul({}, poly({q(1), q(2)})).empty());
  EXPECT_EQ(poly_mul(poly({q(1), q(1)}), poly({q(-1), q(1)})), poly({q(-1), q(0), q(1)}));
}

}  // namespace
}  // namespace tessaryn::elliptic::test_weierstrass

namespace tessaryn::elliptic::test_weierstrass {
namespace {

Rational parse_q(const std::string& s) {
  Rational r;
  EXPECT_EQ(mpq_set_str(r.get(), s.c_str(), 10), 0) << s;
  mpq_canonicalize(r.get());
  return r;
}

// Orders of rational points against PARI/GP's ellorder (the fixture made by
// data/orders_make.py): small_order finds every order up to 12 and nothing
// for points of infinite order.
TEST(Weierstrass, SmallOrdersAgreeWithPari) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/integrate/algebraic/genus1/data/orders.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::string line;
  int seen = 0, torsion = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string a, b, x, y;
    unsigned order = 0;
    ls >> a >> b >> x >> y >> order;
    const WeierstrassCurve c{parse_q(a), parse_q(b)};
    const CurvePoint p = AffinePoint{parse_q(x), parse_q(y)};
    ASSERT_TRUE(on_curve(c, p)) << line;
    const auto got = small_order(c, p);
    if (order == 0) {
      EXPECT_FALSE(got) << line;
    } else {
      ASSERT_TRUE(got) << line;
      EXPECT_EQ(*got, order) << line;
      ++torsion;
      // n P = O exactly at multiples of the order.
      EXPECT_FALSE(*scalar_mul(c, 3 * order, p)) << line;
      EXPECT_TRUE(*scalar_mul(c, 3 * order + 1, p)) << line;
    }
    ++seen;
  }
  EXPECT_GT(seen, 50);
  EXPECT_GT(torsion, 20);
}

}  // namespace
}  // namespace tessaryn::elliptic::test_weierstrass
