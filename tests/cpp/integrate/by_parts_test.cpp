// Integration by parts: the preference of u by kind, the candidate split, the
// chain with its cycle solution and its limits. Returned antiderivatives are
// differentiated back by central differences of their double values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/by_parts.h"
#include "integrate/engine.h"
#include "kernel/display.h"
#include "../support/pool_fixture.h"
#include "../support/antiderivative_check.h"

namespace tessaryn::by_parts_test {
namespace {

namespace bp = integrate::by_parts;

// The chain's answer when it was not stopped (a stop fails the test).
std::optional<ExprId> answer(const bp::ByPartsResult& r) {
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r ? *r : std::nullopt;
}

struct Fx : testing_support::PoolFixtureXY {
  void expect_antiderivative(ExprId F, ExprId f) {
    testing_support::expect_antiderivative_by_differences(p, x, F, f, {.points = {0.41, 0.77, 1.3, 1.9, 2.7, 3.3}, .min_compared = 2});
  }
};

TEST(ByParts, PriorityOfFactorsByKind) {
  Fx f;
  const ExprId x = f.x;
  struct Row {
    ExprId e;
    int want;
  };
  const std::vector<Row> rows = {
      {f.fn("log", x), 0},
      {f.fn("atan", x), 1},
      {f.fn("acosh", x), 1},
      {x, 2},
      {f.y, 2},
      {f.fn("sin", f.y), 2},  // free of x
      {f.fn("cosh", x), 3},
      {f.fn("exp", x), 4},
      {f.p.pow(f.n(2), x), 4},                          // constant base, exponent in x
      {f.p.pow(f.fn("log", x), f.n(3)), 0},             // a power takes its base's priority
      {f.fn("sqrt", f.fn("sin", x)), 3},                // sqrt of a var-dependent argument
      {f.mul({f.fn("exp", x), f.fn("atan", x)}), 1},    // a product: the smallest
      {f.p.add({f.fn("exp", x), f.fn("sin", x)}), 3},  // a sum: the smallest
      {f.fn("gamma", x), 5},
  };
  for (const Row& r : rows) EXPECT_EQ(bp::factor_priority(r.e, x, f.p), r.want) << f.text(r.e);
  // Sixty shared levels of e(k+1) = e(k)·exp(x) + e(k)·sin(x) over atan(x)
  // (2^60 paths, each node classified once): the least priority below.
  ExprId e = f.fn("atan", x);
  for (int k = 0; k < 60; ++k)
    e = f.p.intern(ExprData::add(
        {f.p.intern(ExprData::mul({e, f.fn("exp", x)})), f.p.intern(ExprData::mul({e, f.fn("sin", x)}))}));
  EXPECT_EQ(bp::factor_priority(e, x, f.p), 1);
  EXPECT_EQ(bp::factor_priority(f.p.pow(e, f.n(3)), x, f.p), 1);
  // Other node kinds are never taken as free of x: a piecewise part without
  // x ranks last, a product of constants as free.
  EXPECT_EQ(bp::factor_priority(f.p.piecewise({}, f.y), x, f.p), 5);
  EXPECT_EQ(bp::factor_priority(f.mul({f.y, f.n(3)}), x, f.p), 2);
}

TEST(ByParts, CandidatesSplitDependentFactorsAndSortByPriority) {
  Fx f;
  const ExprId ex = f.fn("exp", f.x);
  // 3*x*e^x: u = x first (algebraic before exponential), constants lead dv.
  auto c = bp::candidates(f.mul({f.n(3), f.x, ex}), f.x, f.p);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].u, f.x);
  EXPECT_EQ(c[0].dv, f.mul({f.n(3), ex}));
  EXPECT_EQ(c[0].whole, 0);
  EXPECT_EQ(c[1].u, ex);
  EXPECT_EQ(c[1].dv, f.mul({f.n(3), f.x}));
  // x*log(x): the logarithm is tried first.
  auto l = bp::candidates(f.mul({f.x, f.fn("log", f.x)}), f.x, f.p);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].u, f.fn("log", f.x));
  // One dependent factor: the whole integrand is u, dv = 1.
  auto w = bp::candidates(f.mul({f.n(5), f.fn("atan", f.x)}), f.x, f.p);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].whole, 1);
  EXPECT_TRUE(f.p.is_integer_one(w[0].dv));
  EXPECT_EQ(w[0].priority, 1);
}

TEST(ByParts, AnswersCarryOneStepAndDifferentiateBack) {
  Fx f;
  const ExprId lg = f.fn("log", f.x);
  for (ExprId e : {lg, f.mul({f.x, lg}), f.fn("atan", f.x), f.p.pow(lg, f.n(2)),
                   f.fn("sin", lg),                                   // cycle after two steps: F = R/2
                   f.mul({f.n(3), f.fn("cos", f.mul({f.n(2), lg}))}),  // cycle with ratio -4
                   f.fn("sqrt", f.x)}) {                              // cycle with ratio 1/2 on the first step
    std::vector<RewriteStep> steps;
    auto F = answer(bp::integrate_by_parts(e, f.x, f.p, steps));
    ASSERT_TRUE(F.has_value()) << f.text(e);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].rule, "int_by_parts");
    EXPECT_EQ(steps[0].before, e);
    EXPECT_EQ(steps[0].after, *F);
    f.expect_antiderivative(*F, e);
  }
}

TEST(ByParts, DeclinesOnTheLimitsOfTheChain) {
  integrate::install_risch(nullptr, nullptr);  // sub-integrals by the engine's own stages only
  integrate::install_risch_norman(nullptr);     // (the ansatz would close x^3*e^(3x) and x*log(x) first)
  Fx f;
  std::vector<RewriteStep> steps;
  // var itself and integrands free of var are refused at once.
  EXPECT_FALSE(answer(bp::integrate_by_parts(f.x, f.x, f.p, steps)));
  EXPECT_FALSE(answer(bp::integrate_by_parts(f.fn("log", f.y), f.x, f.p, steps)));
  // e^x*cosh(x): the second step gives g = s with c = +1, so 1 - c*r = 0.
  EXPECT_FALSE(answer(bp::integrate_by_parts(f.mul({f.fn("exp", f.x), f.fn("cosh", f.x)}), f.x, f.p, steps)));
  // x^4*e^(3x) needs a fourth integration by parts, which is never taken.
  EXPECT_FALSE(answer(bp::integrate_by_parts(
      f.mul({f.p.pow(f.x, f.n(4)), f.fn("exp", f.mul({f.n(3), f.x}))}), f.x, f.p, steps)));
  EXPECT_TRUE(steps.empty());
  // Through the engine the same integrands come back refused, and the
  // engine's answer for x*log(x) is the by-parts one.
  auto r = integrate::integrate(f.mul({f.x, f.fn("log", f.x)}), f.x, f.p);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->verified);
  bool tagged = false;
  for (const auto& s : r->derived.log.steps) tagged = tagged || s.rule == "int_by_parts";
  EXPECT_TRUE(tagged);
  EXPECT_FALSE(integrate::integrate(f.mul({f.fn("exp", f.x), f.fn("cosh", f.x)}), f.x, f.p).has_value());
}

TEST(ByParts, AStopInsideIsTheStop) {
  // Unbudgeted, x·log(x) and sin(log(x)) integrate by parts; under every step
  // limit the chain answers that antiderivative or the stop itself (the
  // engine's stop error, whose refusal is also recorded in the thread's slot,
  // so that the engine reports it instead of "not integrable"), never
  // nothing.
  Fx f;
  const ExprId lg = f.fn("log", f.x);
  for (ExprId e : {f.mul({f.x, lg}), f.fn("sin", lg)}) {
    std::vector<RewriteStep> steps;
    const std::optional<ExprId> want = answer(bp::integrate_by_parts(e, f.x, f.p, steps));
    ASSERT_TRUE(want) << f.text(e);
    int stopped = 0;
    for (std::uint64_t limit = 1; limit < 3000; ++limit) {
      budget::push_budget(budget::Budget{.max_steps = limit});
      const bp::ByPartsResult F = bp::integrate_by_parts(e, f.x, f.p, steps);
      const std::optional<budget::BudgetError> recorded = budget::take_refusal();
      budget::pop_budget();
      if (!F) {
        const budget::BudgetError* refusal = F.error().budget_refusal();
        ASSERT_NE(refusal, nullptr) << f.text(e) << " at " << limit << ": " << F.error().message();
        EXPECT_EQ(F.error().code(), "E-BUDGET-002") << f.text(e) << " at " << limit;
        EXPECT_EQ(recorded, *refusal) << f.text(e) << " at " << limit;
        ++stopped;
        continue;
      }
      ASSERT_TRUE(*F) << f.text(e) << " answered nothing at " << limit;
      EXPECT_FALSE(recorded) << f.text(e) << " answered with a stop pending at " << limit;
      f.expect_antiderivative(**F, e);
    }
    EXPECT_GT(stopped, 0) << f.text(e);
    // A wall limit already passed stops the first poll.
    budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
    const bp::ByPartsResult F = bp::integrate_by_parts(e, f.x, f.p, steps);
    const auto refusal = budget::take_refusal();
    budget::pop_budget();
    ASSERT_FALSE(F.has_value()) << f.text(e);
    ASSERT_NE(F.error().budget_refusal(), nullptr) << f.text(e);
    EXPECT_EQ(F.error().budget_refusal()->kind(), budget::BudgetError::Kind::WallClock);
    ASSERT_TRUE(refusal) << f.text(e);
    EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::WallClock);
  }
}

}  // namespace
}  // namespace tessaryn::by_parts_test
