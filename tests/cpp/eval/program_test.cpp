// Register programs: compilation, the numbering of registers, runs at one
// point and in batches, the exact-exponent power rule and the univariate
// evaluator.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "base/panic.h"
#include "eval/program.h"
#include "eval/tree_f64.h"
#include "kernel/numeric.h"
#include "../support/pool_fixture.h"

namespace tessaryn::program_test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Programs : ::testing::Test, testing_support::PoolFixtureXY {
  ExprId fn(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }

  // The value of `e` over `inputs` at `values` (nothing when it has no
  // program is a test failure).
  std::optional<double> at(ExprId e, std::vector<ExprId> inputs, std::vector<double> values) {
    auto prog = program::compile(p, e, inputs);
    EXPECT_TRUE(prog) << to_plain_string(p, e);
    if (!prog) return std::nullopt;
    std::vector<double> r = prog->initial_registers();
    for (std::size_t i = 0; i < values.size(); ++i) r[i] = values[i];
    return program::run(*prog, r);
  }
};

TEST_F(Programs, RegistersAndInstructions) {
  // sin(x) * sin(x) + sin(x): one register and one instruction per distinct
  // node, inputs first, then leaves and operations in the order a
  // left-to-right walk first meets them.
  const ExprId s = fn("sin", {x});
  const ExprId e = p.add({p.mul({s, s}), s});
  auto prog = program::compile(p, e, std::vector<ExprId>{x});
  ASSERT_TRUE(prog);
  EXPECT_EQ(prog->input_count(), 1u);
  EXPECT_FALSE(prog->unsupported());
  const auto& code = prog->instructions();
  ASSERT_EQ(code.size(), 3u);
  EXPECT_EQ(code[0].op, EvalOp::Call1);
  EXPECT_EQ(code[0].a, 0u);
  EXPECT_EQ(code[0].dst, 1u);
  EXPECT_EQ(code[1].op, EvalOp::Mul2);
  EXPECT_EQ(code[1].a, 1u);
  EXPECT_EQ(code[1].b, 1u);
  EXPECT_EQ(code[2].op, EvalOp::Add2);
  EXPECT_EQ(prog->output_register(), code[2].dst);
  EXPECT_EQ(prog->initial_registers().size(), 4u);
  std::vector<double> r = prog->initial_registers();
  r[0] = 0.5;
  EXPECT_EQ(*program::run(*prog, r), (0.0 + std::sin(0.5) * std::sin(0.5)) + std::sin(0.5));

  // n-ary sums and products use the operand list; constants sit in the
  // initial registers; exact exponents are copied.
  const ExprId big = p.add({x, y, p.rational_i32(1, 3), p.mul({x, y, p.pow(x, n(3))})});
  auto q = program::compile(p, big, std::vector<ExprId>{x, y});
  ASSERT_TRUE(q);
  int addn = 0, muln = 0;
  for (const EvalInstr& in : q->instructions()) {
    addn += in.op == EvalOp::AddN;
    muln += in.op == EvalOp::MulN;
  }
  EXPECT_EQ(addn, 1);
  EXPECT_EQ(muln, 1);
  ASSERT_EQ(q->exact_exponents().size(), 1u);
  EXPECT_EQ(q->exact_exponents()[0].integer(), Integer(3));
  std::vector<double> r2 = q->initial_registers();
  r2[0] = 1.5;
  r2[1] = -2.0;
  EXPECT_DOUBLE_EQ(*program::run(*q, r2), 1.5 - 2.0 + 1.0 / 3.0 + 1.5 * -2.0 * std::pow(1.5, 3));
}

TEST_F(Programs, CallsOfLibraryFunctionsGiveTheRegistryValue) {
  // The one-argument calls that skip the registry's interface must give its
  // value bit for bit, at special values and outside the domain included.
  std::vector<double> points{0.0,  -0.0, 1.0,    -1.0,   0.5,   -0.5,   1e-310, -1e-310, 1e-20, 2.5,
                             -7.25, 710.0, -745.5, 1e300, -1e300, 1e22, 3.141592653589793,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), kNaN};
  for (int i = 0; i < 200; ++i) points.push_back(std::ldexp(std::sin(i * 12.9898) * 43758.5453, (i % 41) - 20));
  const auto& registry = PrimitiveRegistry::global_lookup();
  for (const char* name : {"sin", "cos", "tan", "exp", "log", "sqrt", "sinh", "cosh", "tanh", "asin", "acos", "atan"}) {
    auto prog = program::compile(p, fn(name, {x}), std::vector<ExprId>{x});
    ASSERT_TRUE(prog) << name;
    ASSERT_EQ(prog->instructions().size(), 1u);
    EXPECT_NE(prog->instructions()[0].direct, nullptr) << name;
    std::vector<double> r = prog->initial_registers();
    for (double v : points) {
      r[0] = v;
      std::optional<double> got = program::run(*prog, r);
      std::optional<double> want = registry.numeric_f64(name, std::span<const double>(&v, 1));
      ASSERT_EQ(got.has_value(), want.has_value()) << name << " " << v;
      if (!got) continue;
      if (std::isnan(*want)) {
        EXPECT_TRUE(std::isnan(*got)) << name << " " << v;
      } else {
        EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(*want)) << name << " " << v;
      }
    }
  }
}

TEST_F(Programs, InputsConstantsAndFlags) {
  // The expression is an input: no instructions.
  auto id = program::compile(p, y, std::vector<ExprId>{x, y});
  ASSERT_TRUE(id);
  EXPECT_TRUE(id->instructions().empty());
  EXPECT_EQ(id->output_register(), 1u);
  EXPECT_EQ(*at(y, {x, y}, {1.0, 7.5}), 7.5);

  // "pi" is the constant unless it is an input.
  const ExprId pi = p.pi();
  EXPECT_EQ(*at(p.mul({n(2), pi}), {x}, {0.0}), 2 * 3.141592653589793);
  EXPECT_EQ(*at(p.mul({n(2), pi}), {pi}, {1.5}), 3.0);

  // A symbol listed twice: the later position is read.
  EXPECT_EQ(*at(p.add({x, n(1)}), {x, y, x}, {1.0, 2.0, 10.0}), 11.0);
  // An input that is not a symbol keeps a register nothing reads.
  EXPECT_EQ(*at(p.add({x, n(1)}), {p.add({x, y}), x}, {100.0, 2.0}), 3.0);

  // Unbound symbols and unknown functions flag the program: no value at
  // any point, NaN in every batch element.
  for (ExprId e : {p.add({x, y}), p.add({x, fn("no_such_function", {x})})}) {
    auto prog = program::compile(p, e, std::vector<ExprId>{x});
    ASSERT_TRUE(prog);
    EXPECT_TRUE(prog->unsupported());
    std::vector<double> r = prog->initial_registers();
    EXPECT_FALSE(program::run(*prog, r));
    std::vector<double> col{1.0, 2.0};
    std::vector<std::span<const double>> cols{col};
    std::vector<double> out(2, 0.0);
    program::run_batch(*prog, cols, out, 0);
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
  }

  // Kinds without a numeric lowering give no program.
  std::pair<ExprId, ExprId> branch{p.lt(x, n(0)), n(1)};
  const std::vector<ExprId> refused = {
      p.piecewise({&branch, 1}, n(2)), p.add({p.lt(x, n(0)), n(1)}), p.forall(x, p.gt(x, n(0))),
      p.exists(x, p.gt(x, n(0))),      p.big_o(x),                    p.root_sum(p.add({p.pow(x, n(2)), n(-2)}), x, x)};
  for (ExprId e : refused) EXPECT_FALSE(program::compile(p, p.mul({y, e}), std::vector<ExprId>{x, y})) << to_plain_string(p, e);
}

TEST_F(Programs, ArithmeticRules) {
  const double nz = -0.0;
  // Sums start from +0.0: -0 + -0 is +0, also over the operand list.
  auto s2 = at(p.add({x, y}), {x, y}, {nz, nz});
  EXPECT_FALSE(std::signbit(*s2));
  const ExprId z = p.symbol("z", Domain::Real);
  auto s3 = at(p.add({x, y, z}), {x, y, z}, {nz, nz, nz});
  EXPECT_FALSE(std::signbit(*s3));
  auto m3 = at(p.mul({x, y, z}), {x, y, z}, {nz, 2.0, 3.0});
  EXPECT_TRUE(std::signbit(*m3));

  // The parity of a huge Integer exponent decides the sign; the same value
  // arriving as an input does not carry it.
  const ExprId odd = p.integer(Integer::pow2(53) + Integer(1));
  EXPECT_EQ(*at(p.pow(x, odd), {x}, {-1.0}), -1.0);
  EXPECT_EQ(*at(p.pow(x, y), {x, y}, {-1.0, 9007199254740993.0}), 1.0);
  EXPECT_EQ(*at(p.pow(x, odd), {x}, {-2.0}), -std::numeric_limits<double>::infinity());
  // A huge Rational exponent that is not an integer: plain pow.
  const ExprId third = p.rational_from_parts(Integer::pow2(60) + Integer(1), Integer(3));
  EXPECT_EQ(*at(p.pow(x, third), {x}, {-1.0}), std::pow(-1.0, numeric::rational_to_f64(p.node(third).rational())));
  // Below 2^53 the platform pow.
  EXPECT_EQ(*at(p.pow(x, p.rational_i32(3, 2)), {x}, {2.0}), std::pow(2.0, 1.5));
  EXPECT_TRUE(std::isnan(*at(p.pow(x, p.rational_i32(1, 2)), {x}, {-4.0})));

  // A function refusing its argument makes the whole point valueless.
  const ExprId e = p.add({fn("sin", {x}), fn("lambert_w", {x})});
  EXPECT_FALSE(at(e, {x}, {-1.0}));
  EXPECT_DOUBLE_EQ(*at(e, {x}, {1.0}), std::sin(1.0) + 0.5671432904097838);

  // Calls of two-argument functions go through the operand list; min and
  // max take exactly two values, so a longer call (gathered into a list past
  // eight arguments) has no value, as in the tree evaluator.
  EXPECT_EQ(*at(fn("max", {x, y}), {x, y}, {1.5, -2.0}), 1.5);
  EXPECT_EQ(*at(fn("atan2", {x, y}), {x, y}, {1.0, 0.0}), std::atan2(1.0, 0.0));
  EXPECT_NEAR(*at(fn("EllipticPi", {x, y, n(0)}), {x, y}, {0.0, 1.0}), 1.0, 1e-9);  // Pi(0, phi, 0) = phi
  std::vector<ExprId> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(p.mul({n(i - 4), x}));
  jit::BindingMap b;
  b.insert_or_assign(x, 1.5);
  for (std::size_t count : {3u, 8u, 9u}) {
    const ExprId call = fn("max", std::vector<ExprId>(nine.begin(), nine.begin() + count));
    EXPECT_FALSE(at(call, {x}, {1.5})) << count;
    EXPECT_FALSE(jit::eval_expr(call, b, p)) << count;
  }
}

TEST_F(Programs, RunsGiveTheTreeWalksBits) {
  // Random DAGs of sums and products of two to six operands, powers by
  // 2, -1, 3 .. 9, -2 and 1/2, and calls, at points with signed zeros,
  // infinities and NaN: the program's value is the tree walk's, bit for bit,
  // and it has none exactly where the walk has none.
  const ExprId z = p.symbol("z", Domain::Real);
  const std::vector<ExprId> inputs{x, y, z};
  uint64_t s = 12345;
  auto next = [&s](uint64_t m) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return s % m;
  };
  const ExprId exponents[] = {n(2), n(-1), n(3), n(4), n(5), n(8), n(9), n(-2), p.rational_i32(1, 2)};
  const char* names[] = {"sin", "exp", "log", "sqrt", "atan", "erf", "lambert_w", "abs"};
  for (int round = 0; round < 40; ++round) {
    std::vector<ExprId> made{x, y, z, n(-3), p.rational_i32(2, 7), p.pi()};
    for (int i = 0; i < 60; ++i) {
      auto pick = [&] { return made[made.size() - 1 - next(std::min<uint64_t>(made.size(), 12))]; };
      switch (next(4)) {
        case 0:
        case 1: {
          std::vector<ExprId> args;
          const uint64_t count = 2 + next(5);
          for (uint64_t k = 0; k < count; ++k) args.push_back(pick());
          made.push_back(next(2) ? p.add(args) : p.mul(args));
          break;
        }
        case 2:
          made.push_back(p.pow(pick(), exponents[next(std::size(exponents))]));
          break;
        default:
          made.push_back(fn(names[next(std::size(names))], {pick()}));
          break;
      }
    }
    const ExprId e = p.add({made.back(), made[made.size() - 2], made[made.size() - 3]});
    auto prog = program::compile(p, e, inputs);
    ASSERT_TRUE(prog);
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 3.75, 1e-200, -1e200,
                               std::numeric_limits<double>::infinity(), kNaN};
    for (int pt = 0; pt < 30; ++pt) {
      std::vector<double> values(3);
      for (double& v : values) v = specials[next(std::size(specials))];
      jit::BindingMap b;
      for (std::size_t i = 0; i < 3; ++i) b.insert_or_assign(inputs[i], values[i]);
      std::optional<double> walk = eval::eval_f64_fresh(e, b, p);
      std::vector<double> r = prog->initial_registers();
      std::copy(values.begin(), values.end(), r.begin());
      std::optional<double> run = program::run(*prog, r);
      ASSERT_EQ(run.has_value(), walk.has_value()) << to_plain_string(p, e);
      if (!walk) continue;
      if (std::isnan(*walk)) {
        EXPECT_TRUE(std::isnan(*run));
      } else {
        EXPECT_EQ(std::bit_cast<uint64_t>(*run), std::bit_cast<uint64_t>(*walk)) << to_plain_string(p, e);
      }
    }
  }
}

TEST_F(Programs, BatchesAreVariableMajor) {
  const ExprId e = p.add({p.mul({x, x}), y, fn("log", {x})});
  auto prog = program::compile(p, e, std::vector<ExprId>{x, y});
  ASSERT_TRUE(prog);
  std::vector<double> xs{1.0, 2.0, 3.0, -1.0, 5.0}, ys{10.0, 20.0, 30.0, 40.0, 50.0};
  std::vector<std::span<const double>> cols{xs, ys};
  std::vector<double> out(4, 0.0);
  program::run_batch(*prog, cols, out, 1);  // points 1 .. 4
  EXPECT_EQ(out[0], 4.0 + 20.0 + std::log(2.0));
  EXPECT_EQ(out[1], 9.0 + 30.0 + std::log(3.0));
  EXPECT_TRUE(std::isnan(out[2]));  // log(-1) is NaN, a value
  EXPECT_EQ(out[3], 25.0 + 50.0 + std::log(5.0));
  std::vector<double> too_many(3);
  EXPECT_THROW(program::run_batch(*prog, cols, too_many, 3), InternalFailure);
  std::vector<double> shortfile(1);
  EXPECT_THROW(program::run(*prog, shortfile), InternalFailure);
}

TEST_F(Programs, UnivariateEvaluator) {
  jit::BindingMap b;
  b.insert_or_assign(y, 3.0);
  b.insert_or_assign(x, 100.0);  // the variable's own binding is not an input
  UnivariateEvaluator f = UnivariateEvaluator::build(p.add({p.mul({x, y}), fn("exp", {x})}), x, b, p);
  ASSERT_TRUE(f.has_program());
  EXPECT_EQ(f.program()->input_count(), 2u);
  EXPECT_EQ(*program::call_univariate(f, 0.5), 0.5 * 3.0 + std::exp(0.5));
  EXPECT_EQ(*program::call_univariate(f, -2.0), -2.0 * 3.0 + std::exp(-2.0));

  // No program (a Piecewise): the tree evaluator with x rebound per call.
  std::pair<ExprId, ExprId> branch{p.lt(x, n(0)), p.mul({n(-1), x, y})};
  UnivariateEvaluator g = UnivariateEvaluator::build(p.piecewise({&branch, 1}, x), x, b, p);
  EXPECT_FALSE(g.has_program());
  EXPECT_EQ(*program::call_univariate(g, -2.0), 6.0);
  EXPECT_EQ(*program::call_univariate(g, 2.0), 2.0);
}

}  // namespace
}  // namespace tessaryn::program_test
