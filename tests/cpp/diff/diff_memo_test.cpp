// The differentiator with the engine's remembering runs against plain runs:
// the same derivatives, logs and pools on random inputs.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "../support/random_expr.h"
#include "../support/same_run.h"
#include "diff/diff.h"
#include "simplify/engine.h"

namespace tessaryn::diff_memo_test {
namespace {

using testing_support::RandomExpr;
using testing_support::same_derived;
using testing_support::same_pools;

// Differentiates the random inputs of `seed` with respect to each symbol in
// a fresh pool; the derivatives (or the failure codes) in order.
std::vector<Derived> differentiate(ExprPool& pool, uint64_t seed, int inputs, int depth, bool plain) {
  std::optional<rules::PlainRunScope> scope;
  if (plain) scope.emplace();
  RandomExpr gen(pool, seed);
  std::vector<Derived> out;
  std::vector<ExprId> es;
  for (int i = 0; i < inputs; ++i) es.push_back(gen.expr(depth));
  es.push_back(pool.mul({es[0], pool.add(std::vector<ExprId>(es))}));
  for (ExprId e : es) {
    for (ExprId v : gen.symbols()) {
      auto d = diff_impl::diff(e, v, pool);
      if (d) {
        out.push_back(std::move(*d));
      } else {
        Derived failed;
        failed.value = static_cast<ExprId>(-1);
        out.push_back(std::move(failed));
      }
    }
  }
  return out;
}

TEST(DiffMemo, DerivativesMatchPlainRuns) {
  std::size_t differentiated = 0;
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    ExprPool a, b;
    const int depth = 2 + static_cast<int>(seed % 4);
    std::vector<Derived> fast = differentiate(a, seed, 3, depth, false);
    std::vector<Derived> plain = differentiate(b, seed, 3, depth, true);
    ASSERT_EQ(fast.size(), plain.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
      EXPECT_TRUE(same_derived(fast[i], plain[i])) << "seed " << seed << ", derivative " << i;
      if (!fast[i].log.empty()) ++differentiated;
    }
    EXPECT_TRUE(same_pools(a, b)) << "seed " << seed;
  }
  // The inputs are mostly differentiable (the rest meet x^y or similar).
  EXPECT_GT(differentiated, 1000u);
}

}  // namespace
}  // namespace tessaryn::diff_memo_test
