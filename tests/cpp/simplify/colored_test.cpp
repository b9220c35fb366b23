// The fact-conditioned rebuild: the colored union-find, the nine
// conditioned rules with their side conditions, the engine's fact stage,
// and the check that every side condition a step records holds wherever the
// facts in force hold.
#include <gtest/gtest.h>

#include <functional>

#include "kernel/display.h"
#include "simplify/assumptions.h"
#include "simplify/colored.h"
#include "simplify/engine.h"
#include "sampling.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::colored_test {
namespace {

using poly_expand::colored_rebuild;

// The shared fixture plus two real symbols and shorthands for one-argument functions. The base
// class is constructed before the members, so the pool p already exists when the initializers of a
// and b use it. Every id taken from an F belongs to that F's own pool, which is why the tests pass
// the whole fixture around rather than loose ids.
struct F : testing_support::PoolFixture {
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId f(std::string_view name, ExprId arg) { return p.func(name, {arg}); }
  ExprId log(ExprId arg) { return f("log", arg); }
};

// Keeps the order of the steps, so the first element is the rule that fired first.
std::vector<std::string> rule_names(const std::vector<RewriteStep>& steps) {
  std::vector<std::string> out;
  for (const RewriteStep& s : steps) out.emplace_back(s.rule);
  return out;
}

// Layer 0 is the base layer and layer 1 the colored one. The test goes from no merges, to a merge
// in layer 1 alone, to a merge in layer 0 that must show in both, and then checks what extract
// builds from the classes.
TEST(ColoredUnionFind, CongruenceLayersAndExtraction) {
  F f;
  ExprId fa = f.f("sin", f.a), fb = f.f("sin", f.b);
  ExprId root = f.p.add({fa, fb, f.p.add({f.x, f.a}), f.p.mul({f.x, f.b})});
  ColoredUnionFind uf(root, f.p);
  EXPECT_EQ(uf.extract(root, f.p, 1), root);  // nothing merged: the same node
  EXPECT_FALSE(uf.rebuild(f.p, 0));           // nothing congruent: one pass
  // A colored merge leaves the base layer alone.
  EXPECT_TRUE(uf.merge_into(1, f.a, f.b));
  EXPECT_EQ(uf.find(1, f.a), uf.find(1, f.b));
  EXPECT_NE(uf.find(0, f.a), uf.find(0, f.b));
  // With a and b in one class of layer 1, sin(a) and sin(b) have equal arguments there, so the
  // rebuild has a merge to make and returns true. Before the merge the same call on layer 0
  // returned false.
  EXPECT_TRUE(uf.rebuild(f.p, 1));
  EXPECT_EQ(uf.find(1, fa), uf.find(1, fb));
  EXPECT_NE(uf.find(0, fa), uf.find(0, fb));
  // x + a and x * b are of different kinds: never one class.
  EXPECT_NE(uf.find(1, f.p.add({f.x, f.a})), uf.find(1, f.p.mul({f.x, f.b})));
  // A base merge is repeated in the colored layer.
  ColoredUnionFind base(root, f.p);
  EXPECT_TRUE(base.merge_congruent(0, f.a, f.x));
  EXPECT_EQ(base.find(0, f.a), base.find(0, f.x));
  EXPECT_EQ(base.find(1, f.a), base.find(1, f.x));
  // The representative of a merged class is the smaller of the two ids, whichever argument came
  // first.
  EXPECT_EQ(base.find(0, f.a), std::min(f.a, f.x));
  // Sums are compared position by position.
  ExprId s1 = f.p.intern(ExprData::add(IdVec{f.x, f.a})), s2 = f.p.intern(ExprData::add(IdVec{f.b, f.x}));
  // The two sums are interned directly with their operands in the order written: (x, a) and (b,
  // x). Once a ~ b, position 0 compares x with b and position 1 compares a with x, so neither
  // matches, although the sums would be equal if operands could be paired freely.
  ColoredUnionFind pos(f.p.add({f.f("cos", s1), f.f("cos", s2)}), f.p);
  pos.merge_into(0, f.a, f.b);
  pos.rebuild(f.p, 0);
  EXPECT_NE(pos.find(0, s1), pos.find(0, s2));
  // Extraction follows representatives: with a ~ b, sin(a) + sin(b) becomes
  // 2 copies of one sine.
  ColoredUnionFind ex(f.p.add({fa, fb}), f.p);
  ex.merge_into(1, f.b, f.a);
  ex.rebuild(f.p, 1);
  // The expected sum holds sin(a) twice, so a has to be the representative of the class of a and
  // b. Layer 0 never saw that merge, and extracting from it returns the input sum.
  EXPECT_EQ(ex.extract(f.p.add({fa, fb}), f.p, 1), f.p.add({fa, fa}));
  EXPECT_EQ(ex.extract(f.p.add({fa, fb}), f.p, 0), f.p.add({fa, fb}));
}

TEST(ColoredRebuild, ConditionedRulesAndTheirConditions) {
  // One row of the table. The expression, facts and expected value are functions of the fixture
  // because each row runs in a fresh pool and ids from another pool would mean nothing there. A
  // null first_rule leaves the rule name and the conditions unchecked, as in the log(a/b) row.
  struct Case {
    const char* what;
    std::function<ExprId(F&)> expr;
    std::function<std::vector<AssumptionFact>(F&)> facts;
    std::function<ExprId(F&)> want;  // nullptr: unchanged
    const char* first_rule;
    std::vector<std::string> conditions;  // of the first step
  };
  // Several rows come in pairs that differ only in the facts: log(ab) splits with a > 0 and b > 0
  // but stays whole with a > 0 alone. The x^0 row under x > 0 records the weaker condition x ≠ 0,
  // which is what the rule needs, not the fact that was given.
  const std::vector<Case> cases = {
      {"exp(log x), x > 0", [](F& f) { return f.f("exp", f.log(f.x)); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.x)}; }, [](F& f) { return f.x; }, "exp_of_log",
       {"x > 0"}},
      {"exp(log x), no facts", [](F& f) { return f.f("exp", f.log(f.x)); },
       [](F&) { return std::vector<AssumptionFact>{}; }, nullptr, nullptr, {}},
      {"x^0, x != 0", [](F& f) { return f.p.pow(f.x, f.n(0)); },
       [](F& f) { return std::vector{AssumptionFact::non_zero(f.x)}; }, [](F& f) { return f.n(1); },
       "pow_zero_nonzero", {"x \u2260 0"}},
      {"x^0, x > 0", [](F& f) { return f.p.pow(f.x, f.n(0)); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.x)}; }, [](F& f) { return f.n(1); },
       "pow_zero_nonzero", {"x \u2260 0"}},
      {"log(ab), a, b > 0", [](F& f) { return f.log(f.p.mul({f.a, f.b})); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.a), AssumptionFact::positive(f.b)}; },
       [](F& f) { return f.p.add({f.log(f.a), f.log(f.b)}); }, "log_of_product_positive", {"a > 0", "b > 0"}},
      {"log(ab), only a > 0", [](F& f) { return f.log(f.p.mul({f.a, f.b})); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.a)}; }, nullptr, nullptr, {}},
      {"log(a/b), a, b > 0", [](F& f) { return f.log(f.p.mul({f.a, f.inv(f.b)})); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.a), AssumptionFact::positive(f.b)}; },
       [](F& f) { return f.p.add({f.log(f.a), f.p.mul({f.n(-1), f.log(f.b)})}); }, nullptr, {}},
      {"abs(x), x > 0", [](F& f) { return f.f("abs", f.x); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.x)}; }, [](F& f) { return f.x; }, "abs_of_positive",
       {"x > 0"}},
      {"abs(2x), x > 0 (entailed by sign inference)", [](F& f) { return f.f("abs", f.p.mul({f.n(2), f.x})); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.x)}; },
       [](F& f) { return f.p.mul({f.n(2), f.x}); }, "abs_of_positive", {"(x * 2) > 0"}},
      {"sqrt(x^2), x > 0", [](F& f) { return f.f("sqrt", f.p.pow(f.x, f.n(2))); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.x)}; }, [](F& f) { return f.x; },
       "sqrt_of_square_positive", {"x > 0"}},
      {"log a + log b, a, b > 0", [](F& f) { return f.p.add({f.log(f.a), f.log(f.b)}); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.a), AssumptionFact::positive(f.b)}; }, nullptr,
       "sum_of_logs", {"a > 0", "b > 0"}},
      {"log(a^3), a > 0", [](F& f) { return f.log(f.p.pow(f.a, f.n(3))); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.a)}; },
       [](F& f) { return f.p.mul({f.n(3), f.log(f.a)}); }, "log_of_pow", {"a > 0"}},
      {"log(a^b), a > 0, b real", [](F& f) { return f.log(f.p.pow(f.a, f.b)); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.a)}; },
       [](F& f) { return f.p.mul({f.b, f.log(f.a)}); }, "log_of_pow", {"a > 0", "b \u2208 Real"}},
      {"log(a^z), z complex: declined", [](F& f) { return f.log(f.p.pow(f.a, f.p.symbol("z", Domain::Complex))); },
       [](F& f) { return std::vector{AssumptionFact::positive(f.a)}; }, nullptr, nullptr, {}},
      {"x * x^-1, x != 0", [](F& f) { return f.p.mul({f.x, f.inv(f.x)}); },
       [](F& f) { return std::vector{AssumptionFact::non_zero(f.x)}; }, [](F& f) { return f.n(1); },
       "mul_inverse_nonzero", {"x \u2260 0"}},
      {"x * x^-1 with x mentioning infinity", [](F& f) {
         // The fact states that this very sum is nonzero, yet the product must stay as it is: a
         // nonzero fact is not enough to cancel a factor that contains infinity.
         ExprId s = f.p.add({f.x, f.p.infinity()});
         return f.p.mul({s, f.inv(s)});
       },
       [](F& f) { return std::vector{AssumptionFact::non_zero(f.p.add({f.x, f.p.infinity()}))}; }, nullptr, nullptr,
       {}},
  };
  for (const Case& c : cases) {
    F f;
    const ExprId e = c.expr(f);
    const std::vector<AssumptionFact> facts = c.facts(f);
    auto r = colored_rebuild(e, f.p, facts);
    // A row with neither an expected value nor a rule must come back as the same node with no
    // steps. A row with a rule but no expected value, such as log a + log b, has only its first
    // step checked here.
    if (!c.want) {
      if (c.first_rule == nullptr) {
        EXPECT_EQ(r.value, e) << c.what;
        EXPECT_TRUE(r.steps.empty()) << c.what;
      }
    } else {
      EXPECT_EQ(r.value, c.want(f)) << c.what << ": " << to_plain_string(f.p, r.value);
    }
    if (c.first_rule != nullptr) {
      ASSERT_FALSE(r.steps.empty()) << c.what;
      EXPECT_EQ(r.steps[0].rule, c.first_rule) << c.what;
      // The conditions are compared as printed text and in order, so {"a > 0", "b > 0"} also fixes
      // which one is recorded first.
      std::vector<std::string> conds;
      for (const AssumptionFact& a : r.steps[0].side_conditions) conds.push_back(a.to_string(f.p));
      EXPECT_EQ(conds, c.conditions) << c.what;
    }
    // Every condition of every step is entailed by the facts.
    for (const RewriteStep& s : r.steps) {
      // Entailed is wider than listed: x ≠ 0 passes under the fact x > 0, and so does x * 2 > 0.
      for (const AssumptionFact& cond : s.side_conditions)
        EXPECT_TRUE(poly_expand::entailed(cond, facts, f.p)) << c.what << ": " << cond.to_string(f.p);
    }
  }
}

TEST(ColoredRebuild, AStopComesBackAsItsRefusal) {
  // Under every way of stopping, the rebuild answers the refusal left
  // pending, and adopts nothing; without a stop it answers none.
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    // The expression and the facts are built before way.begin(), so the stop falls on the rebuild
    // and not on the setup.
    F f;
    const ExprId e = f.f("exp", f.log(f.x));
    const std::vector<AssumptionFact> facts{AssumptionFact::positive(f.x)};
    way.begin();
    const poly_expand::RebuildResult r = colored_rebuild(e, f.p, facts);
    way.end();
    // Taken before the second run, so that it is the refusal left by the stopped one. It must
    // equal the stop in the result, and comparing the two optionals also fails if nothing was
    // pending.
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(r.stop.has_value()) << way.code;
    EXPECT_EQ(r.stop->code(), way.code);
    EXPECT_EQ(pending, r.stop) << way.code;
    EXPECT_EQ(r.value, e) << way.code;
    // The same pool and inputs now give x, which shows that the stopped run left nothing behind
    // that blocks a later one.
    const poly_expand::RebuildResult free_run = colored_rebuild(e, f.p, facts);
    EXPECT_FALSE(free_run.stop.has_value()) << way.code;
    EXPECT_EQ(free_run.value, f.x) << way.code;
  }
}

TEST(FactStage, EngineRunsTheRebuildUnderDomainsAndFrames) {
  F f;
  // The positivity comes from the symbol's domain alone; no frame is pushed and no config is
  // passed.
  ExprId p = f.p.symbol("p", Domain::Positive);
  Derived d = rules::simplify(f.f("exp", f.log(p)), f.p);
  EXPECT_EQ(d.value, p);
  ASSERT_EQ(d.log.size(), 1u);
  EXPECT_EQ(d.log.steps[0].rule, "exp_of_log");
  EXPECT_EQ(d.log.fmt(f.p), "step 1: exp_of_log applied to exp(log(p)) \u2192 p  [p > 0]");

  // Without facts the stage does not run.
  Derived plain = rules::simplify(f.f("exp", f.log(f.x)), f.p);
  EXPECT_EQ(plain.value, f.f("exp", f.log(f.x)));
  EXPECT_TRUE(plain.log.empty());

  // A frame of the thread's stack is in force for the engine; the rules get
  // another turn after the rebuild: 2 abs(x) - 2 x is 0 under x > 0.
  ExprId e = f.p.add({f.p.mul({f.n(2), f.f("abs", f.x)}), f.p.mul({f.n(-2), f.x})});
  // The frame stays on the thread's stack until it is popped, so push and pop must pair up. The
  // last check on e runs after the pop and expects the input unchanged, which shows that the zero
  // came from the frame.
  assumptions::push_context(std::vector<ExprId>{f.p.gt(f.x, f.n(0))}, f.p);
  Derived under = rules::simplify(e, f.p);
  assumptions::pop_context();
  EXPECT_EQ(under.value, f.n(0));
  EXPECT_EQ(rule_names(under.log.steps).front(), "abs_of_positive");
  EXPECT_EQ(rules::simplify(e, f.p).value, e);

  // The config's facts are in force too.
  SimplifyConfig cfg;
  // The config goes both to default_rules and to simplify_with_rules, and no frame is in force, so
  // these facts are the only source for a > 0 and b > 0.
  cfg.facts = {AssumptionFact::positive(f.a), AssumptionFact::positive(f.b)};
  Derived logs = rules::simplify_with_rules(f.log(f.p.mul({f.a, f.b})), f.p, rules::default_rules(cfg), cfg);
  EXPECT_EQ(logs.value, f.p.add({f.log(f.a), f.log(f.b)})) << logs.log.fmt(f.p);
}

// --- side conditions against sampling ------------------------------------------------

ExprId random_logexp(std::mt19937_64& rng, ExprPool& p, const std::vector<ExprId>& syms, int depth) {
  // Gives 0 to n - 1, so n must be at least 1.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  // Depth falls by one at each nested call, so the recursion ends at depth 0; a quarter of the
  // calls stop earlier. A leaf is an integer from 1 to 4 a quarter of the time, otherwise one of
  // the symbols.
  if (depth == 0 || pick(4) == 0) {
    if (pick(4) == 0) return p.integer_i32(pick(4) + 1);
    return syms[static_cast<std::size_t>(pick(static_cast<int>(syms.size())))];
  }
  auto sub = [&] { return random_logexp(rng, p, syms, depth - 1); };
  // The cases build the shapes that the conditioned rules match, so that random trees trigger them
  // often. The values 0 to 7 have their own case and 8 falls to the default, a difference whose
  // sign is often unknown.
  switch (pick(9)) {
    case 0: return p.func("log", {p.mul({sub(), sub()})});
    case 1: return p.func("log", {p.mul({sub(), p.pow(sub(), p.integer_i32(-1))})});
    case 2: return p.func("exp", {p.func("log", {sub()})});
    case 3: return p.add({p.func("log", {sub()}), p.func("log", {sub()})});
    case 4: return p.func("abs", {sub()});
    case 5: return p.func("sqrt", {p.pow(sub(), p.integer_i32(2))});
    case 6: return p.pow(sub(), p.integer_i32(pick(2) ? 0 : 3));
    case 7: {
      // Drawn once and used twice, so the product really is s * s^-1; two draws would rarely give
      // a matching pair.
      ExprId s = sub();
      return p.mul({s, p.pow(s, p.integer_i32(-1))});
    }
    default: return p.add({sub(), p.mul({p.integer_i32(-1), sub()})});
  }
}

TEST(FactStage, SideConditionsHoldWhereTheFactsHold) {
  std::mt19937_64 rng(77);
  int conditions = 0, samples = 0;
  for (int round = 0; round < 60; ++round) {
    // A new pool for each round, with symbols whose domains supply some of the facts. The pushed
    // frame refers to this pool, so it has to be popped before the round ends. The checks inside
    // are EXPECT and not ASSERT: an ASSERT would return from the test and skip the pop.
    ExprPool p;
    const ExprId u = p.symbol("u", Domain::Positive), v = p.symbol("v", Domain::Positive);
    const ExprId s = p.symbol("s", Domain::Real), t = p.symbol("t", Domain::Real);
    const ExprId m = p.symbol("m", Domain::NonZero);
    // t > 1 is asserted on the thread's stack; s is free.
    assumptions::push_context(std::vector<ExprId>{p.gt(t, p.integer_i32(1))}, p);
    const std::vector<ExprId> syms{u, v, s, t, m};
    for (int e = 0; e < 12; ++e) {
      const ExprId expr = random_logexp(rng, p, syms, 1 + static_cast<int>(rng() % 3));
      Derived d = rules::simplify(expr, p);
      for (int k = 0; k < 25; ++k) {
        sampling::Point pt;
        pt[u] = sampling::draw(rng, Domain::Positive, {});
        pt[v] = sampling::draw(rng, Domain::Positive, {});
        pt[s] = sampling::draw(rng, Domain::Real, {});
        sampling::Constraint big;
        // The bound matches the pushed fact t > 1. Without it, t would be drawn from all the reals
        // and conditions resting on that fact would be tested at points where it does not hold.
        big.lo = 1;
        pt[t] = sampling::draw(rng, Domain::Real, big);
        pt[m] = sampling::draw(rng, Domain::NonZero, {});
        for (const RewriteStep& step : d.log.steps) {
          for (const AssumptionFact& c : step.side_conditions) {
            // pow_zero of the default rules records its condition as an
            // assumption of its result rather than a fact it checked.
            if (step.rule == "pow_zero") continue;
            // The flag is shared, so it is cleared before each evaluation and read right after. A
            // subject with no value or out of range at this point is skipped and does not count as
            // a sample.
            sampling::out_of_range = false;
            std::optional<sampling::C> val = sampling::value(p, c.subject, pt);
            if (!val || sampling::out_of_range) continue;
            ++samples;
            const std::string what = std::string(step.rule) + ": " + c.to_string(p);
            switch (c.kind) {
              case AssumptionFact::NonZero: EXPECT_NE(*val, sampling::C(0, 0)) << what; break;
              case AssumptionFact::Positive:
                EXPECT_GT(val->real(), 0) << what;
                // The imaginary part may carry rounding error in proportion to the value, with a
                // floor of 1 on the scale: the bound is 1e-9 for a value of 0.01 and 1e-6 for one
                // of 1000.
                EXPECT_LE(std::abs(val->imag()), 1e-9 * std::max(1.0, std::abs(*val))) << what;
                break;
              default:
                // Domains other than these two get no numeric check, though the sample has been
                // counted.
                if (c.domain == Domain::Real || c.domain == Domain::NonNegative) {
                  EXPECT_LE(std::abs(val->imag()), 1e-9 * std::max(1.0, std::abs(*val))) << what;
                }
                if (c.domain == Domain::NonNegative) {
                  EXPECT_GE(val->real(), -1e-12) << what;
                }
                break;
            }
          }
          // Runs once for each point, so a step with two conditions adds 50 over the 25 points.
          // The steps of pow_zero count here too, since the continue above leaves only the inner
          // loop.
          conditions += static_cast<int>(step.side_conditions.size());
        }
        // The value equals the input wherever both are defined.
        sampling::out_of_range = false;
        // One clearing of the flag covers both evaluations. Points where either side is undefined,
        // infinite or out of range are passed over, because a rewrite may change where an
        // expression is defined.
        std::optional<sampling::C> before = sampling::value(p, expr, pt), after = sampling::value(p, d.value, pt);
        if (before && after && sampling::finite(*before) && sampling::finite(*after) && !sampling::out_of_range) {
          EXPECT_LE(std::abs(*before - *after), 1e-7 * std::max(1.0, std::abs(*before)))
              << to_plain_string(p, expr) << " -> " << to_plain_string(p, d.value);
        }
      }
    }
    assumptions::pop_context();
  }
  // Guards against a hollow pass: if the rules stopped firing or most points were skipped, the
  // loops above would have nothing to check and would still succeed.
  EXPECT_GT(conditions, 200);
  EXPECT_GT(samples, 2000);
}

}  // namespace
}  // namespace tessaryn::colored_test
