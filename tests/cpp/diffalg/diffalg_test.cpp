// Differential elimination in C++: jets, the total derivative, the
// prolongation road of index reduction and its error texts.
#include <gtest/gtest.h>

#include "diffalg/diffalg.h"
#include "kernel/display.h"

namespace tessaryn::diffalg {
namespace {

std::string plain(const ExprPool& pool, ExprId id) {
  std::string s;
  display::fmt_plain(pool, id, s);
  return s;
}

TEST(DiffAlg, JetsAndTotalDerivative) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real), x = pool.symbol("x", Domain::Real);
  const ExprId dx = pool.symbol("dx/dt", Domain::Real);
  EXPECT_EQ(plain(pool, dae::jet_symbol(dx, pool)), "ddx/dt/dt");
  EXPECT_EQ(dae::jet_symbol(dx, pool), dae::jet_symbol(dx, pool));
  EXPECT_EQ(plain(pool, dae::jet_symbol(pool.integer_i32(3), pool)), "d?/dt");
  // d/dt (dx/dt · x) = ddx/dt/dt · x + (dx/dt)²: both the state and its
  // derivative symbol depend on time.
  const ExprId eq = pool.mul({dx, x});
  const ExprId states[] = {x}, ders[] = {dx};
  auto d = dae::differentiate_equation(eq, states, ders, t, pool);
  ASSERT_TRUE(d);
  const ExprId jets[] = {t, x, dx, dae::jet_symbol(dx, pool)};
  auto got = groebner::GbPoly::from_expr_over_vars(*d, jets, pool);
  auto want = groebner::GbPoly::from_expr_over_vars(
      pool.add({pool.mul({jets[3], x}), pool.pow(dx, pool.integer_i32(2))}), jets, pool);
  ASSERT_TRUE(got && want);
  EXPECT_EQ(*got, *want);
}

TEST(DiffAlg, ProlongationRoadOfIndexReduction) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real), x = pool.symbol("x", Domain::Real);
  const ExprId dx = pool.symbol("dx/dt", Domain::Real);
  dae::DAE d;
  d.time_var = t;
  d.variables = {x};
  d.derivatives = {dx};
  auto empty = index_reduce_by_prolongation(d, pool, groebner::MonomialOrder::GrevLex);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "DAE is structurally inconsistent");
  d.equations = {pool.func("sin", {x})};
  auto bad = index_reduce_by_prolongation(d, pool, groebner::MonomialOrder::GrevLex);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "differentiation error: function 'sin' is not a polynomial");
  d.equations = {pool.add({dx, pool.mul({pool.integer_i32(-1), x})})};
  auto r = index_reduce_by_prolongation(d, pool, groebner::MonomialOrder::GrevLex);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->consistent && r->truncated);
  EXPECT_EQ(r->prolongation_rounds, 8u);
  EXPECT_EQ(r->variables.size(), 11u);  // t, x and nine jets
}

}  // namespace
}  // namespace tessaryn::diffalg
