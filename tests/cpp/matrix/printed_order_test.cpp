// The order of expressions by their printed text: bytes, not the alphabet,
// a proper prefix first, equal texts equal both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/pool.h"
#include "matrix/matrix.h"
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
  // Both forms give one order, the same as display_less.
  std::vector<ExprId> v{x_2, x, X, x1};
  std::vector<ExprId> w = v;
  std::stable_sort(v.begin(), v.end(), expr_order::PrintedLess{&pool});
  std::stable_sort(w.begin(), w.end(), [&](ExprId a, ExprId b) { return expr_order::display_less(pool, a, b); });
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
}

}  // namespace
}  // namespace tessaryn::printed_order_test
