// Residues of rational functions at points of Q(i): the fixed cases, the
// refusals, and the sum of all residues of functions whose denominators
// split over Q(i), which vanishes when deg N < deg D - 1 and otherwise
// equals the coefficient that the expansion at infinity predicts.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"
#include "poly/residue.h"
#include "../support/budget_stops.h"

namespace tessaryn::residue::residue_test {
namespace {

struct Residue : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId i(long v) { return pool.integer(Integer(v)); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, i(e)); }
  ExprId inv(ExprId b) { return pw(b, -1); }
  ExprId poly(std::vector<long> c) {
    std::vector<Rational> r;
    for (long v : c) r.emplace_back(v, 1);
    return qgcd::to_expr(r, x, pool);
  }
  static GaussRational z(long re, long im = 0, long den = 1) { return {Rational(re, den), Rational(im, den)}; }
};

// The Gaussian rational an expression of the residue's shape stands for.
GaussRational read(const ExprPool& pool, ExprId id) {
  GaussRational out;
  auto term = [&](ExprId t) {
    if (auto q = pool.as_rational(t)) {
      out.re += *q;
    } else if (pool.is_imaginary_unit(t)) {
      out.im += Rational(1, 1);
    } else {
      ASSERT_EQ(pool.kind(t), Kind::Mul);
      const std::vector<ExprId> f = pool.children(t);
      ASSERT_EQ(f.size(), 2u);
      const ExprId c = pool.is_imaginary_unit(f[0]) ? f[1] : f[0];
      out.im += *pool.as_rational(c);
    }
  };
  if (pool.kind(id) == Kind::Add) {
    for (ExprId t : pool.children(id)) term(t);
  } else {
    term(id);
  }
  return out;
}

TEST_F(Residue, FixedCases) {
  struct Case {
    const char* what;
    ExprId expr;
    GaussRational point;
    GaussRational expected;
  };
  const ExprId x2p1 = poly({1, 0, 1});
  const Case cases[] = {
      {"1/x at 0", inv(x), z(0), z(1)},
      {"1/x^2 at 0", pw(x, -2), z(0), z(0)},
      {"1/(x^2+1) at i", inv(x2p1), z(0, 1), {Rational(), Rational(-1, 2)}},
      {"1/(x^2+1) at -i", inv(x2p1), z(0, -1), {Rational(), Rational(1, 2)}},
      {"x/(x-1) at 2", pool.mul({x, inv(poly({-1, 1}))}), z(2), z(0)},
      {"(x^2-1)/(x-1) at 1", pool.mul({poly({-1, 0, 1}), inv(poly({-1, 1}))}), z(1), z(0)},
      {"1/x^32 at 0", pw(x, -32), z(0), z(0)},
      {"x^31/x^32 at 0", pool.mul({pw(x, 31), pw(x, -32)}), z(0), z(1)},
      // x^2 = (x - 1)^2 + 2 (x - 1) + 1: the coefficient of (x - 1)^-1 is 1.
      {"x^2/(x-1)^3 at 1", pool.mul({pw(x, 2), pw(poly({-1, 1}), -3)}), z(1), z(1)},
      // 1/((x-(1+2i))(x-(1-2i))) = 1/(x^2-2x+5) at 1+2i: 1/(4i) = -i/4.
      {"1/(x^2-2x+5) at 1+2i", inv(poly({5, -2, 1})), z(1, 2), {Rational(), Rational(-1, 4)}},
      {"(x+3)/(x^2+4) at 2i", pool.mul({poly({3, 1}), inv(poly({4, 0, 1}))}), z(0, 2),
       {Rational(1, 2), Rational(-3, 4)}},
  };
  for (const Case& c : cases) {
    auto r = residue(pool, c.expr, x, c.point);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(read(pool, *r), c.expected) << c.what;
  }
  // The exact shapes: -(1/2) I as the product of -1/2 and I; I and -I.
  EXPECT_EQ(*residue(pool, inv(x2p1), x, z(0, 1)), pool.mul({pool.rational_i32(-1, 2), pool.imaginary_unit()}));
  EXPECT_EQ(to_expr(z(0, 1), pool), pool.imaginary_unit());
  EXPECT_EQ(to_expr(z(0, -1), pool), pool.mul({i(-1), pool.imaginary_unit()}));
  EXPECT_EQ(to_expr(z(3, 2), pool), pool.add({i(3), pool.mul({i(2), pool.imaginary_unit()})}));
  EXPECT_EQ(to_expr(z(0), pool), i(0));
}

TEST_F(Residue, Refusals) {
  const ExprId y = pool.symbol("y", Domain::Real);
  EXPECT_EQ(residue(pool, pool.mul({y, inv(x)}), x, z(0)).error(), ResidueError::not_rational());
  EXPECT_EQ(residue(pool, pool.mul({x, inv(pool.mul({i(0), x}))}), x, z(0)).error(), ResidueError::not_rational());
  // A rational function too large to convert keeps the code, with its own
  // text and remediation; integers past 64 bits are read exactly.
  auto large = residue(pool, inv(pool.add({pool.pow(x, pool.integer(Integer::pow2(40))), i(1)})), x, z(0));
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), ResidueError::too_large());
  EXPECT_EQ(large.error().code(), "E-RESIDUE-001");
  EXPECT_EQ(large.error().message(),
            "residue: a rational function of the variable too large to convert (an exponent above 2^32 − 1, or a "
            "power of degree above 8192)");
  EXPECT_TRUE(large.error().remediation()->starts_with("lower the exponent or the degree of the power"));
  const ExprId big = pool.integer(Integer::pow2(70));
  EXPECT_EQ(*residue(pool, inv(pool.mul({pool.add({x, pool.mul({i(-1), big})}), pool.add({x, i(1)})})), x,
                     GaussRational{Rational(Integer::pow2(70)), Rational()}),
            pool.rational_from_parts(Integer(1L), Integer::pow2(70) + Integer(1L)));
  auto high = residue(pool, pw(x, -33), x, z(0));
  ASSERT_FALSE(high);
  EXPECT_EQ(high.error().kind(), ResidueError::Kind::PoleOrderTooHigh);
  EXPECT_EQ(high.error().code(), "E-RESIDUE-003");
  EXPECT_EQ(high.error().message(), "residue: pole order 33 too high");
  EXPECT_EQ(ResidueError::not_rational().message(), "residue: not a rational function of the variable");
  EXPECT_EQ(ResidueError::zero_denominator().code(), "E-RESIDUE-002");
  EXPECT_EQ(ResidueError::division_by_zero().message(), "residue: division by zero during extraction");
  EXPECT_EQ(ResidueError::pole_order_too_high(3).category(), 2);
  EXPECT_EQ(pole_order({Rational(), Rational(), Rational(1, 1)}, z(0)), 2u);
  EXPECT_EQ(pole_order({Rational(1, 1), Rational(), Rational(1, 1)}, z(0, 1)), 1u);
}

// A residue the budget stops answers Stopped with the thread's refusal: its
// code, text, remediation and category, not a refusal of the input.
TEST_F(Residue, AStopIsAnsweredAsTheRefusal) {
  const ExprId f = pool.mul({pool.add({pw(x, 3), i(2)}), inv(pool.add({pw(x, 2), i(1)}))});
  // A frame of one step spent before the call, and a cancel.
  const std::vector<testing_support::StopWay> stops = testing_support::stop_ways();
  for (const testing_support::StopWay& stop : stops) {
    stop.begin();
    auto r = residue(pool, f, x, z(0, 1));
    stop.end();
    const std::optional<budget::BudgetError> refusal = budget::take_refusal();
    ASSERT_FALSE(r) << stop.code;
    ASSERT_TRUE(refusal.has_value()) << stop.code;
    EXPECT_EQ(r.error().kind(), ResidueError::Kind::Stopped) << stop.code;
    ASSERT_NE(r.error().budget_refusal(), nullptr) << stop.code;
    EXPECT_EQ(*r.error().budget_refusal(), *refusal) << stop.code;
    EXPECT_EQ(r.error().code(), stop.code);
    EXPECT_EQ(r.error().message(), refusal->message());
    EXPECT_EQ(r.error().remediation(), error_catalog::remediation_for(stop.code));
    EXPECT_EQ(r.error().category(), 3);
  }
  // Unstopped: (x^3 + 2)/(x^2 + 1) has residue (2 - i)/(2i) = -1/2 - i at i.
  auto r = residue(pool, f, x, z(0, 1));
  ASSERT_TRUE(r);
  const GaussRational v = read(pool, *r);
  EXPECT_EQ(v.re, Rational(-1, 2));
  EXPECT_EQ(v.im, Rational(-1, 1));
  EXPECT_EQ(ResidueError::not_rational().budget_refusal(), nullptr);
}

TEST_F(Residue, AllResiduesAddUpAsTheExpansionAtInfinitySays) {
  // Denominators with roots in Q(i): (x - a)^k and (x - a)^2 + b^2.
  std::mt19937 rng(31);
  std::uniform_int_distribution<long> c(-5, 5);
  for (int t = 0; t < 40; ++t) {
    std::vector<ExprId> den;
    std::vector<GaussRational> poles;
    long degree = 0;
    std::vector<long> used;
    for (int k = 0; k < 3; ++k) {
      const long a = c(rng), b = 1 + (rng() % 3);
      if (std::find(used.begin(), used.end(), a) != used.end()) continue;
      used.push_back(a);
      const long e = 1 + static_cast<long>(rng() % 3);
      if (k % 2 == 0) {
        den.push_back(pw(poly({-a, 1}), e));
        poles.push_back(z(a));
        degree += e;
      } else {
        den.push_back(pw(poly({a * a + b * b, -2 * a, 1}), e));
        poles.push_back(z(a, b));
        poles.push_back(z(a, -b));
        degree += 2 * e;
      }
    }
    // deg N = deg D - 1 in odd rounds: the sum is then lc(N)/lc(D), else 0.
    const long nd = t % 2 == 1 ? degree - 1 : static_cast<long>(rng() % static_cast<unsigned>(degree - 1 > 0 ? degree - 1 : 1));
    std::vector<long> num;
    for (long k = 0; k <= nd; ++k) num.push_back(c(rng));
    num.back() = 3;
    const ExprId f = pool.mul({poly(num), inv(pool.mul(den))});
    GaussRational sum;
    for (const GaussRational& p : poles) {
      auto r = residue(pool, f, x, p);
      ASSERT_TRUE(r) << t;
      sum = sum + read(pool, *r);
    }
    const GaussRational expected = nd == degree - 1 ? z(3) : z(0);
    EXPECT_EQ(sum, expected) << t;
  }
}

}  // namespace
}  // namespace tessaryn::residue::residue_test
