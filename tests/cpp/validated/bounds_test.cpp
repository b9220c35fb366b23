// Bounds on boxes (the two searches and their building blocks), the stop
// scope and the support probe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include <mpfr.h>

#include "budget/budget.h"
#include "primitive/primitive.h"
#include "validated/bounds.h"
#include "validated/box_interval.h"
#include "validated/stop.h"
#include "validated/support.h"
#include "../support/pool_fixture.h"

namespace tessaryn::bounds_test {
namespace {

using bounds::BoundsConfig;
using bounds::BoxTriple;

struct Bounds : ::testing::Test, testing_support::PoolFixtureXY {
  ExprId f(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }

  std::expected<bounds::Enclosure, ValidatedError> bound(ExprId e, std::vector<BoxTriple> box,
                                                         BoundsConfig config = {}) {
    return bounds::bound_on_box(e, p, box, config);
  }
  bounds::Box box(std::vector<BoxTriple> triples, uint32_t prec = 128) {
    bounds::Box b;
    for (const auto& t : triples) b.push_back({t.var, Float(prec, t.lo), Float(prec, t.hi)});
    return b;
  }
};

TEST_F(Bounds, RefusalsOfTheRequest) {
  struct Case {
    std::expected<bounds::Enclosure, ValidatedError> result;
    const char* text;
  };
  BoundsConfig order0;
  order0.order = 0;
  BoundsConfig order25;
  order25.order = 25;
  const Case cases[] = {
      {bound(x, {}), "invalid request: the box must constrain at least one variable"},
      {bound(x, {{x, 0, 1}}, order0), "invalid request: Taylor order must be in 1..=24"},
      {bound(x, {{x, 0, 1}}, order25), "invalid request: Taylor order must be in 1..=24"},
      // lo > hi is refused even for a variable the expression does not use.
      {bound(x, {{x, 0, 1}, {y, 2, 1}}), "invalid request: box interval has lo > hi"},
      {bound(x, {{x, 0, NAN}}), "invalid request: box endpoints must be finite (improper domains are not supported)"},
      {bound(f("floor", {x}), {{x, 0, 1}}), "no rigorous Taylor model rule for function `floor`"},
      {bound(p.add({x, y}), {{x, 0, 1}}), "symbol `y` has no interval in the box"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result) << c.text;
    EXPECT_EQ(c.result.error().message(), c.text);
  }
  // Eight variables at order 24 would need C(32, 8) monomials.
  std::vector<BoxTriple> eight;
  ExprId sum = x;
  for (int i = 0; i < 8; ++i) {
    const ExprId v = p.symbol("v" + std::to_string(i), Domain::Real);
    eight.push_back({v, 0, 1});
    sum = p.add({sum, v});
  }
  eight.push_back({x, 0, 1});
  BoundsConfig big;
  big.order = 24;
  auto r = bound(sum, eight, big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-VALIDATED-005");
  EXPECT_NE(r.error().text().find("monomials"), std::string::npos);
}

TEST_F(Bounds, DomainViolationsAreBisectedAwayOrReportedAsTheRulesOwn) {
  // Every sub-box of [-2, -1] violates the domain: the rule's refusal, not
  // "range enclosure".
  auto neg = bound(f("log", {x}), {{x, -2, -1}});
  ASSERT_FALSE(neg);
  EXPECT_EQ(neg.error().message(), "domain violation on the box: log of an argument whose enclosure reaches 0 or below");
  // On [0, 1] the boxes touching 0 are walked down to 2^-60 of the start.
  auto zero = bound(f("log", {x}), {{x, 0, 1}});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().code(), "E-VALIDATED-003");
  // On [0.5, 2] there is no violation; on [-1, 4] the part left of 0 stays
  // without a range, so there is no lower bound of sqrt: the rule's text.
  auto fine = bound(f("log", {x}), {{x, 0.5, 2}});
  ASSERT_TRUE(fine);
  EXPECT_LE(fine->lower_f64(), std::log(0.5));
  auto part = bound(f("sqrt", {x}), {{x, -1, 4}});
  ASSERT_FALSE(part);
  EXPECT_EQ(part.error().code(), "E-VALIDATED-003");
}

TEST_F(Bounds, SearchEdgeCases) {
  const ExprId e = p.mul({f("sin", {p.mul({n(3), x})}), f("cos", {y})});
  // max_subdivisions = 0: the first box's bounds, flagged.
  BoundsConfig none;
  none.max_subdivisions = 0;
  auto first = bound(e, {{x, -1, 1}, {y, -1, 1}}, none);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->subdivisions, 0u);
  EXPECT_TRUE(first->budget_exhausted);
  auto full = bound(e, {{x, -1, 1}, {y, -1, 1}});
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->budget_exhausted);
  EXPECT_LE(first->lower_f64(), full->lower_f64());
  EXPECT_GE(first->upper_f64(), full->upper_f64());
  // sin(3x) cos(y) reaches -1 and 1 at x = -+pi/6, y = 0.
  EXPECT_LE(full->lower_f64(), -1.0);
  EXPECT_GE(full->lower_f64(), -1.0 - 1e-8);
  EXPECT_GE(full->upper_f64(), 1.0);
  EXPECT_LE(full->upper_f64(), 1.0 + 1e-8);
  // A point box is never split: the first gap decides.
  auto point = bound(p.mul({x, x}), {{x, 0.5, 0.5}});
  ASSERT_TRUE(point);
  EXPECT_EQ(point->subdivisions, 0u);
  EXPECT_FALSE(point->budget_exhausted);
  // A point box whose first gap misses the tolerance is retired at once.
  BoundsConfig strict;
  strict.tol = 0;
  auto retired = bound(p.add({x, p.rational_i32(1, 3)}), {{x, 0.5, 0.5}}, strict);
  ASSERT_TRUE(retired);
  EXPECT_EQ(retired->subdivisions, 0u);
  EXPECT_TRUE(retired->budget_exhausted);
  // A constant still needs a box entry, whose variable need not occur.
  auto c = bound(n(7), {{y, 0, 1}});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->range.contains_f64(7.0));
  // enclose_on_box is the one-variable bound_on_box.
  auto a = bounds::enclose_on_box(f("exp", {x}), x, -1, 1, BoundsConfig{}, p);
  auto b = bound(f("exp", {x}), {{x, -1, 1}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->lower_f64(), b->lower_f64());
  EXPECT_EQ(a->upper_f64(), b->upper_f64());
  EXPECT_EQ(a->subdivisions, b->subdivisions);
}

TEST_F(Bounds, BuildingBlocks) {
  // The widest entry is split at its midpoint; ties go to the earliest.
  auto [l, r] = bounds::split_box(box({{x, 0, 1}, {y, 0, 2}}), 128);
  EXPECT_EQ(l[1].hi.to_double(), 1.0);
  EXPECT_EQ(r[1].lo.to_double(), 1.0);
  EXPECT_EQ(l[0].hi.to_double(), 1.0);
  auto [l2, r2] = bounds::split_box(box({{x, 0, 2}, {y, 0, 2}}), 128);
  EXPECT_EQ(l2[0].hi.to_double(), 1.0);
  EXPECT_EQ(l2[1].hi.to_double(), 2.0);
  // The least bound: the earliest of equal ones, the retired bound too.
  const std::vector<Float> bs = {Float(53, 2.0), Float(53, 1.0), Float(53, 1.0)};
  EXPECT_EQ(bounds::least_bound(std::nullopt, bs)->to_double(), 1.0);
  EXPECT_EQ(bounds::least_bound(Float(53, 0.5), bs)->to_double(), 0.5);
  EXPECT_FALSE(bounds::least_bound(std::nullopt, {}));
  // The context: centre and half-width of from_interval.
  auto ctx = bounds::taylor_context(p, box({{x, 1, 3}}), 4, 128);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->centres[0].to_double(), 2.0);
  EXPECT_GE(ctx->half_widths[0].to_double(), 1.0);
  // tolerant_range: no range on a wide box, the error on a tiny one.
  auto wide = bounds::tolerant_range(f("log", {x}), p, box({{x, -2, -1}}), 4, 128, 1e-18);
  ASSERT_TRUE(wide);
  EXPECT_FALSE(wide->has_value());
  auto tiny = bounds::tolerant_range(f("log", {x}), p, box({{x, -2, -1}}), 4, 128, 2.0);
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().code(), "E-VALIDATED-003");
}

TEST_F(Bounds, StopsAreNeverErrors) {
  const ExprId e = p.mul({f("sin", {p.mul({n(3), x})}), f("cos", {p.mul({x, y})})});
  const std::vector<BoxTriple> b = {{x, -1, 1}, {y, -1, 1}};
  // A cancel token already set: the first box's bounds, flagged.
  std::atomic<bool> token{true};
  BoundsConfig config;
  config.cancel = &token;
  auto cancelled = bound(e, b, config);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->budget_exhausted);
  EXPECT_EQ(cancelled->subdivisions, 0u);
  EXPECT_LE(cancelled->lower_f64(), -0.99);
  // The step limit of the caller's frame (one step per pass).
  budget::push_budget(budget::Budget{.max_steps = 4});
  auto steps = bound(e, b);
  budget::pop_budget();
  ASSERT_TRUE(steps);
  EXPECT_TRUE(steps->budget_exhausted);
  EXPECT_LE(steps->subdivisions, 8u);
  // An elapsed wall clock.
  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  auto wall = bound(e, b);
  budget::pop_budget();
  ASSERT_TRUE(wall);
  EXPECT_TRUE(wall->budget_exhausted);
  // A stop inside one large product leaves the whole line, flagged: a true
  // enclosure, never an error.
  ExprId big = x;
  for (int i = 0; i < 3; ++i) big = f("exp", {p.mul({big, y, n(2)})});
  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  BoundsConfig heavy;
  heavy.order = 24;
  auto stopped = bound(big, b, heavy);
  budget::pop_budget();
  ASSERT_TRUE(stopped) << stopped.error().message();
  EXPECT_TRUE(stopped->budget_exhausted);
  // Without a scope nothing polls.
  EXPECT_FALSE(validated::poll_interrupt());
  EXPECT_FALSE(validated::interrupted());
}

// From kApartPrecision bits on, inside a stop scope, a box's Taylor range
// and its interval enclosure are computed in a child process: the answers
// are the balls and errors computed on the calling thread, bit for bit; a
// stop gives the stopped error with the scope stopped.
TEST_F(Bounds, HighPrecisionEvaluationsRunApartWithTheSameAnswers) {
  const uint32_t prec = validated::kApartPrecision;
  const ExprId e = p.add({p.mul({f("sin", {x}), f("exp", {x})}), p.pow(x, n(5))});
  const bounds::Box b = box({{x, 0.25, 0.5}}, prec);
  const bounds::Box negative = box({{x, -1, -0.5}}, prec);
  const ExprId log_x = f("log", {x});
  // No scope: on this thread.
  auto here = bounds::taylor_range(e, p, b, 4, prec);
  ASSERT_TRUE(here) << here.error().message();
  auto refused_here = bounds::taylor_range(log_x, p, negative, 4, prec);
  ASSERT_FALSE(refused_here);
  auto program = bounds::IntervalProgram::compile(e, p, {x}, prec);
  ASSERT_TRUE(program);
  Float lo_here(prec), hi_here(prec);
  ASSERT_TRUE(program->eval_ends(b, lo_here, hi_here));
  auto ball_here = program->eval(b);
  ASSERT_TRUE(ball_here);
  std::atomic<bool> token{false};
  {
    validated::StopScope scope(&token);
    auto apart = bounds::taylor_range(e, p, b, 4, prec);
    ASSERT_TRUE(apart) << apart.error().message();
    EXPECT_EQ(apart->prec(), here->prec());
    EXPECT_TRUE(mpfr_equal_p(apart->mid().get(), here->mid().get()));
    EXPECT_TRUE(mpfr_equal_p(apart->rad().get(), here->rad().get()));
    auto refused = bounds::taylor_range(log_x, p, negative, 4, prec);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), refused_here.error());
    Float lo(prec), hi(prec);
    ASSERT_TRUE(program->eval_ends(b, lo, hi));
    EXPECT_TRUE(mpfr_equal_p(lo.get(), lo_here.get()));
    EXPECT_TRUE(mpfr_equal_p(hi.get(), hi_here.get()));
    auto ball = program->eval(b);
    ASSERT_TRUE(ball);
    EXPECT_TRUE(mpfr_equal_p(ball->mid().get(), ball_here->mid().get()));
    EXPECT_TRUE(mpfr_equal_p(ball->rad().get(), ball_here->rad().get()));
    EXPECT_FALSE(scope.stopped());
  }
  token.store(true);
  {
    validated::StopScope scope(&token);
    auto stopped = bounds::taylor_range(e, p, b, 4, prec);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), validated::stopped_error());
    EXPECT_TRUE(scope.stopped());
    Float lo(prec), hi(prec);
    EXPECT_FALSE(program->eval_ends(b, lo, hi));
    EXPECT_FALSE(program->eval(b));
  }
}

TEST_F(Bounds, SupportProbe) {
  EXPECT_FALSE(taylor::bounds_supported(p.mul({f("sin", {x}), f("exp", {x})}), p));
  EXPECT_EQ(taylor::bounds_supported(f("floor", {x}), p), "function `floor`");
  EXPECT_EQ(taylor::bounds_supported(f("atan2", {x, y}), p), "function `atan2` with 2 arguments");
  // The probe box of a constant is the expression itself; a domain
  // violation there is no blocker.
  EXPECT_FALSE(taylor::bounds_supported(f("log", {n(-2)}), p));
  EXPECT_FALSE(taylor::bounds_supported(f("log", {p.add({x, n(-5)})}), p));
  // Four arguments are listed even though the name has a rule with one;
  // a name met many times is listed once; sorted by bytes.
  const ExprId e = p.add({f("sin", {x, y, x, y}), f("floor", {x}), f("floor", {y}), f("erfi", {x}), f("sin", {x})});
  EXPECT_EQ(taylor::unsupported_functions(e, p), (std::vector<std::string>{"erfi", "floor", "sin"}));
  const taylor::SymbolsAndCalls walk = taylor::collect_symbols_and_calls(e, p);
  EXPECT_EQ(walk.symbols, (std::vector<ExprId>{std::min(x, y), std::max(x, y)}));
  EXPECT_EQ(walk.calls.size(), 5u);
  // The registry's capability follows the probe.
  EXPECT_TRUE(PrimitiveRegistry::probe_taylor_support("exp", 1));
  EXPECT_TRUE(PrimitiveRegistry::probe_taylor_support("abs", 1));
  EXPECT_FALSE(PrimitiveRegistry::probe_taylor_support("floor", 1));
  EXPECT_FALSE(PrimitiveRegistry::probe_taylor_support("exp", 2));
}

}  // namespace
}  // namespace tessaryn::bounds_test
