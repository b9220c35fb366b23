// The quick tests of the default rules (simplify/quick_decline.h) against
// the plain runs, which offer every node to every rule: on powers of every
// kind of base and exponent, on products with repeated factors and powers
// of shared bases, and on functions at numbers, I and powers, the same
// values, logs and pools.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../support/random_expr.h"
#include "../support/same_run.h"
#include "simplify/engine.h"
#include "simplify/quick_decline.h"
#include "simplify/rules.h"

namespace tessaryn::quick_decline_test {
namespace {

using testing_support::same_derived;
using testing_support::same_pools;

// Powers and products with the shapes the quick tests look at: bases that
// are symbols, I, numbers (0, 1, -1, others, rationals), products with and
// without coefficients, powers and sums; exponents that are Integers (0, 1
// and others), Rationals, Floats, symbols and sums; products whose factors
// repeat or are powers of one base.
class PowerExpr : private testing_support::RandomDraws {
 public:
  PowerExpr(ExprPool& pool, uint64_t seed) : RandomDraws(pool, seed) {}

  ExprId expr(int depth) {
    if (depth <= 0) return leaf();
    switch (pick(7)) {
      case 0:
      case 1:
      case 2: return p_.pow(base(depth - 1), exponent(depth - 1));
      case 3:
      case 4: {
        std::vector<ExprId> ops;
        const int n = 2 + pick(3);
        for (int i = 0; i < n; ++i) ops.push_back(expr(depth - 1));
        const ExprId again = ops[pick(n)];
        switch (pick(4)) {
          case 0: ops.push_back(again); break;                                   // a repeated factor
          case 1: ops.push_back(p_.pow(again, p_.integer_i32(pick(5) - 2))); break;  // a power of one
          default: break;
        }
        return p_.mul(std::move(ops));
      }
      case 5: return p_.add({expr(depth - 1), expr(depth - 1)});
      default: return function(depth - 1);
    }
  }

 private:
  ExprId number() { return RandomDraws::number(7); }
  ExprId leaf() {
    const int k = pick(8);
    if (k < 4) return syms_[pick(static_cast<int>(syms_.size()))];
    if (k < 7) return number();
    return p_.imaginary_unit();
  }
  ExprId base(int depth) {
    switch (pick(6)) {
      case 0: return p_.mul({number(), expr(depth)});
      case 1: return p_.mul({p_.integer_i32(-1), expr(depth)});
      case 2: return p_.pow(leaf(), p_.integer_i32(pick(5) - 2));
      default: return pick(2) == 0 ? leaf() : expr(depth);
    }
  }
  // Functions of one argument (now and then of two) at numbers, I, -I,
  // powers and other expressions, under the names const_fold and the
  // square-root rules look for and a few others.
  ExprId function(int depth) {
    static constexpr const char* kNames[] = {"sqrt", "sqrt", "sin", "cos", "exp", "log", "ln",   "re",
                                             "im",   "arg",  "conjugate", "atan", "sinh", "gamma", "f"};
    const char* name = kNames[pick(15)];
    ExprId a;
    switch (pick(7)) {
      case 0: a = p_.integer_i32(pick(3) == 0 ? 4 * (1 + pick(3)) : pick(9) - 4); break;
      case 1: a = number(); break;
      case 2: a = p_.imaginary_unit(); break;
      case 3: a = p_.mul({p_.integer_i32(-1), p_.imaginary_unit()}); break;
      case 4: a = p_.pow(leaf(), p_.integer_i32(2 * (pick(3) - 1))); break;
      default: a = expr(depth); break;
    }
    if (pick(6) == 0) return p_.func(name, {a, leaf()});
    return p_.func(name, {a});
  }
  ExprId exponent(int depth) {
    switch (pick(8)) {
      case 0: return p_.integer_i32(0);
      case 1: return p_.integer_i32(1);
      case 2: return p_.rational_i32(pick(2) == 0 ? 1 : -1, 2 + pick(2));
      case 3: return p_.float_f64(53, 0.5 * (pick(5) - 2));
      case 4: return pick(2) == 0 ? syms_[pick(static_cast<int>(syms_.size()))] : expr(depth);
      default: return p_.integer_i32(pick(9) - 4);
    }
  }
};

TEST(QuickDecline, PowersAndProductsMatchPlainRuns) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    auto once = [&](bool plain, ExprPool& pool) {
      std::optional<rules::PlainRunScope> scope;
      if (plain) scope.emplace();
      PowerExpr gen(pool, seed);
      std::vector<Derived> out;
      std::vector<ExprId> es;
      for (int i = 0; i < 3; ++i) {
        es.push_back(gen.expr(1 + static_cast<int>((seed + i) % 4)));
        out.push_back(rules::simplify(es.back(), pool));
      }
      out.push_back(rules::simplify(pool.mul(std::vector<ExprId>(es)), pool));
      return out;
    };
    ExprPool a, b;
    const std::vector<Derived> fast = once(false, a);
    const std::vector<Derived> plain = once(true, b);
    ASSERT_EQ(fast.size(), plain.size());
    for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_TRUE(same_derived(fast[i], plain[i])) << "seed " << seed;
    EXPECT_TRUE(same_pools(a, b)) << "seed " << seed;
  }
}

// Each quick test is a necessary condition of its rule applying: wherever a
// test fails on a node, the rule declines there. The masks of failing tests
// the engine uses agree with the tests one by one.
TEST(QuickDecline, AFailedTestMeansTheRuleDeclines) {
  const SimplifyConfig config;
  const RuleList list = rules::default_rules(config);
  int failed = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    ExprPool pool;
    PowerExpr gen(pool, seed);
    const ExprId e = gen.expr(3);
    // Every node of the input, children before parents.
    std::vector<ExprId> nodes;
    std::vector<ExprId> todo{e};
    std::vector<bool> seen;
    while (!todo.empty()) {
      const ExprId id = todo.back();
      todo.pop_back();
      if (id < seen.size() && seen[id]) continue;
      if (id >= seen.size()) seen.resize(id + 1, false);
      seen[id] = true;
      nodes.push_back(id);
      for (ExprId c : pool.node(id).ids()) todo.push_back(c);
    }
    for (ExprId id : nodes) {
      const Kind k = pool.kind(id);
      if (k != Kind::Add && k != Kind::Mul && k != Kind::Pow && k != Kind::Func) continue;
      const rules::OperandSummary s = k == Kind::Pow    ? rules::summarize_power(pool, id)
                                      : k == Kind::Func ? rules::summarize_function(pool, id)
                                                        : rules::summarize_operands(pool, id);
      const uint32_t failing = k == Kind::Pow    ? rules::failing_power_tests(s)
                               : k == Kind::Func ? rules::failing_function_tests(s)
                                                 : rules::failing_operand_tests(s);
      for (const SimplifyRule* rule : list) {
        if ((rule->kind_mask() & kind_bit(k)) == 0) continue;
        const rules::QuickTest t = rules::quick_test_for(rule, k);
        // The engine reads the failing tests off the mask.
        if (t != rules::QuickTest::kNone) {
          EXPECT_EQ((failing >> static_cast<unsigned>(t) & 1) != 0, !rules::may_apply(t, s)) << rule->name();
        }
        if (rules::may_apply(t, s)) continue;
        ++failed;
        EXPECT_FALSE(rule->apply(id, pool).has_value())
            << rule->name() << " applies where its quick test fails, seed " << seed;
      }
    }
  }
  // The inputs reach the failing side of the tests.
  EXPECT_GT(failed, 1000);
}

}  // namespace
}  // namespace tessaryn::quick_decline_test
