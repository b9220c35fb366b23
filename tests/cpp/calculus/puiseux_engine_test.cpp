// The recursive Puiseux expander: the node rules, the binomial series, the
// composition of heads and the work limits.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "calculus/puiseux.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"

namespace tessaryn::puiseux_engine_test {
namespace {

using puiseux::NoExpansionReason;
using puiseux::PuiseuxError;
using puiseux::PuiseuxSeries;

Rational R(long n, long d = 1) { return Rational(Integer(n), Integer(d)); }

struct F {
  ExprPool pool;
  ExprId t = pool.symbol("t", Domain::Real);
  ExprId n(int v) { return pool.integer_i32(v); }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
  // The series' terms as exponent → value of the (numeric) coefficient.
  std::vector<std::pair<std::string, std::string>> terms(const PuiseuxSeries& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [e, c] : s.terms) out.emplace_back(e.to_string(), to_plain_string(pool, c));
    return out;
  }
};

TEST(PuiseuxEngine, NodeRules) {
  F f;
  using T = std::vector<std::pair<std::string, std::string>>;
  // Constants: one term at exponent 0, none for zero.
  auto c = puiseux::expand_node(f.n(7), f.t, R(3), f.pool);
  ASSERT_TRUE(c);
  EXPECT_EQ(f.terms(*c), (T{{"0", "7"}}));
  EXPECT_EQ(c->order, R(3));
  auto z = puiseux::expand_node(f.pool.add({f.fn("sin", f.n(0)), f.n(0)}), f.t, R(3), f.pool);
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->terms.empty());
  // The variable itself.
  auto v = puiseux::expand_node(f.t, f.t, R(3), f.pool);
  ASSERT_TRUE(v);
  EXPECT_EQ(f.terms(*v), (T{{"1", "1"}}));
  // sqrt(t): the series core declines, the rational power applies.
  auto s = puiseux::expand_node(f.fn("sqrt", f.t), f.t, R(2), f.pool);
  ASSERT_TRUE(s);
  EXPECT_EQ(f.terms(*s), (T{{"1/2", "1"}}));
  // (t + t^2)^(-1/2) = t^(-1/2) (1 - t/2 + 3 t^2/8 …).
  auto p = puiseux::expand_node(f.pool.pow(f.pool.add({f.t, f.pool.pow(f.t, f.n(2))}), f.pool.rational_i32(-1, 2)),
                                f.t, R(2), f.pool);
  ASSERT_TRUE(p);
  EXPECT_EQ(f.terms(*p), (T{{"-1/2", "1"}, {"1/2", "-1/2"}, {"3/2", "3/8"}}));
  EXPECT_EQ(p->order, R(2));
}

TEST(PuiseuxEngine, RefusalsAndLimits) {
  F f;
  auto kind_of = [](const auto& r) { return r.error().kind; };
  // A piecewise that depends on t has no rule; one that does not is a constant.
  const std::pair<ExprId, ExprId> dep[] = {{f.pool.pred_eq(f.t, f.n(1)), f.n(2)}};
  auto pw = puiseux::expand_node(f.pool.piecewise(dep, f.t), f.t, R(2), f.pool);
  ASSERT_FALSE(pw);
  EXPECT_EQ(kind_of(pw), PuiseuxError::Kind::NoExpansion);
  EXPECT_EQ(pw.error().no_expansion, NoExpansionReason::UnsupportedShape);
  const ExprId a = f.pool.symbol("a", Domain::Real);
  const std::pair<ExprId, ExprId> indep[] = {{f.pool.pred_eq(a, f.n(1)), f.n(2)}};
  auto pc = puiseux::expand_node(f.pool.piecewise(indep, f.n(3)), f.t, R(2), f.pool);
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->terms.size(), 1u);
  // exp(1/t): a head at a pole; log(t): a logarithm of a vanishing quantity.
  auto e = puiseux::expand_node(f.fn("exp", f.pool.pow(f.t, f.n(-1))), f.t, R(2), f.pool);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().no_expansion, NoExpansionReason::HeadAtPole);
  auto l = puiseux::expand_node(f.fn("log", f.t), f.t, R(2), f.pool);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().no_expansion, NoExpansionReason::LogOfVanishing);
  // The depth cap is checked before the node is looked at.
  auto d = puiseux::expand_node(f.n(1), f.t, R(2), f.pool, puiseux::kMaxDepth);
  ASSERT_FALSE(d);
  EXPECT_EQ(kind_of(d), PuiseuxError::Kind::WorkCeiling);
  // A zero series to a non-integer power, and a binomial series past 96 terms.
  auto zp = puiseux::pow_series(PuiseuxSeries{{}, R(2)}, R(1, 2), R(2), f.pool);
  ASSERT_FALSE(zp);
  EXPECT_EQ(kind_of(zp), PuiseuxError::Kind::WorkCeiling);
  PuiseuxSeries B{{}, R(400)};
  B.terms.emplace(R(0), f.n(1));
  B.terms.emplace(R(1), f.n(1));
  auto big = puiseux::pow_series(B, R(1, 2), R(200), f.pool);
  ASSERT_FALSE(big);
  EXPECT_EQ(kind_of(big), PuiseuxError::Kind::WorkCeiling);
}

// An expansion the budget stops answers Kind::Budget carrying the thread's
// refusal (budget_refusal()), never another refusal of the expansion; the
// refusal also stays pending.
TEST(PuiseuxEngine, AStopIsAnsweredWithTheRefusal) {
  F f;
  // sqrt(t) + t/(1 - t) at 0, through the node rules and through the driver.
  const ExprId one_minus_t = f.pool.add({f.n(1), f.pool.mul({f.n(-1), f.t})});
  const ExprId e = f.pool.add({f.fn("sqrt", f.t), f.pool.mul({f.t, f.pool.pow(one_minus_t, f.n(-1))})});
  auto node = [&] { return puiseux::expand_node(e, f.t, R(4), f.pool); };
  auto driver = [&] { return puiseux::puiseux_series(e, f.t, f.n(0), 4, f.pool); };
  auto error_of = [](const auto& r) { return r ? std::nullopt : std::optional<PuiseuxError>(r.error()); };
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    for (int which = 0; which < 2; ++which) {
      stop.begin();
      const std::optional<PuiseuxError> error = which == 0 ? error_of(node()) : error_of(driver());
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_TRUE(error.has_value()) << stop.code << " " << which;
      ASSERT_TRUE(refusal.has_value()) << stop.code << " " << which;
      EXPECT_EQ(error->kind, PuiseuxError::Kind::Budget) << stop.code << " " << which;
      ASSERT_NE(error->budget_refusal(), nullptr) << stop.code << " " << which;
      EXPECT_EQ(*error->budget_refusal(), *refusal) << stop.code << " " << which;
      EXPECT_EQ(error->budget_refusal()->code(), stop.code);
    }
  }
  // Unstopped, both expand: the driver's terms are t^(1/2), t, t^2, t^3.
  ASSERT_TRUE(node());
  auto d = driver();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->terms.size(), 4u);
  EXPECT_EQ(PuiseuxError::work_ceiling().budget_refusal(), nullptr);
  EXPECT_EQ(PuiseuxError{PuiseuxError::Kind::Budget}.budget_refusal(), nullptr);
}

// Under every step limit the node rules answer the unstopped series or the
// stop, never a series while a stop of the simplifications behind its
// coefficients is pending.
TEST(PuiseuxEngine, UnderEveryStepLimitTheSeriesOrTheStop) {
  F f;
  // sqrt(t + t^2)·cos(t)/(1 - t) at 0 to order 5.
  const ExprId one_minus_t = f.pool.add({f.n(1), f.pool.mul({f.n(-1), f.t})});
  const ExprId e = f.pool.mul({f.fn("sqrt", f.pool.add({f.t, f.pool.pow(f.t, f.n(2))})), f.fn("cos", f.t),
                               f.pool.pow(one_minus_t, f.n(-1))});
  const int stops = testing_support::expect_the_answer_or_the_stop(
      300, [&] { return puiseux::expand_node(e, f.t, R(5), f.pool); },
      [](const PuiseuxSeries& a, const PuiseuxSeries& b) { return a.order == b.order && a.terms == b.terms; });
  EXPECT_GT(stops, 0);
}

// Under step limits from one step up, every failed expansion is a stop
// exactly when a refusal is left pending, with that refusal.
TEST(PuiseuxEngine, EveryStepLimitStopsWithTheRefusal) {
  F f;
  // sqrt(t) + sin(t)/(1 - t) at 0 to order 6: the node rules, the checks of
  // the driver and its residual.
  const ExprId one_minus_t = f.pool.add({f.n(1), f.pool.mul({f.n(-1), f.t})});
  const ExprId e = f.pool.add({f.fn("sqrt", f.t), f.pool.mul({f.fn("sin", f.t), f.pool.pow(one_minus_t, f.n(-1))})});
  const int stops = testing_support::sweep_step_limits(
      20000, [&] { return puiseux::puiseux_series(e, f.t, f.n(0), 6, f.pool); });
  EXPECT_GT(stops, 0);
  // Unstopped, the partial sum at t = 0.01 agrees with the function to the
  // order's error, about t^6.
  auto r = puiseux::puiseux_series(e, f.t, f.n(0), 6, f.pool);
  ASSERT_TRUE(r);
  const double t = 0.01;
  double sum = 0;
  for (const auto& [q, c] : r->terms)
    sum += *eval::eval_f64_fresh(c, jit::BindingMap{}, f.pool) * std::pow(t, mpq_get_d(q.get()));
  EXPECT_NEAR(sum, std::sqrt(t) + std::sin(t) / (1 - t), 1e-11);
}

TEST(PuiseuxEngine, SeriesArithmetic) {
  F f;
  PuiseuxSeries a{{}, R(3)}, b{{}, R(5, 2)};
  a.terms.emplace(R(1, 2), f.n(1));
  a.terms.emplace(R(1), f.n(2));
  b.terms.emplace(R(1, 2), f.n(-1));
  b.terms.emplace(R(2), f.n(4));
  const PuiseuxSeries s = puiseux::add(a, b, f.pool);
  EXPECT_EQ(s.order, R(5, 2));
  EXPECT_EQ(s.terms.size(), 2u);  // the t^(1/2) terms cancel
  EXPECT_FALSE(s.terms.contains(R(1, 2)));
  const PuiseuxSeries m = puiseux::mul(a, b, f.pool);
  // order min(3 + 1/2, 5/2 + 1/2) = 3: −t − 2 t^(3/2) + 4 t^(5/2); 8 t^3 is
  // at the order and dropped.
  EXPECT_EQ(m.order, R(3));
  ASSERT_EQ(m.terms.size(), 3u);
  EXPECT_EQ(m.terms.at(R(1)), f.n(-1));
  EXPECT_EQ(m.terms.at(R(3, 2)), f.n(-2));
  EXPECT_EQ(m.terms.at(R(5, 2)), f.n(4));
}

}  // namespace
}  // namespace tessaryn::puiseux_engine_test
