// Splitting expressions in one square root y (y² = c) as P + Q·y, checked by
// exact evaluation at a point of the curve y² = x³ + 1.
#include <gtest/gtest.h>

#include "eval/evaluate.h"
#include "funcfield/split_radical.h"
#include "integrate/rational/expr_tests.h"

namespace tessaryn::radical_split::split_radical_test {
namespace {

struct Curve {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId c = pool.add({pool.pow(x, pool.integer_i64(3)), pool.integer_i64(1)});
  Rational at(ExprId e, const Rational& xv, const Rational& yv) {
    evaluate::ExactBindings b;
    b.insert_or_assign(x, xv);
    b.insert_or_assign(y, yv);
    auto v = evaluate::eval_exact(e, pool, b);
    EXPECT_TRUE(v.has_value());
    return v ? *v : Rational();
  }
  // P + Q·y equals e at (2, 3), and P, Q are free of y.
  void check(ExprId e) {
    auto s = split_over_radical(e, y, c, pool);
    ASSERT_TRUE(s);
    EXPECT_TRUE(k_rational_integrate::is_free_of(s->p, y, pool));
    EXPECT_TRUE(k_rational_integrate::is_free_of(s->q, y, pool));
    const Rational X(2, 1), Y(3, 1);
    EXPECT_EQ(at(s->p, X, Y) + at(s->q, X, Y) * Y, at(e, X, Y));
  }
};

TEST(SplitOverRadical, HandledShapes) {
  Curve k;
  ExprPool& p = k.pool;
  const ExprId one = p.integer_i64(1), two = p.integer_i64(2);
  const ExprId cases[] = {
      p.mul({k.y, k.y}),
      p.pow(k.y, p.integer_i64(3)),
      p.pow(k.y, p.integer_i64(-1)),
      p.add({k.x, p.mul({two, k.y})}),
      p.pow(p.add({one, k.y}), p.integer_i64(-1)),
      p.pow(p.add({k.x, k.y}), p.integer_i64(5)),
      p.mul({p.add({k.x, k.y}), p.pow(p.add({one, p.mul({k.x, k.y})}), p.integer_i64(-2))}),
  };
  for (ExprId e : cases) k.check(e);
  // Free of y: (e, 0) as it stands.
  const ExprId sx = p.func("sin", {k.x});
  auto s = split_over_radical(sx, k.y, k.c, p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->p, sx);
  EXPECT_EQ(s->q, p.integer_i64(0));
  auto yy = split_over_radical(p.mul({k.y, k.y}), k.y, k.c, p);
  EXPECT_EQ(k.at(yy->q, Rational(2, 1), Rational(3, 1)), Rational(0, 1));
}

TEST(SplitOverRadical, DeclinedShapes) {
  Curve k;
  ExprPool& p = k.pool;
  const ExprId declined[] = {
      p.func("sin", {k.y}),
      p.func("sqrt", {p.add({k.y, p.integer_i64(1)})}),
      p.pow(k.y, k.x),
      p.pow(k.y, p.rational_i32(1, 2)),
  };
  for (ExprId e : declined) EXPECT_FALSE(split_over_radical(e, k.y, k.c, p));
}

TEST(SplitOverRadical, ExtremeExponents) {
  // |n| is taken as an unsigned word: n = −2^63 does not overflow, and the
  // powers are built by squaring (a DAG of about 64 levels).
  Curve k;
  ExprPool& p = k.pool;
  const RadicalParts base{p.integer_i64(1), p.integer_i64(1)};
  const RadicalParts r = pow_parts(base, INT64_MIN, k.c, p);
  EXPECT_TRUE(k_rational_integrate::is_free_of(r.p, k.y, p));
  const RadicalParts r2 = pow_parts(base, -2, k.c, p);
  // (1 + y)^−2 at y = 3: 1/16.
  const Rational X(2, 1), Y(3, 1);
  EXPECT_EQ(k.at(r2.p, X, Y) + k.at(r2.q, X, Y) * Y, Rational(1, 16));
  const RadicalParts r3 = pow_parts({p.integer_i64(0), p.integer_i64(1)}, -3, k.c, p);
  EXPECT_EQ(k.at(r3.p, X, Y) + k.at(r3.q, X, Y) * Y, Rational(1, 27));
}

}  // namespace
}  // namespace tessaryn::radical_split::split_radical_test
