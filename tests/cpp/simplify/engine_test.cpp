// The rewrite engine: passes, logs, stopping, deep expressions, batches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "budget/budget.h"
#include "kernel/display.h"
#include "base/panic.h"
#include "kernel/stack_guard.h"
#include "simplify/engine.h"
#include "simplify/rules.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::engine_test {
namespace {

struct F : testing_support::PoolFixtureXY {
};

TEST(Engine, PassLimitZeroAndNormalForm) {
  F f;
  ExprId e = f.p.add({f.x, f.n(0)});
  SimplifyConfig none;
  none.max_iterations = 0;
  Derived d0 = rules::simplify_with_rules(e, f.p, rules::default_rules(none), none);
  EXPECT_EQ(d0.value, e);
  EXPECT_TRUE(d0.log.empty());

  ExprId normal = f.p.add({f.x, f.y});
  Derived d1 = rules::simplify(normal, f.p);
  EXPECT_EQ(d1.value, normal);
  EXPECT_TRUE(d1.log.empty());
  EXPECT_EQ(d1.log.fmt(f.p), "(no steps)");
}

TEST(Engine, TwoZerosGoInOneStep) {
  F f;
  ExprId e = f.p.add({f.x, f.n(0), f.n(0)});
  Derived d = rules::simplify(e, f.p);
  EXPECT_EQ(d.value, f.x);
  ASSERT_EQ(d.log.size(), 1u);
  EXPECT_EQ(d.log.steps[0].rule, "add_zero");
  EXPECT_EQ(d.log.fmt(f.p), "step 1: add_zero applied to " + to_plain_string(f.p, e) + " \u2192 x");
}

TEST(Engine, LogTextWithSideConditions) {
  F f;
  ExprId q = f.p.symbol("q", Domain::Positive);
  DerivationLog log;
  log.steps.push_back(RewriteStep{"r1", f.x, f.y, {}});
  log.steps.push_back(RewriteStep{"r2", q, f.n(1), {AssumptionFact::positive(q), AssumptionFact::non_zero(q)}});
  log.steps.push_back(RewriteStep{"r3", f.x, f.x, {AssumptionFact::in_domain(f.x, Domain::Positive)}});
  EXPECT_EQ(log.fmt(f.p),
            "step 1: r1 applied to x \u2192 y\n"
            "step 2: r2 applied to q \u2192 1  [q > 0]  [q \u2260 0]\n"
            "step 3: r3 applied to x \u2192 x  [x \u2208 Positive]");
}

TEST(Engine, PolynomialCollects) {
  F f;
  // 2x + 3x + x*x*y^0 -> 5x + x^2
  ExprId e = f.p.add({f.p.mul({f.n(2), f.x}), f.p.mul({f.n(3), f.x}),
                      f.p.mul({f.x, f.x, f.p.pow(f.y, f.n(0))})});
  Derived d = rules::simplify(e, f.p);
  EXPECT_EQ(d.value, f.p.add({f.p.mul({f.n(5), f.x}), f.p.pow(f.x, f.n(2))}));
  EXPECT_FALSE(d.log.empty());
}

TEST(Engine, CancelBeforeTheCallRunsNoPass) {
  F f;
  ExprId e = f.p.add({f.x, f.n(0)});
  budget::request_cancel();
  Derived d = rules::simplify(e, f.p);
  budget::clear_cancel();
  EXPECT_EQ(d.value, e);
  EXPECT_TRUE(d.log.empty());
  // The stop is reported, not taken for a finished run.
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Cancelled);
}

TEST(Engine, AFinishedRunLeavesNoRefusal) {
  F f;
  ExprId e = f.p.add({f.x, f.n(0)});
  budget::Budget b;
  b.max_steps = 1000000;
  budget::push_budget(b);
  Derived d = rules::simplify(e, f.p);
  budget::pop_budget();
  EXPECT_EQ(d.value, f.x);
  EXPECT_FALSE(budget::take_refusal().has_value());
}

TEST(Engine, ExpansionLimitStepEndsTheLog) {
  F f;
  ExprId big = f.p.pow(f.p.add({f.x, f.y}), f.n(13));
  SimplifyConfig cfg;
  cfg.expand = true;
  Derived d = rules::simplify_with_rules(big, f.p, rules::default_rules(cfg), cfg);
  ASSERT_FALSE(d.log.empty());
  EXPECT_EQ(d.log.steps.back().rule, "expand_pow_limit_reached");
  EXPECT_EQ(d.log.steps.back().before, big);
  EXPECT_EQ(d.log.steps.back().after, big);
}

TEST(Engine, PiecewiseConditionsAreNotRewritten) {
  F f;
  ExprId cond = f.p.lt(f.p.add({f.x, f.n(0)}), f.n(1));
  std::pair<ExprId, ExprId> br[] = {{cond, f.p.add({f.y, f.n(0)})}};
  ExprId pw = f.p.piecewise(br, f.p.mul({f.n(1), f.x}));
  Derived d = rules::simplify(pw, f.p);
  std::pair<ExprId, ExprId> want[] = {{cond, f.y}};
  EXPECT_EQ(d.value, f.p.piecewise(want, f.x));
}

// sin(sin(...sin(x + 0)...)) with `depth` applications.
ExprId nested(F& f, int depth) {
  ExprId e = f.p.add({f.x, f.n(0)});
  for (int i = 0; i < depth; ++i) e = f.p.func("sin", {e});
  return e;
}

TEST(Engine, DeepExpressionsMoveToSegments) {
  F f;
  const uint64_t before = stack::segments_started();
  Derived shallow = rules::simplify(nested(f, 20), f.p);
  EXPECT_EQ(stack::segments_started(), before);  // fits the calling thread
  ExprId want = f.x;
  for (int i = 0; i < 20; ++i) want = f.p.func("sin", {want});
  EXPECT_EQ(shallow.value, want);

  Derived deep = rules::simplify(nested(f, 2000), f.p);
  EXPECT_GE(stack::segments_started(), before + 1);
  ExprId want_deep = f.x;
  for (int i = 0; i < 2000; ++i) want_deep = f.p.func("sin", {want_deep});
  EXPECT_EQ(deep.value, want_deep);
  ASSERT_EQ(deep.log.size(), 1u);
  EXPECT_EQ(deep.log.steps[0].rule, "add_zero");
}

// Where each node of a chain is rewritten: the thread, and that thread's
// guard record while the rules run at the node. Declines every node.
struct WhereRule final : SimplifyRule {
  struct Seen {
    uint32_t node_depth;  // the node's depth in the pool (the chain's innermost symbol has 1)
    std::thread::id thread;
    uint32_t guard_depth;
    uint32_t depth_limit;
  };
  mutable std::vector<Seen> seen;
  std::string_view name() const noexcept override { return "where"; }
  uint16_t kind_mask() const noexcept override { return KIND_FUNC; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    const stack::StackGuard& g = stack::current_guard();
    seen.push_back({pool.depth(node), std::this_thread::get_id(), g.depth, g.depth_limit});
    return std::nullopt;
  }
};

// A chain is rewritten on the calling thread while it fits 32 nested
// guarded calls, and beyond that on segments, each holding at most 768
// nested rewrites before the next one takes over.
TEST(Engine, ChainsLeaveTheCallingThreadAtTheGuardsLimits) {
  const struct {
    int depth;         // applications of sin
    bool on_segments;  // whether the chain leaves the calling thread
  } cases[] = {{1, false}, {20, false}, {30, false}, {40, true}, {800, true}, {2000, true}};
  for (const auto& c : cases) {
    F f;
    const ExprId e = nested(f, c.depth);
    WhereRule where;
    RuleList list{&where};
    const uint64_t before = stack::segments_started();
    const Derived d = rules::simplify_with_rules(e, f.p, list, SimplifyConfig{});
    EXPECT_EQ(d.value, e);
    EXPECT_EQ(stack::segments_started() > before, c.on_segments) << c.depth;
    ASSERT_EQ(where.seen.size(), static_cast<std::size_t>(c.depth)) << c.depth;  // every sin once
    const uint32_t top = f.p.depth(e);
    std::map<std::thread::id, std::set<uint32_t>> levels;  // nesting levels below the top, per thread
    for (const WhereRule::Seen& s : where.seen) {
      EXPECT_LE(s.guard_depth, s.depth_limit) << c.depth;
      const uint32_t level = top - s.node_depth;
      if (s.thread == std::this_thread::get_id()) {
        EXPECT_EQ(s.depth_limit, stack::kThreadDepthLimit) << c.depth;
        EXPECT_LT(level, stack::kThreadDepthLimit) << c.depth << " level " << level;
      } else {
        EXPECT_EQ(s.depth_limit, stack::kSegmentDepthLimit) << c.depth;
        levels[s.thread].insert(level);
      }
    }
    // The segments are nested, all alive together: each thread is one segment.
    for (const auto& [thread, held] : levels) {
      EXPECT_LE(held.size(), stack::kSegmentDepthLimit) << c.depth;
      EXPECT_EQ(*held.rbegin() - *held.begin() + 1, held.size()) << c.depth;  // consecutive levels
    }
    if (c.depth == 2000) {
      EXPECT_GE(levels.size(), 3u);  // 2000 levels need at least three segments
    }
  }
}

TEST(Engine, ExpansionLimitOnSegmentsIsLoggedOnce) {
  // (x + y)^13 under `depth` sines, beside 1*z. Deep, the sines carry the
  // power onto stack segments, which record into the run's own sink: the
  // log is the same at every depth, and the power is reported once.
  auto rule_names = [](int depth) {
    F f;
    ExprId z = f.p.symbol("z", Domain::Real);
    ExprId big = f.p.pow(f.p.add({f.x, f.y}), f.n(13));
    ExprId e = big;
    for (int i = 0; i < depth; ++i) e = f.p.func("sin", {e});
    e = f.p.intern(ExprData::add(IdVec{e, f.p.mul({f.n(1), z})}));
    SimplifyConfig cfg;
    cfg.expand = true;
    Derived d = rules::simplify_with_rules(e, f.p, rules::default_rules(cfg), cfg);
    std::vector<std::string> names;
    for (const RewriteStep& s : d.log.steps) {
      names.emplace_back(s.rule);
      if (s.rule == "expand_pow_limit_reached") {
        EXPECT_EQ(s.before, big);
        EXPECT_EQ(s.after, big);
      }
    }
    return names;
  };
  const uint64_t before = stack::segments_started();
  const std::vector<std::string> deep = rule_names(100);
  EXPECT_GE(stack::segments_started(), before + 1);
  EXPECT_EQ(deep, (std::vector<std::string>{"mul_one", "expand_pow_limit_reached"}));
  EXPECT_EQ(rule_names(3), deep);
}

TEST(Engine, PanicOnSegmentReachesTheCaller) {
  struct Boom final : SimplifyRule {
    std::string_view name() const noexcept override { return "boom"; }
    uint16_t kind_mask() const noexcept override { return KIND_SYMBOL; }
    RuleOutcome apply(ExprId, ExprPool&) const override { panic("boom on segment"); }
  } boom;
  F f;
  ExprId e = nested(f, 100);
  RuleList list{&boom};
  SimplifyConfig cfg;
  try {
    rules::simplify_with_rules(e, f.p, list, cfg);
    FAIL() << "no panic";
  } catch (const InternalFailure& err) {
    EXPECT_EQ(err.message(), "boom on segment");
  }
}

// Rewrites a symbol into Add[symbol, 0], which add_zero turns back: a list
// whose rules undo each other.
struct IntoSumRule final : SimplifyRule {
  std::string_view name() const noexcept override { return "into_sum"; }
  uint16_t kind_mask() const noexcept override { return KIND_SYMBOL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    ExprId r = pool.intern(ExprData::add(IdVec{node, pool.integer_i32(0)}));
    return one_step("into_sum", node, r);
  }
};

// x -> x + 0 on every node: the expression grows with every application.
struct GrowRule final : SimplifyRule {
  std::string_view name() const noexcept override { return "grow"; }
  uint16_t kind_mask() const noexcept override { return KIND_ANY; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    return one_step("grow", node, pool.add({node, pool.integer_i32(0)}));
  }
};

TEST(EngineStops, RulesThatUndoEachOtherAreCapped) {
  F f;
  IntoSumRule into;
  RuleList list{&into, &rules::add_zero()};
  SimplifyConfig cfg;
  Derived d = rules::simplify_with_rules(f.p.mul({f.x, f.y}), f.p, list, cfg);
  ASSERT_FALSE(d.log.empty());
  EXPECT_EQ(d.log.steps.back().rule, "rewrite_limit_reached");
  EXPECT_LE(d.log.size(), rules::kMaxRewritesPerNode + 1);
  // The node reached is x or x + 0, so the value is x*y or (x + 0)*y.
  ExprId x0 = f.p.intern(ExprData::add(IdVec{f.x, f.n(0)}));
  EXPECT_TRUE(d.value == f.p.mul({f.x, f.y}) || d.value == f.p.mul({x0, f.y})) << to_plain_string(f.p, d.value);
}

TEST(EngineStops, GrowingRuleIsBounded) {
  F f;
  GrowRule grow;
  RuleList list{&grow};
  SimplifyConfig cfg;
  Derived d = rules::simplify_with_rules(f.p.mul({f.x, f.y}), f.p, list, cfg);
  EXPECT_EQ(d.log.steps.back().rule, "rewrite_limit_reached");
  EXPECT_LE(d.log.size(), 3 * (rules::kMaxRewritesPerNode + 1));
}

// Sets the cancel flag after a number of its own applications.
struct CancellingRule final : SimplifyRule {
  mutable std::atomic<int> calls{0};
  int cancel_after;
  explicit CancellingRule(int n) : cancel_after(n) {}
  std::string_view name() const noexcept override { return "cancelling"; }
  uint16_t kind_mask() const noexcept override { return KIND_SYMBOL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    if (++calls == cancel_after) budget::request_cancel();
    ExprId r = pool.intern(ExprData::add(IdVec{node, pool.integer_i32(0)}));
    return one_step("cancelling", node, r);
  }
};

TEST(EngineStops, CancelFlagStopsARunningPass) {
  F f;
  CancellingRule rule(50);
  RuleList list{&rule, &rules::add_zero()};
  SimplifyConfig cfg;
  Derived d = rules::simplify_with_rules(f.x, f.p, list, cfg);
  budget::clear_cancel();
  EXPECT_LT(d.log.size(), 200u);
  EXPECT_NE(d.log.steps.back().rule, "rewrite_limit_reached");
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Cancelled);
}

// Sets a call's cancel token after a number of its own applications.
struct TokenRule final : SimplifyRule {
  std::atomic<bool>* token;
  mutable std::atomic<int> calls{0};
  int cancel_after;
  TokenRule(std::atomic<bool>* t, int n) : token(t), cancel_after(n) {}
  std::string_view name() const noexcept override { return "token"; }
  uint16_t kind_mask() const noexcept override { return KIND_SYMBOL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    if (++calls == cancel_after) token->store(true);
    ExprId r = pool.intern(ExprData::add(IdVec{node, pool.integer_i32(0)}));
    return one_step("token", node, r);
  }
};

// The run stopped soon after the token was set, by the cancellation and not
// by the rewrite limit, and left the refusal that says so.
void expect_stopped_by_token(const Derived& d) {
  ASSERT_FALSE(d.log.empty());
  EXPECT_LT(d.log.size(), 200u);
  EXPECT_NE(d.log.steps.back().rule, "rewrite_limit_reached");
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Cancelled);
}

// A run of `input` under a call's cancel token, which a rule sets after its
// fiftieth application.
Derived run_under_token(ExprId input, ExprPool& pool) {
  std::atomic<bool> token{false};
  TokenRule rule(&token, 50);
  RuleList list{&rule, &rules::add_zero()};
  SimplifyConfig cfg;
  budget::CancelScope scope(&token);
  return rules::simplify_with_rules(input, pool, list, cfg);
}

// A run that starts without a budget frame still sees the call's token.
TEST(EngineStops, CancelTokenStopsARunWithoutAFrame) {
  F f;
  ASSERT_FALSE(budget::is_budget_active());
  const Derived d = run_under_token(f.x, f.p);
  EXPECT_FALSE(budget::is_cancelled());  // only the token was set
  expect_stopped_by_token(d);
}

// The token set on a stack segment stops the run there too.
TEST(EngineStops, CancelTokenIsSeenOnSegments) {
  F f;
  ASSERT_FALSE(budget::is_budget_active());
  ExprId deep = f.x;
  for (int i = 0; i < 100; ++i) deep = f.p.func("f", {deep});
  const uint64_t segments = stack::segments_started();
  const Derived d = run_under_token(deep, f.p);
  EXPECT_GT(stack::segments_started(), segments);
  expect_stopped_by_token(d);
}

struct SlowLoopRule final : SimplifyRule {
  std::string_view name() const noexcept override { return "slow"; }
  uint16_t kind_mask() const noexcept override { return KIND_SYMBOL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ExprId r = pool.intern(ExprData::add(IdVec{node, pool.integer_i32(0)}));
    return one_step("slow", node, r);
  }
};

TEST(EngineStops, DeadlineStopsARunningPass) {
  F f;
  SlowLoopRule rule;
  RuleList list{&rule, &rules::add_zero()};
  SimplifyConfig cfg;
  budget::Budget b;
  b.wall = std::chrono::milliseconds(30);
  budget::push_budget(b);
  const auto t0 = std::chrono::steady_clock::now();
  Derived d = rules::simplify_with_rules(f.x, f.p, list, cfg);
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  budget::pop_budget();
  EXPECT_LT(d.log.size(), static_cast<std::size_t>(rules::kMaxRewritesPerNode));
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::WallClock);
}

TEST(EngineStops, StepLimitStopsARunningPass) {
  F f;
  SlowLoopRule rule;
  RuleList list{&rule, &rules::add_zero()};
  SimplifyConfig cfg;
  budget::Budget b;
  b.max_steps = 20;
  budget::push_budget(b);
  Derived d = rules::simplify_with_rules(f.x, f.p, list, cfg);
  budget::pop_budget();
  // One step per node visit and per rule application: twenty steps cannot
  // reach the per-node rewrite cap.
  EXPECT_LT(d.log.size(), 40u);
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  ASSERT_EQ(refusal->kind(), budget::BudgetError::Kind::Steps);
  EXPECT_EQ(refusal->get_if<budget::BudgetError::Steps>()->limit, 20u);
}

// The checked forms answer the run's stop as a value (and leave it pending
// for enclosing code): the run's own refusal, one pending before the run,
// and no stop for a finished run.
TEST(EngineStops, TheCheckedFormsAnswerTheStop) {
  F f;
  SlowLoopRule rule;
  RuleList list{&rule, &rules::add_zero()};
  budget::Budget b;
  b.max_steps = 20;
  budget::push_budget(b);
  auto own = rules::simplify_with_rules_or_stop(f.x, f.p, list, SimplifyConfig{});
  budget::pop_budget();
  ASSERT_FALSE(own.has_value());
  ASSERT_EQ(own.error().kind(), budget::BudgetError::Kind::Steps);
  auto pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->code(), own.error().code());

  const ExprId e = f.p.add({f.x, f.n(0)});
  budget::record_refusal(budget::BudgetError(budget::BudgetError::Cancelled{}));
  auto before = rules::simplified_or_stop(e, f.p);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error().kind(), budget::BudgetError::Kind::Cancelled);
  EXPECT_TRUE(budget::take_refusal().has_value());

  auto done = rules::simplify_or_stop(e, f.p);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->value, f.x);
  EXPECT_FALSE(budget::take_refusal().has_value());
}

// The checked batch answers the run's stop under every way of stopping it
// (the refusal also left pending), and the values of a run not stopped.
TEST(EngineStops, TheCheckedBatchAnswersTheStop) {
  F f;
  const ExprId ids[] = {f.p.add({f.x, f.n(0)}), f.p.func("sin", {f.p.add({f.y, f.n(0)})})};
  const testing_support::FailingCalls<budget::BudgetError> calls{
      {"simplify_batch_or_stop", [&]() -> std::optional<budget::BudgetError> {
         auto r = engine::simplify_batch_or_stop(ids, f.p);
         if (!r) return r.error();
         EXPECT_EQ((*r)[0].value, f.x);
         EXPECT_EQ((*r)[1].value, f.p.func("sin", {f.y}));
         return std::nullopt;
       }}};
  testing_support::expect_refusal_under_every_way(calls);
}

// Answers a stop on the symbol x -- a refusal it does not record, as a
// computation that polls without recording answers one -- and declines
// everywhere else.
struct StoppingRule final : SimplifyRule {
  ExprId target;
  explicit StoppingRule(ExprId t) : target(t) {}
  std::string_view name() const noexcept override { return "stopping"; }
  uint16_t kind_mask() const noexcept override { return KIND_SYMBOL; }
  RuleOutcome apply(ExprId node, ExprPool&) const override {
    if (node != target) return std::nullopt;
    return std::unexpected(budget::BudgetError(budget::BudgetError::Memory{4096, 8192}));
  }
};

// A rule's stop ends the run where it is answered, as the run's stop: the
// rewrite that would come after it (add_zero inside h(y + 0), visited after
// x) is not made, the checked form answers the rule's refusal, and the
// plain form leaves it pending.
TEST(EngineStops, ARulesStopEndsTheRunAsItsStop) {
  F f;
  StoppingRule stopping(f.x);
  const RuleList list{&stopping, &rules::add_zero()};
  const ExprId inner = f.p.intern(ExprData::add(IdVec{f.y, f.n(0)}));
  const ExprId e = f.p.add({f.x, f.fn("h", inner)});
  const budget::BudgetError refusal(budget::BudgetError::Memory{4096, 8192});

  const auto checked = rules::simplify_with_rules_or_stop(e, f.p, list, SimplifyConfig{});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), refusal);
  EXPECT_EQ(budget::take_refusal(), refusal);

  const Derived plain = rules::simplify_with_rules(e, f.p, list, SimplifyConfig{});
  EXPECT_EQ(budget::take_refusal(), refusal);
  EXPECT_EQ(plain.value, e);
  EXPECT_TRUE(plain.log.empty()) << plain.log.fmt(f.p);

  // Without the stopping rule the same run rewrites inside h.
  const auto unstopped = rules::simplify_with_rules_or_stop(e, f.p, RuleList{&rules::add_zero()}, SimplifyConfig{});
  ASSERT_TRUE(unstopped.has_value());
  EXPECT_EQ(unstopped->value, f.p.add({f.x, f.fn("h", f.y)}));
  EXPECT_FALSE(budget::stopped());
}

// Under every step limit a run with the expansion rules, whose expand_pow
// asks the budget before it builds the 4900 products of a 70-term square
// and polls while it builds them, answers the unstopped value or the stop
// left pending: a stop inside the rule ends the run as one of its polls
// does.
TEST(EngineStops, AStepLimitSweepOverAnExpansionAnswersTheRunsStop) {
  F f;
  std::vector<ExprId> terms;
  for (int i = 0; i < 70; ++i) terms.push_back(f.p.symbol("c" + std::to_string(i), Domain::Real));
  const ExprId square = f.pw(f.p.add(terms), f.n(2));
  SimplifyConfig config;
  config.expand = true;
  const RuleList list = rules::default_rules(config);
  const auto run = [&]() -> std::expected<ExprId, testing_support::BareStop> {
    auto r = rules::simplify_with_rules_or_stop(square, f.p, list, config);
    if (!r) return std::unexpected(testing_support::BareStop{r.error()});
    return r->value;
  };
  const int stops = testing_support::expect_the_answer_or_the_stop(
      100, run, [](ExprId a, ExprId b) { return a == b; });
  EXPECT_GT(stops, 0);
}

TEST(EngineStops, DeadlineIsSeenOnSegments) {
  F f;
  SlowLoopRule rule;
  RuleList list{&rule, &rules::add_zero()};
  SimplifyConfig cfg;
  budget::Budget b;
  b.wall = std::chrono::milliseconds(30);
  budget::push_budget(b);
  ExprId deep = f.x;
  for (int i = 0; i < 100; ++i) deep = f.p.func("f", {deep});
  const auto t0 = std::chrono::steady_clock::now();
  rules::simplify_with_rules(deep, f.p, list, cfg);
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  budget::pop_budget();
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  // The refusal met on a segment thread reaches the calling thread's slot.
  auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::WallClock);
}

TEST(Batch, SharedMemoAndInputOrder) {
  F f;
  ExprId shared = f.p.add({f.x, f.n(0)});
  ExprId a = f.p.func("sin", {shared});
  ExprId b = f.p.func("cos", {shared});
  ExprId ids[] = {a, b, f.y};
  std::vector<Derived> out = engine::simplify_batch(ids, f.p);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].value, f.p.func("sin", {f.x}));
  EXPECT_EQ(out[1].value, f.p.func("cos", {f.x}));
  EXPECT_EQ(out[2].value, f.y);
  EXPECT_EQ(out[0].log.size(), 1u);
  EXPECT_TRUE(out[1].log.empty());  // the shared node was rewritten for the first input
  EXPECT_TRUE(out[2].log.empty());
}

}  // namespace
}  // namespace tessaryn::engine_test
