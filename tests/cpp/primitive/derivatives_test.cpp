// Forward and reverse derivatives of the primitives: their node shapes, and
// their values against central differences of high-precision references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "../support/arb_reference.h"
#include "../support/budget_stops.h"
#include "kernel/display.h"
#include "kernel/numeric.h"
#include "base/panic.h"
#include "primitive/primitive.h"

namespace tessaryn::derivatives_test {
namespace {

// The derivative rules and the double values that eval uses both come from this one registry, so a
// mismatch below can stem from either.
const PrimitiveRegistry& reg() { return PrimitiveRegistry::global_unprobed(); }

// A small double evaluator over the nodes that derivative rules build; the
// functions are the primitives' own double values.
double eval(const ExprPool& p, ExprId id, const std::unordered_map<ExprId, double>& env) {
  const ExprData& n = p.node(id);
  switch (n.kind()) {
    case Kind::Symbol:
      // Bindings are looked up by node id, not by name, and come first. pi is an ordinary symbol
      // that the rules create themselves, so it is unbound in env and is recognised by its name
      // afterwards.
      if (auto it = env.find(id); it != env.end()) return it->second;
      if (n.name() == "pi") return M_PI;
      // ADD_FAILURE does not stop the evaluation. The NAN returned next spreads through sums and
      // products up to the caller's comparison.
      ADD_FAILURE() << "unbound symbol " << n.name();
      return NAN;
    case Kind::Integer:
      return numeric::integer_to_f64(n.integer());
    case Kind::Rational:
      return numeric::rational_to_f64(n.rational());
    case Kind::Float:
      return n.flt().to_double();
    case Kind::Add: {
      double s = 0;
      for (ExprId a : n.args()) s += eval(p, a, env);
      return s;
    }
    case Kind::Mul: {
      double s = 1;
      for (ExprId a : n.args()) s *= eval(p, a, env);
      return s;
    }
    case Kind::Pow:
      return std::pow(eval(p, n.base(), env), eval(p, n.exp(), env));
    case Kind::Func: {
      std::vector<double> v;
      for (ExprId a : n.args()) v.push_back(eval(p, a, env));
      // Nested functions, such as the cos that the rule for sin builds, are evaluated by the
      // registry, which picks the function by its name and receives all argument values at once.
      auto r = reg().numeric_f64(n.name(), v);
      if (!r) ADD_FAILURE() << "no value for " << n.name();
      return r.value_or(NAN);
    }
    // Other node kinds, such as piecewise or predicates, count as errors here. A rule that starts
    // to build one needs a case above.
    default:
      ADD_FAILURE() << "unexpected node";
      return NAN;
  }
}

// The partial derivative of `name` in argument `k` at `pt`, by a central
// difference of the arb reference.
double reference_partial(const std::string& name, std::vector<double> pt, std::size_t k) {
  // The step is 1e-6 up to |pt| = 1 and grows with the point beyond that, so at -10 it is 1e-5.
  // The error of a central difference falls with h squared, which leaves it far below the
  // tolerance of 1e-6 for these smooth functions.
  const double h = 1e-6 * std::max(1.0, std::fabs(pt[k]));
  auto at = [&](double shift) {
    std::vector<Float> args;
    for (std::size_t i = 0; i < pt.size(); ++i) {
      Float f(300, pt[i]);
      // The shift is added in 300 bits, because adding 1e-6 to a double would round the step. Only
      // argument k moves.
      if (i == k) mpfr_add_d(f.get(), f.get(), shift, MPFR_RNDN);
      args.push_back(std::move(f));
    }
    auto v = testing_ref::value(name, args, 300);
    // A fatal ASSERT cannot be used in a lambda that returns a value, so the failure is recorded
    // here and NAN is handed back.
    EXPECT_TRUE(v.has_value()) << name;
    return v ? mpfr_get_d(v->lo.get(), MPFR_RNDN) : NAN;
  };
  // Both values have been rounded to doubles, so the subtraction loses digits: about 1e-16 over
  // 2e-6 leaves an error near 1e-10 for values around 1.
  return (at(h) - at(-h)) / (2 * h);
}

// The number of coordinates in point selects the form of the function: EllipticE with one value is
// the complete integral, with two the incomplete one.
struct DerivCase {
  std::string name;
  std::vector<double> point;
};

TEST(Derivatives, ForwardAndReverseMatchCentralDifferences) {
  // EllipticPi takes its arguments in the order n, angle, m. Ei and dilog appear on both sides of
  // 0.
  const std::vector<DerivCase> cases = {
      {"sin", {0.7}},       {"cos", {0.7}},        {"exp", {0.7}},         {"log", {0.7}},
      {"sqrt", {0.7}},      {"tan", {0.7}},        {"sinh", {0.7}},        {"cosh", {0.7}},
      {"tanh", {0.7}},      {"asin", {0.3}},       {"acos", {0.3}},        {"atan", {0.7}},
      {"asinh", {0.7}},     {"acosh", {1.7}},      {"atanh", {0.3}},       {"erf", {0.7}},
      {"erfc", {0.7}},      {"EllipticK", {0.3}},  {"EllipticE", {0.3}},   {"EllipticE", {0.8, 0.4}},
      {"EllipticF", {0.8, 0.4}}, {"EllipticPi", {0.3, 0.8, 0.4}}, {"EllipticPi", {-0.6, 1.1, -0.7}},
      {"lambert_w", {0.7}}, {"gamma", {1.7}},      {"digamma", {1.7}},     {"bessel_j0", {0.7}},
      {"bessel_j1", {0.7}}, {"Ei", {0.7}},         {"Ei", {-1.3}},         {"li", {1.7}},
      {"Si", {0.7}},        {"Ci", {0.7}},         {"Shi", {0.7}},         {"Chi", {0.7}},
      {"fresnels", {0.7}},  {"fresnelc", {0.7}},   {"dilog", {0.3}},       {"dilog", {-2.0}},
  };
  for (const DerivCase& c : cases) {
    // Ids only have meaning within their pool, so the pool, the symbols and env are built together
    // for each case.
    ExprPool p;
    std::vector<ExprId> syms;
    std::unordered_map<ExprId, double> env;
    for (std::size_t i = 0; i < c.point.size(); ++i) {
      syms.push_back(p.symbol("a" + std::to_string(i), Domain::Real));
      env[syms.back()] = c.point[i];
    }
    const ExprId g = p.symbol("g", Domain::Real);
    // g stands for the incoming gradient that the reverse rule multiplies into its entries. With
    // the value 1 an entry equals the plain partial derivative and can be compared with the same
    // reference as the forward result.
    env[g] = 1.0;
    const PrimitiveFunction* f = reg().find(c.name);
    ASSERT_NE(f, nullptr);
    // One reverse call yields an entry for each argument, while the forward rule is called once
    // per variable in the loop below.
    auto rev = f->diff_reverse(syms, g, p);
    ASSERT_TRUE(rev.has_value()) << c.name;
    ASSERT_EQ(rev->size(), syms.size()) << c.name;
    for (std::size_t k = 0; k < syms.size(); ++k) {
      const double expected = reference_partial(c.name, c.point, k);
      auto fwd = f->diff_forward(syms, syms[k], p);
      ASSERT_TRUE(fwd.has_value()) << c.name;
      const double tol = 1e-6 * std::max(1.0, std::fabs(expected));
      EXPECT_NEAR(eval(p, *fwd, env), expected, tol) << c.name << " forward in argument " << k;
      EXPECT_NEAR(eval(p, (*rev)[k], env), expected, tol) << c.name << " reverse in argument " << k;
    }
  }
  // atan2(y, x) has a forward rule only.
  ExprPool p;
  ExprId y = p.symbol("y", Domain::Real), x = p.symbol("x", Domain::Real);
  std::unordered_map<ExprId, double> env{{y, 0.3}, {x, -0.8}};
  const PrimitiveFunction* atan2 = reg().find("atan2");
  // The partial in y is x / (x^2 + y^2), here -0.8 / 0.73, and the partial in x is -y / (x^2 +
  // y^2). These closed forms allow a much tighter tolerance than a difference quotient.
  EXPECT_NEAR(eval(p, *atan2->diff_forward(std::vector{y, x}, y, p), env), -0.8 / (0.64 + 0.09), 1e-15);
  EXPECT_NEAR(eval(p, *atan2->diff_forward(std::vector{y, x}, x, p), env), -0.3 / (0.64 + 0.09), 1e-15);
  EXPECT_FALSE(atan2->diff_reverse(std::vector{y, x}, y, p));
}

struct RandomCase {
  std::string name;
  std::vector<std::pair<double, double>> ranges;  // one per argument
};

// Forward and reverse derivatives at pseudo-random points (a fixed seed)
// inside each function's real domain, away from its singularities.
TEST(Derivatives, ForwardAndReverseAtRandomPoints) {
  // Each range stops short of a singularity by far more than the difference step, which is at most
  // 1e-5 here, so both shifted points stay inside the domain.
  const std::pair<double, double> wide{-3, 3}, positive{0.1, 5}, unit{-0.9, 0.9};
  // tan stays within 1.3, below pi/2, and the second gamma range lies between the poles at -3 and
  // -2. The rows with angles up to 6 take the incomplete elliptic integrals past pi/2, where one
  // quarter period no longer covers the angle.
  const std::vector<RandomCase> cases = {
      {"sin", {wide}},       {"cos", {wide}},          {"exp", {wide}},       {"log", {positive}},
      {"sqrt", {positive}},  {"tan", {{-1.3, 1.3}}},   {"sinh", {wide}},      {"cosh", {wide}},
      {"tanh", {wide}},      {"asin", {unit}},         {"acos", {unit}},      {"atan", {wide}},
      {"asinh", {wide}},     {"acosh", {{1.1, 5}}},    {"atanh", {unit}},     {"erf", {wide}},
      {"erfc", {wide}},      {"EllipticK", {{-5, 0.95}}}, {"EllipticE", {{-5, 0.95}}},
      {"EllipticE", {{-1.5, 1.5}, {-5, 0.95}}},        {"EllipticF", {{-1.5, 1.5}, {-5, 0.95}}},
      {"EllipticF", {{-6, 6}, {-5, 0.9}}},
      {"EllipticPi", {{-5, 0.9}, {-1.5, 1.5}, {-5, 0.95}}},
      {"EllipticPi", {{-3, 0.5}, {-6, 6}, {-3, 0.9}}},
      {"lambert_w", {{-0.3, 5}}}, {"gamma", {positive}}, {"gamma", {{-2.8, -2.2}}},
      {"digamma", {positive}}, {"bessel_j0", {{-10, 10}}}, {"bessel_j1", {{-10, 10}}},
      {"Ei", {positive}},    {"Ei", {{-5, -0.1}}},     {"li", {{0.1, 0.9}}},  {"li", {{1.1, 10}}},
      {"Si", {{-10, 10}}},   {"Ci", {{0.1, 10}}},      {"Shi", {{-5, 5}}},    {"Chi", {{0.1, 10}}},
      {"fresnels", {wide}},  {"fresnelc", {wide}},     {"dilog", {{-5, 0.9}}},
  };
  uint64_t state = 0x2545f4914f6cdd1du;
  auto uniform = [&](double lo, double hi) {
    // The product wraps modulo 2^64, which is well defined for unsigned integers. All cases share
    // this sequence, so adding or moving a case changes the points of those after it.
    state = state * 6364136223846793005u + 1442695040888963407u;
    return lo + (hi - lo) * (static_cast<double>(state >> 11) * 0x1p-53);
  };
  for (const RandomCase& c : cases) {
    for (int trial = 0; trial < 6; ++trial) {
      ExprPool p;
      std::vector<ExprId> syms;
      std::vector<double> point;
      std::unordered_map<ExprId, double> env;
      for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        syms.push_back(p.symbol("a" + std::to_string(i), Domain::Real));
        point.push_back(uniform(c.ranges[i].first, c.ranges[i].second));
        env[syms.back()] = point.back();
      }
      const ExprId g = p.symbol("g", Domain::Real);
      env[g] = 1.0;
      const PrimitiveFunction* f = reg().find(c.name);
      auto rev = f->diff_reverse(syms, g, p);
      ASSERT_TRUE(rev.has_value()) << c.name;
      ASSERT_EQ(rev->size(), syms.size()) << c.name;
      for (std::size_t k = 0; k < syms.size(); ++k) {
        const double expected = reference_partial(c.name, point, k);
        auto fwd = f->diff_forward(syms, syms[k], p);
        ASSERT_TRUE(fwd.has_value()) << c.name;
        const double tol = 1e-6 * std::max(1.0, std::fabs(expected));
        // std::to_string prints six decimals, so the message shows the point only roughly; the
        // exact one comes from replaying the fixed seed.
        std::string where = c.name + "(";
        for (double v : point) where += std::to_string(v) + " ";
        EXPECT_NEAR(eval(p, *fwd, env), expected, tol) << where << ") forward in argument " << k;
        EXPECT_NEAR(eval(p, (*rev)[k], env), expected, tol) << where << ") reverse in argument " << k;
      }
    }
  }
}

// Whether the expression holds a power of the integer 0 with a negative
// exponent anywhere (a division by a structural zero).
bool has_zero_inverse(const ExprPool& p, ExprId root) {
  // The walk looks at structure, not at values. A base that merely evaluates to zero at the test
  // point is not reported.
  std::vector<ExprId> stack{root};
  std::unordered_map<ExprId, bool> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // Nodes can be shared between subexpressions, so marking them keeps a shared part from being
    // walked once per use.
    if (seen[id]) continue;
    seen[id] = true;
    const ExprData& n = p.node(id);
    switch (n.kind()) {
      case Kind::Pow: {
        const ExprData& b = p.node(n.base());
        // The base alone decides: a power of the literal 0 is reported whatever its exponent.
        if (b.kind() == Kind::Integer && b.integer().is_zero()) return true;
        stack.push_back(n.base());
        stack.push_back(n.exp());
        break;
      }
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
        for (ExprId a : n.args()) stack.push_back(a);
        break;
      // Nodes of other kinds are treated as leaves, and nothing below them is searched.
      default:
        break;
    }
  }
  return false;
}

// An argument slot of an elliptic application: the symbol with the given
// index, or (symbol < 0) the integer literal.
struct Slot {
  // Zero or more is an index into the values of the case, and literal is then ignored. Any
  // negative number selects literal.
  int symbol;
  int32_t literal;
};

struct SpecialCase {
  std::string name;
  std::vector<Slot> slots;
  // One value per distinct symbol, not per slot: the slots x, one, x need a single value.
  std::vector<double> symbols;  // the values of the symbols
};

// The elliptic partial derivatives divide by m, 1 - m, n, n - 1 and m - n;
// with literal 0 or 1 arguments, or n and m the same symbol, the rules use
// the limits instead. Every slot's reverse entry is checked against a
// central difference in that slot, every symbol's forward derivative
// against the sum over its slots, and no result divides by a zero.
TEST(Derivatives, EllipticAtCoincidingAndSpecialArguments) {
  const Slot x{0, 0}, y{1, 0}, zero{-1, 0}, one{-1, 1};
  const std::vector<SpecialCase> cases = {
      {"EllipticPi", {x, one, x}, {0.5}},          // n = m
      {"EllipticPi", {x, y, x}, {0.3, 0.8}},
      {"EllipticPi", {x, y, x}, {-2.5, 1.1}},
      {"EllipticPi", {zero, x, zero}, {0.8}},      // n = m = 0
      {"EllipticPi", {one, x, one}, {0.8}},        // n = m = 1
      {"EllipticPi", {zero, x, y}, {0.8, 0.6}},    // n = 0
      {"EllipticPi", {one, x, y}, {0.8, 0.6}},     // n = 1
      {"EllipticPi", {one, x, zero}, {0.8}},
      {"EllipticPi", {x, y, one}, {0.3, 0.8}},     // m = 1
      {"EllipticPi", {zero, x, one}, {0.8}},
      {"EllipticPi", {x, y, zero}, {0.3, 0.8}},
      {"EllipticE", {x, zero}, {0.8}},
      {"EllipticE", {x, one}, {0.8}},
      {"EllipticF", {x, zero}, {0.8}},
      {"EllipticF", {x, one}, {0.8}},
      {"EllipticK", {zero}, {}},
      {"EllipticE", {zero}, {}},
  };
  for (const SpecialCase& c : cases) {
    ExprPool p;
    std::vector<ExprId> syms;
    std::unordered_map<ExprId, double> env;
    for (std::size_t i = 0; i < c.symbols.size(); ++i) {
      syms.push_back(p.symbol("a" + std::to_string(i), Domain::Real));
      env[syms.back()] = c.symbols[i];
    }
    const ExprId g = p.symbol("g", Domain::Real);
    env[g] = 1.0;
    std::vector<ExprId> args;
    std::vector<double> point;
    for (const Slot& s : c.slots) {
      // Slots with the same symbol receive the same node id, which is how a rule can see that n
      // and m coincide. Two symbols with equal values would not show it.
      args.push_back(s.symbol >= 0 ? syms[s.symbol] : p.integer_i32(s.literal));
      // The reference needs a number for every slot, so x, one, x with the value 0.5 becomes the
      // point 0.5, 1, 0.5.
      point.push_back(s.symbol >= 0 ? c.symbols[s.symbol] : s.literal);
    }
    const std::string label = to_plain_string(p, p.func(c.name, args));
    const PrimitiveFunction* f = reg().find(c.name);
    std::vector<double> partial(args.size());
    // Slots are varied one at a time, including those holding a literal or a repeated symbol. For
    // m = 1 this evaluates at 1 + 1e-6, which still has a real value because the angle 0.8 keeps m
    // times sin^2 near 0.51.
    for (std::size_t k = 0; k < args.size(); ++k) partial[k] = reference_partial(c.name, point, k);
    auto rev = f->diff_reverse(args, g, p);
    ASSERT_TRUE(rev.has_value()) << label;
    ASSERT_EQ(rev->size(), args.size()) << label;
    for (std::size_t k = 0; k < args.size(); ++k) {
      EXPECT_FALSE(has_zero_inverse(p, (*rev)[k])) << label << " reverse entry " << k;
      EXPECT_NEAR(eval(p, (*rev)[k], env), partial[k], 1e-6 * std::max(1.0, std::fabs(partial[k])))
          << label << " reverse entry " << k;
    }
    // Cases without symbols, such as EllipticK of 0, skip this loop and are checked through their
    // reverse entry only.
    for (std::size_t i = 0; i < syms.size(); ++i) {
      double expected = 0;
      for (std::size_t k = 0; k < args.size(); ++k) {
        // By the chain rule a symbol used in several slots collects the partials of all of them:
        // for x, one, x the expected value is partial[0] + partial[2].
        if (c.slots[k].symbol == static_cast<int>(i)) expected += partial[k];
      }
      auto fwd = f->diff_forward(args, syms[i], p);
      ASSERT_TRUE(fwd.has_value()) << label;
      EXPECT_FALSE(has_zero_inverse(p, *fwd)) << label << ": " << to_plain_string(p, *fwd);
      EXPECT_NEAR(eval(p, *fwd, env), expected, 1e-6 * std::max(1.0, std::fabs(expected)))
          << label << " forward in a" << i;
    }
  }
}

TEST(Derivatives, EllipticConstantArgumentsAndMissingPartials) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId g = p.symbol("g", Domain::Real);
  const ExprId zero = p.integer_i32(0), one = p.integer_i32(1);
  // d/dx Pi(x, 1, x) at x = 1/2 is 0.8247831134985639642 (mpmath diff of
  // ellippi(t, 1, t) at 50 digits).
  auto d = reg().find("EllipticPi")->diff_forward(std::vector{x, one, x}, x, p);
  ASSERT_TRUE(d.has_value());
  EXPECT_FALSE(has_zero_inverse(p, *d)) << to_plain_string(p, *d);
  // The externally computed value allows 1e-14, where the difference quotient of the table test
  // stops at 1e-6.
  EXPECT_NEAR(eval(p, *d, {{x, 0.5}}), 0.8247831134985639642, 1e-14);
  // Nothing depends on x: the derivative is the integer 0, not 0 * 0^-1.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<ExprId>>>{
           {"EllipticPi", {y, one, y}}, {"EllipticPi", {y, y, y}}, {"EllipticK", {one}},
           {"EllipticE", {one}},        {"EllipticF", {y, one}},   {"EllipticE", {zero, y}}}) {
    auto r = reg().find(name)->diff_forward(args, x, p);
    ASSERT_TRUE(r.has_value()) << name;
    // Comparing ids demands the literal 0 node itself. A product with a factor 0 would be another
    // node and fail, even if it evaluated to 0.
    EXPECT_EQ(*r, zero) << name << ": " << to_plain_string(p, *r);
  }
  // K and E(m) have no derivative at m = 1 (K is infinite, E'(m) tends to
  // -inf): the reverse rules answer nothing rather than a division by 0.
  EXPECT_FALSE(reg().find("EllipticK")->diff_reverse(std::vector{one}, g, p));
  EXPECT_FALSE(reg().find("EllipticE")->diff_reverse(std::vector{one}, g, p));
}

struct Shapes : ::testing::Test {
  // The pool has to stay the first member: members are initialised in declaration order, and those
  // below create their nodes in it.
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId g = p.symbol("g", Domain::Real);
  ExprId one = p.integer_i32(1);
  ExprId m1 = p.integer_i32(-1);
  ExprId fwd(const char* name, std::vector<ExprId> args, ExprId var) {
    auto r = reg().find(name)->diff_forward(args, var, p);
    EXPECT_TRUE(r.has_value()) << name;
    // 0 is a valid node id, so after the recorded failure the caller goes on with a real but
    // unrelated node instead of reading an empty optional.
    return r.value_or(0);
  }
  std::string text(ExprId id) { return to_plain_string(p, id); }
};

TEST_F(Shapes, ForwardRulesBuildUnfoldedChainProducts) {
  // Equal expressions built in one pool get the same id, so comparing ids compares whole trees.
  // The trailing one is the derivative of the inner x, kept as a factor rather than folded away.
  EXPECT_EQ(fwd("sin", {x}, x), p.mul({p.func("cos", {x}), one}));
  EXPECT_EQ(fwd("log", {x}, x), p.mul({p.pow(x, m1), one}));
  // The rule for sqrt divides by 2 sqrt(x), written as a power with exponent -1, because the
  // pool's products have no separate division.
  EXPECT_EQ(fwd("sqrt", {x}, x), p.mul({one, p.pow(p.mul({p.integer_i32(2), p.func("sqrt", {x})}), m1)}));
  EXPECT_EQ(fwd("Si", {x}, x), p.mul({p.func("sin", {x}), p.pow(x, m1), one}));
  // S(x) integrates sin(pi t^2 / 2), so its derivative is that sine with x put in for t.
  ExprId half_pi_x2 = p.mul({p.pi(), p.rational_i32(1, 2), p.pow(x, p.integer_i32(2))});
  EXPECT_EQ(fwd("fresnels", {x}, x), p.mul({p.func("sin", {half_pi_x2}), one}));
  EXPECT_EQ(fwd("dilog", {x}, x),
            p.mul({m1, p.func("log", {p.add({one, p.mul({m1, x})})}), p.pow(x, m1), one}));
  // Exactly the four operands -1, log(1 - x), x^-1, 1.
  EXPECT_EQ(p.node(fwd("dilog", {x}, x)).args().size(), 4u);
  // erf of an argument without the variable keeps the factor 0.
  ExprId e = fwd("erf", {y}, x);
  const ExprData& en = p.node(e);
  ASSERT_EQ(en.kind(), Kind::Mul);
  EXPECT_NE(std::find(en.args().begin(), en.args().end(), p.integer_i32(0)), en.args().end());
  // heaviside gives diracdelta.
  EXPECT_EQ(fwd("heaviside", {x}, x), p.mul({p.func("diracdelta", {x}), one}));
  // tan re-uses the node being differentiated.
  ExprId tan_x = p.func("tan", {x});
  // The derivative is written as 1 + tan(x)^2 and not through cos, which lets it use the tan node
  // that already exists.
  EXPECT_EQ(fwd("tan", {x}, x), p.mul({p.add({one, p.pow(tan_x, p.integer_i32(2))}), one}));
}

TEST_F(Shapes, ReverseRulesAndTheSymbolPi) {
  auto cos_rev = reg().find("cos")->diff_reverse(std::vector{x}, g, p);
  ASSERT_TRUE(cos_rev);
  ASSERT_EQ(cos_rev->size(), 1u);
  const ExprData& n = p.node((*cos_rev)[0]);
  ASSERT_EQ(n.kind(), Kind::Mul);
  EXPECT_EQ(n.args().size(), 3u);
  // The reverse entry is the incoming gradient g times -1 times sin(x). There is no inner
  // derivative factor, because the reverse rule answers for the argument itself.
  EXPECT_EQ((*cos_rev)[0], p.mul({g, m1, p.func("sin", {x})}));
  // Every pi the rules build is the pool's one pi (domain Real).
  fwd("erf", {x}, x);
  fwd("erfc", {x}, x);
  fwd("fresnelc", {x}, x);
  reg().find("fresnels")->diff_reverse(std::vector{x}, g, p);
  int pis = 0;
  // Ids run from 0 to len - 1, so this visits every node the rules have created. A pi made with
  // another domain would be a separate symbol and raise the count to two.
  for (ExprId id = 0; id < p.len(); ++id) {
    const ExprData& d = p.node(id);
    if (d.kind() == Kind::Symbol && d.name() == "pi") {
      ++pis;
      EXPECT_EQ(d.domain(), Domain::Real);
    }
  }
  EXPECT_EQ(pis, 1);
}

TEST_F(Shapes, CountsAndFailedArgumentDerivatives) {
  // A compound argument cannot be differentiated without the differentiator's
  // rules, so the slots answer nothing (the failure is not reported further).
  ExprId compound = p.pow(x, y);
  for (const char* name : {"sin", "erf", "Ei", "gamma", "dilog"}) {
    EXPECT_FALSE(reg().find(name)->diff_forward(std::vector{compound}, x, p)) << name;
  }
  // The first argument x could be differentiated, but one failing argument makes the whole rule
  // answer nothing.
  EXPECT_FALSE(reg().find("EllipticF")->diff_forward(std::vector{x, compound}, x, p));
  // Functions that check their count.
  EXPECT_FALSE(reg().find("EllipticF")->diff_forward(std::vector{x}, x, p));
  EXPECT_FALSE(reg().find("EllipticPi")->diff_reverse(std::vector{x, y}, g, p));
  EXPECT_FALSE(reg().find("gamma")->diff_forward(std::vector{x, y}, x, p));
  EXPECT_FALSE(reg().find("atan2")->diff_forward(std::vector{x}, x, p));
  EXPECT_FALSE(reg().find("fresnels")->diff_reverse(std::vector{x, y}, g, p));
  // The registry look-up gates on the reserved arity before calling.
  EXPECT_FALSE(reg().diff_forward_by_name("sin", std::vector{x, y}, x, p));
  EXPECT_FALSE(reg().diff_forward_by_name("atan2", std::vector{x}, x, p));
  EXPECT_TRUE(reg().diff_forward_by_name("sin", std::vector{x}, x, p));
  EXPECT_FALSE(reg().diff_forward_by_name("no_such_function", std::vector{x}, x, p));
  // Slots that index their arguments treat an empty list as a broken invariant.
  EXPECT_THROW(reg().find("sin")->diff_forward({}, x, p), InternalFailure);
  EXPECT_THROW(reg().find("cos")->display({}, p), InternalFailure);
  EXPECT_THROW(reg().find("gamma")->simplify({}, p), InternalFailure);
  // Defaults answer nothing.
  for (const char* name : {"abs", "sign", "floor", "min", "re", "conjugate", "diracdelta", "trigamma"}) {
    // Two arguments are passed whatever the function's own count is, which makes no difference
    // where there is no rule to look at them.
    EXPECT_FALSE(reg().find(name)->diff_forward(std::vector{x, y}, x, p)) << name;
    EXPECT_FALSE(reg().find(name)->diff_reverse(std::vector{x, y}, g, p)) << name;
  }
}

// The checked slots answer the stop of an argument's differentiation as its
// refusal, for each kind of implementer (one-argument rule, factor rule,
// elliptic partials, atan2); unstopped they answer the plain slot's
// derivative.
TEST_F(Shapes, CheckedSlotsAnswerTheStopOfAnArgument) {
  // The argument x sin(xy) + x^3 holds a sum, products, a function and a power, so differentiating
  // it takes several steps at which a stop can occur.
  const ExprId u = p.add({p.mul({x, p.func("sin", {p.mul({x, y})})}), p.pow(x, p.integer_i32(3))});
  const std::vector<std::pair<const char*, std::vector<ExprId>>> cases = {
      {"sin", {u}}, {"gamma", {u}}, {"lambert_w", {u}}, {"EllipticF", {u, x}}, {"atan2", {u, x}}};
  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const auto& [name, args] : cases) {
    const CheckedDerivative checked = reg().diff_forward_by_name_or_stop(name, args, x, p);
    // The result has two layers: the outer one is empty when the differentiation was stopped and
    // then holds the error, the inner one is empty when there is no derivative. Both must be
    // filled before the double dereference below.
    ASSERT_TRUE(checked && *checked) << name;
    EXPECT_EQ(**checked, reg().diff_forward_by_name(name, args, x, p)) << name;
    // name and args are captured by value because the calls run after the loop has ended, when its
    // references are gone. An empty return means the call was not stopped.
    calls.emplace_back(name, [&, name, args]() -> std::optional<budget::BudgetError> {
      const CheckedDerivative d = reg().diff_forward_by_name_or_stop(name, args, x, p);
      if (d) return std::nullopt;
      return d.error();
    });
  }
  testing_support::expect_refusal_under_every_way(calls);
}

TEST_F(Shapes, DisplayTexts) {
  ExprId z = p.symbol("z", Domain::Real);
  struct Row {
    const char* name;
    std::vector<ExprId> args;
    const char* text;
  };
  // The expected texts show that display does not have to use the registry name and may print
  // fewer arguments than it gets: min of three arguments prints the first two.
  const std::vector<Row> rows = {
      {"sin", {x}, "sin(x)"},          {"abs", {x}, "|x|"},
      {"heaviside", {x}, "θ(x)"},      {"diracdelta", {x}, "δ(x)"},
      {"gamma", {x}, "Γ(x)"},          {"lambert_w", {x}, "W(x)"},
      {"digamma", {x}, "ψ(x)"},        {"trigamma", {x}, "ψ₁(x)"},
      {"bessel_j0", {x}, "J₀(x)"},     {"bessel_j1", {x}, "J₁(x)"},
      {"fresnels", {x}, "S(x)"},       {"fresnelc", {x}, "C(x)"},
      {"dilog", {x}, "Li₂(x)"},        {"atan2", {x, y}, "atan2(x, y)"},
      {"min", {x, y, z}, "min(x, y)"}, {"EllipticE", {x}, "EllipticE(x)"},
      {"EllipticE", {x, y}, "EllipticE(x, y)"}, {"EllipticPi", {x, y, z}, "EllipticPi(x, y, z)"},
      {"conjugate", {x}, "conjugate(x)"}, {"re", {x}, "re(x)"}, {"Chi", {x}, "Chi(x)"},
  };
  for (const Row& r : rows) EXPECT_EQ(reg().find(r.name)->display(r.args, p), r.text) << r.name;
  // The expected text is built from the pool's own printing of the sum, so the check does not
  // depend on the order in which x and y are printed.
  EXPECT_EQ(reg().find("sqrt")->display(std::vector{p.add({x, y})}, p), "sqrt(" + text(p.add({x, y})) + ")");
}

}  // namespace
}  // namespace tessaryn::derivatives_test
