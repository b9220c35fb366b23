// The remembering runs of the rewrite engine (declines and split terms kept
// for the run) against the plain runs: same values, logs and pools.
#include <gtest/gtest.h>

#include <vector>

#include "../support/random_expr.h"
#include "../support/same_run.h"
#include "simplify/engine.h"
#include "simplify/expanded.h"
#include "simplify/rules.h"

namespace tessaryn::engine_memo_test {
namespace {

using testing_support::RandomExpr;
using testing_support::same_derived;
using testing_support::same_pools;

// One computation in a fresh pool: `run` gets the pool and the inputs.
template <class Run>
void expect_same_as_plain(uint64_t seed, int inputs, int depth, Run run) {
  auto once = [&](bool plain, ExprPool& pool) {
    std::optional<rules::PlainRunScope> scope;
    if (plain) scope.emplace();
    RandomExpr gen(pool, seed);
    std::vector<ExprId> es;
    for (int i = 0; i < inputs; ++i) es.push_back(gen.expr(depth));
    return run(pool, es);
  };
  ExprPool a, b;
  auto fast = once(false, a);
  auto plain = once(true, b);
  ASSERT_EQ(fast.size(), plain.size());
  for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_TRUE(same_derived(fast[i], plain[i])) << "seed " << seed;
  EXPECT_TRUE(same_pools(a, b)) << "seed " << seed;
}

TEST(EngineMemo, DefaultRulesMatchPlainRuns) {
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    expect_same_as_plain(seed, 3, 2 + static_cast<int>(seed % 4), [](ExprPool& pool, const std::vector<ExprId>& es) {
      std::vector<Derived> out;
      for (ExprId e : es) out.push_back(rules::simplify(e, pool));
      // Simplifying the sum of the inputs meets their parts again.
      out.push_back(rules::simplify(pool.add(std::vector<ExprId>(es)), pool));
      return out;
    });
  }
}

TEST(EngineMemo, BatchesMatchPlainRuns) {
  for (uint64_t seed = 200; seed <= 260; ++seed) {
    expect_same_as_plain(seed, 5, 3, [](ExprPool& pool, const std::vector<ExprId>& es) {
      return engine::simplify_batch(es, pool);
    });
  }
}

// rules::simplify uses rule tables made once for the default list; a run
// given the same list through simplify_with_rules makes its own as it goes.
TEST(EngineMemo, DefaultListTablesMatchPerRunTables) {
  const SimplifyConfig config;
  const RuleList list = rules::default_rules(config);
  for (uint64_t seed = 400; seed <= 460; ++seed) {
    for (bool plain : {false, true}) {
      std::optional<rules::PlainRunScope> scope;
      if (plain) scope.emplace();
      ExprPool a, b;
      RandomExpr ga(a, seed), gb(b, seed);
      const ExprId ea = ga.expr(3), eb = gb.expr(3);
      const Derived shared = rules::simplify(ea, a);
      const Derived own = rules::simplify_with_rules(eb, b, list, config);
      EXPECT_TRUE(same_derived(shared, own)) << "seed " << seed << " plain " << plain;
      EXPECT_TRUE(same_pools(a, b)) << "seed " << seed << " plain " << plain;
    }
  }
}

TEST(EngineMemo, ExpansionAndLimitRulesMatchPlainRuns) {
  for (uint64_t seed = 300; seed <= 360; ++seed) {
    expect_same_as_plain(seed, 2, 3, [](ExprPool& pool, const std::vector<ExprId>& es) {
      std::vector<Derived> out;
      out.push_back(simplify::simplify_expanded(es[0], pool));
      SimplifyConfig config;
      out.push_back(rules::simplify_with_rules(es[1], pool, rules::limit_rules(), config));
      return out;
    });
  }
}

// A run continuing a log: the earlier steps come first, untouched, and then
// exactly the steps (and the value and nodes) of a plain simplify of the same
// input. The earlier logs are empty, short, and long enough that the run's
// own steps are appended to a list with no room left.
TEST(EngineMemo, RunAfterEarlierStepsAppendsTheSameRun) {
  for (uint64_t seed = 300; seed <= 380; ++seed) {
    const std::size_t earlier_size = seed % 3 == 0 ? 0 : seed % 3 == 1 ? 5 : 4096;
    auto once = [&](bool continuing, ExprPool& pool) {
      RandomExpr gen(pool, seed);
      const ExprId e = gen.expr(2 + static_cast<int>(seed % 4));
      std::vector<RewriteStep> earlier;
      for (std::size_t i = 0; i < earlier_size; ++i)
        earlier.push_back(RewriteStep{"earlier", e, static_cast<ExprId>(i % 7), {}});
      earlier.shrink_to_fit();
      if (continuing) return rules::simplify_after(std::move(earlier), e, pool);
      Derived d = rules::simplify(e, pool);
      earlier.insert(earlier.end(), d.log.steps.begin(), d.log.steps.end());
      d.log.steps = std::move(earlier);
      return d;
    };
    ExprPool a, b;
    const Derived continued = once(true, a);
    const Derived joined = once(false, b);
    EXPECT_TRUE(same_derived(continued, joined)) << "seed " << seed;
    EXPECT_TRUE(same_pools(a, b)) << "seed " << seed;
    ASSERT_GE(continued.log.size(), earlier_size);
    for (std::size_t i = 0; i < earlier_size; ++i) ASSERT_EQ(continued.log.steps[i].rule, "earlier");
  }
}

}  // namespace
}  // namespace tessaryn::engine_memo_test
