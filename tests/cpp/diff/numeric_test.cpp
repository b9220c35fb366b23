// Derivatives of random expressions agree with central differences of an
// independent high-precision evaluation at many points.
#include <gtest/gtest.h>

#include <algorithm>

#include "diff/diff.h"
#include "kernel/display.h"
#include "numeric_check.h"

namespace tessaryn::numeric_test {
namespace {

using namespace testing_diff;

// Compares derivatives of many generated expressions with central differences at random points,
// for the rule road, the polynomial road, forward mode and reverse mode. Each test builds its
// expressions in the pool of one Checker, differentiates them and hands the result to compare or
// checks it at points of its own. Points where either side has no value are skipped and counted,
// and each test that skips ends by demanding enough checked points, so it cannot pass by skipping
// nearly everything. Fixed seeds draw both expressions and points.
const std::vector<std::string> kAllFunctions = {
    "sin",   "cos",   "tan",     "exp",     "log",     "sqrt",   "atan",      "asin",
    "acos",  "sinh",  "cosh",    "tanh",    "asinh",   "acosh",  "atanh",     "erf",
    "erfc",  "gamma", "digamma", "bessel_j0", "bessel_j1", "lambert_w", "fresnels", "fresnelc",
    "dilog", "Ei",    "Si",      "Ci",      "Shi",     "Chi"};
// Shorter because diff_forward refuses functions it has no rule for, tan among them, and the
// forward test asserts that each call succeeds.
const std::vector<std::string> kForwardFunctions = {"sin", "cos", "exp", "log", "sqrt", "atan"};

// The pool is declared before the symbols because members are initialised in that order and each
// symbol is made in it. The counters add up over all calls to compare.
struct Checker {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  int checked = 0;
  int skipped = 0;

  Env point(std::mt19937& rng) {
    // Positive values below 1 keep log, sqrt, asin and atanh defined when applied to a bare
    // symbol. Nested arguments can still leave a domain.
    std::uniform_real_distribution<double> u(0.2, 0.9);
    Env env;
    env.emplace(x, make_float(u(rng)));
    env.emplace(y, make_float(u(rng)));
    env.emplace(z, make_float(u(rng)));
    return env;
  }

  // Compares the derivative `d` of `e` in `var` with central differences.
  void compare(ExprId e, ExprId var, ExprId d, std::mt19937& rng, const char* what) {
    for (int k = 0; k < 6; ++k) {
      Env env = point(rng);
      auto want = central_difference(pool, e, var, env);
      auto got = value_at(pool, d, env);
      // Undefined points are no failure here, since random nesting produces things like the
      // logarithm of a negative number.
      if (!want || !got) {
        ++skipped;
        continue;
      }
      ++checked;
      EXPECT_TRUE(close(*got, *want)) << what << " of " << to_plain_string(pool, e) << " in "
                                      << to_plain_string(pool, var) << ": derivative "
                                      << to_plain_string(pool, d) << " gives " << text(*got)
                                      << ", differences give " << text(*want);
    }
  }
};

TEST(NumericDerivatives, SymbolicDiffOverAllPrimitives) {
  Checker c;
  std::mt19937 rng(7);
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // Symbolic powers are off because diff refuses an exponent that contains the variable, and the
    // assertion below expects success.
    Generator gen(c.pool, {c.x, c.y}, kAllFunctions, seed, false);
    ExprId e = gen.expr(4);
    auto d = diff_impl::diff(e, c.x, c.pool);
    ASSERT_TRUE(d) << to_plain_string(c.pool, e) << ": " << d.error().message();
    c.compare(e, c.x, d->value, rng, "diff");
  }
  // 300 expressions at 6 points give 1800 chances, of which more than a third must have values on
  // both sides.
  EXPECT_GT(c.checked, 600) << c.skipped << " points skipped";
}

// A sum of 1500 random expressions with shared parts (terms defined at the
// points of comparison): the rule road's memo of a derivative per node grows
// past the size at which it moves from a hash map to pages indexed by id.
TEST(NumericDerivatives, LargeSumsMatch) {
  Checker c;
  std::mt19937 rng(13);
  for (uint32_t round = 0; round < 3; ++round) {
    // The points are drawn before the terms, so that each term can be tested at them before it is
    // accepted. One undefined term would leave the whole sum without a value.
    std::vector<Env> points;
    for (int k = 0; k < 3; ++k) points.push_back(c.point(rng));
    // The term, its differences and its own derivative have values there.
    auto defined = [&](ExprId t) {
      auto dt = diff_impl::diff(t, c.x, c.pool);
      if (!dt) return false;
      for (const Env& env : points) {
        // The derivative is evaluated separately, because it may lack a value at a point where the
        // term and its differences have one.
        if (!value_at(c.pool, t, env) || !central_difference(c.pool, t, c.x, env) || !value_at(c.pool, dt->value, env)) {
          return false;
        }
      }
      return true;
    };
    std::vector<ExprId> terms;
    // k counts attempts, not accepted terms, so a rejected seed is not tried again. The offset of
    // 100000 per round keeps the rounds' seeds apart while k stays below it.
    for (uint32_t k = 0; terms.size() < 1500; ++k) {
      Generator gen(c.pool, {c.x, c.y}, kAllFunctions, 100000 * round + k, false);
      // x + k + 1 makes every term a new node.
      const ExprId shift = c.pool.add({c.x, c.pool.integer_i32(static_cast<int>(k) + 1)});
      const ExprId t = c.pool.mul({gen.expr(3), c.pool.func("sin", {shift})});
      if (!defined(t)) continue;
      terms.push_back(t);
      // Each time the size reaches a multiple of 5, a product of the new term and an earlier one
      // is added: at size 5 that is t times terms[2]. These products share nodes with the plain
      // terms. At 1500 one more is added, so the sum ends with 1501 terms.
      if (terms.size() % 5 == 0) terms.push_back(c.pool.mul({t, terms[terms.size() / 2]}));
    }
    const ExprId e = c.pool.add(terms);
    auto d = diff_impl::diff(e, c.x, c.pool);
    ASSERT_TRUE(d) << d.error().message();
    const auto rule_steps = std::count_if(d->log.steps.begin(), d->log.steps.end(),
                                          [](const RewriteStep& s) { return s.rule.starts_with("diff_"); });
    // Only rules named diff_... are counted, so product and power steps come on top. The bound
    // shows that the sum took the rule road with a large number of nodes.
    ASSERT_GT(rule_steps, 3000);
    for (const Env& env : points) {
      auto want = central_difference(c.pool, e, c.x, env);
      auto got = value_at(c.pool, d->value, env);
      // Each term was found to be defined at these points, so a missing value is a failure here.
      ASSERT_TRUE(want && got) << "round " << round;
      EXPECT_TRUE(close(*got, *want)) << "round " << round << ": " << text(*got) << " vs " << text(*want);
    }
  }
}

TEST(NumericDerivatives, PolynomialRoadMatches) {
  Checker c;
  std::mt19937 rng(11);
  // Expanded integer polynomials take the FLINT road.
  for (int seed = 1; seed <= 40; ++seed) {
    std::mt19937 coef(seed);
    std::vector<ExprId> terms;
    // Degrees run from 3 to 19. The coefficients have their own generator, seeded per polynomial,
    // so they do not depend on how many numbers the points have used.
    const int degree = 3 + seed % 17;
    for (int i = 0; i <= degree; ++i) {
      const int a = std::uniform_int_distribution<int>(-50, 50)(coef);
      terms.push_back(c.pool.mul({c.pool.integer_i32(a), c.pool.pow(c.x, c.pool.integer_i32(i))}));
    }
    ExprId e = c.pool.add(terms);
    auto d = diff_impl::diff(e, c.x, c.pool);
    ASSERT_TRUE(d);
    ASSERT_FALSE(d->log.empty());
    // Confirms the road before the values are compared; otherwise the rules could give the right
    // answer and leave the polynomial code untested.
    EXPECT_EQ(d->log.steps[0].rule, "diff_univariate_poly");
    c.compare(e, c.x, d->value, rng, "polynomial diff");
  }
  // 40 polynomials at 6 points give 240 comparisons.
  EXPECT_GT(c.checked, 200);
}

TEST(NumericDerivatives, ForwardMode) {
  Checker c;
  std::mt19937 rng(5);
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Generator gen(c.pool, {c.x, c.y}, kForwardFunctions, seed, false);
    ExprId e = gen.expr(4);
    auto d = diff::diff_forward(e, c.x, c.pool);
    ASSERT_TRUE(d) << to_plain_string(c.pool, e) << ": " << d.error().message();
    c.compare(e, c.x, d->value, rng, "diff_forward");
  }
  EXPECT_GT(c.checked, 600) << c.skipped << " points skipped";
}

TEST(NumericDerivatives, ReverseModeAllPartials) {
  Checker c;
  std::mt19937 rng(3);
  const std::vector<ExprId> vars = {c.x, c.y, c.z};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // Reverse mode does differentiate powers with symbolic exponents, so they are switched on
    // here, and all three symbols may occur.
    Generator gen(c.pool, vars, kAllFunctions, seed, true);
    ExprId e = gen.expr(4);
    auto g = diff::grad(e, vars, c.pool);
    ASSERT_TRUE(g) << to_plain_string(c.pool, e) << ": " << g.error().message();
    ASSERT_EQ(g->size(), 3u);
    // A variable missing from the expression is compared too: its differences are 0 and its
    // partial must be as well.
    for (std::size_t i = 0; i < 3; ++i) c.compare(e, vars[i], (*g)[i], rng, "grad");
  }
  // The total is 300 * 3 * 6 = 5400 comparisons, of which more than a third must have been made.
  EXPECT_GT(c.checked, 1800) << c.skipped << " points skipped";
}

}  // namespace
}  // namespace tessaryn::numeric_test
