// Assumptions: the per-thread stack and its visibility on other threads,
// sign and realness inference (checked against sampling), domain facts,
// assumption sets and their consistency test.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "kernel/stack_guard.h"
#include "simplify/ambient.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "simplify/sign.h"
#include "sampling.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::assumptions_test {
namespace {

using assumptions::known_sign;

// x and y come from the fixture and are real without a known sign. The symbols added here let a
// test get a sign from the domain alone (q), get only "not zero" (w), or lose realness altogether
// (z).
struct F : testing_support::PoolFixtureXY {
  ExprId z = p.symbol("z", Domain::Complex);
  ExprId q = p.symbol("q", Domain::Positive);
  ExprId w = p.symbol("w", Domain::NonZero);
  ExprId zero = p.integer_i32(0);
  ExprId f(std::string_view name, ExprId a) { return p.func(name, {a}); }
};

// Pushes one frame for the scope.
struct Frame {
  // The destructor pops the newest frame, not a particular one, so Frames must end in reverse
  // order of their creation, as block scope ensures. It also runs when an ASSERT leaves the test
  // early, which keeps the frame out of later tests on the thread.
  Frame(std::vector<ExprId> preds, const ExprPool& pool) { assumptions::push_context(preds, pool); }
  ~Frame() { assumptions::pop_context(); }
};

TEST(KnownSign, FramesDecideSymbols) {
  F f;
  struct Case {
    const char* what;
    std::function<ExprId(F&)> pred;
    Sign want;
  };
  // A bound gives a sign only if it shuts out zero and one whole side. x > 3 leaves only positive
  // values and x <= -1/2 only negative ones, but x < 3 allows both 2 and -1. x >= 0 and not (x >
  // 0) still allow zero, and x != 0 allows either sign.
  const std::vector<Case> cases = {
      {"x > 0", [](F& f) { return f.p.gt(f.x, f.zero); }, kSignPositive},
      {"0 > x", [](F& f) { return f.p.gt(f.zero, f.x); }, kSignNegative},
      {"0 < x", [](F& f) { return f.p.lt(f.zero, f.x); }, kSignPositive},
      {"x >= 0", [](F& f) { return f.p.ge(f.x, f.zero); }, kSignUnknown},
      {"x = 0", [](F& f) { return f.p.pred_eq(f.x, f.zero); }, kSignZero},
      {"x != 0", [](F& f) { return f.p.pred_ne(f.x, f.zero); }, kSignUnknown},
      {"x > 3", [](F& f) { return f.p.gt(f.x, f.n(3)); }, kSignPositive},
      {"x < 3", [](F& f) { return f.p.lt(f.x, f.n(3)); }, kSignUnknown},
      {"x <= -1/2", [](F& f) { return f.p.le(f.x, f.p.rational_i32(-1, 2)); }, kSignNegative},
      {"x = -2", [](F& f) { return f.p.pred_eq(f.x, f.n(-2)); }, kSignNegative},
      {"y > 0 and x < 0", [](F& f) { return f.p.pred_and({f.p.gt(f.y, f.zero), f.p.lt(f.x, f.zero)}); },
       kSignNegative},
      {"not (x > 0)", [](F& f) { return f.p.pred_not(f.p.gt(f.x, f.zero)); }, kSignUnknown},
  };
  // Asked before any frame exists, so the signs found in the loop must come from the frames.
  EXPECT_EQ(known_sign(f.x, f.p), kSignUnknown);
  for (const Case& c : cases) {
    // The frame ends with each iteration. Otherwise x > 0 from the first case would still hold
    // when the second one states 0 > x.
    Frame frame({c.pred(f)}, f.p);
    EXPECT_EQ(known_sign(f.x, f.p), c.want) << c.what;
  }
  EXPECT_EQ(assumptions::frame_count(), 0u);
}

TEST(KnownSign, CompoundExpressions) {
  F f;
  Frame frame({f.p.gt(f.x, f.zero), f.p.gt(f.y, f.zero)}, f.p);
  struct Case {
    const char* what;
    std::function<ExprId(F&)> e;
    Sign want;
  };
  // Both x and y are positive here. A sum gets a sign when its terms agree, so x - y stays open,
  // and so does 2/3 - 1: its terms differ in sign and known_sign does not work out the value -1/3.
  // A positive base keeps its sign under any real exponent, but not under the complex z.
  const std::vector<Case> cases = {
      {"-3x", [](F& f) { return f.p.mul({f.n(-3), f.x}); }, kSignNegative},
      {"x + y", [](F& f) { return f.p.add({f.x, f.y}); }, kSignPositive},
      {"x - y", [](F& f) { return f.p.add({f.x, f.neg(f.y)}); }, kSignUnknown},
      {"x^-3", [](F& f) { return f.pw(f.x, f.n(-3)); }, kSignPositive},
      {"(-x)^3", [](F& f) { return f.pw(f.neg(f.x), f.n(3)); }, kSignNegative},
      {"x^(1/3)", [](F& f) { return f.pw(f.x, f.p.rational_i32(1, 3)); }, kSignPositive},
      {"x^y", [](F& f) { return f.pw(f.x, f.y); }, kSignPositive},
      {"x^z (complex exponent)", [](F& f) { return f.pw(f.x, f.z); }, kSignUnknown},
      {"sqrt(x)", [](F& f) { return f.f("sqrt", f.x); }, kSignPositive},
      {"atan(-x)", [](F& f) { return f.f("atan", f.neg(f.x)); }, kSignNegative},
      {"abs(-x)", [](F& f) { return f.f("abs", f.neg(f.x)); }, kSignPositive},
      {"q*x", [](F& f) { return f.p.mul({f.q, f.x}); }, kSignPositive},
      {"2/3 - 1", [](F& f) { return f.p.add({f.p.rational_i32(2, 3), f.n(-1)}); }, kSignUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(known_sign(c.e(f), f.p), c.want) << c.what;
}

TEST(KnownSign, WhatIsNotEstablishedIsUnknown) {
  // Each of these has a definite sign only for some values of its symbols,
  // or none at all.
  F f;
  struct Case {
    const char* what;
    std::function<ExprId(F&)> e;
    Sign want;
  };
  // A sign also claims that the value is defined. 1/y fails at y = 0, so exp(1/y) is open while
  // exp(1/q) is positive. A zero factor settles a product only if the other factor is known to be
  // finite: 0 * y is zero, but 0 * y^-1 and 0 * inf are not decided. y^0 is open because y may be
  // zero and 0^0 has no sign, whereas w cannot be zero, so w^0 is 1. Both float zeros count as
  // zero.
  const std::vector<Case> cases = {
      {"sqrt(-3)", [](F& f) { return f.f("sqrt", f.n(-3)); }, kSignUnknown},
      {"cbrt(-3)", [](F& f) { return f.f("cbrt", f.n(-3)); }, kSignUnknown},
      {"sqrt(3)", [](F& f) { return f.f("sqrt", f.n(3)); }, kSignPositive},
      {"exp(z), z complex", [](F& f) { return f.f("exp", f.z); }, kSignUnknown},
      {"cosh(z), z complex", [](F& f) { return f.f("cosh", f.z); }, kSignUnknown},
      {"exp(y), y real", [](F& f) { return f.f("exp", f.y); }, kSignPositive},
      {"cosh(y), y real", [](F& f) { return f.f("cosh", f.y); }, kSignPositive},
      {"exp(lambert_w(y))", [](F& f) { return f.f("exp", f.f("lambert_w", f.y)); }, kSignUnknown},
      {"exp(1/y)", [](F& f) { return f.f("exp", f.pw(f.y, f.n(-1))); }, kSignUnknown},
      {"exp(1/q)", [](F& f) { return f.f("exp", f.pw(f.q, f.n(-1))); }, kSignPositive},
      {"0^-2", [](F& f) { return f.pw(f.zero, f.n(-2)); }, kSignUnknown},
      {"0^-1", [](F& f) { return f.pw(f.zero, f.n(-1)); }, kSignUnknown},
      {"0^0", [](F& f) { return f.pw(f.zero, f.zero); }, kSignUnknown},
      {"0^2", [](F& f) { return f.pw(f.zero, f.n(2)); }, kSignZero},
      {"0 * 0^-1", [](F& f) { return f.p.mul({f.zero, f.pw(f.zero, f.n(-1))}); }, kSignUnknown},
      {"0 * y^-1", [](F& f) { return f.p.mul({f.zero, f.pw(f.y, f.n(-1))}); }, kSignUnknown},
      {"0 * y", [](F& f) { return f.p.mul({f.zero, f.y}); }, kSignZero},
      {"0 * lambert_w(y)", [](F& f) { return f.p.mul({f.zero, f.f("lambert_w", f.y)}); }, kSignUnknown},
      {"0 * inf", [](F& f) { return f.p.mul({f.zero, f.p.infinity()}); }, kSignUnknown},
      {"-inf", [](F& f) { return f.neg(f.p.infinity()); }, kSignNegative},
      {"inf - inf", [](F& f) { return f.p.add({f.p.infinity(), f.neg(f.p.infinity())}); }, kSignUnknown},
      {"1/inf", [](F& f) { return f.pw(f.p.infinity(), f.n(-1)); }, kSignUnknown},
      {"y^2", [](F& f) { return f.pw(f.y, f.n(2)); }, kSignUnknown},
      {"w^0 (w non-zero)", [](F& f) { return f.pw(f.w, f.zero); }, kSignPositive},
      {"y^0", [](F& f) { return f.pw(f.y, f.zero); }, kSignUnknown},
      {"abs(w)", [](F& f) { return f.f("abs", f.w); }, kSignPositive},
      {"abs(y)", [](F& f) { return f.f("abs", f.y); }, kSignUnknown},
      {"0.0", [](F& f) { return f.p.float_f64(53, 0.0); }, kSignZero},
      {"-0.0", [](F& f) { return f.p.float_f64(53, -0.0); }, kSignZero},
      {"NaN", [](F& f) { return f.p.float_f64(53, NAN); }, kSignUnknown},
      {"inf float", [](F& f) { return f.p.float_f64(53, INFINITY); }, kSignUnknown},
      {"q (positive symbol)", [](F& f) { return f.q; }, kSignPositive},
  };
  for (const Case& c : cases) EXPECT_EQ(known_sign(c.e(f), f.p), c.want) << c.what;
  {
    Frame frame({f.p.pred_ne(f.y, f.zero)}, f.p);
    // A non-zero real y: y^2 is positive, but the frame gives y no sign.
    EXPECT_EQ(known_sign(f.pw(f.y, f.n(2)), f.p), kSignUnknown);
    // Here y != 0 is all that is needed: the frame rules out 0^0, so the power is 1.
    EXPECT_EQ(known_sign(f.pw(f.y, f.zero), f.p), kSignPositive);
  }
}

TEST(KnownSign, DepthLimitAndPools) {
  F f;
  ExprId e = f.q;
  // sinh keeps the sign of its argument and q is positive, so the number of levels is the one
  // thing that can make the answer unknown.
  for (int i = 0; i < 30; ++i) e = f.f("sinh", e);
  EXPECT_EQ(known_sign(e, f.p), kSignUnknown);  // 30 levels, 25 are examined
  ExprId shallow = f.q;
  for (int i = 0; i < 20; ++i) shallow = f.f("sinh", shallow);
  EXPECT_EQ(known_sign(shallow, f.p), kSignPositive);
  // The last argument is the depth already used. Starting at 25, not even a bare positive symbol
  // is examined.
  EXPECT_EQ(known_sign(f.q, f.p, 25), kSignUnknown);

  // Frames of one pool say nothing about another pool's ids.
  F g;
  // The two fixtures are built alike, so f.x and g.x can be the same number in different pools. A
  // frame must therefore be matched by its pool as well as by the id.
  Frame frame({f.p.gt(f.x, f.zero)}, f.p);
  EXPECT_EQ(known_sign(f.x, f.p), kSignPositive);
  EXPECT_EQ(known_sign(g.x, g.p), kSignUnknown);
  EXPECT_TRUE(assumptions::active_facts(g.p).empty());
}

TEST(AssumptionStack, ScopesAndOtherThreads) {
  F f;
  EXPECT_EQ(assumptions::frame_count(), 0u);
  assumptions::pop_context();  // no effect on an empty stack
  {
    assumptions::push_context(std::vector<ExprId>{f.p.gt(f.x, f.zero)}, f.p);
    // The scope does not push: the count stays 1 after it is made. It takes over the pop for the
    // frame pushed just above, so the block has no pop_context call of its own.
    assumptions::ContextScope scope;
    EXPECT_EQ(assumptions::frame_count(), 1u);
    EXPECT_EQ(known_sign(f.x, f.p), kSignPositive);

    // A stack segment and a worker that adopt the thread's state see the
    // frame; a plain new thread does not.
    struct Ctx {
      // The function passed to run_on_new_segment captures nothing, so its input and its result
      // travel through this struct. The result is read right after the call, which returns once
      // the function has run.
      const F* f;
      Sign seen;
    } ctx{&f, kSignUnknown};
    stack::run_on_new_segment([](void* p) {
      auto* c = static_cast<Ctx*>(p);
      c->seen = known_sign(c->f->x, c->f->p);
    }, &ctx);
    EXPECT_EQ(ctx.seen, kSignPositive);
    // The state must be captured on the thread that owns the frames, before the worker starts,
    // since the worker sees none of them by itself.
    const simplify::AmbientSnapshot snap = simplify::capture_ambient();
    // Each variable starts with the opposite of what is expected, so a worker that did nothing
    // would fail both checks.
    Sign adopted = kSignUnknown, bare = kSignPositive;
    std::thread([&] {
      // This has to be read before the adoption below, which changes what the thread sees. The
      // join makes both results safe to read afterwards.
      bare = known_sign(f.x, f.p);
      simplify::AdoptAmbient adopt(snap);
      adopted = known_sign(f.x, f.p);
    }).join();
    EXPECT_EQ(adopted, kSignPositive);
    EXPECT_EQ(bare, kSignUnknown);
  }
  // The count is back to zero because the scope removed the frame at the end of the block.
  EXPECT_EQ(assumptions::frame_count(), 0u);
  EXPECT_EQ(known_sign(f.x, f.p), kSignUnknown);
}

// A rule that turns the symbol x into the Integer of its known sign: what
// the rules see of the frames, wherever they run.
struct SignProbe final : SimplifyRule {
  // Compared by id, so other symbols are left alone.
  ExprId target;
  explicit SignProbe(ExprId t) : target(t) {}
  std::string_view name() const noexcept override { return "sign_probe"; }
  // The target is a symbol, so this rule asks for no other kind of node.
  uint16_t kind_mask() const noexcept override { return KIND_SYMBOL; }
  RuleOutcome apply(ExprId node, ExprPool& pool) const override {
    // An empty outcome means that the rule leaves the node as it is.
    if (node != target) return std::nullopt;
    // The replacement is an Integer and cannot equal the target, so the rule does not match its
    // own result and the rewriting ends.
    return one_step("sign_probe", node, pool.integer_i32(known_sign(node, pool)));
  }
};

TEST(AssumptionStack, DeepRewritesSeeTheFrames) {
  F f;
  SignProbe probe(f.x);
  // The list holds a pointer to the probe, which must outlive the simplification.
  RuleList list{&probe};
  SimplifyConfig cfg;
  Frame frame({f.p.lt(f.x, f.zero)}, f.p);
  // Read before the loop so that the final check can tell whether a rewrite really moved to
  // another stack segment. Without such a move the test would say nothing about frames on new
  // segments.
  const uint64_t before = stack::segments_started();
  // The short chain covers the ordinary case; the long one is meant to need more stack than one
  // segment gives.
  for (int depth : {3, 1500}) {
    ExprId e = f.x;
    for (int i = 0; i < depth; ++i) e = f.f("sin", e);
    Derived d = rules::simplify_with_rules(e, f.p, list, cfg);
    // The expected tree is built in the same pool from the sign's integer value. Equal expressions
    // share one id there, so comparing ids compares whole trees.
    ExprId want = f.n(kSignNegative);
    for (int i = 0; i < depth; ++i) want = f.f("sin", want);
    EXPECT_EQ(d.value, want) << depth;
  }
  EXPECT_GT(stack::segments_started(), before);
}

TEST(DomainFacts, WalkOrderAndDuplicates) {
  F f;
  ExprId q2 = f.p.symbol("r", Domain::Positive);
  // q occurs twice and must be reported once. The five facts are q > 0, q ≠ 0, r > 0, r ≠ 0 and w
  // ≠ 0; x is merely real and adds none.
  ExprId e = f.p.add({f.p.mul({f.q, f.w}), f.pw(f.q, q2), f.x});
  std::vector<AssumptionFact> facts;
  assumptions::collect_domain_facts(e, f.p, facts);
  // Every fact once; a Positive symbol gives Positive before NonZero.
  ASSERT_EQ(facts.size(), 5u);
  std::vector<std::string> texts;
  for (const AssumptionFact& a : facts) texts.push_back(a.to_string(f.p));
  // A text that is not in the list gives texts.size(). This is why comparing the position of w's
  // fact with the size tests that it is present.
  auto pos = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  EXPECT_LT(pos("q > 0"), pos("q \u2260 0"));
  EXPECT_LT(pos("r > 0"), pos("r \u2260 0"));
  EXPECT_LT(pos("w \u2260 0"), static_cast<long>(texts.size()));
  std::vector<AssumptionFact> none;
  // Real and complex symbols have no domain fact, so the list stays empty.
  assumptions::collect_domain_facts(f.p.add({f.x, f.y, f.z}), f.p, none);
  EXPECT_TRUE(none.empty());
}

TEST(AssumptionContext, RefinementsAndContradictions) {
  F f;
  assumptions::AssumptionContext c;
  // refine answers true when the new predicate contradicts what is already held, and false
  // otherwise.
  EXPECT_FALSE(c.refine(f.p.gt(f.x, f.zero), f.p));
  EXPECT_FALSE(c.refine(f.p.gt(f.x, f.zero), f.p));
  // The repeated predicate is kept a second time, but the fact it gives is stored once.
  EXPECT_EQ(c.predicates.size(), 2u);
  ASSERT_EQ(c.facts.size(), 1u);
  EXPECT_EQ(c.facts[0], AssumptionFact::positive(f.x));
  // x < 0 contradicts x > 0. The refused predicate is not recorded, so the count below is still 2.
  EXPECT_TRUE(c.refine(f.p.lt(f.x, f.zero), f.p));
  EXPECT_EQ(c.predicates.size(), 2u);
  EXPECT_FALSE(c.refine(f.p.le(f.zero, f.y), f.p));  // 0 <= y: no fact
  EXPECT_EQ(c.facts.size(), 1u);
  // A conjunction is taken apart, and the fact from its last part ends up at the back of the list.
  EXPECT_FALSE(c.refine(f.p.pred_and({f.p.gt(f.z, f.zero), f.p.pred_ne(f.w, f.zero)}), f.p));
  EXPECT_EQ(c.facts.back(), AssumptionFact::non_zero(f.w));
  // Undecided questions are no contradiction.
  EXPECT_FALSE(c.refine(f.p.lt(f.x, f.y), f.p));
  // Together with x < y this cannot hold, but neither side is a constant, and the test for
  // contradictions does not chain comparisons between two symbols.
  EXPECT_FALSE(c.refine(f.p.lt(f.y, f.x), f.p));

  struct Case {
    const char* what;
    std::function<std::vector<ExprId>(F&)> preds;
    // False means that no contradiction was proved, which is weaker than saying that the
    // predicates can be met.
    bool unsat;
  };
  // Not part of the fixture, so the cases that use it capture its id by value.
  ExprId k = f.p.symbol("k", Domain::Integer);
  // x >= 1 with x <= 1 leaves the point 1, and x != 1 removes it. For the integer k, the range
  // between 0 and 1 holds no value, while 0 < k < 2 leaves k = 1. From 1/2 to 3/2 there is again
  // just 1, which k != 1 takes away. Negating "x > 0 or x < 1" gives x <= 0 and x >= 1, which
  // cannot both hold. exp(y) <= 0 fails through the known sign of exp.
  const std::vector<Case> cases = {
      {"x > 1, x < 1", [](F& f) { return std::vector<ExprId>{f.p.gt(f.x, f.n(1)), f.p.lt(f.x, f.n(1))}; }, true},
      {"x >= 1, x <= 1", [](F& f) { return std::vector<ExprId>{f.p.ge(f.x, f.n(1)), f.p.le(f.x, f.n(1))}; }, false},
      {"x >= 1, x <= 1, x != 1",
       [](F& f) { return std::vector<ExprId>{f.p.ge(f.x, f.n(1)), f.p.le(f.x, f.n(1)), f.p.pred_ne(f.x, f.n(1))}; },
       true},
      {"x = 1, x = 2", [](F& f) { return std::vector<ExprId>{f.p.pred_eq(f.x, f.n(1)), f.p.pred_eq(f.n(2), f.x)}; },
       true},
      {"q < 0 (q positive)", [](F& f) { return std::vector<ExprId>{f.p.lt(f.q, f.zero)}; }, true},
      {"q > -1", [](F& f) { return std::vector<ExprId>{f.p.gt(f.q, f.n(-1))}; }, false},
      {"exp(y) <= 0", [](F& f) { return std::vector<ExprId>{f.p.le(f.f("exp", f.y), f.zero)}; }, true},
      {"k > 0, k < 1 (integer)",
       [k](F& f) { return std::vector<ExprId>{f.p.gt(k, f.zero), f.p.lt(k, f.n(1))}; }, true},
      {"k > 0, k < 2 (integer)",
       [k](F& f) { return std::vector<ExprId>{f.p.gt(k, f.zero), f.p.lt(k, f.n(2))}; }, false},
      {"k >= 1/2, k <= 3/2, k != 1 (integer)",
       [k](F& f) {
         return std::vector<ExprId>{f.p.ge(k, f.p.rational_i32(1, 2)), f.p.le(k, f.p.rational_i32(3, 2)),
                                    f.p.pred_ne(k, f.n(1))};
       },
       true},
      {"1 < 2", [](F& f) { return std::vector<ExprId>{f.p.lt(f.n(1), f.n(2))}; }, false},
      {"2 < 1", [](F& f) { return std::vector<ExprId>{f.p.lt(f.n(2), f.n(1))}; }, true},
      {"False", [](F& f) { return std::vector<ExprId>{f.p.pred_false()}; }, true},
      {"not (x > 0 or x < 1)",
       [](F& f) { return std::vector<ExprId>{f.p.pred_not(f.p.pred_or({f.p.gt(f.x, f.zero), f.p.lt(f.x, f.n(1))}))}; },
       true},
      {"x > 0 or x < -1 with x = -1/2 (a disjunction is not decided)",
       [](F& f) {
         return std::vector<ExprId>{f.p.pred_or({f.p.gt(f.x, f.zero), f.p.lt(f.x, f.n(-1))}),
                                    f.p.pred_eq(f.x, f.p.rational_i32(-1, 2))};
       },
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(assumptions::certainly_unsatisfiable(c.preds(f), f.p), c.unsat) << c.what;
}

TEST(AssumptionContext, FactsAndEqualities) {
  F f;
  struct Case {
    const char* what;
    std::function<ExprId(F&)> pred;
    std::vector<std::string> facts;
  };
  // x >= 2 gives x > 0 because the bound itself is positive, while x >= 0 gives nothing because
  // zero is allowed. x < 0 is kept as "not zero". Each part of a conjunction adds its facts, but a
  // disjunction adds none, since it does not tell which side holds.
  const std::vector<Case> cases = {
      {"0 < x", [](F& f) { return f.p.lt(f.zero, f.x); }, {"x > 0"}},
      {"x > 0", [](F& f) { return f.p.gt(f.x, f.zero); }, {"x > 0"}},
      {"x >= 2", [](F& f) { return f.p.ge(f.x, f.n(2)); }, {"x > 0"}},
      {"x >= 0", [](F& f) { return f.p.ge(f.x, f.zero); }, {}},
      {"x = 0", [](F& f) { return f.p.pred_eq(f.x, f.zero); }, {}},
      {"x != 0", [](F& f) { return f.p.pred_ne(f.x, f.zero); }, {"x \u2260 0"}},
      {"0 != y", [](F& f) { return f.p.pred_ne(f.zero, f.y); }, {"y \u2260 0"}},
      {"x < 0", [](F& f) { return f.p.lt(f.x, f.zero); }, {"x \u2260 0"}},
      {"x > 0 and y != 0",
       [](F& f) { return f.p.pred_and({f.p.gt(f.x, f.zero), f.p.pred_ne(f.y, f.zero)}); },
       {"x > 0", "y \u2260 0"}},
      {"x > 0 or y > 0", [](F& f) { return f.p.pred_or({f.p.gt(f.x, f.zero), f.p.gt(f.y, f.zero)}); }, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const AssumptionFact& a : assumptions::facts_from_predicate(c.pred(f), f.p)) got.push_back(a.to_string(f.p));
    // Lists are compared, so the order of the facts counts as well: those of the first part of a
    // conjunction come first.
    EXPECT_EQ(got, c.facts) << c.what;
  }
  ExprId half = f.p.rational_i32(1, 2);
  Frame outer({f.p.pred_eq(f.x, f.n(3))}, f.p);
  Frame inner({f.p.pred_and({f.p.pred_eq(half, f.y), f.p.gt(f.z, f.zero)})}, f.p);
  // Equalities alone are returned, outer frame first, with the symbol on the left however it was
  // written: 1/2 = y comes back as (y, 1/2). The inner frame's z > 0 is left out.
  auto eqs = assumptions::active_facts(f.p);
  ASSERT_EQ(eqs.size(), 2u);
  EXPECT_EQ(eqs[0], std::make_pair(f.x, f.n(3)));
  EXPECT_EQ(eqs[1], std::make_pair(f.y, half));
}

// --- known_sign against sampling ---------------------------------------------------

struct SymbolSpec {
  ExprId id;
  Domain domain;
  // Limits the sampler to points that the frames allow. It must not be wider than the predicates
  // pushed for the same symbol, or a correct sign would be tested at a point where it need not
  // hold.
  sampling::Constraint c;
};

// Builds a random tree with at most depth levels of operators. Besides depth 0, one call in five
// stops early at a leaf, so small trees occur at any depth.
ExprId random_expr(std::mt19937_64& rng, ExprPool& p, const std::vector<SymbolSpec>& syms, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  if (depth == 0 || pick(5) == 0) {
    // Leaves are integers from -2 to 2, halves from -3/2 to 3/2, and in four cases out of six a
    // symbol. Both number ranges contain zero, where most of the special cases lie.
    switch (pick(6)) {
      case 0: return p.integer_i32(pick(5) - 2);
      case 1: return p.rational_i32(pick(7) - 3, 2);
      default: return syms[static_cast<std::size_t>(pick(static_cast<int>(syms.size())))].id;
    }
  }
  auto sub = [&] { return random_expr(rng, p, syms, depth - 1); };
  // The count in pick(11) below must match this list. sqrt and log are not real for every real
  // argument, which tests whether a sign is claimed too early.
  static const char* funcs[] = {"exp", "cosh", "sqrt", "cbrt", "abs", "sinh", "atan", "log", "tanh", "erf", "lambert_w"};
  switch (pick(7)) {
    case 0: return p.add({sub(), sub()});
    case 1: return p.add({sub(), sub(), sub()});
    case 2: return p.mul({sub(), sub()});
    case 3: {
      // Zero and negative exponents are included so that a base that may be zero gets tested.
      // pick(6) must match the length.
      static const int exps[] = {-2, -1, 0, 1, 2, 3};
      return p.pow(sub(), p.integer_i32(exps[pick(6)]));
    }
    case 4: return p.pow(sub(), pick(2) ? p.rational_i32(1, 2) : sub());
    // The factor is -1 or 0, which aims at negation and at products with zero more often than
    // random leaves would.
    case 5: return p.mul({p.integer_i32(pick(2) ? -1 : 0), sub()});
    default: return p.func(funcs[pick(11)], {sub()});
  }
}

TEST(KnownSign, NeverContradictsSampling) {
  // The fixed seed repeats the same expressions and points on each run of one build, so a failure
  // can be looked into again.
  std::mt19937_64 rng(20260301);
  int definite = 0, checked = 0;
  for (int round = 0; round < 40; ++round) {
    // A new pool for each round, so the symbols and the frame are made again with it; ids from an
    // earlier round would mean nothing here.
    ExprPool p;
    std::vector<SymbolSpec> syms = {
        {p.symbol("a", Domain::Real), Domain::Real, {}},       {p.symbol("b", Domain::Real), Domain::Real, {}},
        {p.symbol("p", Domain::Positive), Domain::Positive, {}}, {p.symbol("n", Domain::NonNegative), Domain::NonNegative, {}},
        {p.symbol("z", Domain::Complex), Domain::Complex, {}},   {p.symbol("u", Domain::NonZero), Domain::NonZero, {}},
        {p.symbol("k", Domain::Integer), Domain::Integer, {}},
    };
    // Frames on a and b, with the sampler's matching constraints.
    std::vector<ExprId> preds;
    const ExprId zero = p.integer_i32(0);
    // Five set-ups, each used in eight of the forty rounds. The indices follow the list above: 0
    // is a, 1 is b and 6 is k, so a symbol inserted before these would shift them.
    switch (round % 5) {
      case 0: break;
      case 1:
        preds.push_back(p.gt(syms[0].id, zero));
        // The lower bound is open unless lo_open is cleared, so this stands for a > 0 and the
        // sampler does not draw zero.
        syms[0].c.lo = 0;
        break;
      case 2:
        preds.push_back(p.lt(syms[0].id, p.integer_i32(-1)));
        syms[0].c.hi = -1;
        preds.push_back(p.pred_eq(syms[1].id, zero));
        syms[1].c.eq = 0;
        break;
      case 3:
        preds.push_back(p.pred_and({p.ge(syms[0].id, p.integer_i32(2)), p.lt(zero, syms[1].id)}));
        syms[0].c.lo = 2;
        // The predicate is a >= 2, so the bound itself has to be a possible sample.
        syms[0].c.lo_open = false;
        syms[1].c.lo = 0;
        break;
      default:
        preds.push_back(p.pred_ne(syms[1].id, zero));
        syms[1].c.nonzero = true;
        preds.push_back(p.gt(syms[6].id, zero));
        syms[6].c.lo = 0;
        break;
    }
    // Stays in force for all expressions of the round, both when signs are asked for and while
    // points are drawn.
    Frame frame(preds, p);
    for (int e = 0; e < 150; ++e) {
      const ExprId expr = random_expr(rng, p, syms, 1 + static_cast<int>(rng() % 4));
      const Sign s = known_sign(expr, p);
      const bool real = assumptions::is_real(expr, p);
      // With neither a sign nor realness claimed there is nothing to disprove. An expression that
      // is only known to be real goes on, and its samples are checked for being finite and real.
      if (s == kSignUnknown && !real) continue;
      ++definite;
      for (int k = 0; k < 40; ++k) {
        sampling::Point pt;
        for (const SymbolSpec& sym : syms) pt[sym.id] = sampling::draw(rng, sym.domain, sym.c);
        // The flag lives outside the call, so it is cleared before each evaluation. Left set by an
        // earlier point, it would throw away this one too.
        sampling::out_of_range = false;
        std::optional<sampling::C> v = sampling::value(p, expr, pt);
        if (!v || sampling::out_of_range) continue;  // an unknown function, or beyond double range
        ++checked;
        // A definite answer promises a defined, real value of that sign.
        ASSERT_TRUE(sampling::finite(*v)) << to_plain_string(p, expr);
        // The tolerance grows with the value but not below 1e-9: a value of 1000 may have an
        // imaginary part up to 1e-6, and a value of 0.01 one up to 1e-9.
        const double scale = std::max(1.0, std::abs(*v));
        ASSERT_LE(std::abs(v->imag()), 1e-9 * scale) << to_plain_string(p, expr);
        // The sign itself is compared without tolerance, and a claimed zero must come out as
        // exactly 0.
        if (s == kSignPositive) {
          ASSERT_GT(v->real(), 0) << to_plain_string(p, expr);
        }
        if (s == kSignNegative) {
          ASSERT_LT(v->real(), 0) << to_plain_string(p, expr);
        }
        if (s == kSignZero) {
          ASSERT_EQ(v->real(), 0) << to_plain_string(p, expr);
        }
      }
    }
  }
  // These floors keep the test from passing because nearly everything was skipped. At most 40 *
  // 150 = 6000 expressions can count here, each with up to 40 points.
  EXPECT_GT(definite, 500);
  EXPECT_GT(checked, 10000);
}

TEST(Sign, EvaluationFallbackAndStructuralTests) {
  F f;
  EXPECT_EQ(sign::sign_of(f.p.pi(), f.p), kSignPositive);
  // The terms have opposite signs, so the sign comes from evaluation: pi - 4 is about -0.86.
  EXPECT_EQ(sign::sign_of(f.p.add({f.p.pi(), f.n(-4)}), f.p), kSignNegative);
  EXPECT_EQ(sign::sign_of(f.p.float_f64(53, -0.0), f.p), kSignZero);
  EXPECT_EQ(sign::sign_of(f.x, f.p), kSignUnknown);
  EXPECT_EQ(sign::sign_of(f.pw(f.zero, f.n(-1)), f.p), kSignUnknown);  // +inf
  // This form takes an even power of a real base as positive without asking whether the base can
  // be zero, where known_sign leaves y^2 open in a test above.
  EXPECT_EQ(sign::sign_with_even_powers(f.pw(f.x, f.n(2)), f.p), kSignPositive);
  EXPECT_EQ(sign::sign_with_even_powers(f.pw(f.x, f.n(-4)), f.p), kSignPositive);
  EXPECT_EQ(sign::sign_with_even_powers(f.pw(f.x, f.n(3)), f.p), kSignUnknown);
  EXPECT_EQ(sign::sign_with_even_powers(f.pw(f.z, f.n(2)), f.p), kSignUnknown);  // z^2 may be negative

  struct Case {
    const char* what;
    std::function<ExprId(F&)> e;
    bool want;
  };
  // The test looks at the shape and does not evaluate, so false means "not evident", not "not
  // positive". 1 + x^2 and the float 1.5 are positive and still refused, because sums and floats
  // are not among the accepted shapes. Products pass when their factors do, and a complex argument
  // or exponent rules out exp, powers and 2^z.
  const std::vector<Case> cases = {
      {"3", [](F& f) { return f.n(3); }, true},
      {"2/5", [](F& f) { return f.p.rational_i32(2, 5); }, true},
      {"x^2", [](F& f) { return f.pw(f.x, f.n(2)); }, true},
      {"x^0", [](F& f) { return f.pw(f.x, f.zero); }, true},
      {"exp(x)", [](F& f) { return f.f("exp", f.x); }, true},
      {"cosh(x)", [](F& f) { return f.f("cosh", f.x); }, true},
      {"2 exp(x)", [](F& f) { return f.p.mul({f.n(2), f.f("exp", f.x)}); }, true},
      {"x^2 * 7", [](F& f) { return f.p.mul({f.pw(f.x, f.n(2)), f.n(7)}); }, true},
      {"x", [](F& f) { return f.x; }, false},
      {"1 + x^2", [](F& f) { return f.p.add({f.n(1), f.pw(f.x, f.n(2))}); }, false},
      {"1.5", [](F& f) { return f.p.float_f64(53, 1.5); }, false},
      {"x^3", [](F& f) { return f.pw(f.x, f.n(3)); }, false},
      {"sin(x)", [](F& f) { return f.f("sin", f.x); }, false},
      {"exp(z), z complex", [](F& f) { return f.f("exp", f.z); }, false},
      {"z^2, z complex", [](F& f) { return f.pw(f.z, f.n(2)); }, false},
      {"2^z, z complex", [](F& f) { return f.pw(f.n(2), f.z); }, false},
      {"2^x", [](F& f) { return f.pw(f.n(2), f.x); }, true},
  };
  for (const Case& c : cases) EXPECT_EQ(sign::is_evidently_positive(c.e(f), f.p), c.want) << c.what;
}

// The checked sign forms answer the sign the plain forms answer when
// nothing stops them, and under every way of stopping the evaluation that
// decides a sign the assumptions leave open, that stop (left pending too),
// where the plain forms answer unknown.
TEST(Sign, TheCheckedSignFormsAnswerTheEvaluationsStop) {
  F f;
  // The terms differ in sign, so the assumptions cannot settle it and an evaluation has to run. An
  // expression settled earlier would give the stop nothing to interrupt.
  const ExprId below = f.p.add({f.p.pi(), f.n(-4)});
  struct Want {
    const char* what;
    ExprId e;
    Sign sign;
    Sign with_even_powers;
  };
  // x^2 is the row that tells the two forms apart; the others must agree in both columns.
  const std::vector<Want> wants = {
      {"pi - 4", below, kSignNegative, kSignNegative},
      {"x", f.x, kSignUnknown, kSignUnknown},
      {"x^2", f.pw(f.x, f.n(2)), kSignUnknown, kSignPositive},
      {"x^3", f.pw(f.x, f.n(3)), kSignUnknown, kSignUnknown},
  };
  for (const Want& w : wants) {
    const auto s = sign::sign_of_or_stop(w.e, f.p);
    ASSERT_TRUE(s) << w.what;
    EXPECT_EQ(*s, w.sign) << w.what;
    const auto e = sign::sign_with_even_powers_or_stop(w.e, f.p);
    ASSERT_TRUE(e) << w.what;
    EXPECT_EQ(*e, w.with_even_powers) << w.what;
  }
  // Each call returns the error it was stopped with, or nothing if it finished. The sign check
  // inside is reached only when the call was not stopped.
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"sign_of_or_stop", [&]() -> std::optional<budget::BudgetError> {
         const auto s = sign::sign_of_or_stop(below, f.p);
         if (!s) return s.error();
         EXPECT_EQ(*s, kSignNegative);
         return std::nullopt;
       }},
      {"sign_with_even_powers_or_stop", [&]() -> std::optional<budget::BudgetError> {
         const auto s = sign::sign_with_even_powers_or_stop(below, f.p);
         if (!s) return s.error();
         EXPECT_EQ(*s, kSignNegative);
         return std::nullopt;
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  // The request is withdrawn straight after the call, before any check, so it cannot stop later
  // work.
  budget::request_cancel();
  const Sign plain = sign::sign_of(below, f.p);
  budget::clear_cancel();
  EXPECT_EQ(plain, kSignUnknown);
  // The plain form answered just "unknown", and the stop shows in the pending refusal alone.
  // Taking it also removes it, so it does not stay behind for the next test.
  EXPECT_TRUE(budget::take_refusal().has_value());
}

// The admissibility of sample values under the ambient predicates: the
// checked and the plain forms agree without a stop; the checked form answers
// a stop of the predicate's walk (a predicate past the walk's poll interval)
// or of its evaluation (polled at its first node) as the refusal, and the
// plain form then rules nothing out.
TEST(AdmissibleAssignment, DomainsFramesAndStops) {
  F f;
  std::vector<ExprId> terms{f.x};
  // The distinct names give 5001 separate terms together with x, and none of the new ones gets a
  // value in any case below.
  for (int k = 0; k < 5000; ++k) terms.push_back(f.p.symbol("t" + std::to_string(k), Domain::Real));
  const ExprId wide = f.p.gt(f.p.add(terms), f.zero);  // mentions unassigned symbols: rules nothing out
  struct Case {
    const char* what;
    std::vector<ExprId> frame;
    std::vector<std::pair<ExprId, double>> values;
    bool want;
  };
  // Without a frame the domains decide alone, so -2 for the positive q and 0 for the non-zero w
  // are refused. A predicate rules a point out only when all its symbols have values: x > y is let
  // through with x alone, but refused at (0, 1), where it reads 0 > 1.
  const std::vector<Case> cases = {
      {"no frame, positive q at 2", {}, {{f.q, 2.0}}, true},
      {"no frame, positive q at -2", {}, {{f.q, -2.0}}, false},
      {"no frame, nonzero w at 0", {}, {{f.w, 0.0}}, false},
      {"x > 1 at 2", {f.p.gt(f.x, f.n(1))}, {{f.x, 2.0}}, true},
      {"x > 1 at 0", {f.p.gt(f.x, f.n(1))}, {{f.x, 0.0}}, false},
      {"x > y at x only", {f.p.gt(f.x, f.y)}, {{f.x, 0.0}}, true},
      {"x > y at (0, 1)", {f.p.gt(f.x, f.y)}, {{f.x, 0.0}, {f.y, 1.0}}, false},
      {"wide sum > 0 at x only", {wide}, {{f.x, -1.0}}, true},
  };
  for (const Case& c : cases) {
    Frame frame(c.frame, f.p);
    const std::expected<bool, budget::BudgetError> checked = assumptions::admissible_assignment_or_stop(c.values, f.p);
    ASSERT_TRUE(checked) << c.what;
    EXPECT_EQ(*checked, c.want) << c.what;
    EXPECT_EQ(assumptions::admissible_assignment(c.values, f.p), c.want) << c.what;
  }
  // Confirms that the loop ran without a stop, so the agreement of the two forms is that of
  // finished evaluations.
  EXPECT_FALSE(budget::stopped());

  // 0 breaks x > 1, so the answer without a stop would be false. A true from the plain form
  // further down can therefore come only from the stop.
  const std::vector<std::pair<ExprId, double>> at_x{{f.x, 0.0}};
  const auto refusal_under = [&](ExprId predicate) {
    // The predicate is captured by value because the returned function outlives the call that made
    // it. f and at_x are references and last until the end of the test.
    return [&f, &at_x, predicate]() -> std::optional<budget::BudgetError> {
      Frame frame({predicate}, f.p);
      const std::expected<bool, budget::BudgetError> r = assumptions::admissible_assignment_or_stop(at_x, f.p);
      if (r) return std::nullopt;
      return r.error();
    };
  };
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"the evaluation", refusal_under(f.p.gt(f.x, f.n(1)))},
      {"the walk", refusal_under(wide)},
  };
  testing_support::expect_refusal_under_every_way(calls);
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    // Pushed before the stop begins, so that the stop meets the admissibility check and not the
    // setting up of the frame.
    Frame frame({f.p.gt(f.x, f.n(1))}, f.p);
    way.begin();
    const bool plain = assumptions::admissible_assignment(at_x, f.p);
    // Ended before anything is checked, so that the checks themselves do not run under the stop.
    way.end();
    EXPECT_TRUE(plain) << way.code;
    // Taking the refusal checks its code and clears it, so that the next way of stopping starts
    // without one pending.
    EXPECT_EQ(budget::take_refusal().value().code(), way.code);
  }
}

}  // namespace
}  // namespace tessaryn::assumptions_test
