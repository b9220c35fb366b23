// Forward and reverse derivatives of the primitives: their node shapes, and
// their values against central differences of high-precision references.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "../support/arb_reference.h"
#include "kernel/display.h"
#include "kernel/numeric.h"
#include "base/panic.h"
#include "primitive/primitive.h"

namespace tessaryn {
namespace {

const PrimitiveRegistry& reg() { return PrimitiveRegistry::global_unprobed(); }

// A small double evaluator over the nodes that derivative rules build; the
// functions are the primitives' own double values.
double eval(const ExprPool& p, ExprId id, const std::unordered_map<ExprId, double>& env) {
  const ExprData& n = p.node(id);
  switch (n.kind()) {
    case Kind::Symbol:
      if (auto it = env.find(id); it != env.end()) return it->second;
      if (n.name() == "pi") return M_PI;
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
      auto r = reg().numeric_f64(n.name(), v);
      if (!r) ADD_FAILURE() << "no value for " << n.name();
      return r.value_or(NAN);
    }
    default:
      ADD_FAILURE() << "unexpected node";
      return NAN;
  }
}

// The partial derivative of `name` in argument `k` at `pt`, by a central
// difference of the arb reference.
double reference_partial(const std::string& name, std::vector<double> pt, std::size_t k) {
  const double h = 1e-6 * std::max(1.0, std::fabs(pt[k]));
  auto at = [&](double shift) {
    std::vector<Float> args;
    for (std::size_t i = 0; i < pt.size(); ++i) {
      Float f(300, pt[i]);
      if (i == k) mpfr_add_d(f.get(), f.get(), shift, MPFR_RNDN);
      args.push_back(std::move(f));
    }
    auto v = testing_ref::value(name, args, 300);
    EXPECT_TRUE(v.has_value()) << name;
    return v ? mpfr_get_d(v->lo.get(), MPFR_RNDN) : NAN;
  };
  return (at(h) - at(-h)) / (2 * h);
}

struct DerivCase {
  std::string name;
  std::vector<double> point;
};

TEST(Derivatives, ForwardAndReverseMatchCentralDifferences) {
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
    ExprPool p;
    std::vector<ExprId> syms;
    std::unordered_map<ExprId, double> env;
    for (std::size_t i = 0; i < c.point.size(); ++i) {
      syms.push_back(p.symbol("a" + std::to_string(i), Domain::Real));
      env[syms.back()] = c.point[i];
    }
    const ExprId g = p.symbol("g", Domain::Real);
    env[g] = 1.0;
    const PrimitiveFunction* f = reg().find(c.name);
    ASSERT_NE(f, nullptr);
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
  EXPECT_NEAR(eval(p, *atan2->diff_forward(std::vector{y, x}, y, p), env), -0.8 / (0.64 + 0.09), 1e-15);
  EXPECT_NEAR(eval(p, *atan2->diff_forward(std::vector{y, x}, x, p), env), -0.3 / (0.64 + 0.09), 1e-15);
  EXPECT_FALSE(atan2->diff_reverse(std::vector{y, x}, y, p));
}

struct Shapes : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId g = p.symbol("g", Domain::Real);
  ExprId one = p.integer_i32(1);
  ExprId m1 = p.integer_i32(-1);
  ExprId fwd(const char* name, std::vector<ExprId> args, ExprId var) {
    auto r = reg().find(name)->diff_forward(args, var, p);
    EXPECT_TRUE(r.has_value()) << name;
    return r.value_or(0);
  }
  std::string text(ExprId id) { return to_plain_string(p, id); }
};

TEST_F(Shapes, ForwardRulesBuildUnfoldedChainProducts) {
  EXPECT_EQ(fwd("sin", {x}, x), p.mul({p.func("cos", {x}), one}));
  EXPECT_EQ(fwd("log", {x}, x), p.mul({p.pow(x, m1), one}));
  EXPECT_EQ(fwd("sqrt", {x}, x), p.mul({one, p.pow(p.mul({p.integer_i32(2), p.func("sqrt", {x})}), m1)}));
  EXPECT_EQ(fwd("Si", {x}, x), p.mul({p.func("sin", {x}), p.pow(x, m1), one}));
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
  EXPECT_EQ(fwd("tan", {x}, x), p.mul({p.add({one, p.pow(tan_x, p.integer_i32(2))}), one}));
}

TEST_F(Shapes, ReverseRulesAndTheSymbolPi) {
  auto cos_rev = reg().find("cos")->diff_reverse(std::vector{x}, g, p);
  ASSERT_TRUE(cos_rev);
  ASSERT_EQ(cos_rev->size(), 1u);
  const ExprData& n = p.node((*cos_rev)[0]);
  ASSERT_EQ(n.kind(), Kind::Mul);
  EXPECT_EQ(n.args().size(), 3u);
  EXPECT_EQ((*cos_rev)[0], p.mul({g, m1, p.func("sin", {x})}));
  // Every pi the rules build is the pool's one pi (domain Real).
  fwd("erf", {x}, x);
  fwd("erfc", {x}, x);
  fwd("fresnelc", {x}, x);
  reg().find("fresnels")->diff_reverse(std::vector{x}, g, p);
  int pis = 0;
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
    EXPECT_FALSE(reg().find(name)->diff_forward(std::vector{x, y}, x, p)) << name;
    EXPECT_FALSE(reg().find(name)->diff_reverse(std::vector{x, y}, g, p)) << name;
  }
}

TEST_F(Shapes, DisplayTexts) {
  ExprId z = p.symbol("z", Domain::Real);
  struct Row {
    const char* name;
    std::vector<ExprId> args;
    const char* text;
  };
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
  EXPECT_EQ(reg().find("sqrt")->display(std::vector{p.add({x, y})}, p), "sqrt(" + text(p.add({x, y})) + ")");
}

}  // namespace
}  // namespace tessaryn
