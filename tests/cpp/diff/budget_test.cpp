// Differentiation under budgets: every mode stops on a refusal, answering it
// as its DiffError of Kind::Budget (and leaving it in the thread's pending
// slot), and a budget that is not reached changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "diff/bottom_up_walk.h"
#include "diff/diff.h"
#include "diff/poly_path.h"
#include "eval/tree_f64.h"

namespace tessaryn::budget_test {
namespace {

// sin(x + 1) * sin(2x + 2) * ... * sin(n x + n): differentiating it touches
// every factor, and its derivative has n product-rule terms.
ExprId sine_product(ExprPool& p, ExprId x, int n) {
  std::vector<ExprId> fs;
  for (int i = 1; i <= n; ++i) {
    fs.push_back(p.func("sin", {p.add({p.mul({p.integer_i32(i), x}), p.integer_i32(i)})}));
  }
  return p.mul(std::move(fs));
}

using Kind = budget::BudgetError::Kind;

struct Modes {
  const char* name;
  // Runs one differentiation of `e`; the value is not looked at.
  void (*run)(ExprId e, ExprId x, ExprPool& p);
};

const Modes kModes[] = {
    {"diff", [](ExprId e, ExprId x, ExprPool& p) { (void)diff_impl::diff(e, x, p); }},
    {"diff_forward", [](ExprId e, ExprId x, ExprPool& p) { (void)diff::diff_forward(e, x, p); }},
    {"grad",
     [](ExprId e, ExprId x, ExprPool& p) {
       ExprId vars[] = {x};
       (void)diff::grad(e, vars, p);
     }},
};

TEST(DiffBudget, EveryModeStopsOnAStepLimit) {
  for (const Modes& m : kModes) {
    SCOPED_TRACE(m.name);
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    ExprId e = sine_product(p, x, 40);
    budget::Budget b;
    b.max_steps = 10;
    budget::push_budget(b);
    m.run(e, x, p);
    budget::pop_budget();
    auto refusal = budget::take_refusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind(), Kind::Steps);
  }
}

// Each entry point, on each of its roads (the polynomial road, the rule
// walk, a built-in function whose derivative slot differentiates its
// argument, forward and reverse mode), answers the stop as its value.
TEST(DiffBudget, EveryModeAnswersTheStopAsItsError) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId poly = p.pow(p.add({p.mul({p.integer_i32(3), x}), p.integer_i32(1)}), p.integer_i32(5));
  const ExprId sines = sine_product(p, x, 6);
  const ExprId special = p.func("erf", {p.mul({x, x})});
  const ExprId vars[] = {x};
  auto error_of = [](auto r) -> std::optional<DiffError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const testing_support::FailingCalls<DiffError> calls = {
      {"diff polynomial", [&] { return error_of(diff_impl::diff(poly, x, p)); }},
      {"diff rules", [&] { return error_of(diff_impl::diff(sines, x, p)); }},
      {"diff erf", [&] { return error_of(diff_impl::diff(special, x, p)); }},
      {"diff_forward", [&] { return error_of(diff::diff_forward(sines, x, p)); }},
      {"grad", [&] { return error_of(diff::grad(sines, vars, p)); }},
      {"grad erf", [&] { return error_of(diff::grad(special, vars, p)); }},
  };
  // Unstopped, each succeeds.
  for (const auto& [name, call] : calls) EXPECT_FALSE(call().has_value()) << name;
  EXPECT_FALSE(budget::stopped());
  testing_support::expect_stopped_under_every_way(calls);
}

// The polynomial road answers a stop, and a frame's refusal of the size of
// its coefficients, as the refusal itself (left pending as well), not as the
// "nothing" of a declined conversion; unstopped it differentiates.
TEST(DiffBudget, ThePolynomialRoadAnswersItsStop) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId base = p.add({p.mul({p.integer_i32(3), x}), p.integer_i32(1)});
  const ExprId poly = p.pow(base, p.integer_i32(5));
  auto refusal_of = [&](ExprId e) -> std::optional<budget::BudgetError> {
    const auto d = diff_impl::differentiate_polynomial(e, x, p);
    if (!d) return d.error();
    EXPECT_TRUE(d->has_value());
    return std::nullopt;
  };
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"(3x + 1)^5", [&] { return refusal_of(poly); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  // 15·(3x + 1)^4 at x = 2 is 36015.
  const auto d = diff_impl::differentiate_polynomial(poly, x, p);
  ASSERT_TRUE(d && *d);
  jit::BindingMap at_two;
  at_two.insert_or_assign(x, 2.0);
  EXPECT_EQ(eval::eval_f64_fresh(**d, at_two, p), std::optional<double>(36015.0));
  // (3x + 1)^2000 has 2001 coefficients of up to 6000 bits: 1.5 MB that a
  // frame of 100 kB refuses before the power is taken.
  budget::push_budget(budget::Budget{.max_bytes = 100000});
  const auto big = diff_impl::differentiate_polynomial(p.pow(base, p.integer_i32(2000)), x, p);
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().kind(), Kind::Memory);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(big.error(), *pending);
}

TEST(DiffBudget, CancelFlagStopsEveryMode) {
  for (const Modes& m : kModes) {
    SCOPED_TRACE(m.name);
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real);
    budget::request_cancel();
    m.run(p.func("sin", {p.mul({x, x})}), x, p);
    budget::clear_cancel();
    auto refusal = budget::take_refusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind(), Kind::Cancelled);
  }
}

// The walk under the differentiators answers a stop as the refusal it left
// pending, before finishing any node; diff_values answers nothing for it.
TEST(DiffBudget, TheWalkAnswersItsStop) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  const ExprId e = p.func("sin", {p.mul({x, x})});
  // Walks e, recording the nodes finished.
  auto walk = [&](std::vector<ExprId>& finished) {
    return diff_impl::walk_bottom_up(
        e, [&](ExprId id) { return std::find(finished.begin(), finished.end(), id) != finished.end(); },
        [&](ExprId id, std::vector<ExprId>& out) -> std::expected<void, DiffError> {
          const std::vector<ExprId> c = p.children(id);
          out.insert(out.end(), c.begin(), c.end());
          return {};
        },
        [&](ExprId id) -> std::expected<void, DiffError> {
          finished.push_back(id);
          return {};
        });
  };
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    SCOPED_TRACE(way.code);
    std::vector<ExprId> finished;
    way.begin();
    auto walked = walk(finished);
    const ExprId list[] = {e};
    const auto values = diff_impl::diff_values(list, x, p);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(walked.has_value());
    ASSERT_TRUE(walked->has_value());
    EXPECT_EQ((*walked)->code(), way.code);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(**walked, *pending);
    EXPECT_TRUE(finished.empty());
    EXPECT_FALSE(values.has_value());
  }
  // Unstopped, every node is finished once and no stop is answered.
  std::vector<ExprId> finished;
  auto walked = walk(finished);
  ASSERT_TRUE(walked.has_value());
  EXPECT_FALSE(walked->has_value());
  EXPECT_EQ(finished.size(), 3u);  // x, x·x, sin(x·x)
  EXPECT_EQ(finished.back(), e);
}

// Repeated derivatives of a product grow quickly; a wall limit stops the
// chain promptly instead of letting later calls work on cut-short values.
TEST(DiffBudget, WallLimitStopsAChainPromptly) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId e = sine_product(p, x, 12);
  budget::Budget b;
  b.wall = std::chrono::milliseconds(20);
  budget::push_budget(b);
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < 8 && !budget::stopped(); ++k) {
    auto d = diff_impl::diff(e, x, p);
    if (!d) {
      // The stop, answered as the error.
      ASSERT_NE(d.error().budget_refusal(), nullptr) << d.error().message();
      break;
    }
    e = d->value;
  }
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  budget::pop_budget();
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), Kind::WallClock);
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

TEST(DiffBudget, AnUnreachedBudgetChangesNothing) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId e = sine_product(p, x, 8);
  auto plain = diff_impl::diff(e, x, p);
  ASSERT_TRUE(plain.has_value());
  budget::Budget b;
  b.max_steps = 100000000;
  b.wall = std::chrono::seconds(600);
  budget::push_budget(b);
  auto budgeted = diff_impl::diff(e, x, p);
  budget::pop_budget();
  ASSERT_TRUE(budgeted.has_value());
  EXPECT_EQ(budgeted->value, plain->value);
  EXPECT_FALSE(budget::take_refusal().has_value());
}

// Under every step limit the derivative is the unstopped one, with the same
// log (the road's steps, then the simplifier's) and variable, or the stop
// carrying the refusal left pending: a stop of the simplification that ends
// the road, or of an argument a derivative slot differentiates (erf), is
// never answered as a missing rule, and no derivative comes back while a
// refusal is pending.
TEST(DiffBudget, EveryStepLimitAnswersTheDerivativeOrTheStop) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  struct Case {
    const char* name;
    ExprId expr;
  };
  const std::vector<Case> cases = {
      {"(3x + 1)^5", p.pow(p.add({p.mul({p.integer_i32(3), x}), p.integer_i32(1)}), p.integer_i32(5))},
      {"sine product", sine_product(p, x, 6)},
      {"erf(x^2)·sin(x)", p.mul({p.func("erf", {p.mul({x, x})}), p.func("sin", {x})})},
  };
  auto same_steps = [](const std::vector<RewriteStep>& a, const std::vector<RewriteStep>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RewriteStep& s, const RewriteStep& t) {
      return s.rule == t.rule && s.before == t.before && s.after == t.after;
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int stops = testing_support::expect_the_answer_or_the_stop(
        400, [&] { return diff_impl::diff(c.expr, x, p); },
        [&](const Derived& a, const Derived& b) {
          return a.value == b.value && a.log.variable == b.log.variable && same_steps(a.log.steps, b.log.steps);
        });
    EXPECT_GT(stops, 0);
  }
}

}  // namespace
}  // namespace tessaryn::budget_test
