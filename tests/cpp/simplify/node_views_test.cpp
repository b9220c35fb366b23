// The node views of the expansion pre-pass and the conditioned rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/panic.h"
#include "kernel/pool.h"
#include "simplify/node_views.h"

namespace tessaryn::node_view::node_views_test {
namespace {

// A power is viewed as Power whatever its exponent. Only an integer literal from 0 to 4294967295
// is also reported as a known exponent; a negative, larger, rational or symbolic one leaves
// exponent_known false.
TEST(NodeViews, PowerExponents) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  struct Case {
    ExprId exp;
    bool known;
    std::uint32_t value;
  };
  // The rows around 2^32 pin the upper bound: 4294967295 still fits a uint32_t, while 4294967296
  // and 2^40 would both become 0 if cut to 32 bits and pass for a real exponent of zero.
  const Case cases[] = {
      {pool.integer_i32(0), true, 0},
      {pool.integer_i32(3), true, 3},
      {pool.integer_i64(4294967295LL), true, 4294967295u},
      {pool.integer_i64(4294967296LL), false, 0},
      {pool.integer_i64(1LL << 40), false, 0},
      {pool.integer_i32(-1), false, 0},
      {pool.rational_i32(1, 2), false, 0},
      {pool.symbol("n", Domain::Integer), false, 0},
  };
  for (const Case& c : cases) {
    const ExprId p = pool.pow(x, c.exp);
    // The pool has to keep x^0 as a Pow node, or the first row would not reach the Power view at
    // all.
    ASSERT_EQ(pool.kind(p), Kind::Pow);
    auto view = sum_product_power(pool, p);
    ASSERT_TRUE(std::holds_alternative<Power>(view)) << c.value;
    const auto& pw = std::get<Power>(view);
    EXPECT_EQ(pw.base, x);
    EXPECT_EQ(pw.exponent_known, c.known) << c.value;
    // In rows with an unknown exponent the value 0 is only a filler, so it is not compared.
    if (c.known) {
      EXPECT_EQ(pw.exponent, c.value);
    }
  }
}

// The two views split the same nodes differently: sum_product_power gives a sum and a call alike
// as Children, while sum_or_call tells them apart and leaves products and powers to Other.
TEST(NodeViews, SumsProductsCallsAndOthers) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId s = pool.add({x, y});
  const ExprId sin_s = pool.func("sin", {s});
  auto v1 = sum_product_power(pool, sin_s);
  ASSERT_TRUE(std::holds_alternative<Children>(v1));
  EXPECT_EQ(std::get<Children>(v1).ids, (std::vector<ExprId>{s}));
  auto v2 = sum_or_call(pool, sin_s);
  ASSERT_TRUE(std::holds_alternative<Call>(v2));
  EXPECT_EQ(std::get<Call>(v2).name, "sin");
  EXPECT_EQ(std::get<Call>(v2).args, (std::vector<ExprId>{s}));

  // The expected operands are read back from the pool, since add may store them in another order
  // than they were passed.
  const auto sum_ops = pool.children(s);
  auto v3 = sum_product_power(pool, s);
  ASSERT_TRUE(std::holds_alternative<Children>(v3));
  EXPECT_EQ(std::get<Children>(v3).ids, std::vector<ExprId>(sum_ops.begin(), sum_ops.end()));
  auto v4 = sum_or_call(pool, s);
  ASSERT_TRUE(std::holds_alternative<Sum>(v4));
  EXPECT_EQ(std::get<Sum>(v4).ids, std::vector<ExprId>(sum_ops.begin(), sum_ops.end()));

  const ExprId m = pool.mul({x, y});
  const auto mul_ops = pool.children(m);
  auto v5 = sum_product_power(pool, m);
  ASSERT_TRUE(std::holds_alternative<Factors>(v5));
  EXPECT_EQ(std::get<Factors>(v5).ids, std::vector<ExprId>(mul_ops.begin(), mul_ops.end()));
  EXPECT_TRUE(std::holds_alternative<Other>(sum_or_call(pool, m)));
  EXPECT_TRUE(std::holds_alternative<Other>(sum_or_call(pool, pool.pow(x, y))));

  // A piecewise has children of its own, yet both views answer Other for it, just as for symbols
  // and numbers.
  const std::pair<ExprId, ExprId> branch{pool.symbol("c", Domain::Real), x};
  const ExprId pw = pool.piecewise(std::span(&branch, 1), y);
  for (ExprId id : {x, pool.integer_i32(7), pool.rational_i32(2, 3), pw}) {
    EXPECT_TRUE(std::holds_alternative<Other>(sum_product_power(pool, id)));
    EXPECT_TRUE(std::holds_alternative<Other>(sum_or_call(pool, id)));
  }
}

TEST(NodeViews, UnknownIdPanics) {
  ExprPool pool;
  // The id lies 100 past the length of an empty, fresh pool, so no node has it.
  const ExprId bad = static_cast<ExprId>(pool.len() + 100);
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) (void)sum_product_power(pool, bad);
      else (void)sum_or_call(pool, bad);
      // ADD_FAILURE records the failure without throwing, so the loop still goes on to the second
      // view.
      ADD_FAILURE() << "no panic for an unknown id";
    } catch (const InternalFailure& e) {
      EXPECT_STREQ(e.what(), "ExprPool: ExprId out of range");
    }
  }
}

}  // namespace
}  // namespace tessaryn::node_view::node_views_test
