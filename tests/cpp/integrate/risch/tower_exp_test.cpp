// Expressions as polynomials in a tower generator (slots, refusals of
// growth) and the polynomial Risch equation of the exponential case over Q
// and over Q(√2). Expected values derived by hand; solutions substituted
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/risch/exp_poly_rde.h"
#include "integrate/risch/tower_poly.h"
#include "support.h"
#include "../../support/budget_stops.h"

namespace tessaryn::tower_exp_test {
namespace {

using namespace risch_test;
using testing_support::unstopped;

struct RischTower : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId th = p.func("exp", {x});
  ExprId I(long v) { return p.integer_i64(v); }
  ExprId zero() { return I(0); }
};

TEST_F(RischTower, CoefficientSlots) {
  auto c = unstopped(tower::poly_coefficients_or_stop(p.add({p.pow(th, I(3)), p.mul({I(2), th})}), th, p));
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->size(), 4u);
  EXPECT_EQ((*c)[0], zero());
  EXPECT_EQ((*c)[1], p.add({zero(), I(2)}));
  EXPECT_EQ((*c)[2], zero());
  EXPECT_EQ((*c)[3], p.add({zero(), I(1)}));
  EXPECT_FALSE(unstopped(tower::poly_coefficients_or_stop(p.mul({x, p.pow(th, I(-1))}), th, p)).has_value());
  const ExprId cancel = p.intern(ExprData::mul({th, p.pow(th, I(-1)), x}));
  auto c0 = unstopped(tower::poly_coefficients_or_stop(cancel, th, p));
  ASSERT_TRUE(c0.has_value());
  EXPECT_EQ((*c0)[0], p.add({zero(), cancel}));
  // A factor that holds θ is not a coefficient: sin(θ) is no polynomial in
  // θ, so x·sin(θ) is not read at all.
  const ExprId xs = p.mul({x, p.func("sin", {th})});
  EXPECT_FALSE(unstopped(tower::poly_coefficients_or_stop(xs, th, p)).has_value());
  // x·θ·(θ + 2)·(log(x) + θ)^1 multiplies out: slots 1..3 are 2x·log x,
  // x·(log x + 2), x.
  const ExprId lx = p.func("log", {x});
  const ExprId prod = p.intern(ExprData::mul({x, th, p.add({th, I(2)}), p.add({lx, th})}));
  auto cp = unstopped(tower::poly_coefficients_or_stop(prod, th, p));
  ASSERT_TRUE(cp.has_value());
  ASSERT_EQ(cp->size(), 4u);
  jit::BindingMap at;
  at.insert_or_assign(x, 1.7);
  auto val = [&](ExprId e) { return *eval::eval_f64_fresh(e, at, p); };
  const double L = std::log(1.7);
  EXPECT_NEAR(val((*cp)[0]), 0.0, 1e-12);
  EXPECT_NEAR(val((*cp)[1]), 2 * 1.7 * L, 1e-12);
  EXPECT_NEAR(val((*cp)[2]), 1.7 * (L + 2), 1e-12);
  EXPECT_NEAR(val((*cp)[3]), 1.7, 1e-12);
  EXPECT_FALSE(unstopped(tower::poly_coefficients_or_stop(p.func("sin", {th}), th, p)).has_value());
  EXPECT_FALSE(unstopped(tower::poly_coefficients_or_stop(p.pow(p.add({th, I(1)}), I(2)), th, p)).has_value());
  EXPECT_FALSE(unstopped(tower::poly_coefficients_or_stop(p.pow(th, p.rational_i32(1, 2)), th, p)).has_value());
  // x·θ² lands in slot 2 as x.
  auto c2 = unstopped(tower::poly_coefficients_or_stop(p.mul({x, p.pow(th, I(2))}), th, p));
  ASSERT_TRUE(c2.has_value());
  EXPECT_EQ((*c2)[2], p.add({zero(), x}));
  // θ inside a piecewise factor is no coefficient either; a piecewise
  // factor without θ is one.
  auto piece = [&](ExprId v) {
    return p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.lt(x, zero()), v}}, I(1));
  };
  EXPECT_FALSE(unstopped(tower::poly_coefficients_or_stop(p.mul({x, piece(th)}), th, p)).has_value());
  EXPECT_FALSE(unstopped(tower::poly_coefficients_or_stop(p.add({th, piece(th)}), th, p)).has_value());
  const ExprId free_piece = p.mul({th, piece(x)});
  auto cf = unstopped(tower::poly_coefficients_or_stop(free_piece, th, p));
  ASSERT_TRUE(cf.has_value());
  ASSERT_EQ(cf->size(), 2u);
  EXPECT_EQ((*cf)[1], p.add({zero(), piece(x)}));
  auto d = tower::distribute_power(p.pow(p.mul({x, th}), I(3)), p);
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ((*d)[0], p.pow(x, I(3)));
  EXPECT_EQ((*d)[1], p.pow(th, I(3)));
  EXPECT_FALSE(tower::distribute_power(p.pow(p.add({x, I(1)}), I(3)), p).has_value());
}

TEST_F(RischTower, GrowthIsAdmittedAgainstTheBudget) {
  budget::push_budget(budget::Budget{.max_steps = 10});
  auto ok = tower::poly_coefficients_or_stop(p.pow(th, I(10)), th, p);
  auto refused = tower::poly_coefficients_or_stop(p.pow(th, I(11)), th, p);
  budget::pop_budget();
  EXPECT_TRUE(ok && *ok);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), budget::BudgetError::Kind::Steps);
  std::optional<budget::BudgetError> r = budget::take_refusal();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, refused.error());
  // Without a frame, an exponent past the growth cap is refused before any
  // slot is allocated.
  auto past_cap = tower::poly_coefficients_or_stop(p.pow(th, I((1L << 26) + 1)), th, p);
  ASSERT_FALSE(past_cap.has_value());
  EXPECT_EQ(budget::take_refusal(), past_cap.error());
  // Cancelled: growth refused, a read without growth still succeeds.
  budget::request_cancel();
  auto g = tower::poly_coefficients_or_stop(p.pow(th, I(2)), th, p);
  std::optional<budget::BudgetError> rc = budget::take_refusal();
  auto h = tower::poly_coefficients_or_stop(x, th, p);
  budget::clear_cancel();
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().kind(), budget::BudgetError::Kind::Cancelled);
  EXPECT_EQ(rc, g.error());
  EXPECT_TRUE(h && *h);
  // A refusal already pending is an earlier stop of the call: the reading
  // leaves it in the slot for the entry point, and a growth refused meanwhile
  // does not replace it.
  budget::record_refusal(budget::BudgetError::Cancelled{});
  auto read = tower::poly_coefficients_or_stop(x, th, p);
  EXPECT_TRUE(read && *read);
  budget::push_budget(budget::Budget{.max_steps = 10});
  EXPECT_FALSE(tower::poly_coefficients_or_stop(p.pow(th, I(11)), th, p).has_value());
  budget::pop_budget();
  std::optional<budget::BudgetError> kept = budget::take_refusal();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->kind(), budget::BudgetError::Kind::Cancelled);
}

TEST(RischExpPolyRde, OverQ) {
  using poly_rde::solve_poly_rde;
  EXPECT_EQ(solve_poly_rde(0, Pi({1}), Pi({})), RatUniPoly{});
  EXPECT_EQ(solve_poly_rde(0, Pi({}), Pi({0, 0, 3})), Pi({0, 0, 0, 1}));
  EXPECT_FALSE(solve_poly_rde(1, Pi({0, 2}), Pi({1})).has_value());
  EXPECT_EQ(solve_poly_rde(1, Pi({0, 2}), Pi({0, 2, 0})), Pi({1}));
  EXPECT_FALSE(solve_poly_rde(1, Pi({0, 2}), Pi({1, 2})).has_value());
  EXPECT_EQ(solve_poly_rde(-2, Pi({3}), Pi({0, 1})), P({q(-1, 36), q(-1, 6)}));
  EXPECT_EQ(poly_rde::qpoly_integrate(Pi({0, 0})), RatUniPoly{});
  // Random y, p, k: a = y' + k·p·y is solved back to y (unique).
  std::mt19937 rng(3);
  std::uniform_int_distribution<long> c(-4, 4);
  for (int round = 0; round < 40; ++round) {
    RatUniPoly y, pp;
    for (int i = 0; i <= round % 5; ++i) y.push_back(q(c(rng), 1 + (c(rng) & 1)));
    for (int i = 0; i <= round % 3; ++i) pp.push_back(q(c(rng)));
    y = qgcd::trimmed(y);
    pp = qgcd::trimmed(pp);
    const int64_t k = 1 + round % 3;
    if (pp.empty()) continue;
    const RatUniPoly a = qgcd::add(qgcd::derivative(y),
                                             qgcd::scale(qgcd::mul_charged(pp, y), q(k)));
    EXPECT_EQ(solve_poly_rde(k, pp, a), y);
  }
}

TEST(RischExpPolyRde, OverQSqrt2) {
  auto kk = numfield::NumberField::make(Pi({-2, 0, 1}));
  ASSERT_TRUE(kk.has_value());
  auto y = poly_rde::solve_poly_rde_k(*kk, 1, {Pi({0, 1})}, {Pi({1})});
  ASSERT_TRUE(y && *y);
  EXPECT_TRUE(NfPolyOps::eq(**y, {P({q(0), q(1, 2)})}));
  // y' + √2·x·y = x: degree 0 is forced and y = 1/√2 = √2/2 solves it;
  // with a = x + 1 the check fails on the constant term.
  auto y2 = poly_rde::solve_poly_rde_k(*kk, 1, {NfElem{}, Pi({0, 1})}, {NfElem{}, Pi({1})});
  ASSERT_TRUE(y2 && *y2);
  EXPECT_TRUE(NfPolyOps::eq(**y2, {P({q(0), q(1, 2)})}));
  auto y3 = poly_rde::solve_poly_rde_k(*kk, 1, {NfElem{}, Pi({0, 1})}, {Pi({1}), Pi({1})});
  ASSERT_TRUE(y3);
  EXPECT_FALSE(y3->has_value());
  auto y4 = poly_rde::solve_poly_rde_k(*kk, 3, {}, {Pi({0, 1}), Pi({2})});
  ASSERT_TRUE(y4 && *y4);
  EXPECT_TRUE(NfPolyOps::eq(**y4, {NfElem{}, Pi({0, 1}), Pi({1})}));
}

}  // namespace
}  // namespace tessaryn::tower_exp_test
