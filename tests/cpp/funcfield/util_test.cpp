// The ℚ[x], series and nullspace helpers of the function-field code.
#include <gtest/gtest.h>

#include "../support/budget_stops.h"
#include "flint/qmat.h"
#include "funcfield/util.h"
#include "support.h"

namespace tessaryn::funcfield::util_test {
namespace {

using namespace testing;

// Coefficients run from the constant term up. Dividing x²+1 by x−2 carries 1, then 0+2·1 = 2, then
// 1+2·2 = 5: the quotient is x+2 and the remainder 5 is the value at 2.
TEST(FunctionFieldUtil, DivisionShiftsAndMultiplicities) {
  auto [q, r] = util::synthetic_division(Z({1, 0, 1}), R(2));
  EXPECT_EQ(q, Z({2, 1}));
  EXPECT_EQ(r, R(5));
  // With x = t−1, x³+1 becomes t³−3t²+3t. The zero constant term says that −1 is a root.
  EXPECT_EQ(util::taylor_at(Z({1, 0, 0, 1}), R(-1)), Z({0, 3, -3, 1}));
  EXPECT_TRUE(util::taylor_at({}, R(3)).empty());
  const RatUniPoly p = qgcd::mul_charged(qgcd::mul_charged(Z({-1, 1}), Z({-1, 1})), Z({2, 1}));  // (x−1)²(x+2)
  EXPECT_EQ(util::root_multiplicity(p, R(1)), 2u);
  EXPECT_EQ(util::root_multiplicity(p, R(0)), 0u);
  // The zero polynomial vanishes to every order at every point, so it has no multiplicity to
  // report; that differs from the 0 given for a point that is not a root.
  EXPECT_FALSE(util::root_multiplicity({}, R(0)));
  EXPECT_EQ(util::divide_out_root(p, R(1), 2), Z({2, 1}));
}

// D = R·S² with R squarefree; a stop is the split's own answer, the refusal
// left pending.
TEST(FunctionFieldUtil, SquarefreeSplitAndItsStop) {
  // 3(x−1)³(x+2)²(x+5) = R·S² with R = 3(x−1)(x+5), S = (x−1)(x+2).
  RatUniPoly D = Z({3});
  for (const RatUniPoly& f : {Z({-1, 1}), Z({-1, 1}), Z({-1, 1}), Z({2, 1}), Z({2, 1}), Z({5, 1})})
    D = qgcd::mul_charged(D, f);
  const auto split = util::squarefree_split(D);
  ASSERT_TRUE(split.has_value());
  // The cube gives one x−1 to R and one to S, and the square goes wholly to S. The constant 3
  // stays in R, which leaves S monic.
  EXPECT_EQ(split->first, qgcd::mul_charged(Z({-3, 3}), Z({5, 1})));
  EXPECT_EQ(split->second, qgcd::mul_charged(Z({-1, 1}), Z({2, 1})));
  testing_support::FailingCalls<budget::BudgetError> calls{
      {"squarefree_split", [&]() -> std::optional<budget::BudgetError> {
         auto r = util::squarefree_split(D);
         if (r) return std::nullopt;
         return r.error();
       }}};
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(FunctionFieldUtil, SquareRootsAndRationalRoots) {
  EXPECT_EQ(util::rational_sqrt(R(9, 4)), R(3, 2));
  // Zero is a square with root 0, so a present zero must stay distinct from the empty answer for 2
  // and −4.
  EXPECT_EQ(util::rational_sqrt(R(0)), R(0));
  EXPECT_FALSE(util::rational_sqrt(R(2)));
  EXPECT_FALSE(util::rational_sqrt(R(-4)));
  // Two layers are told apart here: unstopped removes the budget result, and the optional left
  // over is empty when the polynomial does not split over ℚ or is zero.
  const auto roots_of = [](std::span<const Rational> p) { return testing_support::unstopped(util::rational_roots(p)); };
  const RatUniPoly p = qgcd::mul_charged(qgcd::mul_charged(Z({-1, 1}), Z({-1, 1})), Z({1, 2}));  // (x−1)²(2x+1)
  auto roots = roots_of(p);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  // Roots come in increasing order, so −1/2, from the non-monic factor 2x+1, precedes the double
  // root 1.
  EXPECT_EQ((*roots)[0].root, R(-1, 2));
  EXPECT_EQ((*roots)[0].multiplicity, 1u);
  EXPECT_EQ((*roots)[1].root, R(1));
  EXPECT_EQ((*roots)[1].multiplicity, 2u);
  EXPECT_FALSE(roots_of(Z({1, 0, 1})));
  // A nonzero constant splits trivially: the list is present but has no entries, unlike the absent
  // list for x²+1.
  auto c = roots_of(Z({5}));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->empty());
  EXPECT_FALSE(roots_of({}));
  // Roots whose numerators and denominators are far past 2^34 are found:
  // the factorisation has no size at which it gives up.
  const Rational big(Integer::pow2(80) + Integer(1), Integer::pow2(61) + Integer(3));
  auto b = roots_of(qgcd::mul_charged(util::x_minus(big), util::x_minus(-big)));
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ((*b)[1].root, big);
  // A stop of the factorisation is the error, the refusal left pending, not
  // a polynomial that does not split.
  testing_support::expect_refusal_under_every_way(testing_support::FailingCalls<budget::BudgetError>{
      {"rational_roots", [&]() -> std::optional<budget::BudgetError> {
         auto r = util::rational_roots(p);
         if (r) return std::nullopt;
         return r.error();
       }}});
}

TEST(FunctionFieldUtil, TruncatedProducts) {
  EXPECT_EQ(util::mul_trunc(Z({1, 1}), Z({1, 1}), 2), Z({1, 2}));
  // The result has exactly the requested length, so 1+2x+x² is padded with zeros to five entries.
  EXPECT_EQ(util::mul_trunc(Z({1, 1}), Z({1, 1}), 5), (std::vector<Rational>{R(1), R(2), R(1), R(0), R(0)}));
  EXPECT_EQ(util::resize(Z({1, 2, 3}), 2), Z({1, 2}));
}

TEST(FunctionFieldUtil, NormaliseConstantTable) {
  struct Case {
    RatUniPoly R, a;
    Rational k;
  } cases[] = {
      {Z({4, 0, 0, 4}), Z({1, 0, 0, 1}), R(1, 2)},
      {{R(1, 4), R(0), R(0), R(1, 4)}, Z({1, 0, 0, 1}), R(2)},
      {Z({2, 0, 0, 2}), Z({2, 0, 0, 2}), R(1)},
      {Z({-1, -1}), Z({-1, -1}), R(1)},
      {Z({12, 12}), Z({3, 3}), R(1, 2)},
      {Z({0, -8}), Z({0, -2}), R(1, 2)},
  };
  // Each row satisfies a = k²·R. For 12+12x, the square 4 leaves 12 = 4·3, so k = 1/2 and a =
  // 3+3x; a negative sign stays in a, as −8 = 4·(−2) shows.
  for (const Case& c : cases) {
    auto [a, k] = util::normalise_constant(c.R);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(k, c.k);
  }
}

TEST(FunctionFieldUtil, NullspaceIsTheReducedEchelonBasis) {
  // The pivot is column 0, and columns 1 and 2 are free. Each free column gives one vector with 1
  // in its own place and 0 in the other free one.
  auto a = qmat::nullspace(std::vector<std::vector<Rational>>{Z({1, 1, 0})}, 3);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (std::vector<std::vector<Rational>>{Z({-1, 1, 0}), {R(0), R(0), R(1)}}));
  // Without rows the width comes only from the second argument, and the whole space is the answer.
  auto b = qmat::nullspace({}, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (std::vector<std::vector<Rational>>{{R(1), R(0)}, {R(0), R(1)}}));
  // Rational rows, independent of the row order: every vector is a solution.
  std::vector<std::vector<Rational>> rows{{R(1, 2), R(1, 3), R(0), R(1)}, {R(2), R(0), R(-1, 5), R(3)}};
  auto c = qmat::nullspace(rows, 4);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 2u);
  for (const auto& v : *c)
    for (const auto& row : rows) {
      Rational s;
      for (int j = 0; j < 4; ++j) s += row[j] * v[j];
      EXPECT_TRUE(s.is_zero());
    }
  // Swapping rows keeps the row space, and its reduced echelon form is unique, so the vectors must
  // match in order as well as in value.
  std::swap(rows[0], rows[1]);
  EXPECT_EQ(*qmat::nullspace(rows, 4), *c);
}

}  // namespace
}  // namespace tessaryn::funcfield::util_test
