// The closed-form transcendental solver: every solution taken on a
// principal branch carries the record of that branch, and the other
// solutions the record names solve the equation too.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <optional>
#include <string>

#include "eval/complex_eval.h"
#include "eval/tree_f64.h"
#include "solver/solve/solve.h"
#include "solver/transcendental/transcendental.h"

namespace tessaryn::transcendental::transcendental_test {
namespace {

class Transcendental : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId n = pool.symbol("n", Domain::Real);
  ExprId I(long v) { return pool.integer(Integer(v)); }
  ExprId Q(long p, long q) { return pool.rational_from_parts(Integer(p), Integer(q)); }
  ExprId f(const char* name, ExprId e) { return pool.func(name, {e}); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  std::optional<double> at(ExprId e, std::vector<std::pair<ExprId, double>> values = {}) {
    jit::BindingMap b;
    for (auto& [s, v] : values) b.insert_or_assign(s, v);
    return eval::eval_f64_fresh(e, b, pool);
  }
};

struct Case {
  std::string name;
  std::function<ExprId()> equation;
  std::optional<Inverse> inverse;  // nothing: the solution is the only real one
  std::size_t families = 0;        // number of integer families of other solutions
  PrincipalBranch::Second second = PrincipalBranch::Second::No;
  double a_value = 0.0;            // the value of the parameter a, where the equation holds one
};

TEST_F(Transcendental, EveryPrincipalBranchAnswerCarriesItsRecord) {
  const std::vector<Case> cases = {
      {"sin(x) - 1/2", [&] { return add({f("sin", x), Q(-1, 2)}); }, Inverse::Asin, 2},
      {"sin(x)", [&] { return f("sin", x); }, Inverse::Asin, 2},
      {"2 sin(3x) - 1", [&] { return add({mul({I(2), f("sin", mul({I(3), x}))}), I(-1)}); }, Inverse::Asin, 2},
      {"sin(x) - a", [&] { return add({f("sin", x), mul({I(-1), a})}); }, Inverse::Asin, 2, {}, 0.3},
      {"sin(n x) - 1/2 (the family symbol avoids n)", [&] { return add({f("sin", mul({n, x})), Q(-1, 2)}); },
       Inverse::Asin, 2, {}, 0.0},
      {"cos(x)", [&] { return f("cos", x); }, Inverse::Acos, 2},
      {"cos(x/2 + 1) - 1/2", [&] { return add({f("cos", add({mul({Q(1, 2), x}), I(1)})), Q(-1, 2)}); },
       Inverse::Acos, 2},
      {"cos(x) + 1", [&] { return add({f("cos", x), I(1)}); }, Inverse::Acos, 2},
      {"tan(x) - 1", [&] { return add({f("tan", x), I(-1)}); }, Inverse::Atan, 1},
      {"tan(2x + 1) - 3", [&] { return add({f("tan", add({mul({I(2), x}), I(1)})), I(-3)}); }, Inverse::Atan, 1},
      {"x exp(x) + 1/5", [&] { return add({mul({x, f("exp", x)}), Q(1, 5)}); }, Inverse::LambertW, 0,
       PrincipalBranch::Second::Yes},
      {"(x + 1) exp(x + 1) + 1/4",
       [&] { return add({mul({add({x, I(1)}), f("exp", add({x, I(1)}))}), Q(1, 4)}); }, Inverse::LambertW, 0,
       PrincipalBranch::Second::Yes},
      {"x exp(x) - a", [&] { return add({mul({x, f("exp", x)}), mul({I(-1), a})}); }, Inverse::LambertW, 0,
       PrincipalBranch::Second::Unknown, -0.2},
      // W₀ is the only real solution for a level ≥ 0; exp and log are
      // inverted by the real log and exp, one-to-one.
      {"x exp(x) - 1", [&] { return add({mul({x, f("exp", x)}), I(-1)}); }, std::nullopt},
      {"2x exp(x) - 1", [&] { return add({mul({I(2), x, f("exp", x)}), I(-1)}); }, std::nullopt},
      {"exp(x)^2 - 3 exp(x) + 2",
       [&] { return add({pool.pow(f("exp", x), I(2)), mul({I(-3), f("exp", x)}), I(2)}); }, std::nullopt},
      {"log(x) - 2", [&] { return add({f("log", x), I(-2)}); }, std::nullopt},
      {"log(3x) - 1", [&] { return add({f("log", mul({I(3), x})), I(-1)}); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExprId e = c.equation();
    const auto got = solve_transcendental(e, x, pool);
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->empty());
    const std::vector<std::pair<ExprId, double>> param{{a, c.a_value}, {n, 1.7}};
    for (const Solution& s : *got) {
      // The solution itself solves the equation.
      std::vector<std::pair<ExprId, double>> bind = param;
      const auto xv = at(s.value, param);
      ASSERT_TRUE(xv);
      bind.emplace_back(x, *xv);
      const auto residual = at(e, bind);
      ASSERT_TRUE(residual);
      EXPECT_NEAR(*residual, 0.0, 1e-12);
      if (!c.inverse) {
        EXPECT_FALSE(s.branch);
        continue;
      }
      ASSERT_TRUE(s.branch);
      const PrincipalBranch& b = *s.branch;
      EXPECT_EQ(b.inverse, *c.inverse);
      EXPECT_EQ(b.others.size(), c.families);
      EXPECT_EQ(b.second_real_branch, c.second);
      if (pool.contains_free(e, n)) EXPECT_NE(pool.symbol_name(b.n), std::optional<std::string>("n"));
      else EXPECT_EQ(pool.symbol_name(b.n), std::optional<std::string>("n"));
      // The kernel's argument at the solution is the principal value, and
      // the kernel takes the level there.
      const auto arg_at = at(b.argument, bind), principal = at(b.principal, param), level = at(b.level, param);
      ASSERT_TRUE(arg_at && principal && level);
      EXPECT_NEAR(*arg_at, *principal, 1e-12);
      const std::string name(inverse_name(b.inverse));
      auto kernel_of = [&](double v) {
        if (b.inverse == Inverse::Asin) return std::sin(v);
        if (b.inverse == Inverse::Acos) return std::cos(v);
        if (b.inverse == Inverse::Atan) return std::tan(v);
        return v * std::exp(v);
      };
      EXPECT_NEAR(kernel_of(*principal), *level, 1e-12) << name;
      // Every member of every family (n from −3 to 3) is a solution as
      // well, and the families differ from the principal value somewhere.
      bool elsewhere = false;
      for (ExprId o : b.others) {
        for (long k = -3; k <= 3; ++k) {
          std::vector<std::pair<ExprId, double>> with_n = param;
          with_n.emplace_back(b.n, static_cast<double>(k));
          const auto v = at(o, with_n);
          ASSERT_TRUE(v);
          EXPECT_NEAR(kernel_of(*v), *level, 1e-9) << name << " n = " << k;
          elsewhere = elsewhere || std::fabs(*v - *principal) > 1e-6;
        }
      }
      if (!b.others.empty()) EXPECT_TRUE(elsewhere);
      if (b.inverse == Inverse::LambertW) {
        // W₋₁: v·e^v − level changes sign on (−40, −1), where the
        // principal branch (≥ −1) has no root.
        ASSERT_LT(*level, 0.0);
        ASSERT_GT(*level, -std::exp(-1.0));
        EXPECT_GE(*principal, -1.0);
        EXPECT_LT((-40.0 * std::exp(-40.0) - *level) * (-1.0 * std::exp(-1.0) - *level), 0.0);
      }
    }
  }
}

// Equations without a real solution but with complex ones: the principal
// complex value with its record, marked not real; the record's families are
// solutions as well (checked in complex doubles).
TEST_F(Transcendental, NoRealSolutionGivesThePrincipalComplexValue) {
  using C = std::complex<double>;
  struct Complex {
    std::string name;
    ExprId equation;
    Inverse inverse;
    std::size_t families;
  };
  const std::vector<Complex> cases = {
      {"cos(x) - 2", add({f("cos", x), I(-2)}), Inverse::Acos, 2},
      {"sin(x) - 2", add({f("sin", x), I(-2)}), Inverse::Asin, 2},
      {"3 sin(2x + 1) + 5", add({mul({I(3), f("sin", add({mul({I(2), x}), I(1)}))}), I(5)}), Inverse::Asin, 2},
      {"exp(x) + 1", add({f("exp", x), I(1)}), Inverse::Log, 1},
      {"exp(2x) + 1/3", add({f("exp", mul({I(2), x})), Q(1, 3)}), Inverse::Log, 1},
      {"x exp(x) + 1", add({mul({x, f("exp", x)}), I(1)}), Inverse::LambertW, 0},
  };
  for (const Complex& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = solve_transcendental(c.equation, x, pool);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    const Solution& s = (*got)[0];
    EXPECT_TRUE(s.non_real);
    ASSERT_TRUE(s.branch);
    const PrincipalBranch& b = *s.branch;
    EXPECT_TRUE(b.non_real);
    EXPECT_FALSE(other_real_solutions(b));
    EXPECT_EQ(b.inverse, c.inverse);
    EXPECT_EQ(b.others.size(), c.families);
    EXPECT_EQ(b.second_real_branch, PrincipalBranch::Second::No);
    const auto level = at(b.level);
    ASSERT_TRUE(level);
    if (c.inverse == Inverse::LambertW) {
      EXPECT_LT(*level, -std::exp(-1.0));
      continue;
    }
    auto inverse = [&](C v) {
      if (c.inverse == Inverse::Asin) return std::asin(v);
      if (c.inverse == Inverse::Acos) return std::acos(v);
      return std::log(v);
    };
    auto kernel = [&](C v) {
      if (c.inverse == Inverse::Asin) return std::sin(v);
      if (c.inverse == Inverse::Acos) return std::cos(v);
      return std::exp(v);
    };
    const C principal = inverse(C(*level, 0.0));
    EXPECT_GT(std::abs(principal.imag()), 0.1);
    EXPECT_LT(std::abs(kernel(principal) - *level), 1e-12);
    // The families at n = −2 .. 2, the principal value read as a symbol
    // bound to its complex value.
    const ExprId a_sym = pool.symbol("__principal__", Domain::Complex);
    for (ExprId o : b.others) {
      walk::NodeMemo<ExprId> memo;
      const ExprId family = solver::substitute_values(o, std::vector<ExprId>{b.principal}, {a_sym}, pool, memo);
      for (long k = -2; k <= 2; ++k) {
        complex_eval::Bindings bind;
        bind.insert_or_assign(b.n, complex_f64::Complex{static_cast<double>(k), 0.0});
        bind.insert_or_assign(a_sym, complex_f64::Complex{principal.real(), principal.imag()});
        const auto v = complex_eval::eval_complex(family, pool, bind);
        ASSERT_TRUE(v) << k;
        EXPECT_LT(std::abs(kernel(C(v->re, v->im)) - *level), 1e-9) << k;
      }
    }
  }
  // exp(x) = 0 has no solution at all: the empty list.
  auto none = solve_transcendental(f("exp", x), x, pool);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A kernel polynomial with complex roots, and one that vanishes
  // identically, are handed on; so are shapes that do not apply.
  const ExprId u = f("exp", x);
  EXPECT_FALSE(solve_transcendental(add({pool.pow(u, I(2)), u, I(1)}), x, pool));
  const ExprId vanishing = add({pool.pow(add({u, I(1)}), I(2)), mul({I(-1), pool.pow(u, I(2))}), mul({I(-2), u}), I(-1)});
  EXPECT_FALSE(solve_transcendental(vanishing, x, pool));
  EXPECT_FALSE(solve_transcendental(add({pool.pow(f("sin", x), I(2)), Q(-1, 4)}), x, pool));
  EXPECT_FALSE(solve_transcendental(add({pool.pow(x, I(2)), I(-4)}), x, pool));
}

// An unknown of domain Complex: exp(w) = c > 0 and the Lambert shape at a
// level ≥ 0 carry the record of their complex solutions; a real unknown's
// answer is the only real solution and carries none.
TEST_F(Transcendental, AComplexUnknownIsToldOfTheOtherBranches) {
  const ExprId w = pool.symbol("w", Domain::Complex);
  for (ExprId v : {x, w}) {
    const bool complex = v == w;
    const auto e = solve_transcendental(add({f("exp", v), I(-2)}), v, pool);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->size(), 1u);
    EXPECT_FALSE((*e)[0].non_real);
    EXPECT_EQ((*e)[0].branch.has_value(), complex);
    if (complex) {
      EXPECT_EQ((*e)[0].branch->inverse, Inverse::Log);
      EXPECT_FALSE((*e)[0].branch->non_real);
      EXPECT_FALSE(other_real_solutions(*(*e)[0].branch));
    }
    const auto l = solve_transcendental(add({mul({v, f("exp", v)}), I(-1)}), v, pool);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->size(), 1u);
    EXPECT_EQ((*l)[0].branch.has_value(), complex);
    if (complex) {
      EXPECT_EQ((*l)[0].branch->second_real_branch, PrincipalBranch::Second::No);
      EXPECT_FALSE(other_real_solutions(*(*l)[0].branch));
    }
  }
}

}  // namespace
}  // namespace tessaryn::transcendental::transcendental_test
