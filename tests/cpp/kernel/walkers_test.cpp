// The free-occurrence test and capture-avoiding substitution.
#include <gtest/gtest.h>

#include "kernel/pool.h"

namespace tessaryn::walkers_test {
namespace {

struct Walkers : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  ExprId zero = p.integer_i32(0);
  ExprId one = p.integer_i32(1);
  ExprId two = p.integer_i32(2);
};

TEST_F(Walkers, ContainsFreeRespectsBinders) {
  EXPECT_TRUE(p.contains_free(x, x));
  EXPECT_FALSE(p.contains_free(y, x));
  ExprId all = p.forall(x, p.gt(x, zero));
  EXPECT_FALSE(p.contains_free(all, x));
  EXPECT_TRUE(p.contains_free(p.pred_and({all, p.lt(x, one)}), x));
  // The quantifier node itself is found.
  EXPECT_TRUE(p.contains_free(p.pred_not(all), all));
  // RootSum binds var in its body, but the polynomial is still searched.
  ExprId rs_poly = p.root_sum(p.add({x, one}), x, y);
  ExprId rs_body = p.root_sum(y, x, x);
  EXPECT_TRUE(p.contains_free(rs_poly, x));
  EXPECT_FALSE(p.contains_free(rs_body, x));
  // Piecewise conditions, values and the default are searched.
  std::pair<ExprId, ExprId> br[] = {{p.lt(y, one), two}};
  EXPECT_TRUE(p.contains_free(p.piecewise(br, x), x));
  EXPECT_TRUE(p.contains_free(p.big_o(p.pow(x, two)), x));
}

TEST_F(Walkers, ArithmeticFreeOfRefusesOtherKindsAndVisitsSharedNodesOnce) {
  EXPECT_TRUE(p.is_arithmetic_free_of(p.add({y, p.func("sin", {p.pow(y, two)})}), x));
  EXPECT_FALSE(p.is_arithmetic_free_of(x, x));
  EXPECT_FALSE(p.is_arithmetic_free_of(p.pow(y, p.mul({two, x})), x));
  EXPECT_FALSE(p.is_arithmetic_free_of(p.func("atan2", {y, x}), x));
  // Other kinds answer false even without the target.
  std::pair<ExprId, ExprId> br[] = {{p.lt(y, one), two}};
  EXPECT_FALSE(p.is_arithmetic_free_of(p.piecewise(br, y), x));
  EXPECT_FALSE(p.is_arithmetic_free_of(p.big_o(y), x));
  // 400 levels of e_{k+1} = e_k·(e_k + 1): a tree of about 2^400 nodes
  // that a walk without a visited set would never finish; x at the bottom.
  ExprId e = p.add({y, x});
  ExprId f = y;
  for (int k = 0; k < 400; ++k) {
    e = p.mul({e, p.add({e, one})});
    f = p.mul({f, p.add({f, one})});
  }
  EXPECT_FALSE(p.is_arithmetic_free_of(e, x));
  EXPECT_TRUE(p.is_arithmetic_free_of(f, x));
}

TEST_F(Walkers, SubstitutionRebuildsCanonically) {
  ExprId s = p.add({x, y});
  EXPECT_EQ(p.substitute(s, {{x, two}}), p.add({two, y}));
  EXPECT_EQ(p.substitute(s, {{z, two}}), s);
  // Substituting a sum into a sum splices it.
  EXPECT_EQ(p.substitute(s, {{x, p.add({y, z})}}), p.add({y, y, z}));
  // Simultaneous: a replacement is never substituted again.
  EXPECT_EQ(p.substitute(p.pow(x, y), {{x, y}, {y, x}}), p.pow(y, x));
  // Whole sub-expressions are keys too.
  ExprId sx = p.func("sin", {x});
  EXPECT_EQ(p.substitute(p.mul({sx, y}), {{sx, z}}), p.mul({y, z}));
}

TEST_F(Walkers, SubstitutionUnderBinders) {
  ExprId all = p.forall(x, p.gt(x, zero));
  // The bound variable is not replaced.
  EXPECT_EQ(p.substitute(all, {{x, one}}), all);
  // Free variables are replaced.
  ExprId all_y = p.forall(x, p.gt(x, y));
  EXPECT_EQ(p.substitute(all_y, {{y, z}}), p.forall(x, p.gt(x, z)));
  // Capture: y -> x under a binder of x renames the binder to x_1.
  ExprId x1 = p.symbol("x_1", Domain::Real);
  ExprId renamed = p.substitute(all_y, {{y, x}});
  EXPECT_EQ(renamed, p.forall(x1, p.gt(x1, x)));
  // With x_1 present in the scope, x_2 is used.
  ExprId all_y2 = p.forall(x, p.gt(p.add({x, x1}), y));
  ExprId x2 = p.symbol("x_2", Domain::Real);
  EXPECT_EQ(p.substitute(all_y2, {{y, x}}), p.forall(x2, p.gt(p.add({x1, x2}), x)));
  // Entries whose key mentions the bound variable are dropped inside.
  ExprId body = p.gt(p.add({x, y}), zero);
  ExprId e = p.exists(x, body);
  EXPECT_EQ(p.substitute(e, {{p.add({x, y}), one}}), e);
  // RootSum binds in polynomial and body.
  ExprId rs = p.root_sum(p.add({x, y}), x, p.mul({x, y}));
  EXPECT_EQ(p.substitute(rs, {{x, two}}), rs);
  EXPECT_EQ(p.substitute(rs, {{y, two}}), p.root_sum(p.add({x, two}), x, p.mul({two, x})));
}

TEST_F(Walkers, SharedSubexpressionsAreRebuiltOnce) {
  // A DAG whose tree form is exponential: e_{k+1} = e_k + e_k * y.
  ExprId e = x;
  for (int i = 0; i < 60; ++i) e = p.add({e, p.mul({e, y})});
  ExprId r = p.substitute(e, {{x, z}});
  ExprId expect = z;
  for (int i = 0; i < 60; ++i) expect = p.add({expect, p.mul({expect, y})});
  EXPECT_EQ(r, expect);
  EXPECT_TRUE(p.contains_free(e, x));
  EXPECT_FALSE(p.contains_free(r, x));
}

TEST_F(Walkers, DeepExpressionsDoNotOverflowTheStack) {
  ExprId e = x;
  for (int i = 0; i < 200000; ++i) e = p.func("f", {e});
  EXPECT_TRUE(p.contains_free(e, x));
  ExprId r = p.substitute(e, {{x, y}});
  EXPECT_EQ(p.depth(r), p.depth(e));
  EXPECT_TRUE(p.contains_free(r, y));
  EXPECT_FALSE(p.contains_free(r, x));
  ExprId q = x;
  for (int i = 0; i < 100000; ++i) q = p.forall(y, p.pred_and({q, p.gt(y, zero)}));
  EXPECT_TRUE(p.contains_free(p.substitute(q, {{x, z}}), z));
}

TEST_F(Walkers, PartitionByFreeSymbolKeepsInputOrder) {
  const ExprId a = p.symbol("a", Domain::Real);
  const ExprId sin_x = p.func("sin", {x});
  const ExprId a_to_x = p.pow(a, x);             // x only in the exponent
  const ExprId bound = p.forall(x, p.gt(x, a));  // x bound, a free
  const ExprId open = p.exists(y, p.gt(x, y));   // x free under a binder of y
  const ExprId sum = p.add({a, p.mul({two, y})});
  struct Case {
    const char* label;
    std::vector<ExprId> ids;
    ExprId symbol;
    std::vector<ExprId> with, without;
  };
  const Case cases[] = {
      {"empty", {}, x, {}, {}},
      {"the symbol itself, repeats kept", {x, a, x}, x, {x, x}, {a}},
      {"inside a call and an exponent", {one, sin_x, sum, a_to_x}, x, {sin_x, a_to_x}, {one, sum}},
      {"bound occurrences do not count", {bound, open}, x, {open}, {bound}},
      {"free beside a binder of another symbol", {bound, open, sum}, a, {bound, sum}, {open}},
      {"nothing contains it", {x, sum, one}, p.symbol("b", Domain::Real), {}, {x, sum, one}},
  };
  for (const Case& c : cases) {
    const FreeSymbolSplit got = partition_by_free_symbol(c.ids, c.symbol, p);
    EXPECT_EQ(got.with, c.with) << c.label;
    EXPECT_EQ(got.without, c.without) << c.label;
  }
}

}  // namespace
}  // namespace tessaryn::walkers_test
