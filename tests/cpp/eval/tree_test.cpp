// The double-precision tree evaluators: the rules of each node kind, the
// truth values of conditions, the node-map and univariate variants, shared
// and deep expressions, and budgets.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/complex_eval.h"
#include "eval/evaluate.h"
#include "eval/nonfinite.h"
#include "eval/program.h"
#include "eval/tree_f64.h"
#include "eval/tree_nodes.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::tree_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Tree : ::testing::Test, testing_support::PoolFixtureXY {
  jit::BindingMap b;
  ExprId fn(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  std::optional<double> eval(ExprId e) { return eval::eval_f64_fresh(e, b, p); }
  // The truth value of a condition as a Piecewise reads it: the value of
  // Piecewise((e, 1); default=0), none when the condition is undecided.
  uint8_t truth(ExprId e) {
    const std::optional<double> v = eval(piecewise({{e, n(1)}}, n(0)));
    if (!v) return jit::kUndecided;
    return *v == 1.0 ? jit::kTrue : jit::kFalse;
  }
  ExprId piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId otherwise) {
    return p.piecewise(branches, otherwise);
  }
  // A copy of every node reachable from `root`, for the node-map evaluator.
  jit::NodeMap copy_nodes(ExprId root) {
    jit::NodeMap m;
    std::vector<ExprId> stack{root};
    while (!stack.empty()) {
      ExprId e = stack.back();
      stack.pop_back();
      if (m.contains(e)) continue;
      m.emplace(e, p.get(e));
      for (ExprId c : p.node(e).ids()) stack.push_back(c);
    }
    return m;
  }
};

TEST_F(Tree, NodeRules) {
  b.insert_or_assign(x, -0.0);
  b.insert_or_assign(y, -0.0);
  EXPECT_FALSE(std::signbit(*eval(p.add({x, y}))));  // sums start from +0.0
  EXPECT_TRUE(std::signbit(*eval(p.mul({x, n(3)}))));
  EXPECT_EQ(*eval(p.rational_i32(1, 3)), 1.0 / 3.0);
  EXPECT_EQ(*eval(p.float_f64(200, 0.1)), 0.1);

  // "pi" is pi unless bound; the univariate evaluator knows no constants.
  const ExprId pi = p.pi();
  EXPECT_EQ(*eval(pi), 3.141592653589793);
  b.insert_or_assign(pi, 3.0);
  EXPECT_EQ(*eval(pi), 3.0);
  EXPECT_FALSE(jit::eval_univariate(p.add({x, pi}), x, p, 1.0));

  // The parity of a huge exact exponent.
  const ExprId odd = p.integer(Integer::pow2(53) + Integer(1));
  b.insert_or_assign(x, -2.0);
  EXPECT_EQ(*eval(p.pow(x, odd)), -kInf);
  b.insert_or_assign(x, -0.0);
  const double negzero = *eval(p.pow(x, odd));
  EXPECT_EQ(negzero, 0.0);
  EXPECT_TRUE(std::signbit(negzero));
  EXPECT_EQ(jit::pow_exact_exponent(nullptr, -1.0, 9007199254740994.0), 1.0);

  // Division by zero is an infinity: a value here, non-finite for eval_expr.
  b.insert_or_assign(x, 0.0);
  EXPECT_EQ(*eval(p.pow(x, n(-1))), kInf);
  EXPECT_EQ(jit::eval_expr(p.pow(x, n(-1)), b, p).error(), jit::EvalExprError::NonFinite);
  EXPECT_EQ(jit::eval_expr(p.add({x, y, p.symbol("unbound", Domain::Real)}), b, p).error(),
            jit::EvalExprError::NotEvaluable);

  // Functions: the registry's value, with its argument counts; unknown names
  // and wrong counts have no value.
  b.insert_or_assign(x, 0.5);
  EXPECT_EQ(*eval(fn("sin", {x})), std::sin(0.5));
  EXPECT_EQ(*eval(fn("atan2", {x, n(1)})), std::atan2(0.5, 1.0));
  EXPECT_FALSE(eval(fn("sin", {x, x})));
  EXPECT_FALSE(eval(fn("f", {x})));
  EXPECT_FALSE(eval(fn("ln", {x})));  // reserved but not registered
  EXPECT_FALSE(eval(fn("lambert_w", {n(-1)})));  // the function refuses its argument

  // Integers round to nearest here, and in the univariate evaluator too
  // (it used to truncate them toward zero).
  const ExprId big = p.integer(Integer::pow2(54) - Integer(1));
  EXPECT_EQ(*eval(big), 18014398509481984.0);
  EXPECT_EQ(*jit::eval_univariate(big, x, p, 0.0), 18014398509481984.0);
  const ExprId third = p.rational_from_parts(Integer::pow2(60) + Integer(1), Integer(3));
  EXPECT_EQ(*jit::eval_univariate(third, x, p, 0.0), *eval(third));

  // Forall, Exists and BigO have no value.
  for (ExprId e : {p.forall(x, p.gt(x, n(0))), p.exists(x, p.gt(x, n(0))), p.big_o(x)}) EXPECT_FALSE(eval(e));
}

// The checked evaluation: a finite value, or why there is none, classified
// by the node where the value left the finite doubles.
TEST_F(Tree, CheckedEvaluationClassifiesWhatIsNotFinite) {
  const ExprId u = p.symbol("u", Domain::Real);  // never bound
  b.insert_or_assign(x, 2.0);
  b.insert_or_assign(y, 0.0);
  const ExprId m1 = n(-1);
  struct Case {
    ExprId e;
    std::optional<double> value;  // the finite value, or
    std::string_view code;        // the error's code
  };
  const Case cases[] = {
      {p.add({x, n(3)}), 5.0, ""},
      {fn("atan", {n(1)}), std::atan(1.0), ""},                    // any primitive with a double value
      {fn("log", {p.pow(x, n(3))}), std::log(8.0), ""},            // under bindings
      {p.pow(n(0), m1), std::nullopt, "E-EVAL-004"},               // 1/0
      {p.pow(y, n(-2)), std::nullopt, "E-EVAL-004"},               // a bound zero under a negative power
      {p.mul({x, p.pow(y, m1)}), std::nullopt, "E-EVAL-004"},      // found below the product
      {fn("log", {n(-2)}), std::nullopt, "E-EVAL-011"},            // NaN of a logarithm
      {fn("sqrt", {p.add({y, m1})}), std::nullopt, "E-EVAL-011"},  // of a root
      {p.pow(n(-2), p.rational_i32(1, 2)), std::nullopt, "E-EVAL-011"},
      {fn("log", {y}), std::nullopt, "E-EVAL-009"},                // -inf: a singularity, not a branch
      {fn("exp", {n(1000)}), std::nullopt, "E-EVAL-009"},          // overflow
      {p.add({fn("exp", {n(1000)}), p.mul({m1, fn("exp", {n(1000)})})}), std::nullopt, "E-EVAL-009"},  // inf - inf
      {p.float_f64(53, kNaN), std::nullopt, "E-EVAL-009"},         // a NaN literal is no branch cut
      {p.add({x, u}), std::nullopt, "E-EVAL-006"},                 // no value at all
      {fn("no_such_function", {x}), std::nullopt, "E-EVAL-006"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto r = eval::eval_f64_checked(cases[i].e, b, p);
    ASSERT_EQ(r.has_value(), cases[i].value.has_value()) << i << ": " << to_plain_string(p, cases[i].e);
    if (r) {
      EXPECT_DOUBLE_EQ(*r, *cases[i].value) << i;
    } else {
      EXPECT_EQ(r.error().code(), cases[i].code) << i << ": " << to_plain_string(p, cases[i].e);
    }
  }
  // A fresh memo per call: the same expression under other bindings.
  jit::BindingMap other;
  other.insert_or_assign(y, 4.0);
  EXPECT_EQ(eval::eval_f64_checked(fn("sqrt", {y}), other, p).value_or(-1), 2.0);
  EXPECT_EQ(eval::eval_f64_checked(fn("sqrt", {y}), b, p).value_or(-1), 0.0);
}

TEST_F(Tree, SmallIntegerPowersAreCorrectlyRounded) {
  // b^3 .. b^8 against the correctly rounded double of the exact rational
  // power, at random bases over the whole range the double-double product
  // takes; the tree walk, the register program and evaluate's double back
  // end give the same bits.
  auto rounded = [](double v, int k) {
    Rational base, acc(1, 1);
    mpq_set_d(base.get(), v);
    for (int i = 0; i < k; ++i) mpq_mul(acc.get(), acc.get(), base.get());
    return numeric::rational_to_f64(acc);
  };
  uint64_t s = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 60000; ++i) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    const double mant = static_cast<double>(s >> 11) * 0x1p-53 * 2.0 - 1.0;
    const double v = std::ldexp(mant, static_cast<int>(s % 199) - 99);
    const int k = 3 + i % 6;
    ASSERT_EQ(jit::pow_f64(v, k), rounded(v, k)) << std::hexfloat << v << " ^ " << k;
  }
  // Small integers and their halves (exact powers and ties of rounding).
  for (int v = -300; v <= 300; ++v) {
    for (int k = 3; k <= 8; ++k) {
      EXPECT_EQ(jit::pow_f64(v, k), rounded(v, k)) << v << " ^ " << k;
      EXPECT_EQ(jit::pow_f64(v + 0.5, k), rounded(v + 0.5, k)) << v + 0.5 << " ^ " << k;
    }
  }
  // Outside the range, at special values and for other exponents: pow.
  for (double v : {0.0, -0.0, 0x1p-101, -0x1p120, 1e300, 1e-300, kInf, -kInf, kNaN, 5e-324}) {
    for (double k : {3.0, 4.0, 7.0, 8.0, 9.0, 2.5, -3.0}) {
      const double got = jit::pow_f64(v, k), want = std::pow(v, k);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << v << " ^ " << k;
      } else {
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << v << " ^ " << k;
      }
    }
  }
  for (int k = 3; k <= 8; ++k) {
    const ExprId e = p.pow(p.add({x, p.rational_i32(1, 3)}), n(k));
    auto prog = program::compile(p, e, std::vector<ExprId>{x});
    ASSERT_TRUE(prog);
    for (double v : {0.1, -2.7, 1234.5678, -1e-9}) {
      b.insert_or_assign(x, v);
      const double walk = *eval(e);
      std::vector<double> r = prog->initial_registers();
      r[0] = v;
      EXPECT_EQ(*program::run(*prog, r), walk);
      evaluate::F64Bindings fb;
      fb.insert_or_assign(x, v);
      EXPECT_EQ(*evaluate::eval_f64_finite(e, p, fb), walk);
      EXPECT_EQ(walk, rounded(v + 1.0 / 3.0, k)) << v << " ^ " << k;
    }
  }
}

TEST_F(Tree, ConditionsAndPiecewise) {
  const ExprId u = p.symbol("u", Domain::Real);  // never bound
  b.insert_or_assign(x, 1.0);
  // Undecided stays undecided where the first operand leaves it open.
  EXPECT_EQ(truth(p.pred_or({p.lt(u, n(0)), p.gt(x, n(0))})), jit::kUndecided);
  EXPECT_EQ(truth(p.pred_or({p.gt(x, n(0)), p.lt(u, n(0))})), jit::kTrue);
  EXPECT_EQ(truth(p.pred_and({p.lt(x, n(0)), p.lt(u, n(0))})), jit::kFalse);
  EXPECT_EQ(truth(p.pred_and({})), jit::kTrue);
  EXPECT_EQ(truth(p.pred_or({})), jit::kFalse);
  EXPECT_EQ(truth(p.pred_not(p.lt(u, n(0)))), jit::kUndecided);
  EXPECT_EQ(truth(p.pred_not(p.lt(x, n(0)))), jit::kTrue);
  EXPECT_EQ(truth(x), jit::kUndecided);  // not a predicate

  // NaN: every comparison false except Ne.
  b.insert_or_assign(y, kNaN);
  const std::vector<std::pair<ExprId, uint8_t>> nan_cases = {
      {p.lt(y, x), jit::kFalse}, {p.le(y, x), jit::kFalse}, {p.gt(y, x), jit::kFalse},
      {p.ge(y, x), jit::kFalse}, {p.pred_eq(y, y), jit::kFalse}, {p.pred_ne(y, y), jit::kTrue}};
  for (const auto& [e, want] : nan_cases) EXPECT_EQ(truth(e), want) << to_plain_string(p, e);

  // Constant predicates are decided exactly, before any double is formed.
  EXPECT_EQ(truth(p.lt(p.rational_i32(1, 3), p.float_f64(53, 1.0 / 3.0))), jit::kFalse);

  // Piecewise: an undecided condition ends it even when a later one holds.
  EXPECT_FALSE(eval(piecewise({{p.lt(u, n(0)), n(1)}, {p.gt(x, n(0)), n(2)}}, n(3))));
  EXPECT_EQ(*eval(piecewise({{p.lt(x, n(0)), u}, {p.gt(x, n(0)), n(2)}}, u)), 2.0);
  EXPECT_EQ(*eval(piecewise({{p.lt(x, n(0)), u}}, n(3))), 3.0);
  EXPECT_FALSE(eval(piecewise({{p.gt(x, n(0)), u}}, n(3))));

  // A predicate used as a value is 1 or 0.
  EXPECT_EQ(*eval(p.add({p.gt(x, n(0)), n(1)})), 2.0);
  EXPECT_EQ(*eval(p.lt(x, n(0))), 0.0);
  EXPECT_FALSE(eval(p.lt(u, n(0))));
}

TEST_F(Tree, NodeMapEvaluator) {
  b.insert_or_assign(x, 2.0);
  const ExprId sq = p.add({p.mul({x, x}), fn("cos", {x})});
  const ExprId pw = piecewise({{p.lt(x, n(0)), p.mul({n(-1), x})}}, x);
  struct Case {
    ExprId e;
    bool has_value;
  };
  const std::vector<Case> cases = {
      {sq, true},
      {p.pow(x, p.integer(Integer::pow2(53) + Integer(1))), true},
      {pw, true},
      {p.add({p.lt(x, n(0)), n(1)}), false},  // a predicate value
      {p.root_sum(p.add({p.pow(x, n(2)), n(-2)}), x, x), false},
      {p.big_o(x), false},
  };
  for (const Case& c : cases) {
    jit::NodeMap nodes = copy_nodes(c.e);
    jit::MemoTable memo;
    std::optional<double> v = jit::eval_tree_f64(c.e, b, nodes, memo);
    ASSERT_EQ(v.has_value(), c.has_value) << to_plain_string(p, c.e);
    if (v) EXPECT_EQ(*v, *eval(c.e)) << to_plain_string(p, c.e);
  }
  // A node missing from the map has no value.
  jit::NodeMap nodes = copy_nodes(sq);
  nodes.erase(x);
  jit::MemoTable memo;
  EXPECT_FALSE(jit::eval_tree_f64(sq, b, nodes, memo));

  // Comparison operands have no Piecewise support, although the same
  // Piecewise has a value on its own.
  const ExprId cond = p.gt(pw, n(0));
  const ExprId outer = piecewise({{cond, n(1)}}, n(0));
  nodes = copy_nodes(outer);
  memo = {};
  EXPECT_EQ(*jit::eval_tree_f64(pw, b, nodes, memo), 2.0);
  EXPECT_FALSE(jit::eval_tree_operand(pw, b, nodes, memo));
  EXPECT_FALSE(jit::eval_tree_f64(outer, b, nodes, memo));
  EXPECT_EQ(truth(cond), jit::kTrue);  // the pool evaluator has it
}

TEST_F(Tree, UnivariateNamesAndFilters) {
  const ExprId e = p.add({p.mul({x, x}), fn("exp", {x}), p.rational_i32(1, 2)});
  EXPECT_EQ(*jit::eval_univariate(e, x, p, 0.5), (0.0 + 0.25) + std::exp(0.5) + 0.5);
  EXPECT_EQ(*jit::eval_univariate(x, x, p, 7.0), 7.0);
  EXPECT_FALSE(jit::eval_univariate(p.add({x, y}), x, p, 1.0));
  EXPECT_FALSE(jit::eval_univariate(piecewise({{p.lt(x, n(0)), n(1)}}, n(2)), x, p, 1.0));
  EXPECT_FALSE(jit::eval_univariate(p.lt(x, n(0)), x, p, 1.0));
  // A root sum whose body mentions the variable: over the roots +-sqrt(2) of
  // t^2 - 2, t^2 x sums to 4x. Its polynomial must have numeric
  // coefficients: t^2 - x has no value.
  const ExprId t = p.symbol("t", Domain::Real);
  const ExprId rs = p.root_sum(p.add({p.pow(t, n(2)), n(-2)}), t, p.mul({p.pow(t, n(2)), x}));
  EXPECT_NEAR(*jit::eval_univariate(rs, x, p, 3.0), 12.0, 1e-12);
  EXPECT_FALSE(jit::eval_univariate(p.root_sum(p.add({p.pow(t, n(2)), p.mul({n(-1), x})}), t, t), x, p, 3.0));
  // Plain pow: no parity rule here.
  EXPECT_EQ(*jit::eval_univariate(p.pow(x, p.integer(Integer::pow2(53) + Integer(1))), x, p, -1.0), 1.0);

  EXPECT_EQ(walk::symbol_names(p.add({fn("sin", {p.pow(y, x)}), p.mul({x, p.pi()}), p.lt(t, n(0))}), p),
            (std::vector<std::string>{"pi", "x", "y"}));

  auto positive = jit::sample_filter_positive_bounded(p, fn("log", {x}), x, p.pow(p.add({x, n(-3)}), n(-1)));
  EXPECT_TRUE(positive(2.0));
  EXPECT_FALSE(positive(1.0));                   // log 1 = 0 is not above 0.001
  EXPECT_FALSE(positive(3.0 + 1e-9));            // |B| above 1e6
  auto interval = jit::sample_filter_interval({1.0}, 0.0, 4.0, {-1.0, 1.0});  // x - 1 > 1e-6
  EXPECT_TRUE(interval(2.0));
  EXPECT_FALSE(interval(1.0 + 1e-7));  // too close to the excluded point
  EXPECT_FALSE(interval(0.5));         // polynomial negative
  EXPECT_FALSE(interval(4.0));         // not inside (lo, hi)
  EXPECT_FALSE(jit::sample_filter_interval({}, 0.0, 4.0, {})(2.0));
  auto finite = jit::sample_filter_finite(p.pow(x, n(-1)), x, p);
  EXPECT_TRUE(finite(2.0));
  EXPECT_FALSE(finite(0.0));
  bool flag = false;
  auto above = jit::sample_filter_finite_or_above(p.add({x, n(-1)}), x, p, flag);
  EXPECT_FALSE(above(1.0));
  flag = true;
  EXPECT_TRUE(above(1.0));
}

// e_{k+1} = f(e_k, e_k): 2^k paths through k + 1 distinct nodes. Every walk
// must compute each node once, or these would not finish.
TEST_F(Tree, SharedDagsAreWalkedOncePerCall) {
  constexpr int kLevels = 200;
  ExprId e = x;
  ExprId c = p.gt(x, n(0));
  for (int i = 0; i < kLevels; ++i) {
    e = p.add({p.mul({e, e}), fn("sin", {e}), p.rational_i32(-1, 2)});
    c = p.pred_and({c, p.pred_or({c, p.lt(e, n(100))})});
  }
  b.insert_or_assign(x, 0.25);
  double want = 0.25;
  for (int i = 0; i < kLevels; ++i) want = want * want + std::sin(want) - 0.5;
  const auto start = std::chrono::steady_clock::now();

  jit::MemoTable memo;
  EXPECT_DOUBLE_EQ(*jit::eval_f64(e, b, p, memo), want);
  EXPECT_LE(memo.size(), 5u * kLevels + 2);
  EXPECT_DOUBLE_EQ(*jit::eval_univariate(e, x, p, 0.25), want);
  EXPECT_EQ(truth(c), jit::kTrue);
  EXPECT_EQ(*eval(piecewise({{c, e}}, n(0))), *eval(e));
  auto prog = program::compile(p, e, std::vector<ExprId>{x});
  ASSERT_TRUE(prog);
  EXPECT_LE(prog->instructions().size(), 4u * kLevels);

  complex_eval::Bindings cb;
  cb.insert_or_assign(x, {0.25, 0.0});
  EXPECT_DOUBLE_EQ(complex_eval::eval_complex(e, p, cb)->re, want);
  evaluate::F64Bindings fb;
  fb.insert_or_assign(x, 0.25);
  const ExprId poly = [&] {
    ExprId q = x;
    for (int i = 0; i < kLevels; ++i) q = p.add({p.mul({q, q}), p.rational_i32(-1, 2)});
    return q;
  }();
  double pwant = 0.25;
  for (int i = 0; i < kLevels; ++i) pwant = pwant * pwant - 0.5;
  EXPECT_DOUBLE_EQ(*evaluate::eval_f64_finite(poly, p, fb), pwant);
  EXPECT_EQ(*evaluate::eval_f64_finite(c, p, fb), 1.0);  // a true predicate's value
  // Exact: doubling stays small.
  ExprId d = x;
  for (int i = 0; i < kLevels; ++i) d = p.add({p.mul({d, n(1)}), p.mul({n(1), d})});
  evaluate::ExactBindings eb;
  eb.insert_or_assign(x, Rational(3, 1));
  auto exact = evaluate::eval_exact(d, p, eb);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, Rational(Integer(3) * Integer::pow2(kLevels), Integer(1)));
  EXPECT_EQ(walk::symbol_names(e, p).size(), 1u);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A chain nested 100000 deep (far past the Python boundary's 2048): every
// walk uses an explicit stack and gives the value.
TEST_F(Tree, DeepExpressionsDoNotGrowTheCallStack) {
  constexpr int kDepth = 100000;
  ExprId e = x;
  for (int i = 0; i < kDepth; ++i) e = p.add({p.pow(e, n(1)), n(1)});
  ASSERT_GT(p.depth(e), 2048u);
  b.insert_or_assign(x, 0.5);
  EXPECT_EQ(*eval(e), 0.5 + kDepth);
  EXPECT_EQ(*jit::eval_univariate(e, x, p, 0.5), 0.5 + kDepth);
  jit::NodeMap nodes;
  for (ExprId id = 0; id < p.len(); ++id) nodes.emplace(id, p.get(id));
  jit::MemoTable memo;
  EXPECT_EQ(*jit::eval_tree_f64(e, b, nodes, memo), 0.5 + kDepth);
  EXPECT_EQ(truth(p.gt(e, n(0))), jit::kTrue);

  auto prog = program::compile(p, e, std::vector<ExprId>{x});
  ASSERT_TRUE(prog);
  std::vector<double> r = prog->initial_registers();
  r[0] = 0.5;
  EXPECT_EQ(*program::run(*prog, r), 0.5 + kDepth);

  complex_eval::Bindings cb;
  cb.insert_or_assign(x, {0.5, 1.0});
  auto c = complex_eval::eval_complex(e, p, cb);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->re, 0.5 + kDepth);
  EXPECT_EQ(c->im, 1.0);

  evaluate::F64Bindings fb;
  fb.insert_or_assign(x, 0.5);
  EXPECT_EQ(*evaluate::eval_f64_finite(e, p, fb), 0.5 + kDepth);
  evaluate::ExactBindings eb;
  eb.insert_or_assign(x, Rational(1, 2));
  EXPECT_EQ(*evaluate::eval_exact(e, p, eb), Rational(2 * kDepth + 1, 2));
  EXPECT_EQ(walk::symbol_names(e, p), std::vector<std::string>{"x"});
}

// A tiny step limit stops every evaluator on a large expression, with the
// refusal waiting in the thread's slot.
TEST_F(Tree, BudgetStopsEvaluation) {
  std::vector<ExprId> terms;
  for (int i = 0; i < 20000; ++i) terms.push_back(p.mul({n(i + 1), fn("sin", {p.add({x, n(i)})})}));
  const ExprId e = p.add(terms);
  b.insert_or_assign(x, 0.5);
  ASSERT_TRUE(eval(e));

  auto stopped = [](const char* what) {
    std::optional<budget::BudgetError> r = budget::take_refusal();
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->code(), "E-BUDGET-002") << what;
  };
  budget::push_budget(budget::Budget{.max_steps = 3});
  EXPECT_FALSE(eval(e));
  stopped("tree");
  EXPECT_FALSE(jit::eval_univariate(e, x, p, 0.5));
  stopped("univariate");
  EXPECT_FALSE(program::compile(p, e, std::vector<ExprId>{x}));
  stopped("program");
  complex_eval::Bindings cb;
  cb.insert_or_assign(x, {0.5, 0.0});
  EXPECT_FALSE(complex_eval::eval_complex(e, p, cb));
  stopped("complex");
  evaluate::F64Bindings fb;
  fb.insert_or_assign(x, 0.5);
  std::vector<ExprId> sums;
  for (int i = 0; i < 20000; ++i) sums.push_back(p.mul({n(i + 1), p.add({x, n(i)})}));
  EXPECT_FALSE(evaluate::eval_f64_finite(p.add(sums), p, fb));
  stopped("evaluate f64");
  evaluate::ExactBindings eb;
  eb.insert_or_assign(x, Rational(1, 2));
  EXPECT_FALSE(evaluate::eval_exact(p.add(sums), p, eb));
  stopped("evaluate exact");
  budget::pop_budget();

  // Without the frame the same evaluations succeed again.
  EXPECT_TRUE(eval(e));
  EXPECT_TRUE(evaluate::eval_exact(p.add(sums), p, eb));
}

// The checked forms of the evaluators answer the value of the plain forms,
// or the budget's stop as their error (the refusal left pending), never "no
// value" for a stop. The sum of sin(x + i), i = 1 .. 5000, is long enough
// for a register program to poll between its blocks of instructions; its
// closed form sin(x + 2500.5) sin(2500) / sin(1/2) is the reference.
TEST_F(Tree, CheckedFormsAnswerTheValueOrTheStop) {
  constexpr int kTerms = 5000;
  std::vector<ExprId> terms;
  for (int i = 1; i <= kTerms; ++i) terms.push_back(fn("sin", {p.add({x, n(i)})}));
  const ExprId e = p.add(terms);
  // The same sum where x > -100, 0 elsewhere: no register program.
  const ExprId guarded = piecewise({{p.gt(x, n(-100)), e}}, n(0));
  const double at = 0.5;
  const double want = std::sin(at + (kTerms + 1) / 2.0) * std::sin(kTerms / 2.0) / std::sin(0.5);
  b.insert_or_assign(x, at);
  const std::vector<ExprId> inputs{x};
  const std::optional<EvalProgram> program = program::compile(p, e, inputs);
  ASSERT_TRUE(program);
  ASSERT_GT(program->instructions().size(), 4096u);
  UnivariateEvaluator compiled = UnivariateEvaluator::build(e, x, jit::BindingMap{}, p);
  UnivariateEvaluator walked = UnivariateEvaluator::build(guarded, x, jit::BindingMap{}, p);
  ASSERT_TRUE(compiled.has_program());
  ASSERT_FALSE(walked.has_program());

  using Checked = std::expected<std::optional<double>, budget::BudgetError>;
  const std::vector<std::pair<const char*, std::function<Checked()>>> evaluations = {
      {"eval_f64_or_stop",
       [&] {
         jit::MemoTable memo;
         return jit::eval_f64_or_stop(e, b, p, memo);
       }},
      {"eval_f64_fresh_or_stop", [&] { return eval::eval_f64_fresh_or_stop(guarded, b, p); }},
      {"eval_univariate_or_stop", [&] { return jit::eval_univariate_or_stop(e, x, p, at); }},
      {"run_or_stop",
       [&] {
         std::vector<double> registers = program->initial_registers();
         registers[0] = at;
         return program::run_or_stop(*program, registers);
       }},
      {"call_univariate_or_stop (program)", [&] { return program::call_univariate_or_stop(compiled, at); }},
      {"call_univariate_or_stop (tree)", [&] { return program::call_univariate_or_stop(walked, at); }},
  };
  for (const auto& [name, call] : evaluations) {
    const Checked v = call();
    ASSERT_TRUE(v) << name;
    ASSERT_TRUE(*v) << name;
    EXPECT_NEAR(**v, want, 1e-9 * std::fabs(want)) << name;
  }
  const std::expected<double, EvalError> finite = eval::eval_f64_checked(e, b, p);
  ASSERT_TRUE(finite);
  EXPECT_NEAR(*finite, want, 1e-9 * std::fabs(want));
  // Without a value (an unbound symbol) the checked form says so, with no stop.
  const Checked unbound = jit::eval_univariate_or_stop(p.add({e, y}), x, p, at);
  ASSERT_TRUE(unbound);
  EXPECT_FALSE(*unbound);

  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const auto& [name, call] : evaluations) {
    calls.emplace_back(name, [call]() -> std::optional<budget::BudgetError> {
      const Checked v = call();
      if (v) return std::nullopt;
      return v.error();
    });
  }
  calls.emplace_back("compile_or_stop", [&]() -> std::optional<budget::BudgetError> {
    auto c = program::compile_or_stop(p, e, inputs);
    if (c) return std::nullopt;
    return c.error();
  });
  calls.emplace_back("eval_f64_checked", [&]() -> std::optional<budget::BudgetError> {
    auto c = eval::eval_f64_checked(e, b, p);
    if (c || !c.error().stop) return std::nullopt;
    return *c.error().stop;
  });
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::tree_test
