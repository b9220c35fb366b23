// The exact rational expansion: accepted shapes, declined shapes and limits.
#include <gtest/gtest.h>

#include "calculus/tps.h"
#include "kernel/pool.h"

namespace tessaryn::tps_test {
namespace {

std::vector<std::string> texts(const std::vector<Rational>& c) {
  std::vector<std::string> out;
  for (const Rational& q : c) out.push_back(q.to_string());
  return out;
}

TEST(Tps, CoefficientsOfAcceptedShapes) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto f = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  struct Case {
    ExprId expr;
    uint32_t n;
    int32_t start;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {pool.pow(x, pool.integer_i32(-1)), 3, -1, {"1", "0", "0"}},
      {pool.mul({f("sin", x), pool.pow(x, pool.integer_i32(-1))}), 3, 0, {"1", "0", "-1/6"}},
      {pool.pow(pool.add({f("sin", x), pool.mul({pool.integer_i32(-1), x})}), pool.integer_i32(-1)), 1, -3, {"-6"}},
      {f("sqrt", pool.add({pool.integer_i32(4), x})), 3, 0, {"2", "1/4", "-1/64"}},
      {pool.pow(pool.add({pool.rational_i32(4, 9), x}), pool.rational_i32(1, 2)), 1, 0, {"2/3"}},
      {pool.pow(x, pool.integer_i32(10)), 5, 0, {"0", "0", "0", "0", "0"}},
      {f("tan", x), 6, 0, {"0", "1", "0", "1/3", "0", "2/15"}},
      {f("atan", x), 6, 0, {"0", "1", "0", "-1/3", "0", "1/5"}},
      {f("asin", x), 6, 0, {"0", "1", "0", "1/6", "0", "3/40"}},
      {f("log", pool.add({pool.integer_i32(1), x})), 4, 0, {"0", "1", "-1/2", "1/3"}},
      {f("exp", f("sin", x)), 4, 0, {"1", "1", "1/2", "0"}},
  };
  for (const Case& c : cases) {
    auto r = tps::expand(c.expr, x, c.n, pool);
    ASSERT_TRUE(r) << to_plain_string(pool, c.expr);
    EXPECT_EQ(r->first, c.start) << to_plain_string(pool, c.expr);
    EXPECT_EQ(texts(r->second), c.want) << to_plain_string(pool, c.expr);
  }
}

TEST(Tps, DeclinedShapesAndLimits) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  auto f = [&](const char* name, ExprId e) { return pool.func(name, {e}); };
  const std::vector<ExprId> declined = {
      f("exp", pool.add({pool.integer_i32(1), x})),
      f("log", x),
      f("log", pool.add({pool.integer_i32(2), x})),
      f("sqrt", pool.add({pool.integer_i32(2), x})),
      pool.pow(pool.pow(x, pool.integer_i32(2)), pool.rational_i32(1, 2)),
      pool.add({x, pool.float_f64(53, 0.5)}),
      pool.mul({a, x}),
      pool.func("gamma", {x}),
      pool.pow(x, pool.integer_i32(-40000)),
  };
  for (ExprId e : declined) EXPECT_FALSE(tps::expand(e, x, 3, pool)) << to_plain_string(pool, e);
  EXPECT_FALSE(tps::expand(x, x, 0, pool));
  EXPECT_FALSE(tps::expand(x, x, 4097, pool));
  auto big = tps::expand(x, x, 4096, pool);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->second.size(), 4096u);
}

TEST(Tps, ExactRoots) {
  EXPECT_EQ(tps::integer_exact_root(Integer(1000000), 3), Integer(100));
  EXPECT_FALSE(tps::integer_exact_root(Integer(10), 2));
  EXPECT_EQ(tps::integer_exact_root(Integer(-27), 3), Integer(-3));
}

}  // namespace
}  // namespace tessaryn::tps_test
