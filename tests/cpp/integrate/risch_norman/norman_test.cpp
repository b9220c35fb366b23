// The Risch–Norman ansatz: answers differentiate back to the integrand (by
// central differences of the double values), the decline texts, the size
// caps, identical answers on 1 and 8 threads, and budget stops (cancel flag
// and wall clock) reaching the workers.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/engine.h"
#include "integrate/risch_norman/internal.h"
#include "integrate/risch_norman/norman.h"
#include "kernel/display.h"
#include "../../support/pool_fixture.h"
#include "../../support/antiderivative_check.h"

namespace tessaryn::norman_test {
namespace {

using norman::NormanDecline;

struct Fx : testing_support::PoolFixture {
  ExprId pw(ExprId b, int e) { return p.pow(b, n(e)); }
  double at(ExprId e, double v) { return testing_support::value_at(p, x, e, v); }
  void expect_antiderivative(ExprId F, ExprId f) {
    testing_support::expect_antiderivative_by_differences(p, x, F, f, {.points = {0.41, 0.77, 1.3, 1.9, 2.6}, .min_compared = 3});
  }
  std::string decline(ExprId f) {
    auto r = norman::integrate_parallel_risch(f, x, p);
    EXPECT_FALSE(r.has_value()) << text(f) << " -> " << (r ? text(r->antiderivative) : "");
    return r ? "" : r.error().message();
  }
};

// A table of integrands the ansatz closes on, with one, two and three
// generators; the last mixes a logarithm and an exponential (its antiderivative is x exp(x) log(x)).
std::vector<ExprId> solvable(Fx& f) {
  ExprId x = f.x, ex = f.fn("exp", x), lx = f.fn("log", x);
  return {
      x,
      f.fn("exp", x),
      f.p.pow(x, f.n(-1)),
      f.mul({x, ex}),
      f.mul({f.pw(x, 3), f.fn("exp", f.mul({f.n(2), x}))}),
      f.pw(lx, 2),
      f.add({f.mul({ex, lx}), f.mul({ex, f.p.pow(x, f.n(-1))})}),
      f.mul({ex, f.p.pow(f.add({f.n(1), ex}), f.n(-1))}),
      f.mul({f.pw(x, 2), lx}),
      f.mul({f.p.pow(x, f.n(-1)), f.p.pow(lx, f.n(-1))}),
      f.mul({f.fn("exp", f.mul({f.p.rational_i32(1, 2), x})), f.add({x, f.n(1)})}),
      f.mul({f.add({f.mul({f.n(2), x}), f.n(1)}), f.fn("exp", f.add({f.pw(x, 2), x}))}),
      f.add({f.mul({ex, lx, f.add({x, f.n(1)})}), ex}),
  };
}

TEST(RischNorman, AnswersDifferentiateBack) {
  Fx f;
  for (ExprId g : solvable(f)) {
    auto r = norman::integrate_parallel_risch(g, f.x, f.p);
    ASSERT_TRUE(r.has_value()) << f.text(g) << ": " << r.error().message();
    f.expect_antiderivative(r->antiderivative, g);
  }
  // Specific shapes: x gives x^2/2 with no constant term, 1/x gives log(x).
  auto r = norman::integrate_parallel_risch(f.x, f.x, f.p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->verification, norman::NormanVerification::Exact);
  EXPECT_NEAR(f.at(r->antiderivative, 0.0), 0.0, 1e-15);
  auto l = norman::integrate_parallel_risch(f.p.pow(f.x, f.n(-1)), f.x, f.p);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(f.text(l->antiderivative), "log(x)");
  auto z = norman::integrate_parallel_risch(f.add({f.x, f.mul({f.n(-1), f.x})}), f.x, f.p);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(f.text(z->antiderivative), "0");
}

TEST(RischNorman, SameAnswerOnOneAndEightThreads) {
  Fx f;
  for (ExprId g : solvable(f)) {
    auto one = norman::integrate_parallel_risch(g, f.x, f.p, {1});
    auto eight = norman::integrate_parallel_risch(g, f.x, f.p, {8});
    ASSERT_TRUE(one.has_value() && eight.has_value()) << f.text(g);
    EXPECT_EQ(one->antiderivative, eight->antiderivative) << f.text(g);
    EXPECT_EQ(one->verification, eight->verification);
  }
}

TEST(RischNorman, DeclineTexts) {
  Fx f;
  ExprId x = f.x;
  const std::string closed = "the Risch–Norman ansatz did not close (this is not a non-elementarity result)";
  EXPECT_EQ(f.decline(f.fn("exp", f.pw(x, 2))), closed);
  EXPECT_EQ(f.decline(f.p.pow(f.add({f.pw(x, 2), f.n(1)}), f.n(-1))), closed);
  EXPECT_EQ(f.decline(f.mul({f.p.symbol("a", Domain::Real), x})),
            "integrand is outside the exp/log ring: free symbol `a` is outside the exp/log ring");
  EXPECT_EQ(f.decline(f.fn("sin", x)), "integrand is outside the exp/log ring: `sin` is outside the exp/log ring");
  EXPECT_EQ(f.decline(f.p.pow(x, f.p.rational_i32(1, 2))),
            "integrand is outside the exp/log ring: non-integer exponent (radical or symbolic power)");
  EXPECT_EQ(f.decline(f.fn("exp", f.mul({f.n(2), f.fn("log", x)}))),
            "generators are not certifiably independent: an exponential argument is a ℚ-combination of the tower's "
            "logarithms");
  EXPECT_EQ(f.decline(f.fn("log", f.n(2))),
            "generators are not certifiably independent: the tower's logarithm arguments are multiplicatively "
            "dependent modulo constants");
  EXPECT_EQ(f.decline(f.pw(x, 65)), "exponent magnitude exceeded the size cap");
  // Eight generators: x and seven exponentials of independent atoms.
  std::vector<ExprId> terms;
  for (int k = 2; k <= 8; ++k) terms.push_back(f.fn("exp", f.pw(x, k)));
  EXPECT_EQ(f.decline(f.add(terms)), "generator count exceeded the size cap");
  // Two variables with bound 15 each: a box of 256 monomials.
  const ExprId big = f.add({f.mul({f.pw(x, 14), f.fn("exp", f.mul({f.n(14), x}))}), f.fn("exp", x)});
  EXPECT_EQ(f.decline(big), "ansatz monomial box exceeded the size cap");
  // Depth 257 before simplification; 256 passes the guard.
  ExprId deep = x;
  for (int i = 1; i < 257; ++i) deep = f.fn("exp", deep);
  EXPECT_EQ(f.decline(deep), "expression nesting depth exceeded the size cap");
}

TEST(RischNorman, BudgetStopsReachTheWorkers) {
  Fx f;
  const ExprId g = f.add({f.mul({f.pw(f.x, 5), f.fn("exp", f.mul({f.n(3), f.x}))}), f.mul({f.pw(f.x, 3), f.pw(f.fn("log", f.x), 2)})});
  budget::request_cancel();
  auto c = norman::integrate_parallel_risch(g, f.x, f.p, {8});
  budget::clear_cancel();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind, NormanDecline::Kind::Stopped);
  ASSERT_TRUE(c.error().refusal.has_value());
  EXPECT_EQ(c.error().refusal->code(), "E-BUDGET-003");
  (void)budget::take_refusal();
  // A wall clock already spent in the caller's frame stops the work too.
  budget::Budget b;
  b.wall = std::chrono::nanoseconds(1);
  budget::push_budget(b);
  auto w = norman::integrate_parallel_risch(g, f.x, f.p, {8});
  budget::pop_budget();
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().kind, NormanDecline::Kind::Stopped);
  ASSERT_TRUE(w.error().refusal.has_value());
  EXPECT_EQ(w.error().refusal->code(), "E-BUDGET-001");
  (void)budget::take_refusal();
  // Without a stop the same integrand is solved.
  auto ok = norman::integrate_parallel_risch(g, f.x, f.p, {8});
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  f.expect_antiderivative(ok->antiderivative, g);
}

// The worker pool takes a stop from the item that answers it, inline (few
// items) and on the workers: the pool keeps the first refusal, and the
// items after it on the calling thread do not run.
TEST(RischNormanWorkers, AnItemsStopIsThePoolsRefusal) {
  const budget::BudgetError first = budget::BudgetError::Steps{7, 8};
  const budget::BudgetError later = budget::BudgetError::Cancelled{};
  struct Case {
    std::size_t items, work;
  };
  for (const Case c : {Case{8, 1}, Case{4096, std::size_t{1} << 20}}) {
    SCOPED_TRACE(c.items);
    norman::Workers workers;
    std::atomic<std::size_t> ran{0};
    workers.for_each(c.items, c.work, [&](std::size_t i) -> std::optional<budget::BudgetError> {
      ran.fetch_add(1);
      if (i == 3) return first;
      return std::nullopt;
    });
    ASSERT_TRUE(workers.stopped());
    ASSERT_TRUE(workers.refusal().has_value());
    EXPECT_EQ(*workers.refusal(), first);
    if (c.items < norman::Workers::kInlineBelow) {
      EXPECT_EQ(ran.load(), 4u);
    }
    // A stopped pool runs no further loop, and a later stop leaves the first.
    workers.for_each(c.items, c.work, [&](std::size_t) -> std::optional<budget::BudgetError> { return later; });
    EXPECT_EQ(*workers.refusal(), first);
    EXPECT_FALSE(budget::stopped());
  }
  // A refusal already pending on the calling thread is the pool's first
  // stop, before any item runs, whatever a later check would refuse.
  for (const Case c : {Case{8, 1}, Case{4096, std::size_t{1} << 20}}) {
    SCOPED_TRACE(c.items);
    budget::record_refusal(first);
    budget::push_budget(budget::Budget{.max_steps = 1});
    while (budget::check()) {
    }
    norman::Workers workers;
    std::atomic<std::size_t> ran{0};
    workers.for_each(c.items, c.work, [&](std::size_t) -> std::optional<budget::BudgetError> {
      ran.fetch_add(1);
      return std::nullopt;
    });
    budget::pop_budget();
    (void)budget::take_refusal();
    ASSERT_TRUE(workers.refusal().has_value());
    EXPECT_EQ(*workers.refusal(), first);
    EXPECT_EQ(ran.load(), 0u);
  }
}

// Under every step limit, on the calling thread alone (the worker pool runs
// small loops inline) and on eight threads, the ansatz answers the
// antiderivative or the stop carrying the refusal left pending; never another
// decline, and never an answer while a refusal is pending.
TEST(RischNorman, StepLimitsGiveTheAnswerOrTheStop) {
  Fx f;
  const ExprId g = f.add({f.mul({f.pw(f.x, 5), f.fn("exp", f.mul({f.n(3), f.x}))}), f.mul({f.pw(f.x, 3), f.pw(f.fn("log", f.x), 2)})});
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    const auto want = norman::integrate_parallel_risch(g, f.x, f.p, {threads});
    ASSERT_TRUE(want.has_value()) << want.error().message();
    int stops = 0;
    for (std::uint64_t steps = 1; steps <= 4000; steps += steps < 200 ? 1 : steps / 8) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const auto got = norman::integrate_parallel_risch(g, f.x, f.p, {threads});
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (got) {
        EXPECT_FALSE(pending.has_value()) << steps << ": answered while " << pending->message();
        EXPECT_EQ(got->antiderivative, want->antiderivative) << steps;
        continue;
      }
      ASSERT_EQ(got.error().kind, NormanDecline::Kind::Stopped) << steps << ": " << got.error().message();
      ASSERT_TRUE(got.error().refusal.has_value()) << steps;
      ASSERT_TRUE(pending.has_value()) << steps;
      EXPECT_EQ(*got.error().refusal, *pending) << steps;
      ++stops;
    }
    EXPECT_GT(stops, 0);
  }
}

}  // namespace
}  // namespace tessaryn::norman_test
