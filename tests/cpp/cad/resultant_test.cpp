// The modular resultant of two bivariate polynomials against FLINT's
// multivariate resultant: random operands of both variable orders, leading
// coefficients that vanish at small points or modulo nothing, a common
// factor (resultant zero), large coefficients; and its budget stop.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "budget/budget.h"
#include "cad/resultant.h"
#include "poly/multipoly.h"

namespace tessaryn::cad {
namespace {

using poly::MultiPoly;
using poly::Term;
using poly::TermMap;

// Builds a polynomial in the form `expect_same` compares term by term: no trailing zero exponents,
// one term per exponent vector, no zero coefficients, sorted by exponent. For example {1, 0} is
// stored as {1}, and {0, 0} as an empty vector.
MultiPoly make(const std::vector<ExprId>& vars, std::vector<std::pair<std::pair<uint32_t, uint32_t>, Integer>> terms) {
  TermMap t;
  for (auto& [e, c] : terms) {
    if (c.is_zero()) continue;
    poly::Exponents ex{e.first, e.second};
    while (!ex.empty() && ex.back() == 0) ex.pop_back();
    bool merged = false;
    for (Term& u : t)
      if (u.exp == ex) u.coeff += c, merged = true;
    if (!merged) t.push_back(Term{ex, c});
  }
  // Merging can cancel terms, such as 3 and -3 on the same exponents, so zeros are dropped again
  // after the sums.
  std::erase_if(t, [](const Term& u) { return u.coeff.is_zero(); });
  std::sort(t.begin(), t.end(), [](const Term& a, const Term& b) { return a.exp < b.exp; });
  return MultiPoly{vars, std::move(t)};
}

MultiPoly random_poly(std::mt19937_64& rng, const std::vector<ExprId>& vars, uint32_t dx, uint32_t dy, int terms,
                      int64_t range) {
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, Integer>> t;
  std::uniform_int_distribution<uint32_t> ex(0, dx), ey(0, dy);
  std::uniform_int_distribution<int64_t> c(-range, range);
  for (int i = 0; i < terms; ++i) t.push_back({{ex(rng), ey(rng)}, Integer(static_cast<long>(c(rng)))});
  // `| 1` makes the coefficient odd and so never zero (0 becomes 1, -4 becomes -3). The pure
  // powers of y and x thus reach degrees dy and dx unless a random term on the same exponents
  // cancels them.
  t.push_back({{0, dy}, Integer(static_cast<long>(c(rng) | 1))});
  t.push_back({{dx, 0}, Integer(static_cast<long>(c(rng) | 1))});
  return make(vars, std::move(t));
}

// `k` is the index in `vars` of the variable to eliminate. A fatal assertion leaves only this
// helper, so the calling test goes on with its next case.
void expect_same(const MultiPoly& a, const MultiPoly& b, std::size_t k) {
  auto m = modular_resultant(a, b, k);
  ASSERT_TRUE(m.has_value());
  auto f = poly::flint_resultant(a, b, k);
  ASSERT_TRUE(f && *f);
  // The sizes must match before the loop indexes both term lists.
  ASSERT_EQ(m->size(), (*f)->size());
  for (std::size_t i = 0; i < m->size(); ++i) {
    EXPECT_EQ((*m)[i].exp, (**f)[i].exp);
    EXPECT_EQ((*m)[i].coeff, (**f)[i].coeff);
  }
}

TEST(ModularResultant, AgreesWithFlint) {
  ExprPool pool;
  const std::vector<ExprId> vars{pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real)};
  // A fixed seed keeps the operands the same from run to run, so a failing round can be repeated.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 40; ++round) {
    // d1 runs through 1 to 6 and d2 through 1 to 5. Round 13 gives d1 = 2 and d2 = 3, so `a` has
    // bounds (2, 3) and `b` has (3, 3), with the small range because 13 % 3 is 1.
    const uint32_t d1 = 1 + round % 6, d2 = 1 + (round / 6) % 5;
    const int64_t range = round % 3 == 0 ? 1000000000000LL : 9;
    MultiPoly a = random_poly(rng, vars, d1, d2, 6, range);
    MultiPoly b = random_poly(rng, vars, d2, d1 + 1, 5, range);
    expect_same(a, b, round % 2);
    // Swaps the operands and eliminates the other variable, so every round covers both variables.
    expect_same(b, a, 1 - round % 2);
  }
  // Leading coefficients in y that vanish at x = 0, 1, 2, 3: (x)(x-1)(x-2)(x-3) y^2 + ...
  const MultiPoly lc = make(vars, {{{4, 2}, 1}, {{3, 2}, -6}, {{2, 2}, 11}, {{1, 2}, -6}, {{0, 1}, 5}, {{1, 0}, 1}});
  const MultiPoly other = make(vars, {{{1, 1}, 3}, {{0, 1}, -2}, {{2, 0}, 7}, {{0, 0}, 1}});
  // At those four points the first operand drops from degree 2 to degree 1 in y; at x = 0 only 5y
  // is left.
  expect_same(lc, other, 1);
  expect_same(other, lc, 1);
  // A common factor (x + y) makes the resultant zero.
  const MultiPoly f1 = make(vars, {{{2, 0}, 1}, {{1, 1}, 1}, {{0, 2}, 0}, {{0, 1}, 3}, {{1, 0}, 3}});  // (x+y)(x+3)
  const MultiPoly f2 = make(vars, {{{1, 1}, 1}, {{0, 2}, 1}, {{1, 0}, -2}, {{0, 1}, -2}});           // (x+y)(y-2)
  auto z = modular_resultant(f1, f2, 1);
  ASSERT_TRUE(z.has_value());
  // The zero polynomial is an empty term list, not a single term with coefficient 0.
  EXPECT_TRUE(z->empty());
  expect_same(f1, f2, 0);
  // Shapes outside the method's reach are handed back.
  const MultiPoly free_of_y = make(vars, {{{2, 0}, 1}, {{0, 0}, -1}});
  // x^2 - 1 has degree 0 in y, the variable to eliminate, and that is refused as Unsupported
  // rather than answered.
  EXPECT_EQ(modular_resultant(free_of_y, other, 1).error().kind(), ModularResultantStop::Kind::Unsupported);
}

// The map does the work of `make` here: it adds up equal exponent vectors and keeps them sorted,
// so the terms come out in order.
MultiPoly random_poly3(std::mt19937_64& rng, const std::vector<ExprId>& vars, uint32_t d, int terms) {
  std::uniform_int_distribution<uint32_t> ex(0, d);
  std::uniform_int_distribution<int64_t> c(-20, 20);
  std::map<poly::Exponents, Integer> m;
  auto add = [&](poly::Exponents e, long v) {
    while (!e.empty() && e.back() == 0) e.pop_back();
    m[e] += Integer(v);
  };
  for (int i = 0; i < terms; ++i) add({ex(rng), ex(rng), ex(rng)}, static_cast<long>(c(rng)));
  // Adds the d-th power of each variable with an odd coefficient, so that all three normally reach
  // degree d.
  for (uint32_t k = 0; k < 3; ++k) {
    poly::Exponents e(3, 0);
    e[k] = d;
    add(e, static_cast<long>(c(rng) | 1));
  }
  TermMap t;
  for (auto& [e, v] : m)
    if (!v.is_zero()) t.push_back(Term{e, v});
  return MultiPoly{vars, std::move(t)};
}

TEST(ModularResultant, ThreeVariablesArePackedAndUnpacked) {
  ExprPool pool;
  const std::vector<ExprId> vars{pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real),
                                 pool.symbol("z", Domain::Real)};
  std::mt19937_64 rng(3);
  for (int round = 0; round < 12; ++round) {
    // `a` has degree 1 to 3 and `b` 1 or 2 in each variable, while round % 3 picks the variable to
    // eliminate. Round 5 pairs degrees 3 and 2 and eliminates z.
    MultiPoly a = random_poly3(rng, vars, 1 + round % 3, 5), b = random_poly3(rng, vars, 1 + round % 2, 4);
    expect_same(a, b, round % 3);
  }
  // Past the packing limit the method hands the operands back.
  MultiPoly big = random_poly3(rng, vars, 60, 8);
  EXPECT_EQ(modular_resultant(big, big, 0).error().kind(), ModularResultantStop::Kind::Unsupported);
}

TEST(ModularResultant, StopsOnTheBudget) {
  ExprPool pool;
  const std::vector<ExprId> vars{pool.symbol("x", Domain::Real), pool.symbol("y", Domain::Real)};
  std::mt19937_64 rng(11);
  MultiPoly a = random_poly(rng, vars, 30, 30, 20, 9), b = random_poly(rng, vars, 25, 25, 20, 9);
  // 50 steps are far too few for operands of degree 30 and 25, so the stop comes in the middle of
  // the computation.
  budget::push_budget(budget::Budget{.max_steps = 50});
  auto r = modular_resultant(a, b, 1);
  // Popped before the assertions, because a fatal one would return with the frame still pushed and
  // there is no fixture to remove it.
  budget::pop_budget();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ModularResultantStop::Kind::Stopped);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().budget_refusal()->code(), "E-BUDGET-002");
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  // The refusal is reported twice, inside the returned error and as the pending one, and both must
  // be the same.
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
}

}  // namespace
}  // namespace tessaryn::cad
