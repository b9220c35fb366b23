// collect_add_terms and collect_mul_factors on sums and products of more
// than sixteen operands, whose quick exits look for a repeated operand
// among ids that lie close together (the nodes of one expression) or far
// apart (nodes made at very different times).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/display.h"
#include "simplify/rules.h"

namespace tessaryn::long_lists_test {
namespace {

// `count` symbols, with `gap` other nodes made before each, so that their
// ids lie `gap + 1` apart.
std::vector<ExprId> symbols(ExprPool& pool, int count, int gap) {
  std::vector<ExprId> out;
  for (int i = 0; i < count; ++i) {
    for (int g = 0; g < gap; ++g) pool.func("filler", {pool.integer_i32(1000 + i * gap + g)});
    out.push_back(pool.symbol("s" + std::to_string(i), Domain::Real));
  }
  return out;
}

// Random lists of 17 to 400 distinct symbols, and the same lists with one of
// them repeated: the collection declines on the first and gathers the
// repeat on the second.
TEST(LongLists, RepeatsAmongCloseAndDistantIds) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 24; ++round) {
    ExprPool pool;
    const int gap = round % 2 == 0 ? 0 : 200;  // bitmap or sort
    const int count = 17 + static_cast<int>(rng() % 384);
    std::vector<ExprId> syms = symbols(pool, count, gap);
    std::shuffle(syms.begin(), syms.end(), rng);
    const ExprId twice = syms[rng() % syms.size()];
    std::vector<ExprId> repeated = syms;
    repeated.push_back(twice);
    std::shuffle(repeated.begin(), repeated.end(), rng);

    // Sums.
    EXPECT_FALSE(rules::collect_add_terms().apply(pool.add(syms), pool).has_value()) << "round " << round;
    {
      auto app = rules::collect_add_terms().apply(pool.add(repeated), pool);
      ASSERT_TRUE(app.has_value()) << "round " << round;
      std::vector<ExprId> want;
      for (ExprId s : syms) want.push_back(s == twice ? pool.mul({pool.integer_i32(2), s}) : s);
      EXPECT_EQ(app->result, pool.add(want)) << "round " << round << ": " << to_plain_string(pool, app->result);
    }
    // Products.
    EXPECT_FALSE(rules::collect_mul_factors().apply(pool.mul(syms), pool).has_value()) << "round " << round;
    {
      auto app = rules::collect_mul_factors().apply(pool.mul(repeated), pool);
      ASSERT_TRUE(app.has_value()) << "round " << round;
      std::vector<ExprId> want;
      for (ExprId s : syms) want.push_back(s == twice ? pool.pow(s, pool.integer_i32(2)) : s);
      EXPECT_EQ(app->result, pool.mul(want)) << "round " << round << ": " << to_plain_string(pool, app->result);
    }
  }
}

// A sum of 20000 terms c * s_k over 2000 symbols: the collection of its like
// terms polls the budget as it goes. A cancel, a step limit and an elapsed
// deadline each make it decline with the refusal left in the calling
// thread's slot (never a sum collected in part, never a plain decline);
// with no limit it gathers every symbol's ten coefficients.
TEST(LongLists, TheCollectionOfAWideSumStopsOnItsBudget) {
  ExprPool pool;
  std::vector<ExprId> syms = symbols(pool, 2000, 0);
  std::vector<ExprId> terms;
  std::vector<int64_t> sum(syms.size(), 0);
  for (int i = 0; i < 20000; ++i) {
    const int c = 1 + (i * 7) % 9;
    const std::size_t k = static_cast<std::size_t>(i) % syms.size();
    terms.push_back(pool.mul({pool.integer_i32(c), syms[k]}));
    sum[k] += c;
  }
  const ExprId wide = pool.add(terms);
  ASSERT_FALSE(budget::stopped());

  budget::request_cancel();
  EXPECT_FALSE(rules::collect_add_terms().apply(wide, pool).has_value());
  budget::clear_cancel();
  std::optional<budget::BudgetError> r = budget::take_refusal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code(), "E-BUDGET-003");

  budget::push_budget(budget::Budget{.max_steps = 10});
  EXPECT_FALSE(rules::collect_add_terms().apply(wide, pool).has_value());
  budget::pop_budget();
  r = budget::take_refusal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code(), "E-BUDGET-002");

  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  EXPECT_FALSE(rules::collect_add_terms().apply(wide, pool).has_value());
  budget::pop_budget();
  r = budget::take_refusal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code(), "E-BUDGET-001");

  auto app = rules::collect_add_terms().apply(wide, pool);
  ASSERT_TRUE(app.has_value());
  EXPECT_FALSE(budget::take_refusal());
  std::vector<ExprId> want;
  for (std::size_t k = 0; k < syms.size(); ++k) {
    want.push_back(pool.mul({pool.integer_i32(static_cast<int32_t>(sum[k])), syms[k]}));
  }
  EXPECT_EQ(app->result, pool.add(want));
}

}  // namespace
}  // namespace tessaryn::long_lists_test
