// Puiseux expansions: the fixed branch lists, branches checked by
// substitution into the curve, the report of branches with irrational
// coefficients, rational roots, divisors, and the budget stop.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "budget/budget.h"
#include "poly/puiseux.h"

namespace tessaryn::puiseux::puiseux_test {
namespace {

Rational r(long n, long d = 1) { return Rational(n, d); }
PuiseuxTerm T(uint32_t a, uint32_t b, long c, long d = 1) { return {a, b, Rational(c, d)}; }
using Terms = std::vector<SeriesTerm>;

Expansion expand(const std::vector<PuiseuxTerm>& f, uint32_t n) {
  auto e = expand_branches(f, n);
  EXPECT_TRUE(e.has_value());
  return e ? *e : Expansion{};
}

TEST(Puiseux, FixedBranchLists) {
  struct Want {
    Terms terms;
    uint64_t ramification;
    std::optional<Rational> remainder;
  };
  struct Case {
    const char* what;
    std::vector<PuiseuxTerm> f;
    uint32_t order;
    std::vector<Want> branches;
  };
  const Case cases[] = {
      {"y^2 - x^3, order 3", {T(0, 2, 1), T(3, 0, -1)}, 3,
       {{{{r(3, 2), r(1)}}, 2, std::nullopt}, {{{r(3, 2), r(-1)}}, 2, std::nullopt}}},
      {"y^2 - x^3, order 1", {T(0, 2, 1), T(3, 0, -1)}, 1, {{{}, 1, r(1)}, {{}, 1, r(1)}}},
      {"y - x - x^2, order 3", {T(0, 1, 1), T(1, 0, -1), T(2, 0, -1)}, 3, {{{{r(1), r(1)}, {r(2), r(1)}}, 1, std::nullopt}}},
      {"y - x - x^2, order 2", {T(0, 1, 1), T(1, 0, -1), T(2, 0, -1)}, 2, {{{{r(1), r(1)}}, 1, r(2)}}},
      {"(1 - x) y - x, order 3", {T(0, 1, 1), T(1, 1, -1), T(1, 0, -1)}, 3, {{{{r(1), r(1)}, {r(2), r(1)}}, 1, r(3)}}},
      {"(1 - x) y - x, order 0", {T(0, 1, 1), T(1, 1, -1), T(1, 0, -1)}, 0, {{{}, 1, r(0)}}},
      {"(y - 1)(y - x), order 3", {T(0, 2, 1), T(1, 1, -1), T(0, 1, -1), T(1, 0, 1)}, 3,
       {{{{r(1), r(1)}}, 1, std::nullopt}, {{{r(0), r(1)}}, 1, std::nullopt}}},
      {"(y - 1)^2 - x, order 2", {T(0, 2, 1), T(0, 1, -2), T(0, 0, 1), T(1, 0, -1)}, 2,
       {{{{r(0), r(1)}, {r(1, 2), r(1)}}, 2, std::nullopt}, {{{r(0), r(1)}, {r(1, 2), r(-1)}}, 2, std::nullopt}}},
      {"x y", {T(1, 1, 1)}, 5, {{{}, 1, std::nullopt}}},
      {"1 + x y", {T(0, 0, 1), T(1, 1, 1)}, 3, {}},
      {"zero", {T(2, 3, 0)}, 3, {}},
  };
  for (const Case& c : cases) {
    const Expansion e = expand(c.f, c.order);
    ASSERT_EQ(e.branches.size(), c.branches.size()) << c.what;
    for (std::size_t i = 0; i < e.branches.size(); ++i) {
      EXPECT_EQ(e.branches[i].terms, c.branches[i].terms) << c.what << " #" << i;
      EXPECT_EQ(e.branches[i].ramification, c.branches[i].ramification) << c.what << " #" << i;
      EXPECT_EQ(e.branches[i].remainder_order, c.branches[i].remainder) << c.what << " #" << i;
    }
    EXPECT_TRUE(e.complete()) << c.what;
  }
}

TEST(Puiseux, BranchesWithIrrationalCoefficientsAreReported) {
  // y^2 - 2x: z^2 - 2 has no rational root; both branches are left out and
  // said to be.
  Expansion e = expand({T(0, 2, 1), T(1, 0, -2)}, 3);
  EXPECT_TRUE(e.branches.empty());
  ASSERT_EQ(e.left_out.size(), 1u);
  EXPECT_EQ(e.left_out[0].exponent, r(1, 2));
  EXPECT_EQ(e.left_out[0].factor, (std::vector<Rational>{r(-2), r(0), r(1)}));
  EXPECT_TRUE(e.left_out[0].prefix.empty());
  EXPECT_FALSE(e.complete());
  // (y - x)(y^2 - 2x^3) + nothing else: the rational branch y = x is there,
  // the two with sqrt(2) are reported after the prefix-free edge.
  // Expanded: y^3 - x y^2 - 2 x^3 y + 2 x^4.
  e = expand({T(0, 3, 1), T(1, 2, -1), T(3, 1, -2), T(4, 0, 2)}, 4);
  ASSERT_EQ(e.branches.size(), 1u);
  EXPECT_EQ(e.branches[0].terms, (Terms{{r(1), r(1)}}));
  ASSERT_EQ(e.left_out.size(), 1u);
  EXPECT_EQ(e.left_out[0].exponent, r(3, 2));
  EXPECT_EQ(e.left_out[0].factor, (std::vector<Rational>{r(-2), r(0), r(1)}));
  // Starting heights: F(0, y) = y^2 + 1 has no rational root.
  e = expand({T(0, 2, 1), T(0, 0, 1), T(1, 0, 1)}, 2);
  EXPECT_TRUE(e.branches.empty());
  ASSERT_EQ(e.left_out.size(), 1u);
  EXPECT_EQ(e.left_out[0].exponent, r(0));
  // A later irrational term keeps the terms before it: y = x + sqrt(3) x^(3/2)
  // branches of (y - x)^2 - 3 x^3 = y^2 - 2xy + x^2 - 3x^3.
  e = expand({T(0, 2, 1), T(1, 1, -2), T(2, 0, 1), T(3, 0, -3)}, 4);
  EXPECT_TRUE(e.branches.empty());
  ASSERT_EQ(e.left_out.size(), 1u);
  EXPECT_EQ(e.left_out[0].prefix, (Terms{{r(1), r(1)}}));
  EXPECT_EQ(e.left_out[0].exponent, r(3, 2));
  EXPECT_EQ(e.left_out[0].factor, (std::vector<Rational>{r(-3), r(0), r(1)}));
  // After a starting height the left-out branch keeps it in front:
  // (y - 1)^2 - 2x has the branches y = 1 ± sqrt(2) x^(1/2).
  e = expand({T(0, 2, 1), T(0, 1, -2), T(0, 0, 1), T(1, 0, -2)}, 3);
  EXPECT_TRUE(e.branches.empty());
  ASSERT_EQ(e.left_out.size(), 1u);
  EXPECT_EQ(e.left_out[0].prefix, (Terms{{r(0), r(1)}}));
  EXPECT_EQ(e.left_out[0].exponent, r(1, 2));
  EXPECT_EQ(e.left_out[0].factor, (std::vector<Rational>{r(-2), r(0), r(1)}));
}

// F(x, y(x)) for a branch with exponents of denominator e, as a series in
// t = x^(1/e): returns the lowest t-exponent with a non-zero coefficient
// (or -1 for an exact zero), computed exactly on truncated series.
long residual_order(const std::vector<PuiseuxTerm>& f, const PuiseuxBranch& b, long cap) {
  const long e = static_cast<long>(b.ramification);
  std::vector<Rational> y(static_cast<std::size_t>(cap), Rational());
  for (const auto& [ex, c] : b.terms) {
    const Rational k = ex * Rational(e, 1);
    const long idx = k.num().to_i64();
    if (idx < cap) y[static_cast<std::size_t>(idx)] += c;
  }
  auto mul = [&](const std::vector<Rational>& a, const std::vector<Rational>& c) {
    std::vector<Rational> out(static_cast<std::size_t>(cap), Rational());
    for (long i = 0; i < cap; ++i)
      for (long j = 0; i + j < cap; ++j) out[static_cast<std::size_t>(i + j)] += a[i] * c[j];
    return out;
  };
  std::vector<Rational> total(static_cast<std::size_t>(cap), Rational());
  for (const PuiseuxTerm& t : f) {
    std::vector<Rational> term(static_cast<std::size_t>(cap), Rational());
    const long shift = static_cast<long>(t.x_exp) * e;
    if (shift >= cap) continue;
    term[static_cast<std::size_t>(shift)] = t.coeff;
    for (uint32_t k = 0; k < t.y_exp; ++k) term = mul(term, y);
    for (long i = 0; i < cap; ++i) total[static_cast<std::size_t>(i)] += term[static_cast<std::size_t>(i)];
  }
  for (long i = 0; i < cap; ++i)
    if (!total[static_cast<std::size_t>(i)].is_zero()) return i;
  return -1;
}

TEST(Puiseux, BranchesSatisfyTheCurve) {
  // y^3 - 3xy + x^3 - x^4 (folium-like, three branches through 0), and
  // (y^2 - x^3)(y - 1 - x) + x^5.
  const std::vector<std::vector<PuiseuxTerm>> curves = {
      {T(0, 3, 1), T(1, 1, -3), T(3, 0, 1), T(4, 0, -1)},
      {T(0, 3, 1), T(0, 2, -1), T(1, 2, -1), T(3, 1, -1), T(3, 0, 1), T(4, 0, 1), T(5, 0, 1)},
      {T(0, 2, 1), T(0, 1, -2), T(1, 1, -2), T(0, 0, 1), T(2, 0, 1), T(1, 0, -2)},
  };
  for (std::size_t k = 0; k < curves.size(); ++k) {
    const uint32_t N = 6;
    const Expansion e = expand(curves[k], N);
    ASSERT_FALSE(e.branches.empty()) << k;
    for (const PuiseuxBranch& b : e.branches) {
      const long cap = static_cast<long>(N * b.ramification) + 8;
      const long ord = residual_order(curves[k], b, cap);
      if (!b.remainder_order) {
        EXPECT_EQ(ord, -1) << k;
      } else {
        // The truncated series differs from the branch by O(x^N) and F has
        // no negative powers along it, so F(x, y) = O(x^N): t-order >= N e.
        EXPECT_TRUE(ord == -1 || ord >= static_cast<long>(N * b.ramification)) << k << " order " << ord;
      }
    }
  }
}

TEST(Puiseux, RationalRootsAndDivisors) {
  EXPECT_EQ(*rational_roots({r(1), r(-3), r(2)}), (std::vector<Rational>{r(1), r(1, 2)}));
  EXPECT_EQ(*rational_roots({r(0), r(-1), r(0), r(1)}), (std::vector<Rational>{r(0), r(1), r(-1)}));
  EXPECT_TRUE(rational_roots({r(0), r(0)})->empty());
  EXPECT_TRUE(rational_roots({r(2), r(0), r(1)})->empty());
  // Roots with rational coefficients: (z - 2/3)(z + 5/2)(z^2 + 1) / 7.
  const std::vector<Rational> c{r(-5, 21), r(11, 42), r(-2, 21), r(11, 42), r(1, 7)};
  std::vector<Rational> roots = *rational_roots(c);
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (std::vector<Rational>{r(-5, 2), r(2, 3)}));
  // A huge constant term: no divisor search, the factorisation finds the
  // root 2^61 - 1 at once.
  const Integer p = Integer::pow2(61) - Integer(1);
  EXPECT_EQ(*rational_roots({Rational(-p), r(1)}), (std::vector<Rational>{Rational(p)}));

  EXPECT_EQ(divisors(Integer(12)).value(), (std::vector<Integer>{1, 12, 2, 6, 3, 4}));
  EXPECT_EQ(divisors(Integer(-9)).value(), (std::vector<Integer>{1, 9, 3}));
  EXPECT_EQ(divisors(Integer(0)).value(), (std::vector<Integer>{1}));
  ASSERT_TRUE(divisors(Integer::pow2(80)).has_value());
  EXPECT_FALSE(divisors(Integer::pow2(80))->has_value());  // sqrt above 2^32: refused

  EXPECT_EQ(monic_irreducible_factors({r(0), r(-1), r(0), r(1)}).size(), 2u);
  EXPECT_TRUE(monic_irreducible_factors({r(0), r(0), r(2)}).empty());
  const auto f = monic_irreducible_factors({r(-4), r(0), r(2)});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].coeffs, (std::vector<Rational>{r(-2), r(0), r(1)}));
  EXPECT_EQ(f[0].degree, 2);
}

TEST(Puiseux, PolygonAndSubstitution) {
  // y^2 - x^3 has one edge of slope 3/2; (y - x)(y - x^2) two, steeper first.
  std::vector<Key> k1{{r(0), 2}, {r(3), 0}};
  auto e1 = newton_polygon(k1);
  ASSERT_EQ(e1.size(), 1u);
  EXPECT_EQ(e1[0].slope, r(3, 2));
  std::vector<Key> k2{{r(0), 2}, {r(1), 1}, {r(2), 1}, {r(3), 0}};
  auto e2 = newton_polygon(k2);
  ASSERT_EQ(e2.size(), 2u);
  EXPECT_EQ(e2[0].slope, r(2));
  EXPECT_EQ(e2[1].slope, r(1));
  // F(x, x (1 + y)) / x^2 for F = y^2 - x^2: (1 + y)^2 - 1 = 2y + y^2.
  PuiseuxPoly F{{Key{r(0), 2}, r(1)}, {Key{r(2), 0}, r(-1)}};
  PuiseuxPoly G = substitute_branch(F, r(1), r(1));
  PuiseuxPoly want{{Key{r(0), 1}, r(2)}, {Key{r(0), 2}, r(1)}};
  EXPECT_EQ(G, want);
  EXPECT_EQ(translate_y(F, r(0)), F);
  EXPECT_EQ(dense_from_map({{0, r(1)}, {3, r(2)}}), (std::vector<Rational>{r(1), r(0), r(0), r(2)}));
}

TEST(Puiseux, TheExpansionPollsTheBudget) {
  const std::vector<PuiseuxTerm> f{T(0, 3, 1), T(1, 1, -3), T(3, 0, 1), T(4, 0, -1)};
  budget::take_refusal();
  budget::push_budget(budget::Budget{.max_steps = 3});
  auto e = expand_branches(f, 40);
  budget::pop_budget();
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().kind(), budget::BudgetError::Kind::Steps);
  budget::take_refusal();
  // The divisor search of 2^40 polls past 4096 trial divisors: a cancel is
  // its stop (the refusal left pending), not a refused search.
  budget::request_cancel();
  auto d = divisors(Integer::pow2(40));
  budget::clear_cancel();
  const std::optional<budget::BudgetError> refusal = budget::take_refusal();
  ASSERT_FALSE(d.has_value());
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(d.error(), *refusal);
  EXPECT_EQ(d.error().code(), "E-BUDGET-003");
  auto all = divisors(Integer::pow2(40));
  ASSERT_TRUE(all.has_value() && all->has_value());
  EXPECT_EQ((*all)->size(), 41u);
}

}  // namespace
}  // namespace tessaryn::puiseux::puiseux_test
