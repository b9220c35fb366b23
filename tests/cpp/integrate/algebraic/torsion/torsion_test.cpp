// Torsion verdicts: reduction modulo primes, the residue-divisor entry, the
// order of a residue divisor's class and Trager's criterion. Orders are
// compared with PARI/GP (ellorder over Q, #J(F_p) from hyperellcharpoly);
// a divisor on a Jacobian whose group orders #J(F_p) have gcd 1 has no
// non-trivial torsion, so no such divisor may be called torsion.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <cmath>
#include <numeric>

#include "../../../support/budget_stops.h"
#include "budget/budget.h"
#include "integrate/algebraic/torsion/find_order.h"
#include "integrate/algebraic/torsion/jacobian_torsion.h"
#include "integrate/algebraic/torsion/trager_log.h"
#include "eval/tree_f64.h"
#include "integrate/risch/expr_poly.h"
#include "support.h"

namespace tessaryn::torsion_group_test {
namespace {

using namespace torsion_test;
using jacobian_torsion::IntegralPlace;
using jacobian_torsion::TorsionResult;

ResiduePlace place(Rational x, Rational y, Rational residue) {
  ResiduePlace p;
  p.x = std::move(x);
  p.y = std::move(y);
  p.residue = std::move(residue);
  return p;
}
ResiduePlace infinity(Rational residue) {
  ResiduePlace p;
  p.residue = std::move(residue);
  p.at_infinity = true;
  return p;
}

// The #J(F_p) of the reference file, by curve text.
std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> group_orders() {
  std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> out;
  for (const auto& row : reference("jac")) out[row[0]].emplace_back(std::stoull(row[1]), std::stoull(row[2]));
  return out;
}

// Every torsion order over Q divides #J(F_p) at every odd prime of good
// reduction.
void expect_consistent_with_group_orders(const std::string& curve, const TorsionResult& r) {
  auto orders = group_orders();
  ASSERT_TRUE(orders.count(curve)) << curve;
  uint64_t g = 0;
  for (auto [p, n] : orders[curve]) g = std::gcd(g, n);
  if (r.verdict == kTorsion) {
    EXPECT_EQ(g % r.order, 0u) << curve << " order " << r.order;
  }
}

TEST(CombineOrders, Table) {
  using V = std::vector<std::pair<uint64_t, uint64_t>>;
  struct Case {
    V pairs;
    std::optional<uint64_t> expected;
  };
  std::vector<Case> cases = {
      {{{5, 6}, {7, 6}}, 6},
      {{{5, 5}, {7, 1}}, std::nullopt},   // the 5 at p = 5 exceeds the valuation 0 at 7
      {{{3, 2}, {5, 4}}, std::nullopt},   // 2-adic valuations 1 and 2
      {{{3, 3}, {5, 1}, {7, 1}}, 1},      // the 3 at p = 3 is not seen elsewhere: valuation 0 <= 0 fails
      {{{3, 1}, {5, 1}}, 1},
      {{{3, 10}, {7, 10}, {11, 10}}, 10},
  };
  // {3,3},{5,1},{7,1}: at l = 3 the others say 0 and p = 3 has valuation 1 > 0.
  cases[3].expected = std::nullopt;
  for (const auto& c : cases) EXPECT_EQ(jacobian_torsion::combine_orders(c.pairs), c.expected);
}

TEST(RationalModP, Images) {
  EXPECT_EQ(jacobian_torsion::rational_mod_p(q(1, 3), 7), 5u);
  EXPECT_EQ(jacobian_torsion::rational_mod_p(q(-1, 2), 5), 2u);
  EXPECT_EQ(jacobian_torsion::rational_mod_p(q(3, 14), 7), std::nullopt);
  EXPECT_EQ(jacobian_torsion::rational_mod_p(q(-7), 7), 0u);
  EXPECT_EQ(jacobian_torsion::poly_mod_p(std::vector<Rational>{q(1), q(1, 7)}, 7), std::nullopt);
  EXPECT_EQ(jacobian_torsion::rational_pow(q(2, 3), -3), q(27, 8));
  EXPECT_EQ(jacobian_torsion::rational_pow(q(-2), 5), q(-32));
}

TEST(TorsionByReduction, KnownClasses) {
  const auto f = qp({1, 0, 0, 0, 0, 1});  // y^2 = x^5 + 1
  struct Case {
    std::vector<IntegralPlace> places;
    TorsionResult expected;
  };
  std::vector<Case> cases = {
      // div(y - 1) = 5 (0, 1) - 5 inf.
      {{{q(0), q(1), Integer(1)}}, {kTorsion, 5}},
      {{{q(0), q(1), Integer(-2)}}, {kTorsion, 5}},
      {{{q(-1), q(0), Integer(1)}}, {kTorsion, 2}},
      {{{q(0), q(1), Integer(1)}, {q(-1), q(0), Integer(1)}}, {kTorsion, 10}},
      // 5 (0, 1) is principal: every reduction has order 1 and the exact
      // check confirms the class itself.
      {{{q(0), q(1), Integer(5)}}, {kTorsion, 1}},
      {{{q(0), q(1), Integer(1)}, {q(0), q(-1), Integer(1)}}, {kTorsion, 1}},
  };
  for (const auto& c : cases) {
    auto r = jacobian_torsion::torsion_by_reduction(f, c.places, {});
    EXPECT_EQ(r, c.expected);
    expect_consistent_with_group_orders("1,0,0,0,0,1", r);
  }
  // A non-monic model of the same curve: 4 y^2 = 4 x^5 + 4, i.e.
  // y^2 = x^5/4... scaled: Y = 2y gives y^2 = (x^5 + 1)/4.
  RatUniPoly quarter{q(1, 4), q(0), q(0), q(0), q(0), q(1, 4)};
  EXPECT_EQ(jacobian_torsion::torsion_by_reduction(quarter, std::vector<IntegralPlace>{{q(0), q(1, 2), Integer(1)}}, {}),
            (TorsionResult{kTorsion, 5}));
  // Degrees outside 5, 7, 9, ...
  EXPECT_EQ(jacobian_torsion::torsion_by_reduction(qp({1, 0, 0, 1}), {}, {}).verdict, kUndecided);
  EXPECT_EQ(jacobian_torsion::torsion_by_reduction(qp({1, 0, 0, 0, 0, 0, 1}), {}, {}).verdict, kUndecided);
}

TEST(TorsionByReduction, NoTorsionVerdictWithoutTorsion) {
  // On these curves the gcd of #J(F_p) over the reference primes is 1, so
  // the rational torsion is trivial and every non-zero class has infinite
  // order: the verdict must be non-torsion (or undecided), never torsion.
  auto orders = group_orders();
  struct Case {
    std::string curve;
    std::vector<IntegralPlace> places;
  };
  std::vector<Case> cases = {
      {"2,-3,1,0,0,1", {{q(1), q(1), Integer(1)}}},
      {"2,-3,1,0,0,1", {{q(1), q(1), Integer(3)}}},
      {"1,0,-1,0,0,1", {{q(0), q(1), Integer(1)}, {q(1), q(-1), Integer(-1)}}},
      {"1,0,-1,0,0,1", {{q(1), q(1), Integer(2)}}},
      {"-1,0,0,1,0,1", {{q(1), q(1), Integer(1)}}},
  };
  for (const auto& c : cases) {
    uint64_t g = 0;
    for (auto [p, n] : orders[c.curve]) g = std::gcd(g, n);
    ASSERT_EQ(g, 1u) << c.curve;
    auto r = jacobian_torsion::torsion_by_reduction(qp(int_list(c.curve)), c.places, {});
    EXPECT_EQ(r.verdict, kNonTorsion) << c.curve;
  }
}

TEST(TorsionByReduction, Families) {
  // y^2 = x^5 - 2x^3 + x^2 - 1 = (x^2 - 2)(x^3 + 1) + 1: div(y - 1) is the
  // places (t, 1) over t^2 = 2, over t^2 - t + 1 = 0 and (-1, 1), minus 5 inf.
  const auto f = qp({-1, 0, 1, -2, 0, 1});
  ResidueFamily sqrt2{qp({-2, 0, 1}), qp({0, 1}), qp({1}), Integer(1), true};
  ResidueFamily cube{qp({1, -1, 1}), qp({0, 1}), qp({1}), Integer(1), true};
  std::vector<IntegralPlace> minus_one = {{q(-1), q(1), Integer(1)}};
  EXPECT_EQ(jacobian_torsion::torsion_by_reduction(f, minus_one, std::vector{sqrt2, cube}),
            (TorsionResult{kTorsion, 1}));
  // The same with the first family's x written as 2s over s^2 = 1/2, and the
  // whole divisor negated.
  ResidueFamily scaled{RatUniPoly{q(-1, 2), q(0), q(1)}, qp({0, 2}), qp({1}), Integer(-1), true};
  ResidueFamily neg_cube = cube;
  neg_cube.mult = Integer(-1);
  std::vector<IntegralPlace> neg_minus_one = {{q(-1), q(1), Integer(-1)}};
  EXPECT_EQ(jacobian_torsion::torsion_by_reduction(f, neg_minus_one, std::vector{scaled, neg_cube}),
            (TorsionResult{kTorsion, 1}));
  // One family alone is a class of deg u = 2 on a curve whose #J(F_p) have
  // gcd 1: never torsion.
  auto orders = group_orders();
  uint64_t g = 0;
  for (auto [p, n] : orders["-1,0,1,-2,0,1"]) g = std::gcd(g, n);
  ASSERT_EQ(g, 1u);
  EXPECT_NE(jacobian_torsion::torsion_by_reduction(f, {}, std::vector{sqrt2}).verdict, kTorsion);
  EXPECT_NE(jacobian_torsion::torsion_by_reduction(f, minus_one, std::vector{cube}).verdict, kTorsion);
  ResidueFamily fam = sqrt2;
  // y^2 = x^5 - x: the Weierstrass places over t^2 + 1 give a class of order 2.
  ResidueFamily weier{qp({1, 0, 1}), qp({0, 1}), {}, Integer(1), true};
  auto r = jacobian_torsion::torsion_by_reduction(qp({0, -1, 0, 0, 0, 1}), {}, std::vector{weier});
  EXPECT_EQ(r, (TorsionResult{kTorsion, 2}));
  expect_consistent_with_group_orders("0,-1,0,0,0,1", r);
  // Only one root of the family taken: there is no exact check of such a
  // class, so the answer is never torsion even when every reduction is
  // trivial-looking.
  ResidueFamily one = fam;
  one.all_roots = false;
  EXPECT_NE(jacobian_torsion::torsion_by_reduction(f, minus_one, std::vector{one, cube}).verdict, kTorsion);
  // A constant defining polynomial makes every prime unusable.
  ResidueFamily constant{qp({2}), qp({0, 1}), {}, Integer(1), true};
  EXPECT_EQ(jacobian_torsion::torsion_by_reduction(qp({1, 0, 0, 0, 0, 1}), {}, std::vector{constant}).verdict,
            kUndecided);
}

TEST(TorsionByReduction, ExactMultipleCap) {
  // 300 (0, 1) + (-1, 0) on y^2 = x^5 + 1 has order 2, but the exact check
  // would need a multiple by 300 beyond the cap: undecided.
  std::vector<IntegralPlace> places = {{q(0), q(1), Integer(300)}, {q(-1), q(0), Integer(1)}};
  EXPECT_EQ(jacobian_torsion::torsion_by_reduction(qp({1, 0, 0, 0, 0, 1}), places, {}).verdict, kUndecided);
}

TEST(TorsionByReduction, HighGenusSearchesAreBounded) {
  // Genus 9: the Hasse–Weil bound at the larger primes does not fit 64 bits
  // and the naive searches would not end; under the shared cap on additions
  // the test ends, and whatever it answers is confirmed or undecided.
  RatUniPoly f(20);
  f[0] = q(1);
  f[1] = q(1);
  f[19] = q(1);
  f = qgcd::trimmed(f);
  auto r = jacobian_torsion::torsion_by_reduction(f, std::vector<IntegralPlace>{{q(0), q(1), Integer(1)}}, {});
  if (r.verdict == kTorsion) {
    mumford::Curve c{f, 9};
    auto m = mumford::scalar_mul(c, r.order, mumford::from_point(q(0), q(1)));
    ASSERT_TRUE(m);
    EXPECT_TRUE(mumford::is_identity(*m));
  }
}

TEST(ResidueDivisorTorsion, WeightsAndModels) {
  const auto f = qp({1, 0, 0, 0, 0, 1});
  // Residues 1/2 and -1/2: multiplicities 1 and -1; (0,1) - (0,-1) = 2 (0,1) - 2 inf.
  std::vector<ResiduePlace> halves = {place(q(0), q(1), q(1, 2)), place(q(0), q(-1), q(-1, 2))};
  EXPECT_EQ(jacobian_torsion::residue_divisor_torsion(2, f, halves, {}), (TorsionResult{kTorsion, 5}));
  // Residues 2/3 and 4/3 at (0, 1) and (-1, 0): multiplicities 1 and 2 (G = 2).
  std::vector<ResiduePlace> thirds = {place(q(0), q(1), q(2, 3)), place(q(-1), q(0), q(4, 3)), infinity(q(-2))};
  EXPECT_EQ(jacobian_torsion::residue_divisor_torsion(2, f, thirds, {}), (TorsionResult{kTorsion, 5}));
  // All weights zero, n other than 2, degree below 5.
  EXPECT_EQ(jacobian_torsion::residue_divisor_torsion(2, f, std::vector{place(q(0), q(1), q(0))}, {}).verdict,
            kUndecided);
  EXPECT_EQ(jacobian_torsion::residue_divisor_torsion(3, f, halves, {}).verdict, kUndecided);
  EXPECT_EQ(jacobian_torsion::residue_divisor_torsion(2, qp({1, 0, 0, 1}), halves, {}).verdict, kUndecided);

  // y^2 = x^6 - x^4 + x = x^6 F(1/x) with F = x^5 - x^2 + 1: the root 0 goes
  // to infinity and the places (1, ±1) stay (1, ±1).
  const auto sextic = qp({0, 1, 0, 0, -1, 0, 1});
  std::vector<ResiduePlace> pair = {place(q(1), q(1), q(1)), place(q(1), q(-1), q(-1))};
  auto moved = jacobian_torsion::residue_divisor_torsion(2, sextic, pair, {});
  auto direct = jacobian_torsion::torsion_by_reduction(
      qp({1, 0, -1, 0, 0, 1}), std::vector<IntegralPlace>{{q(1), q(1), Integer(1)}, {q(1), q(-1), Integer(-1)}}, {});
  EXPECT_EQ(moved, direct);
  EXPECT_EQ(moved.verdict, kNonTorsion);  // #J(F_p) of the quintic have gcd 1
  // A place at infinity with a non-zero residue on an even model.
  auto with_inf = pair;
  with_inf.push_back(infinity(q(1)));
  with_inf[0].residue = q(0);
  EXPECT_EQ(jacobian_torsion::residue_divisor_torsion(2, sextic, with_inf, {}).verdict, kUndecided);
  // No rational root: undecided.
  EXPECT_EQ(jacobian_torsion::residue_divisor_torsion(2, qp({1, 0, 0, 0, 0, 0, 1}),
                                                      std::vector{place(q(0), q(1), q(1)), place(q(0), q(-1), q(-1))},
                                                      {})
                .verdict,
            kUndecided);
  // Roots 0 and 1 of x^6 + 3x^3 - 2x^2... : a place over 0 makes the test use
  // the next root. P = x (x - 1)(x^4 + x^3 + x^2 + 2x + 1) has both.
  auto mr = jacobian_torsion::move_root_to_infinity(qp({0, 1, 0, 0, -1, 0, 1}), q(0),
                                                    std::vector<IntegralPlace>{{q(1), q(1), Integer(1)}});
  ASSERT_TRUE(mr);
  EXPECT_EQ(mr->first, qp({1, 0, -1, 0, 0, 1}));
  EXPECT_EQ(mr->second[0].x, q(1));
  EXPECT_EQ(mr->second[0].y, q(1));
  EXPECT_FALSE(jacobian_torsion::move_root_to_infinity(qp({0, 1, 0, 0, -1, 0, 1}), q(0),
                                                       std::vector<IntegralPlace>{{q(0), q(0), Integer(1)}}));
}

TEST(FindOrder, SharedHelpers) {
  struct G {
    uint64_t n;
    RatUniPoly P;
    std::optional<uint64_t> genus;
  };
  std::vector<G> table = {
      {2, qp({0, 1}), 0},          {2, qp({1, 0, 1}), 0},          {2, qp({0, -1, 0, 1}), 1},
      {2, qp({8, 0, 0, 0, 1}), 1}, {2, qp({1, 0, 0, 0, 0, 1}), 2}, {2, qp({1, 0, 0, 0, 0, 0, 1}), 2},
      {3, qp({-1, 0, 0, 1}), 1},   {2, qp({0, 0, -1, 1}), std::nullopt},
      {1, qp({0, 1}), std::nullopt}, {2, qp({5}), std::nullopt},
  };
  for (const auto& g : table) EXPECT_EQ(find_order::squarefree_check(g.n, g.P), g.genus);
  auto p1 = find_order::small_rational_point(qp({1, 0, 0, 0, 1}));
  ASSERT_TRUE(p1);
  EXPECT_EQ(*p1, std::make_pair(q(0), q(1)));
  auto p8 = find_order::small_rational_point(qp({8, 0, 0, 0, 1}));
  ASSERT_TRUE(p8);
  EXPECT_EQ(*p8, std::make_pair(q(-1), q(3)));
  EXPECT_FALSE(find_order::small_rational_point(qp({2, 0, 0, 0, 1})));
}

TEST(FindOrder, GenusOneOrdersAgreeWithPari) {
  auto rows = reference("ellq");
  ASSERT_GE(rows.size(), 10u);
  for (const auto& row : rows) {
    RatUniPoly P = qp(int_list(row[0]));
    Rational X = q(std::stol(row[1])), Y = q(std::stol(row[2]));
    uint64_t order = std::stoull(row[3]);
    // (X, Y) - inf on the cubic.
    auto r = find_order::torsion_order(P, std::vector{place(X, Y, q(1)), infinity(q(-1))});
    if (order == 0) {
      EXPECT_EQ(r.verdict, kNonTorsion) << row[0] << " (" << row[1] << "," << row[2] << ")";
    } else {
      EXPECT_EQ(r, (TorsionResult{kTorsion, order})) << row[0] << " (" << row[1] << "," << row[2] << ")";
    }
    // The same point on the quartic x^4 C(1/x) with C(0) != 0: (1/X, Y/X^2)
    // minus the Weierstrass point over 0.
    if (X.is_zero() || P[0].is_zero()) continue;
    RatUniPoly quartic(5);
    for (int j = 0; j <= 3; ++j) quartic[4 - j] = P[j];
    quartic = qgcd::trimmed(quartic);
    Rational x = Rational(1, 1) / X;
    auto rq = find_order::torsion_order(quartic, std::vector{place(x, Y * x * x, q(1)), place(q(0), q(0), q(-1))});
    EXPECT_EQ(rq, r) << "quartic of " << row[0];
  }
}

TEST(FindOrder, QuarticWithoutRationalRoot) {
  // y^2 = x^4 + 8 (points (±1, ±3), (-1, 3) is the base of the model): its
  // Jacobian y^2 = x^3 - 32x has rational torsion Z/2 (PARI: ellfromeqn,
  // elltors), so a torsion verdict has order 1 or 2; the verdicts agree with
  // #J(F_p) and a divisor and its negative agree.
  const auto P = qp({8, 0, 0, 0, 1});
  std::vector<std::vector<ResiduePlace>> divisors = {
      {place(q(1), q(3), q(1)), place(q(1), q(-3), q(-1))},
      {place(q(1), q(-3), q(1)), place(q(1), q(3), q(-1))},
      {place(q(1), q(3), q(2)), place(q(1), q(-3), q(-2))},
  };
  std::vector<TorsionResult> results;
  for (const auto& d : divisors) {
    auto r = find_order::torsion_order(P, d);
    EXPECT_NE(r.verdict, kUndecided);
    expect_consistent_with_group_orders("8,0,0,0,1", r);
    if (r.verdict == kTorsion) {
      EXPECT_LE(r.order, 2u);
    }
    results.push_back(r);
  }
  EXPECT_EQ(results[0], results[1]);
  if (results[0].verdict == kTorsion) {
    uint64_t o = results[0].order;
    EXPECT_EQ(results[2].order, o % 2 == 0 ? o / 2 : o);
  }
  // A place over x0 = -1 cannot be mapped: undecided.
  EXPECT_EQ(find_order::torsion_order(P, std::vector{place(q(-1), q(3), q(1)), place(q(1), q(3), q(-1))}).verdict,
            kUndecided);
  // A place at infinity with a residue: undecided.
  EXPECT_EQ(find_order::torsion_order(P, std::vector{place(q(1), q(3), q(1)), infinity(q(-1))}).verdict, kUndecided);
}

TEST(FindOrder, Dispatch) {
  // Residues summing to 2: undecided; all zero: torsion of order 1.
  EXPECT_EQ(find_order::torsion_order(qp({0, -1, 0, 1}), std::vector{place(q(0), q(0), q(1)), place(q(1), q(0), q(1))})
                .verdict,
            kUndecided);
  EXPECT_EQ(find_order::torsion_order(qp({0, -1, 0, 1}), std::vector{place(q(0), q(0), q(0))}),
            (TorsionResult{kTorsion, 1}));
  // Genus 0.
  EXPECT_EQ(find_order::torsion_order(qp({1, 0, 1}), std::vector{place(q(0), q(1), q(1)), place(q(0), q(-1), q(-1))}),
            (TorsionResult{kTorsion, 1}));
  // Not squarefree.
  EXPECT_EQ(find_order::torsion_order(qp({0, 0, 1, 1}), std::vector{place(q(0), q(0), q(1)), infinity(q(-1))}).verdict,
            kUndecided);
  // x^3 - x: (0, 0) - (1, 0) has order 2.
  EXPECT_EQ(find_order::torsion_order(qp({0, -1, 0, 1}), std::vector{place(q(0), q(0), q(1)), place(q(1), q(0), q(-1))}),
            (TorsionResult{kTorsion, 2}));
  // Genus 2 goes through the reduction test.
  EXPECT_EQ(find_order::torsion_order(qp({1, 0, 0, 0, 0, 1}), std::vector{place(q(0), q(1), q(1)), infinity(q(-1))}),
            (TorsionResult{kTorsion, 5}));
  // A weight beyond the exact-multiple cap on an infinite-order point.
  EXPECT_EQ(find_order::torsion_order(qp({1, -1, 0, 1}), std::vector{place(q(1), q(1), q(300)), infinity(q(-300))})
                .verdict,
            kNonTorsion);  // G = 300 divides out: the primitive divisor has weight 1
  EXPECT_EQ(find_order::torsion_order(qp({1, -1, 0, 1}),
                                      std::vector{place(q(1), q(1), q(300)), place(q(0), q(1), q(1)), infinity(q(-301))})
                .verdict,
            kUndecided);
}

TEST(TragerLog, Criterion) {
  const auto f = qp({1, 0, 0, 0, 0, 1});
  using Row = trager_log::CoordinateRow;
  std::vector<ResiduePlace> places = {place(q(0), q(1), q(1)), place(q(0), q(-1), q(1)), place(q(-1), q(0), q(1))};
  // Early exits.
  EXPECT_EQ(trager_log::log_part(2, f, places, std::vector<Row>{{q(1)}}, {}, {}, 1).verdict, kUndecided);
  EXPECT_EQ(trager_log::log_part(2, f, {}, {}, {}, {}, 1), (trager_log::LogPartVerdict{kUndecided, 1}));
  EXPECT_EQ(trager_log::log_part(2, f, places, std::vector<Row>{{}, {}, {}}, {}, {}, 0),
            (trager_log::LogPartVerdict{kTorsion, 1}));
  // All residue rows zero: no pivot, torsion with multiplier 1.
  EXPECT_EQ(trager_log::log_part(2, f, places, std::vector<Row>{{q(0)}, {q(0)}, {q(0)}}, {}, {}, 1),
            (trager_log::LogPartVerdict{kTorsion, 1}));
  // Residues (1, 0), (-1, 1), (0, -1) over a basis 1, sqrt(d): the components
  // are (0,1) - (0,-1) (order 5) and (0,-1) - (-1,0) (order 10): multiplier 10.
  std::vector<Row> rows = {{q(1), q(0)}, {q(-1), q(1)}, {q(0), q(-1)}};
  EXPECT_EQ(trager_log::log_part(2, f, places, rows, {}, {}, 2), (trager_log::LogPartVerdict{kTorsion, 10}));
  // Rational weights 1/2, -1/2 on one basis element: Q = 2, weights 1, -1.
  std::vector<Row> halves = {{q(1, 2)}, {q(-1, 2)}, {q(0)}};
  EXPECT_EQ(trager_log::log_part(2, f, places, halves, {}, {}, 1), (trager_log::LogPartVerdict{kTorsion, 5}));
  // A non-torsion component ends the test with verdict 1.
  const auto g = qp({1, 0, -1, 0, 0, 1});
  std::vector<ResiduePlace> gp = {place(q(0), q(1), q(1)), place(q(1), q(1), q(-1))};
  EXPECT_EQ(trager_log::log_part(2, g, gp, std::vector<Row>{{q(0), q(1)}, {q(0), q(-1)}}, {}, {}, 2).verdict,
            kNonTorsion);
  // Families: on y^2 = x^5 - 2x^3 + x^2 - 1 the place (-1, 1) and the families
  // over t^2 = 2 and t^2 - t + 1 with y = 1 form div(y - 1); with weight 0 on
  // the second family the component is a non-zero class on a curve without
  // rational torsion.
  {
    const auto fc = qp({-1, 0, 1, -2, 0, 1});
    std::vector<ResiduePlace> one = {place(q(-1), q(1), q(1))};
    std::vector<ResidueFamily> fams = {
        ResidueFamily{qp({-2, 0, 1}), qp({0, 1}), qp({1}), Integer(1), true},
        ResidueFamily{qp({1, -1, 1}), qp({0, 1}), qp({1}), Integer(1), true}};
    EXPECT_EQ(trager_log::log_part(2, fc, one, std::vector<Row>{{q(2)}}, fams, std::vector<Row>{{q(2)}, {q(2)}}, 1),
              (trager_log::LogPartVerdict{kTorsion, 1}));
    EXPECT_NE(trager_log::log_part(2, fc, one, std::vector<Row>{{q(1)}}, fams, std::vector<Row>{{q(1)}, {q(0)}}, 1)
                  .verdict,
              kTorsion);
  }
  // Genus one: on y^2 = x^3 + 1, (2, 3) has order 6 and (0, 1) order 3
  // (PARI ellorder); residues sqrt(d) at (2, 3), -sqrt(d) at infinity, 1 at
  // (0, 1) and -1 at infinity give the components of orders 6 and 3.
  const auto e = qp({1, 0, 0, 1});
  std::vector<ResiduePlace> ep = {place(q(2), q(3), q(1)), place(q(0), q(1), q(1)), infinity(q(-2))};
  std::vector<Row> er = {{q(0), q(1)}, {q(1), q(0)}, {q(-1), q(-1)}};
  EXPECT_EQ(trager_log::log_part(2, e, ep, er, {}, {}, 2), (trager_log::LogPartVerdict{kTorsion, 6}));
  // On y^2 = x^3 - x + 1 (rank 1, no torsion) the component at (1, 1) is not torsion.
  std::vector<ResiduePlace> np = {place(q(1), q(1), q(1)), infinity(q(-1))};
  EXPECT_EQ(trager_log::log_part(2, qp({1, -1, 0, 1}), np, std::vector<Row>{{q(0), q(1)}, {q(0), q(-1)}}, {}, {}, 2)
                .verdict,
            kNonTorsion);
}

}  // namespace
}  // namespace tessaryn::torsion_group_test

namespace tessaryn::torsion_group_test {
namespace {

// F on the curve y² = P: every square root of P (as sqrt, P^(1/2) or a
// half-integer power, written in any polynomial form) becomes one node,
// the parts in ℚ(x)(√P) their normal form, values unchanged.
// The criterion's elimination polls once per column: a stop is the
// verdict's own stop (kUndecided), and the unstopped run carries none.
TEST(TragerLog, BudgetStopIsTheVerdictsStop) {
  using Row = trager_log::CoordinateRow;
  const auto f = qp({1, 0, 0, 0, 0, 1});
  const std::vector<ResiduePlace> places = {place(q(0), q(1), q(1)), place(q(0), q(-1), q(1)),
                                            place(q(-1), q(0), q(1))};
  const std::vector<Row> rows = {{q(1), q(0)}, {q(-1), q(1)}, {q(0), q(-1)}};
  using Call = std::function<std::optional<budget::BudgetError>()>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"log_part", [&] {
         const trager_log::LogPartVerdict v = trager_log::log_part(2, f, places, rows, {}, {}, 2);
         if (v.stop) {
           EXPECT_EQ(v.verdict, kUndecided);
         }
         return v.stop;
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(NormalizeOnCurve, OneRootAndTheNormalForm) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  auto n = [&](int v) { return p.integer_i32(v); };
  auto at = [&](ExprId e, double t) {
    auto v = jit::eval_univariate(e, x, p, t);
    return v ? *v : NAN;
  };
  const ExprId P = p.add({p.pow(x, n(3)), n(1)});
  // The same radicand written twice: 2·(x³ + 1)/2 under a power.
  const ExprId P2 = p.intern(ExprData::mul({n(2), p.intern(ExprData::add({p.pow(x, n(3)), n(1)})), p.rational_i32(1, 2)}));
  const ExprId F = p.add({p.func("sqrt", {P}), p.mul({x, p.pow(P2, p.rational_i32(3, 2))}),
                          p.func("sin", {p.mul({x, p.pow(P, p.rational_i32(-1, 2))})})});
  const ExprId G = jacobian_torsion::normalize_on_curve(F, P, x, p).value();
  const ExprId root = p.func("sqrt", {qgcd::to_expr(RatUniPoly{Rational(1, 1), {}, {}, Rational(1, 1)}, x, p)});
  EXPECT_TRUE(p.contains_free(G, root));
  EXPECT_FALSE(p.contains_free(G, P2));
  for (double t : {-0.5, 0.3, 1.7}) EXPECT_NEAR(at(G, t), at(F, t), 1e-9 * (1 + std::fabs(at(F, t))));
  // Not a non-constant polynomial: unchanged.
  EXPECT_EQ(jacobian_torsion::normalize_on_curve(F, n(5), x, p).value(), F);
  EXPECT_EQ(jacobian_torsion::normalize_on_curve(F, p.func("exp", {x}), x, p).value(), F);
  // A deep DAG with 2^40 paths is walked once per node.
  ExprId e = p.mul({p.func("sqrt", {P}), x});
  for (int k = 0; k < 40; ++k) e = p.intern(ExprData::add({p.intern(ExprData::mul({e, x})), p.func("cos", {e})}));
  const ExprId g = jacobian_torsion::normalize_on_curve(e, P, x, p).value();
  EXPECT_TRUE(p.contains_free(g, root));
}

// Under every way of stopping, the torsion tests (by reduction, of a residue
// divisor, on a genus-one model) and the exact multiples answer the budget's
// stop carrying the refusal left pending, not a bare kUndecided; unstopped,
// the same calls find the torsion.
TEST(TorsionTests, BudgetStopIsTheStopValue) {
  const auto f = qp({1, 0, 0, 0, 0, 1});  // y^2 = x^5 + 1: (0, 1) - inf has order 5
  const std::vector<IntegralPlace> one{{q(0), q(1), Integer(1)}};
  const std::vector<ResiduePlace> halves = {place(q(0), q(1), q(1, 2)), place(q(0), q(-1), q(-1, 2))};
  const std::vector<ResiduePlace> cubic_places = {place(q(2), q(3), q(1)), infinity(q(-1))};  // order 6 on x^3 + 1
  const std::vector<std::pair<const char*, std::function<TorsionResult()>>> tests{
      {"torsion_by_reduction", [&] { return jacobian_torsion::torsion_by_reduction(f, one, {}); }},
      {"residue_divisor_torsion", [&] { return jacobian_torsion::residue_divisor_torsion(2, f, halves, {}); }},
      {"torsion_order genus one", [&] { return find_order::torsion_order(qp({1, 0, 0, 1}), cubic_places); }},
      {"torsion_order genus two", [&] { return find_order::torsion_order(f, halves); }},
  };
  const mumford::Curve curve{f, 2};
  for (const auto& way : testing_support::stop_ways()) {
    for (const auto& [name, test] : tests) {
      way.begin();
      const TorsionResult r = test();
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      EXPECT_EQ(r.verdict, kUndecided) << name << " " << way.code;
      ASSERT_TRUE(r.stop) << name << " " << way.code;
      EXPECT_EQ(r.stop->code(), way.code) << name;
      EXPECT_EQ(r.stop, pending) << name;
    }
    way.begin();
    const auto m = mumford::scalar_mul(curve, 5, mumford::from_point(q(0), q(1)));
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(m) << way.code;
    ASSERT_NE(m.error().budget_refusal(), nullptr) << way.code;
    EXPECT_EQ(*m.error().budget_refusal(), pending) << way.code;
  }
  for (const auto& [name, test] : tests) {
    const TorsionResult r = test();
    EXPECT_EQ(r.verdict, kTorsion) << name;
    EXPECT_FALSE(r.stop) << name;
  }
  const auto m = mumford::scalar_mul(curve, 5, mumford::from_point(q(0), q(1)));
  ASSERT_TRUE(m);
  EXPECT_TRUE(mumford::is_identity(*m));
  EXPECT_FALSE(budget::stopped());
}

// Stopped at any step (a factorisation, a charged product or division of
// the exact check, a poll of the reductions), each test answers its stop
// carrying the refusal left pending, or the verdict of the unstopped run:
// never a verdict while a refusal is pending. The cases reach the exact
// check with families, the even-degree model moved to infinity, the
// genus-one model through a rational root and through a small point.
TEST(TorsionTests, StepLimitsGiveTheVerdictOrTheStop) {
  const auto f = qp({-1, 0, 1, -2, 0, 1});
  const ResidueFamily sqrt2{qp({-2, 0, 1}), qp({0, 1}), qp({1}), Integer(1), true};
  const ResidueFamily cube{qp({1, -1, 1}), qp({0, 1}), qp({1}), Integer(1), true};
  const std::vector<IntegralPlace> minus_one = {{q(-1), q(1), Integer(1)}};
  const ResidueFamily weier{qp({1, 0, 1}), qp({0, 1}), {}, Integer(1), true};
  const std::vector<ResiduePlace> sextic = {place(q(0), q(1), q(1)), place(q(0), q(-1), q(-1))};
  const std::vector<ResiduePlace> quartic = {place(q(1), q(3), q(1)), place(q(1), q(-3), q(-1))};
  const std::vector<ResiduePlace> cubic_places = {place(q(2), q(3), q(1)), infinity(q(-1))};
  const std::vector<std::pair<const char*, std::function<TorsionResult()>>> tests{
      {"families", [&] { return jacobian_torsion::torsion_by_reduction(f, minus_one, std::vector{sqrt2, cube}); }},
      {"weierstrass",
       [&] { return jacobian_torsion::torsion_by_reduction(qp({0, -1, 0, 0, 0, 1}), {}, std::vector{weier}); }},
      {"root to infinity",
       [&] { return jacobian_torsion::residue_divisor_torsion(2, qp({1, -2, 0, 0, 0, 0, 1}), sextic, {}); }},
      {"genus one cubic", [&] { return find_order::torsion_order(qp({1, 0, 0, 1}), cubic_places); }},
      {"genus one quartic", [&] { return find_order::torsion_order(qp({8, 0, 0, 0, 1}), quartic); }},
  };
  for (const auto& [name, test] : tests) {
    budget::push_budget(budget::Budget{.max_steps = uint64_t{1} << 40});
    const TorsionResult want = test();
    const uint64_t needed = budget::current_frame().steps_taken();
    budget::pop_budget();
    ASSERT_FALSE(want.stop) << name;
    ASSERT_NE(want.verdict, kUndecided) << name;
    int stops = 0;
    for (uint64_t steps = 1; steps <= needed + 1; steps = steps < 64 ? steps + 1 : steps * 9 / 8) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const TorsionResult r = test();
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (r.stop) {
        ++stops;
        EXPECT_EQ(r.verdict, kUndecided) << name << " " << steps;
        EXPECT_EQ(r.stop, pending) << name << " " << steps;
        continue;
      }
      EXPECT_FALSE(pending) << name << " " << steps << ": answered while " << pending->message();
      EXPECT_EQ(r, want) << name << " " << steps;
    }
    EXPECT_GT(stops, 0) << name;
  }
}

// A byte-limit refusal left pending by the exact arithmetic before a test
// returns is the test's stop (it is not met again by a later poll).
TEST(TorsionTests, PendingRefusalIsTheStop) {
  const budget::BudgetError memory{budget::BudgetError::Memory{64, 80}};
  budget::record_refusal(memory);
  const auto f = qp({1, 0, 0, 0, 0, 1});
  const TorsionResult r =
      jacobian_torsion::torsion_by_reduction(f, std::vector<IntegralPlace>{{q(0), q(1), Integer(1)}}, {});
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  EXPECT_EQ(r.verdict, kUndecided);
  EXPECT_EQ(r.stop, memory);
  EXPECT_EQ(pending, memory);
}

}  // namespace
}  // namespace tessaryn::torsion_group_test
