// Compiled functions: tier choice, the refusals (unbound symbols, functions
// the registry does not know), values of every tier against the tree
// evaluator on random expressions and special values, batch paths against
// single calls (also on many threads), the compile cache with its bound, and
// vector functions (each value that of the expression's own native code,
// their refusals, powers with pow's values bit for bit).
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/panic.h"
#include "eval/tree_f64.h"
#include "jit/cache.h"
#include "jit/compiled.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::compiled_test {
namespace {

using jit::CompiledFn;
using jit::CompileMode;
using jit::CompileOptions;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bit equality, any NaN equal to any NaN.
bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
// At most one unit in the last place apart (signed zeros equal).
bool within_ulp(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  if (std::isinf(a) || std::isinf(b)) return false;
  return std::nextafter(a, b) == b;
}

struct Compiled : ::testing::Test, testing_support::PoolFixtureXY {
  ExprId fn(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  CompiledFn compile(ExprId e, std::vector<ExprId> inputs, CompileMode mode = CompileMode::Auto,
                     std::optional<uint64_t> evals = std::nullopt) {
    auto r = jit::compile_expr(e, inputs, p, CompileOptions{evals, mode});
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return std::move(*r);
  }
  double reference(ExprId e, std::vector<ExprId> inputs, std::vector<double> values) {
    jit::BindingMap b;
    for (std::size_t i = 0; i < inputs.size(); ++i) b.insert_or_assign(inputs[i], values[i]);
    return eval::eval_f64_fresh(e, b, p).value_or(kNaN);
  }
  // A random expression over x and y from operations every tier supports.
  ExprId random_expr(std::mt19937_64& rng, int depth) {
    std::uniform_int_distribution<int> pick(0, 99);
    if (depth == 0 || pick(rng) < 15) {
      const int k = pick(rng);
      if (k < 35) return x;
      if (k < 70) return y;
      if (k < 85) return n(k % 7 - 3);
      return p.rational_i32(k % 5 - 2, 3);
    }
    const int k = pick(rng);
    if (k < 30) return p.add({random_expr(rng, depth - 1), random_expr(rng, depth - 1)});
    if (k < 55) return p.mul({random_expr(rng, depth - 1), random_expr(rng, depth - 1)});
    if (k < 70) {
      static const int64_t exps[] = {-2, -1, 2, 3, 5};
      return p.pow(random_expr(rng, depth - 1), n(exps[k % 5]));
    }
    static const char* fns[] = {"sin", "cos", "exp", "log", "sqrt", "tanh", "atan", "abs", "floor", "sinh"};
    return fn(fns[k % 10], {random_expr(rng, depth - 1)});
  }
};

TEST_F(Compiled, TierChoice) {
  // A chain of 64 distinct nodes: x, then 63 sums.
  ExprId e = x;
  for (int i = 1; e != 0 && *jit::node_count(e, p) < 64; ++i) e = p.add({e, n(i)});
  // Sums flatten, so build nested sin instead.
  e = x;
  while (*jit::node_count(e, p) < 64) e = fn("sin", {e});
  ASSERT_EQ(jit::node_count(e, p), 64u);
  EXPECT_EQ(compile(e, {x}).tier(), CompiledFn::Tier::Interpreter);
  EXPECT_EQ(compile(e, {x}, CompileMode::Auto, 16).tier(), CompiledFn::Tier::Interpreter);
  const CompiledFn big = compile(fn("sin", {e}), {x});
  const CompiledFn evals = compile(e, {x}, CompileMode::Auto, 17);
  const auto want = jit::native_available() ? CompiledFn::Tier::Native : CompiledFn::Tier::Interpreter;
  EXPECT_EQ(big.tier(), want);
  EXPECT_EQ(evals.tier(), want);
  // Huge odd exponent: native code would lose the parity, so the interpreter.
  const ExprId huge = p.pow(x, p.integer(*Integer::from_string("9007199254740993")));
  const CompiledFn h = compile(huge, {x}, CompileMode::Native);
  EXPECT_EQ(h.tier(), CompiledFn::Tier::Interpreter);
  EXPECT_EQ(h.call(std::vector<double>{-1.0}), -1.0);
  // A Piecewise has no register program: tree function, NaN where undecided.
  const ExprId pw = p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.lt(x, n(0)), p.mul({n(-1), x})}}, x);
  const CompiledFn t = compile(pw, {x}, CompileMode::Native);
  EXPECT_EQ(t.tier(), CompiledFn::Tier::Tree);
  EXPECT_EQ(t.call(std::vector<double>{-2.0}), 2.0);
  EXPECT_EQ(t.call(std::vector<double>{3.0}), 3.0);
  EXPECT_TRUE(std::isnan(t.call(std::vector<double>{kNaN})));
}

// The texts of every refusal kind, with the payload each kind reports: the
// kinds that only a failing native back end produces, and the unbound-symbol
// refusal in all four forms (one symbol or several, with or without a
// shadowed name).
TEST(CompileRefusalTexts, EveryKindAndEveryUnboundForm) {
  using Kind = jit::JitError::Kind;
  struct Case {
    Kind kind;
    std::string_view code, message;
  };
  const Case cases[] = {
      {Kind::UnsupportedNode, "E-JIT-001", "unsupported expression node: function 'f'"},
      {Kind::CompilationFailed, "E-JIT-002", "JIT compilation failed: missing Pow base"},
      {Kind::InitError, "E-JIT-003", "LLVM ORC init error: no target"},
      {Kind::NotAvailable, "E-JIT-003", "JIT not available: no target"},
      {Kind::UnknownFunction, "E-JIT-001",
       "cannot compile: the expression applies 'g', which is not a registered function, so the compiled function "
       "would have no value at any point"},
  };
  const std::string_view details[] = {"function 'f'", "missing Pow base", "no target", "no target", "g"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const jit::JitError e(cases[i].kind, std::string(details[i]));
    SCOPED_TRACE(cases[i].message);
    EXPECT_EQ(e.code(), cases[i].code);
    EXPECT_EQ(e.message(), cases[i].message);
  }
  struct Unbound {
    std::vector<std::string> unbound, shadowed;
    std::string_view message;
  };
  const Unbound unbound[] = {
      {{"y"}, {},
       "cannot compile: the expression depends on symbol y that the input list does not bind, so the compiled "
       "function would have no value at any point"},
      {{"a", "b"}, {},
       "cannot compile: the expression depends on symbols a, b that the input list does not bind, so the compiled "
       "function would have no value at any point"},
      {{"x"}, {"x"},
       "cannot compile: the expression depends on symbol x that the input list does not bind, so the compiled "
       "function would have no value at any point (x appears in the input list, but as a different symbol: same "
       "name, different domain)"},
      {{"a", "x", "y"}, {"x", "y"},
       "cannot compile: the expression depends on symbols a, x, y that the input list does not bind, so the "
       "compiled function would have no value at any point (x, y appears in the input list, but as a different "
       "symbol: same name, different domain)"},
  };
  for (const Unbound& u : unbound) {
    SCOPED_TRACE(u.message);
    EXPECT_EQ((jit::UnboundSymbolsError{u.unbound, u.shadowed}.message()), u.message);
  }
}

TEST_F(Compiled, Refusals) {
  auto r = jit::compile_expr(p.mul({x, y}), std::vector<ExprId>{x}, p, {});
  ASSERT_FALSE(r);
  auto slot = jit::take_unbound_symbols_error();
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->unbound, std::vector<std::string>{"y"});
  EXPECT_TRUE(slot->shadowed.empty());
  EXPECT_EQ(slot->message(),
            "cannot compile: the expression depends on symbol y that the input list does not bind, so the compiled "
            "function would have no value at any point");
  EXPECT_FALSE(jit::take_unbound_symbols_error());
  const ExprId a = p.symbol("a", Domain::Real), b = p.symbol("b", Domain::Real);
  const ExprId xpos = p.symbol("x", Domain::Positive);
  ASSERT_FALSE(jit::compile_expr(p.add({b, a, xpos}), std::vector<ExprId>{x}, p, {}));
  slot = jit::take_unbound_symbols_error();
  EXPECT_EQ(slot->unbound, (std::vector<std::string>{"a", "b", "x"}));
  EXPECT_EQ(slot->shadowed, std::vector<std::string>{"x"});
  EXPECT_TRUE(slot->message().starts_with("cannot compile: the expression depends on symbols a, b, x that"));
  EXPECT_TRUE(slot->message().ends_with(
      " (x appears in the input list, but as a different symbol: same name, different domain)"));
  // A refused compile's record is cleared by the next compile, even a good one.
  ASSERT_FALSE(jit::compile_expr(y, std::vector<ExprId>{x}, p, {}));
  ASSERT_TRUE(jit::compile_expr(x, std::vector<ExprId>{x}, p, {}));
  EXPECT_FALSE(jit::take_unbound_symbols_error());
  // pi and bound variables are not free.
  EXPECT_TRUE(jit::compile_expr(p.add({x, p.pi()}), std::vector<ExprId>{x}, p, {}));
  EXPECT_TRUE(jit::compile_expr(p.forall(y, p.lt(x, y)), std::vector<ExprId>{x}, p, {}));
  // An unregistered function would be NaN everywhere: refused.
  auto unknown = jit::compile_expr(fn("frobnicate", {x}), std::vector<ExprId>{x}, p, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), jit::JitError::Kind::UnknownFunction);
  EXPECT_EQ(unknown.error().code(), "E-JIT-001");
  EXPECT_NE(unknown.error().message().find("'frobnicate', which is not a registered function"), std::string::npos);
  EXPECT_FALSE(jit::take_unbound_symbols_error());
  EXPECT_FALSE(jit::compile_expr(p.add({fn("sin", {x}), fn("frobnicate", {x})}), std::vector<ExprId>{x}, p,
                                 CompileOptions{std::nullopt, CompileMode::Native}));
}

// A budget stop of a compilation (before it starts: the first poll
// refuses) is the Stopped kind carrying the refusal left pending, with its
// code and text, on every tier's path, for vector functions and for the
// node count alike.
TEST_F(Compiled, BudgetStopIsTheStoppedKind) {
  const ExprId e = p.add({fn("sin", {x}), p.mul({x, y})});
  const std::vector<ExprId> xy{x, y}, roots{e, p.mul({x, y})};
  testing_support::FailingCalls<jit::JitError> calls;
  for (const CompileMode mode : {CompileMode::Auto, CompileMode::Interpreter, CompileMode::Native}) {
    calls.emplace_back("compile_expr", [&, mode] {
      return testing_support::failure([&] { return jit::compile_expr(e, xy, p, CompileOptions{std::nullopt, mode}); });
    });
  }
  calls.emplace_back("compile_vector", [&] {
    return testing_support::failure([&] { return jit::compile_vector(roots, xy, p, {}); });
  });
  testing_support::expect_stopped_under_every_way(calls);
  // Stops met later, in the emission, the optimiser's gates and ORC's
  // materialisation of native code: each failure carries the refusal left
  // pending.
  if (jit::native_available()) {
    EXPECT_GT(testing_support::sweep_step_limits(
                  3000, [&] { return jit::compile_expr(e, xy, p, CompileOptions{std::nullopt, CompileMode::Native}); }),
              3);
  }
  // The node count answers the refusal itself (its walk polls every
  // kPollNodes nodes: a sum of more symbols than that).
  std::vector<ExprId> terms;
  for (int k = 0; k < 5000; ++k) terms.push_back(p.symbol("s" + std::to_string(k), Domain::Real));
  const ExprId big = p.add(terms);
  ASSERT_TRUE(jit::node_count(big, p));
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    (void)budget::take_refusal();
    way.begin();
    const auto count = jit::node_count(big, p);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(count) << way.code;
    EXPECT_EQ(count.error().code(), way.code);
    ASSERT_TRUE(pending);
    EXPECT_EQ(count.error(), *pending);
  }
}

TEST_F(Compiled, LengthsAreChecked) {
  const CompiledFn f = compile(p.add({x, y}), {x, y});
  EXPECT_THROW(f.call(std::vector<double>{1.0}), InternalFailure);
  std::vector<double> out(3);
  EXPECT_THROW(f.call_bulk(std::vector<double>(5), out, 3), InternalFailure);
  const std::vector<double> c0(3), c1(2);
  const std::vector<std::span<const double>> cols = {c0, c1};
  EXPECT_THROW(f.call_batch_columns(cols, out, 3), InternalFailure);
  const std::vector<std::span<const double>> one = {c0};
  EXPECT_THROW(f.call_batch_parallel(one, out, 3), InternalFailure);
}

TEST_F(Compiled, EveryTierAgreesWithTheTreeEvaluator) {
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  const std::vector<double> special = {0.0, -0.0, 1.0, -1.0, 0.5, kNaN, INFINITY, -INFINITY, 1e-310, 1e300};
  int native_seen = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const ExprId e = random_expr(rng, 6);
    for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
      const CompiledFn f = compile(e, {x, y}, mode);
      native_seen += f.is_native();
      for (int k = 0; k < 12; ++k) {
        const double a = k < 6 ? u(rng) : special[rng() % special.size()];
        const double b = k < 6 ? u(rng) : special[rng() % special.size()];
        const double want = reference(e, {x, y}, {a, b});
        const double got = f.call(std::vector<double>{a, b});
        if (f.is_native()) {
          EXPECT_TRUE(within_ulp(got, want)) << to_plain_string(p, e) << " at " << a << ", " << b << ": " << got
                                             << " vs " << want;
        } else {
          EXPECT_TRUE(same(got, want)) << to_plain_string(p, e) << " at " << a << ", " << b;
        }
      }
    }
  }
  if (jit::native_available()) EXPECT_GT(native_seen, 100);
}

TEST_F(Compiled, SpecialValuesOfNativeCode) {
  if (!jit::native_available()) GTEST_SKIP() << "no native code generator";
  auto one = [&](ExprId e, double v) {
    const CompiledFn f = compile(e, {x}, CompileMode::Native);
    EXPECT_TRUE(f.is_native()) << to_plain_string(p, e);
    return f.call(std::vector<double>{v});
  };
  EXPECT_TRUE(same(one(fn("sign", {x}), -0.0), 0.0));
  EXPECT_TRUE(same(one(fn("sign", {x}), kNaN), 0.0));
  EXPECT_EQ(one(fn("sign", {x}), -3.0), -1.0);
  EXPECT_EQ(one(fn("round", {x}), 2.5), 3.0);
  EXPECT_EQ(one(fn("round", {x}), -2.5), -3.0);
  EXPECT_EQ(one(fn("floor", {x}), -0.5), -1.0);
  EXPECT_TRUE(same(one(fn("ceil", {x}), -0.5), -0.0));
  // atanh(1/2) = log(3)/2: the library's log, not the compiler's folded
  // constant, halved exactly.
  volatile double three = 3.0;
  EXPECT_TRUE(same(one(fn("atanh", {x}), 0.5), 0.5 * std::log(three)));
  EXPECT_EQ(one(fn("atanh", {x}), 1.0), INFINITY);
  EXPECT_EQ(one(x, 7.25), 7.25);
  EXPECT_TRUE(same(one(p.add({x, n(0)}), -0.0), 0.0));  // 0.0 + (-0.0) is +0.0: no fast-math folding
  EXPECT_TRUE(same(one(p.pi(), 0.0), 3.141592653589793));
  // No contraction: a*b + c rounds twice, as the interpreter does.
  const ExprId z = p.symbol("z", Domain::Real);
  const ExprId fma_shape = p.add({p.mul({x, y}), z});
  const CompiledFn f = compile(fma_shape, {x, y, z}, CompileMode::Native);
  ASSERT_TRUE(f.is_native());
  const double a = 1.0 + std::ldexp(1.0, -30), b = 1.0 - std::ldexp(1.0, -30), c = -1.0;
  EXPECT_TRUE(same(f.call(std::vector<double>{a, b, c}), (0.0 + a * b) + c));
  EXPECT_FALSE(same((0.0 + a * b) + c, std::fma(a, b, c)));
  // The same symbol listed twice reads its later position.
  const CompiledFn twice = compile(p.mul({x, n(2)}), {x, x}, CompileMode::Native);
  EXPECT_EQ(twice.call(std::vector<double>{1.0, 5.0}), 10.0);
  // A constant zero: the optimiser turns the bulk loop into memset, which
  // the module resolves among its named symbols.
  const CompiledFn zero = compile(p.mul({x, n(0)}), {x}, CompileMode::Native);
  const CompiledFn zero_const = compile(n(0), {x}, CompileMode::Native);
  EXPECT_TRUE(zero_const.is_native());
  std::vector<double> in(100, 1.0), out(100, 5.0);
  zero_const.call_bulk(in, out, 100);
  EXPECT_EQ(out, std::vector<double>(100, 0.0));
  EXPECT_TRUE(zero.is_native());
  // Functions without a host symbol fall back to the interpreter.
  EXPECT_EQ(compile(fn("gamma", {x}), {x}, CompileMode::Native).tier(), CompiledFn::Tier::Interpreter);
  EXPECT_EQ(compile(fn("atan2", {x, y}), {x, y}, CompileMode::Native).tier(), CompiledFn::Tier::Interpreter);
}

// Native code computes small powers without pow (products, a reciprocal, a
// fused cube, a square root): against pow through the tree evaluator on
// random inputs over the whole range of magnitudes and at the special values,
// in the single-point entry and the bulk loop.
TEST_F(Compiled, NativePowerFormsMatchPow) {
  if (!jit::native_available()) GTEST_SKIP() << "no native code generator";
  std::mt19937_64 rng(4747);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1074, 1023);
  std::vector<double> points = {0.0,  -0.0, 1.0, -1.0, 0.5,     -2.0,     kNaN, INFINITY, -INFINITY, 1e-310, -1e-310,
                                1e300, -1e300, 5e-324, std::ldexp(1.0, 341), -std::ldexp(1.0, 342), 1.7e308};
  for (int k = 0; k < 4000; ++k) {
    const double v = std::ldexp(mantissa(rng), k < 2000 ? exponent(rng) : exponent(rng) / 16);
    points.push_back(rng() % 2 ? v : -v);
  }
  const ExprId half = p.rational_i32(1, 2);
  for (ExprId e : {p.pow(x, n(0)), p.pow(x, n(1)), p.pow(x, n(2)), p.pow(x, n(3)), p.pow(x, n(-1)), p.pow(x, half),
                   p.pow(p.add({x, n(1)}), n(3)), p.mul({p.pow(x, n(2)), p.pow(x, half)})}) {
    const CompiledFn f = compile(e, {x}, CompileMode::Native);
    ASSERT_TRUE(f.is_native()) << to_plain_string(p, e);
    std::vector<double> bulk(points.size());
    f.call_bulk(points, bulk, points.size());
    int differ = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double want = reference(e, {x}, {points[i]});
      const double got = f.call(std::vector<double>{points[i]});
      ASSERT_TRUE(same(bulk[i], got)) << i;
      // Zeros, infinities and NaN exactly as pow gives them.
      if (!std::isfinite(want) || want == 0.0 || !std::isfinite(got) || got == 0.0) {
        EXPECT_TRUE(same(got, want)) << to_plain_string(p, e) << " at " << points[i] << ": " << got << " vs " << want;
      } else {
        EXPECT_TRUE(within_ulp(got, want)) << to_plain_string(p, e) << " at " << points[i] << ": " << got << " vs "
                                           << want;
      }
      differ += !same(got, want);
    }
    // pow is within a fraction of an ulp too: the two rarely differ at all.
    EXPECT_LT(differ, static_cast<int>(points.size()) / 50) << to_plain_string(p, e);
  }
  // An exponent node listed as an input is read, not taken from the node.
  const CompiledFn read = compile(p.pow(x, n(2)), {x, n(2)}, CompileMode::Native);
  EXPECT_EQ(read.call(std::vector<double>{2.0, 5.0}), 32.0);
}

// Mappings of this process: (total count, count both writable and executable).
std::pair<int, int> mappings() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int total = 0, wx = 0;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    ++total;
    if (perms.size() >= 3 && perms[1] == 'w' && perms[2] == 'x') ++wx;
  }
  return {total, wx};
}

TEST_F(Compiled, NativeCodeIsNeverWritableAndExecutableAndIsFreed) {
  if (!jit::native_available()) GTEST_SKIP() << "no native code generator";
  {
    const CompiledFn warm = compile(fn("sin", {x}), {x}, CompileMode::Native);
    ASSERT_TRUE(warm.is_native());
  }
  const auto before = mappings();
  EXPECT_EQ(before.second, 0);
  for (int i = 0; i < 300; ++i) {
    const CompiledFn f = compile(p.add({fn("cos", {x}), n(i)}), {x}, CompileMode::Native);
    ASSERT_TRUE(f.is_native());
    EXPECT_EQ(f.call(std::vector<double>{0.0}), 1.0 + i);
    if (i % 50 == 0) EXPECT_EQ(mappings().second, 0);
  }
  // Every module was freed with its function: the mappings did not pile up.
  EXPECT_LT(mappings().first, before.first + 30);
}

TEST_F(Compiled, BatchPathsEqualSingleCalls) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const ExprId pw = p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.lt(x, y), p.add({x, y})}}, p.mul({x, y}));
  const std::vector<ExprId> exprs = {random_expr(rng, 6), random_expr(rng, 7), pw};
  for (ExprId e : exprs) {
    for (CompileMode mode : {CompileMode::Interpreter, CompileMode::Native}) {
      const CompiledFn f = compile(e, {x, y}, mode);
      // Around and on chunk boundaries of the parallel path.
      constexpr std::size_t c = CompiledFn::kChunk;
      for (std::size_t points : {std::size_t{0}, std::size_t{1}, c - 1, c, c + 1, 2 * c, std::size_t{50000}}) {
        std::vector<double> c0(points), c1(points);
        for (std::size_t i = 0; i < points; ++i) {
          c0[i] = u(rng);
          c1[i] = u(rng);
        }
        std::vector<double> flat = c0;
        flat.insert(flat.end(), c1.begin(), c1.end());
        const std::vector<std::span<const double>> cols = {c0, c1};
        std::vector<double> bulk(points), columns(points), parallel(points);
        f.call_bulk(flat, bulk, points);
        f.call_batch_columns(cols, columns, points);
        f.call_batch_parallel(cols, parallel, points);
        for (std::size_t i = 0; i < points; ++i) {
          const double single = f.call(std::vector<double>{c0[i], c1[i]});
          ASSERT_TRUE(same(bulk[i], single)) << i;
          ASSERT_TRUE(same(columns[i], single)) << i;
          ASSERT_TRUE(same(parallel[i], single)) << i;
        }
      }
    }
  }
}

TEST_F(Compiled, CacheCountsHitsAndIsBounded) {
  jit::CompileCache cache(3);
  const std::vector<ExprId> in = {x, y};
  auto f1 = cache.get_or_compile(p.add({x, y}), in, p, {});
  auto f2 = cache.get_or_compile(p.add({x, y}), in, p, {});
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->get(), f2->get());
  EXPECT_EQ(cache.compiles(), 1u);
  EXPECT_EQ(cache.hits(), 1u);
  const std::vector<ExprId> swapped = {y, x};
  EXPECT_FALSE(cache.contains(p.add({x, y}), swapped, {}));
  EXPECT_TRUE(cache.get_or_compile(p.add({x, y}), swapped, p, {}));
  EXPECT_TRUE(cache.get_or_compile(x, std::vector<ExprId>{x}, p, {}));
  EXPECT_TRUE(cache.get_or_compile(n(3), std::vector<ExprId>{}, p, {}));
  EXPECT_TRUE(cache.contains(n(3), std::vector<ExprId>{}, {}));
  EXPECT_FALSE(cache.contains(n(3), std::vector<ExprId>{x}, {}));
  EXPECT_FALSE(cache.contains(n(3), std::vector<ExprId>{}, CompileOptions{5, CompileMode::Auto}));
  // Four keys into three places: the least recently used, the first (x, y)
  // key, was dropped; its function still works for its holders.
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.evictions(), 1u);
  EXPECT_FALSE(cache.contains(p.add({x, y}), in, {}));
  EXPECT_EQ((*f1)->call(std::vector<double>{1.0, 2.0}), 3.0);
  // A failed compile counts and stores nothing.
  const uint64_t before = cache.compiles();
  EXPECT_FALSE(cache.get_or_compile(y, std::vector<ExprId>{x}, p, {}));
  EXPECT_EQ(cache.compiles(), before + 1);
  EXPECT_EQ(cache.size(), 3u);
  cache.clear();
  EXPECT_TRUE(cache.empty());
  EXPECT_FALSE(cache.contains(n(3), std::vector<ExprId>{}, {}));
  EXPECT_EQ(cache.hits(), 1u);
  EXPECT_EQ((*f2)->call(std::vector<double>{2.0, 2.0}), 4.0);
}


TEST_F(Compiled, VectorFunctionsGiveEachExpressionsValue) {
  if (!jit::native_available()) GTEST_SKIP() << "no native code generator";
  std::mt19937_64 rng(991);
  std::uniform_real_distribution<double> u(-4.0, 4.0);
  for (int round = 0; round < 20; ++round) {
    // Expressions that share sub-expressions, and one input listed twice
    // (its later position is read).
    const ExprId common = random_expr(rng, 3);
    std::vector<ExprId> roots = {common, p.add({common, random_expr(rng, 3)}), p.mul({random_expr(rng, 2), common}),
                                 n(7), x};
    const std::vector<ExprId> inputs = {y, x, y};
    auto vec = jit::compile_vector(roots, inputs, p);
    ASSERT_TRUE(vec) << vec.error().message();
    EXPECT_EQ(vec->n_inputs(), 3u);
    EXPECT_EQ(vec->n_outputs(), roots.size());
    std::vector<CompiledFn> one;
    for (ExprId r : roots) one.push_back(compile(r, inputs, CompileMode::Native));
    std::vector<double> out(roots.size());
    for (int k = 0; k < 50; ++k) {
      const std::vector<double> point = {u(rng), u(rng), u(rng)};
      vec->call(point, out);
      for (std::size_t i = 0; i < roots.size(); ++i) {
        ASSERT_TRUE(one[i].is_native());
        EXPECT_TRUE(same(out[i], one[i].call(point))) << to_plain_string(p, roots[i]);
      }
    }
  }
  const auto two = jit::compile_vector(std::vector<ExprId>{x, y}, std::vector<ExprId>{x, y}, p);
  ASSERT_TRUE(two);
  std::vector<double> out(1);
  EXPECT_THROW(two->call(std::vector<double>{1.0, 2.0}, out), InternalFailure);
  EXPECT_THROW(two->call(std::vector<double>{1.0}, std::span<double>(out.data(), 1)), InternalFailure);
}

TEST_F(Compiled, VectorRefusals) {
  const std::vector<ExprId> in = {x};
  auto unbound = jit::compile_vector(std::vector<ExprId>{x, p.mul({x, y})}, in, p);
  ASSERT_FALSE(unbound);
  auto slot = jit::take_unbound_symbols_error();
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->unbound, std::vector<std::string>{"y"});
  auto unknown = jit::compile_vector(std::vector<ExprId>{fn("frobnicate", {x})}, in, p);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), jit::JitError::Kind::UnknownFunction);
  // No interpreted tier: nodes native code does not take are refused.
  const ExprId pw = p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{p.lt(x, n(0)), n(1)}}, x);
  const ExprId huge = p.pow(x, p.integer(Integer((1ull << 62) + 1)));
  for (ExprId e : {pw, huge, fn("atan2", {x, n(1)})}) {
    auto r = jit::compile_vector(std::vector<ExprId>{x, e}, in, p);
    ASSERT_FALSE(r) << to_plain_string(p, e);
    EXPECT_EQ(r.error().kind(), jit::JitError::Kind::UnsupportedNode) << to_plain_string(p, e);
  }
}

TEST_F(Compiled, LibraryPowersAreThoseOfPowBitForBit) {
  if (!jit::native_available()) GTEST_SKIP() << "no native code generator";
  std::mt19937_64 rng(31337);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1074, 1023);
  std::vector<double> points = {0.0,  -0.0, 1.0, -1.0, 2.0, 0.5, -4.0, kNaN, INFINITY, -INFINITY, 5e-324, -5e-324,
                                1e-310, 1.7e308, -1.7e308};
  // The ends of the ranges where the correctly rounded forms are taken.
  for (int e : {-1000, -960, -480, 509, 510, 999, 1000, 1019, 1020}) {
    const double v = std::ldexp(1.0, e);
    for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY), 1.5 * v}) {
      points.push_back(w);
      points.push_back(-w);
    }
  }
  // Squares exactly on a midpoint between two doubles (odd m of 27 bits),
  // and values next to them, where pow rounds either way.
  for (uint64_t m = 94906267ull; m < 94906267ull + 4000; m += 2) {
    const double v = std::ldexp(static_cast<double>(m), static_cast<int>(rng() % 64) - 52);
    points.push_back(v);
    points.push_back(std::nextafter(v, INFINITY));
  }
  // Squares whose exact value lies 0.44 to 0.5 ulp from the nearest double,
  // both sides of the bound up to which the correctly rounded square is
  // taken, over the exponents where it is taken; and one that pow rounds
  // the other way 0.0092 ulp from the midpoint.
  for (int found = 0; found < 4000;) {
    const double v = std::ldexp(mantissa(rng), static_cast<int>(rng() % 990) - 480);
    const double r = v * v;
    int e = 0;
    std::frexp(r, &e);
    if (std::fabs(std::fma(v, v, -r)) < 0.44 * std::ldexp(1.0, e - 53)) continue;
    points.push_back(rng() % 2 ? v : -v);
    ++found;
  }
  points.push_back(-0x1.60d57bd82b016p-423);
  for (int k = 0; k < 20000; ++k) {
    const double v = std::ldexp(mantissa(rng), k < 10000 ? exponent(rng) : exponent(rng) / 16);
    points.push_back(rng() % 2 ? v : -v);
  }
  const std::vector<ExprId> roots = {p.pow(x, n(2)),      p.pow(x, n(-1)),  p.pow(x, p.rational_i32(1, 2)),
                                     p.pow(x, n(3)),      p.pow(x, n(-2)),  p.pow(x, p.rational_i32(3, 2)),
                                     p.pow(x, n(0)),      p.pow(x, n(1)),   p.pow(p.add({x, n(1)}), n(2))};
  const std::vector<double> exponents = {2.0, -1.0, 0.5, 3.0, -2.0, 1.5, 0.0, 1.0, 2.0};
  auto vec = jit::compile_vector(roots, std::vector<ExprId>{x}, p, jit::VectorCompileOptions{.library_powers = true});
  ASSERT_TRUE(vec) << vec.error().message();
  std::vector<double> out(roots.size());
  for (double v : points) {
    vec->call(std::vector<double>{v}, out);
    for (std::size_t i = 0; i < roots.size(); ++i) {
      const double base = i + 1 == roots.size() ? 0.0 + v + 1.0 : v;
      const double want = std::pow(base, exponents[i]);
      ASSERT_TRUE(same(out[i], want)) << to_plain_string(p, roots[i]) << " at " << v << ": " << out[i] << " vs "
                                      << want;
    }
  }
}

}  // namespace
}  // namespace tessaryn::compiled_test
