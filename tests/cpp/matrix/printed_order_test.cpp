// The order of expressions by their printed text: bytes, not the alphabet,
// a proper prefix first, equal texts equal both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/pool.h"
#include "matrix/printed_order.h"

namespace tessaryn::printed_order_test {
namespace {

TEST(PrintedOrder, ByteOrderOfPlainText) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), x1 = pool.symbol("x1", Domain::Real);
  const ExprId x_2 = pool.symbol("x_2", Domain::Real), X = pool.symbol("X", Domain::Real);
  const std::pair<ExprId, ExprId> chain[] = {{x, x1}, {x1, x_2}, {X, x}, {x, x_2}};
  for (auto [a, b] : chain) {
    EXPECT_TRUE(expr_order::printed_less(pool, a, b));
    EXPECT_FALSE(expr_order::printed_less(pool, b, a));
    EXPECT_FALSE(expr_order::printed_less(pool, a, a));
  }
  // A proper prefix first ("x" before "x^2"); numbers by their bytes ("10"
  // before "9"); non-ASCII text by unsigned bytes ("\u03b1" = 0xCE 0xB1
  // after "z").
  const ExprId x_sq = pool.pow(x, pool.integer_i32(2));
  const ExprId alpha = pool.symbol("\u03b1", Domain::Real), z = pool.symbol("z", Domain::Real);
  const std::pair<ExprId, ExprId> more[] = {{x, x_sq}, {pool.integer_i32(10), pool.integer_i32(9)}, {z, alpha}};
  for (auto [a, b] : more) {
    EXPECT_TRUE(expr_order::printed_less(pool, a, b));
    EXPECT_FALSE(expr_order::printed_less(pool, b, a));
  }
  // Both forms give one order.
  std::vector<ExprId> v{x_2, x, X, x1};
  std::vector<ExprId> w = v;
  std::stable_sort(v.begin(), v.end(), expr_order::PrintedLess{&pool});
  std::stable_sort(w.begin(), w.end(), [&](ExprId a, ExprId b) { return expr_order::printed_less(pool, a, b); });
  EXPECT_EQ(v, (std::vector<ExprId>{X, x, x1, x_2}));
  EXPECT_EQ(v, w);
}

TEST(PrintedOrder, SameTextDifferentIds) {
  ExprPool pool;
  // Two symbols named "y" of different domains are different nodes that
  // print alike.
  const ExprId a = pool.symbol("y", Domain::Real), b = pool.symbol("y", Domain::Complex);
  ASSERT_NE(a, b);
  EXPECT_FALSE(expr_order::printed_less(pool, a, b));
  EXPECT_FALSE(expr_order::printed_less(pool, b, a));
  const expr_order::PrintedLess less{&pool};
  EXPECT_FALSE(less(a, b));
  EXPECT_FALSE(less(b, a));
  // A stable sort keeps equal texts in input order.
  const ExprId ten = pool.integer_i32(10), z = pool.symbol("z", Domain::Real);
  std::vector<ExprId> v{z, b, ten, a};
  std::stable_sort(v.begin(), v.end(), less);
  EXPECT_EQ(v, (std::vector<ExprId>{ten, b, a, z}));
}

}  // namespace
}  // namespace tessaryn::printed_order_test
