// The double-precision evaluator and the curve descriptions.
#include <gtest/gtest.h>

#include <cmath>

#include "integrate/algebraic/genus1/curve_info.h"
#include "kernel/pool.h"

namespace tessaryn::genus1_log::test_curve_info {
namespace {

TEST(CurveInfo, EvalAtPoint) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  EXPECT_EQ(eval_at_point(x, x, pool, 2.5), 2.5);
  EXPECT_EQ(eval_at_point(pool.add({x, pool.integer_i32(1)}), x, pool, 2.0), 3.0);
  // log(x^2 + 1/3) + exp(x) * sqrt(x) - cbrt(x)
  const ExprId e = pool.add({pool.func("log", {pool.add({pool.pow(x, pool.integer_i32(2)), pool.rational_i32(1, 3)})}),
                             pool.mul({pool.func("exp", {x}), pool.func("sqrt", {x})}),
                             pool.mul({pool.integer_i32(-1), pool.func("cbrt", {x})})});
  const double t = 1.7;
  auto v = eval_at_point(e, x, pool, t);
  ASSERT_TRUE(v);
  EXPECT_NEAR(*v, std::log(t * t + 1.0 / 3) + std::exp(t) * std::sqrt(t) - std::cbrt(t), 1e-14);
  EXPECT_FALSE(eval_at_point(pool.float_f64(53, 1.5), x, pool, 1.0));
  EXPECT_FALSE(eval_at_point(pool.func("sin", {x}), x, pool, 1.0));
  EXPECT_FALSE(eval_at_point(pool.add({x, y}), x, pool, 1.0));
  EXPECT_FALSE(eval_at_point(pool.mul({x, pool.func("sin", {x})}), x, pool, 1.0));
  auto nan = eval_at_point(pool.func("sqrt", {x}), x, pool, -1.0);
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(CurveInfo, DescribeCurve) {
  auto q = [](long n) { return Rational(n, 1); };
  EXPECT_EQ(describe_curve({q(0), q(-1), q(0), q(1)}), "on y² = P, deg P = 3 squarefree ⇒ genus 1");
  EXPECT_EQ(describe_curve({q(1), q(0), q(0), q(0), q(0), q(1)}), "on y² = P, deg P = 5 squarefree ⇒ genus 2");
  EXPECT_EQ(describe_curve({q(0), q(0), q(-1), q(1)}),
            "on y² = P, deg P = 3, genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does not "
            "describe the normalised curve)");
  EXPECT_EQ(describe_curve({}).substr(0, 24), "on y² = P, deg P = -1, ");
}

}  // namespace
}  // namespace tessaryn::genus1_log::test_curve_info
