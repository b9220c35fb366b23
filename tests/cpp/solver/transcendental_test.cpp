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
    ASSERT_FALSE(got->solutions.empty());
    EXPECT_FALSE(got->complex_only);
    const std::vector<std::pair<ExprId, double>> param{{a, c.a_value}, {n, 1.7}};
    for (const Solution& s : got->solutions) {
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

// Equations without a real solution but with complex ones. A real unknown
// gets the empty list, told that complex solutions exist by the principal
// complex value left out; a Complex or NonZero one gets that value. Either
// way it carries its record, marked not real, and the record's families are
// solutions as well (checked in complex doubles).
TEST_F(Transcendental, NoRealSolutionIsTheEmptyListForARealUnknown) {
  using C = std::complex<double>;
  struct Complex {
    std::string name;
    std::function<ExprId(ExprId)> equation;
    Inverse inverse;
    std::size_t families;
  };
  const std::vector<Complex> cases = {
      {"cos(v) - 2", [&](ExprId v) { return add({f("cos", v), I(-2)}); }, Inverse::Acos, 2},
      {"sin(v) - 2", [&](ExprId v) { return add({f("sin", v), I(-2)}); }, Inverse::Asin, 2},
      {"3 sin(2v + 1) + 5", [&](ExprId v) { return add({mul({I(3), f("sin", add({mul({I(2), v}), I(1)}))}), I(5)}); },
       Inverse::Asin, 2},
      {"cos(v) - (1 + 10^-20)",
       [&](ExprId v) {
         const ExprId level = pool.rational_from_parts(*Integer::from_string("100000000000000000001"),
                                                       *Integer::from_string("100000000000000000000"));
         return add({f("cos", v), mul({I(-1), level})});
       },
       Inverse::Acos, 2},
      {"sin(a v) - 2 (a real)", [&](ExprId v) { return add({f("sin", mul({a, v})), I(-2)}); }, Inverse::Asin, 2},
      {"exp(v) + 1", [&](ExprId v) { return add({f("exp", v), I(1)}); }, Inverse::Log, 1},
      {"exp(2v) + 1/3", [&](ExprId v) { return add({f("exp", mul({I(2), v})), Q(1, 3)}); }, Inverse::Log, 1},
      {"v exp(v) + 1", [&](ExprId v) { return add({mul({v, f("exp", v)}), I(1)}); }, Inverse::LambertW, 0},
  };
  const ExprId w = pool.symbol("w", Domain::Complex);
  const ExprId z = pool.symbol("z", Domain::NonZero);
  const ExprId q = pool.symbol("q", Domain::Positive);
  for (const Complex& c : cases) {
    for (ExprId v : {x, q, w, z}) {
      const bool real = v == x || v == q;
      SCOPED_TRACE(c.name + (real ? " real" : " complex"));
      const auto got = solve_transcendental(c.equation(v), v, pool);
      ASSERT_TRUE(got);
      const Solution* sol = nullptr;
      if (real) {
        EXPECT_TRUE(got->solutions.empty());
        ASSERT_TRUE(got->complex_only);
        ASSERT_TRUE(got->complex_only->principal);
        EXPECT_FALSE(got->complex_only->kernel);
        sol = &*got->complex_only->principal;
      } else {
        ASSERT_EQ(got->solutions.size(), 1u);
        EXPECT_FALSE(got->complex_only);
        sol = &got->solutions[0];
      }
      EXPECT_TRUE(sol->non_real);
      ASSERT_TRUE(sol->branch);
      const PrincipalBranch& b = *sol->branch;
      EXPECT_TRUE(b.non_real);
      EXPECT_FALSE(other_real_solutions(b));
      EXPECT_EQ(other_solutions_may_exist(b, v, pool), !real);
      EXPECT_EQ(b.inverse, c.inverse);
      EXPECT_EQ(b.others.size(), c.families);
      EXPECT_EQ(b.second_real_branch, PrincipalBranch::Second::No);
      const auto level = at(b.level);
      ASSERT_TRUE(level);
      if (c.inverse == Inverse::LambertW) {
        EXPECT_LT(*level, -std::exp(-1.0));
        continue;
      }
      // 1 + 10^-20 is the double 1: its complex values are out of reach of
      // doubles.
      if (std::fabs(*level) == 1.0) continue;
      auto inverse = [&](C u) {
        if (c.inverse == Inverse::Asin) return std::asin(u);
        if (c.inverse == Inverse::Acos) return std::acos(u);
        return std::log(u);
      };
      auto kernel = [&](C u) {
        if (c.inverse == Inverse::Asin) return std::sin(u);
        if (c.inverse == Inverse::Acos) return std::cos(u);
        return std::exp(u);
      };
      const C principal = inverse(C(*level, 0.0));
      EXPECT_GT(std::abs(principal.imag()), 0.1);
      EXPECT_LT(std::abs(kernel(principal) - *level), 1e-12);
      // The families at n = −2 .. 2, the principal value read as a symbol
      // bound to its complex value.
      const ExprId a_sym = pool.symbol("__principal__", Domain::Complex);
      for (ExprId o : b.others) {
        walk::NodeMemo<ExprId> memo;
        const std::optional<ExprId> substituted =
            solver::substitute_values(o, std::vector<ExprId>{b.principal}, {a_sym}, pool, memo);
        ASSERT_TRUE(substituted);
        const ExprId family = *substituted;
        for (long k = -2; k <= 2; ++k) {
          complex_eval::Bindings bind;
          bind.insert_or_assign(b.n, complex_f64::Complex{static_cast<double>(k), 0.0});
          bind.insert_or_assign(a_sym, complex_f64::Complex{principal.real(), principal.imag()});
          const auto val = complex_eval::eval_complex(family, pool, bind);
          ASSERT_TRUE(val) << k;
          EXPECT_LT(std::abs(kernel(C(val->re, val->im)) - *level), 1e-9) << k;
        }
      }
    }
  }
}

TEST_F(Transcendental, EmptyListsAndShapesHandedOn) {
  const ExprId w = pool.symbol("w", Domain::Complex);
  // exp(v) = 0 has no solution at all: the empty list, with nothing left out.
  for (ExprId v : {x, w}) {
    auto none = solve_transcendental(f("exp", v), v, pool);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->solutions.empty());
    EXPECT_FALSE(none->complex_only);
  }
  // A kernel polynomial whose roots are not real: a real unknown has no
  // solution, and complex ones exist, not formed; a Complex one is handed on.
  const ExprId u = f("exp", x);
  const auto complex_roots = solve_transcendental(add({pool.pow(u, I(2)), u, I(1)}), x, pool);
  ASSERT_TRUE(complex_roots);
  EXPECT_TRUE(complex_roots->solutions.empty());
  ASSERT_TRUE(complex_roots->complex_only);
  EXPECT_FALSE(complex_roots->complex_only->principal);
  EXPECT_EQ(complex_roots->complex_only->kernel, std::optional<ExprId>(u));
  const ExprId uw = f("exp", w);
  EXPECT_FALSE(solve_transcendental(add({pool.pow(uw, I(2)), uw, I(1)}), w, pool));
  // Roots −1 and −2: both left out for a real unknown; log(−1) and log(−2)
  // for a Complex one. Roots 1 and −2: log 1 alone for a real unknown.
  const auto both_negative = solve_transcendental(add({pool.pow(u, I(2)), mul({I(3), u}), I(2)}), x, pool);
  ASSERT_TRUE(both_negative);
  EXPECT_TRUE(both_negative->solutions.empty());
  ASSERT_TRUE(both_negative->complex_only && both_negative->complex_only->principal);
  const auto both_w = solve_transcendental(add({pool.pow(uw, I(2)), mul({I(3), uw}), I(2)}), w, pool);
  ASSERT_TRUE(both_w);
  EXPECT_EQ(both_w->solutions.size(), 2u);
  const auto mixed = solve_transcendental(add({pool.pow(u, I(2)), u, I(-2)}), x, pool);
  ASSERT_TRUE(mixed);
  ASSERT_EQ(mixed->solutions.size(), 1u);
  EXPECT_FALSE(mixed->complex_only);
  EXPECT_EQ(at(mixed->solutions[0].value), std::optional<double>(0.0));
  // An argument with a complex constant may be real at a complex value of
  // it: sin(x + I) = 2 keeps its principal value, not known to be non-real.
  const auto shifted = solve_transcendental(add({f("sin", add({x, pool.imaginary_unit()})), I(-2)}), x, pool);
  ASSERT_TRUE(shifted);
  ASSERT_EQ(shifted->solutions.size(), 1u);
  EXPECT_FALSE(shifted->solutions[0].non_real);
  // A kernel polynomial that vanishes identically, and shapes that do not
  // apply, are handed on.
  const ExprId vanishing = add({pool.pow(add({u, I(1)}), I(2)), mul({I(-1), pool.pow(u, I(2))}), mul({I(-2), u}), I(-1)});
  EXPECT_FALSE(solve_transcendental(vanishing, x, pool));
  EXPECT_FALSE(solve_transcendental(add({pool.pow(f("sin", x), I(2)), Q(-1, 4)}), x, pool));
  EXPECT_FALSE(solve_transcendental(add({pool.pow(x, I(2)), I(-4)}), x, pool));
}

// An unknown of domain Complex or NonZero: exp(w) = c > 0 and the Lambert
// shape at a level ≥ 0 carry the record of their complex solutions; a real
// unknown's answer is the only real solution and carries none.
TEST_F(Transcendental, AComplexUnknownIsToldOfTheOtherBranches) {
  const ExprId w = pool.symbol("w", Domain::Complex);
  const ExprId z = pool.symbol("z", Domain::NonZero);
  for (ExprId v : {x, w, z}) {
    const bool complex = v != x;
    const auto e = solve_transcendental(add({f("exp", v), I(-2)}), v, pool);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->solutions.size(), 1u);
    const Solution& es = e->solutions[0];
    EXPECT_FALSE(es.non_real);
    EXPECT_EQ(es.branch.has_value(), complex);
    if (complex) {
      EXPECT_EQ(es.branch->inverse, Inverse::Log);
      EXPECT_FALSE(es.branch->non_real);
      EXPECT_FALSE(other_real_solutions(*es.branch));
      // log c + 2πin, n ≠ 0, are solutions too.
      EXPECT_TRUE(other_solutions_may_exist(*es.branch, v, pool));
    }
    const auto l = solve_transcendental(add({mul({v, f("exp", v)}), I(-1)}), v, pool);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->solutions.size(), 1u);
    const Solution& ls = l->solutions[0];
    EXPECT_EQ(ls.branch.has_value(), complex);
    if (complex) {
      EXPECT_EQ(ls.branch->second_real_branch, PrincipalBranch::Second::No);
      EXPECT_FALSE(other_real_solutions(*ls.branch));
      EXPECT_TRUE(other_solutions_may_exist(*ls.branch, v, pool));
    }
    // v·exp(v) = 0: the one solution 0, with no other branch.
    const auto zero = solve_transcendental(mul({v, f("exp", v)}), v, pool);
    ASSERT_TRUE(zero);
    ASSERT_EQ(zero->solutions.size(), 1u);
    if (complex) {
      ASSERT_TRUE(zero->solutions[0].branch);
      EXPECT_FALSE(other_solutions_may_exist(*zero->solutions[0].branch, v, pool));
    }
  }
}

}  // namespace
}  // namespace tessaryn::transcendental::transcendental_test
