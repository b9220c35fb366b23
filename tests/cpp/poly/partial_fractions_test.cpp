// Partial fractions over the rationals and with symbolic parameters: the
// shapes of the result, recombination to the input on random inputs with
// repeated and irreducible quadratic factors, the hypotheses of the
// parametric decomposition, the per-thread slot, and budget stops.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/apart_param.h"
#include "poly/partial_fractions.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"

namespace tessaryn::partial_fractions::partial_fractions_test {
namespace {

using Env = std::map<ExprId, Rational>;

// The exact value of an expression built from bound symbols, numbers, sums,
// products and integer powers (nothing for a pole or another node).
std::optional<Rational> value(const ExprPool& pool, ExprId id, const Env& env) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: {
      // An unbound symbol gives no value instead of a default, so a test that forgets a binding
      // can't pass by accident.
      auto it = env.find(id);
      if (it == env.end()) return std::nullopt;
      return it->second;
    }
    case Kind::Integer:
      return Rational(n.integer());
    case Kind::Rational:
      return n.rational();
    case Kind::Add: {
      Rational s;
      for (ExprId k : n.ids()) {
        auto v = value(pool, k, env);
        if (!v) return std::nullopt;
        s += *v;
      }
      return s;
    }
    case Kind::Mul: {
      Rational p(1, 1);
      for (ExprId k : n.ids()) {
        auto v = value(pool, k, env);
        // One operand without a value leaves the whole product without one, even beside a zero
        // factor: 0 * (1/0) is nothing here, not 0.
        if (!v) return std::nullopt;
        p *= *v;
      }
      return p;
    }
    case Kind::Pow: {
      auto b = value(pool, n.base(), env);
      // The exponent must be an Integer node; x^(1/2) or x^a with a symbolic a has no value here,
      // even when a is bound in env.
      if (!b || pool.kind(n.exp()) != Kind::Integer) return std::nullopt;
      const long e = pool.node(n.exp()).integer().to_i64();
      // The pole has to be caught before the reciprocal below, which would divide by zero. A zero
      // base with exponent 0 passes and gives 1.
      if (e < 0 && b->is_zero()) return std::nullopt;
      Rational r(1, 1);
      // Multiplies |e| times, then inverts for a negative exponent: b = 3/5 and e = -2 give 9/25,
      // then 25/9. The cost grows with |e|, so the inputs evaluated in these tests keep their
      // exponents small.
      for (long i = 0; i < (e < 0 ? -e : e); ++i) r *= *b;
      if (e < 0) r = Rational(1, 1) / r;
      return r;
    }
    default:
      return std::nullopt;
  }
}

// Each test gets its own pool, and an ExprId means something only within that pool. The tests
// compare ids for equality, which relies on the pool giving the same id to the same expression
// built twice. pool must be declared before x, whose initializer uses it.
struct Apart : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId i(long v) { return pool.integer(Integer(v)); }
  ExprId q(long n, long d) { return pool.rational_i64_pair(n, d); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, i(e)); }
  ExprId inv(ExprId b) { return pw(b, -1); }
  // Coefficients run from the constant term upwards: {-1, 0, 1} is x^2 - 1 and {2, 2} is 2x + 2.
  ExprId poly(std::vector<long> c, ExprId var) {
    std::vector<Rational> r;
    for (long v : c) r.emplace_back(v, 1);
    return qgcd::to_expr(r, var, pool);
  }
  ExprId poly(std::vector<long> c) { return poly(std::move(c), x); }
};

// Compares ids, not values, so the exact form of a result is pinned: a polynomial part, then
// products of a numerator and a negative power, which is why the expected side writes out a
// numerator of 1.
TEST_F(Apart, ShapesOverTheRationals) {
  struct Case {
    const char* what;
    ExprId input;
    ExprId expected;
  };
  const ExprId xp1 = poly({1, 1}), xm1 = poly({-1, 1}), x2p1 = poly({1, 0, 1});
  // How some of these come out: 1/(2x+2) has its denominator made monic and the 1/2 moves to the
  // numerator. x/(x-1)^2 is ((x-1) + 1)/(x-1)^2, giving one term for each power. 1/(x(x+1)) has
  // residue 1/(0+1) = 1 at 0 and 1/(-1) = -1 at -1. x^3/(x^2+1) is improper and leaves x with
  // remainder -x.
  const Case cases[] = {
      {"zero numerator", pool.mul({i(0), inv(xp1)}), i(0)},
      {"(x^2-1)/(x-1)", pool.mul({poly({-1, 0, 1}), inv(xm1)}), xp1},
      {"1/(x+1)", inv(xp1), pool.mul({i(1), inv(xp1)})},
      {"1/(2x+2)", inv(poly({2, 2})), pool.mul({q(1, 2), inv(xp1)})},
      {"x/(x-1)^2", pool.mul({x, pw(xm1, -2)}), pool.add({pool.mul({i(1), inv(xm1)}), pool.mul({i(1), pw(xm1, -2)})})},
      {"1/(x(x+1))", inv(pool.mul({x, xp1})), pool.add({pool.mul({i(1), inv(x)}), pool.mul({i(-1), inv(xp1)})})},
      {"1/(x^2+1)", inv(x2p1), pool.mul({i(1), inv(x2p1)})},
      {"x^3/(x^2+1)", pool.mul({pw(x, 3), inv(x2p1)}), pool.add({x, pool.mul({i(-1), x, inv(x2p1)})})},
      {"a constant", q(3, 4), q(3, 4)},
  };
  for (const Case& c : cases) {
    auto r = apart(pool, c.input, x);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->value, c.expected) << c.what;
    // With purely rational coefficients no symbolic quantity can vanish, so no hypothesis is due.
    EXPECT_TRUE(r->side_conditions.empty()) << c.what;
  }
}

TEST_F(Apart, Refusals) {
  const ExprId y = pool.symbol("y", Domain::Real);
  // The second symbol y is enough for a refusal here: apart_rational works over Q and takes no
  // parameters.
  EXPECT_EQ(apart_rational(pool, pool.mul({x, y}), x).error().kind(), ApartError::Kind::NotRational);
  EXPECT_EQ(apart(pool, inv(pool.add({x, pool.func("sin", {x})})), x).error().kind(), ApartError::Kind::NotRational);
  // A denominator that is zero comes out of apart as NotRational, while the conversion further
  // down names the same situation ZeroDenominator.
  EXPECT_EQ(apart(pool, pool.mul({x, inv(pool.mul({i(0), x}))}), x).error().kind(), ApartError::Kind::NotRational);
  // A float is not rational over Q; a power whose degree passes 8192, or an
  // exponent past 2^32 - 1, is a rational function too large to convert.
  EXPECT_EQ(apart_rational(pool, pool.float_f64(53, 0.5), x).error().kind(), ApartError::Kind::NotRational);
  // The degree is 2 * 4097 = 8194, just past the bound. The next check puts the same power in the
  // denominator, where the bound holds as well.
  EXPECT_EQ(apart_rational(pool, pw(poly({1, 0, 1}), 4097), x).error().kind(), ApartError::Kind::TooLarge);
  EXPECT_EQ(apart(pool, inv(pw(poly({1, 0, 1}), 4097)), x).error().kind(), ApartError::Kind::TooLarge);
  EXPECT_EQ(apart(pool, inv(pool.add({pool.pow(x, pool.integer(Integer::pow2(40))), i(1)})), x).error().kind(),
            ApartError::Kind::TooLarge);
  // These two straddle the bound once squared: (x^4096 + 1)^2 has degree 8192 and is accepted,
  // (x^4097 + 1)^2 has degree 8194 and is refused. The bare x^8193 shows that a single power is
  // held to it too.
  const ExprId x4096 = pool.add({pw(x, 4096), i(1)}), x4097 = pool.add({pw(x, 4097), i(1)});
  EXPECT_TRUE(ratfn::expr_to_qx_fraction(pw(x4096, 2), x, pool).has_value());
  EXPECT_FALSE(ratfn::expr_to_qx_fraction(pw(x4097, 2), x, pool).has_value());
  EXPECT_FALSE(ratfn::expr_to_qx_fraction(pw(x, 8193), x, pool).has_value());
  EXPECT_EQ(ratfn::expr_to_qx_fraction_or_refusal(pw(x4097, 2), x, pool).error().kind(),
            ratfn::QxRefusal::Kind::TooLarge);
  // 2^70 does not fit in 64 bits. Cut to its low 64 bits it would read as 0 and turn x^(2^70) into
  // the constant 1, so the size must be detected on the big integer itself.
  EXPECT_EQ(ratfn::expr_to_qx_fraction_or_refusal(pool.pow(x, pool.integer(Integer::pow2(70))), x, pool).error().kind(),
            ratfn::QxRefusal::Kind::TooLarge);
  EXPECT_EQ(ratfn::expr_to_qx_fraction_or_refusal(pool.mul({x, y}), x, pool).error().kind(),
            ratfn::QxRefusal::Kind::NotRational);
  EXPECT_EQ(ratfn::expr_to_qx_fraction_or_refusal(inv(pool.mul({i(0), x})), x, pool).error().kind(),
            ratfn::QxRefusal::Kind::ZeroDenominator);
  // The messages are pinned word for word; rewording one means changing it here too.
  EXPECT_EQ(text(ApartError::Kind::TooLarge), "apart: exponent or degree too large for the decomposition");
  EXPECT_EQ(text(ApartError::Kind::NotRational), "apart: input is not a rational function of the variable");
  EXPECT_EQ(text(ApartError::Kind::ZeroDenominator), "apart: zero denominator");
  EXPECT_EQ(text(ApartError::Kind::FactorizationFailed), "apart: denominator factorization failed");
}

// The terms of a decomposition over Q: a polynomial part and products of a
// numerator with p^-k, p monic irreducible, deg numerator < deg p, each
// (p, k) once.
void check_shape(ExprPool& pool, ExprId result, ExprId x) {
  // A result with a single term is not an Add node, so it is wrapped to go through the same loop.
  // The ASSERT macros below return from this helper alone; the calling test records the failure
  // and carries on.
  std::vector<ExprId> terms = pool.kind(result) == Kind::Add ? pool.children(result) : std::vector<ExprId>{result};
  std::vector<std::pair<ExprId, long>> seen;
  int polynomial_terms = 0;
  for (ExprId t : terms) {
    // The 0 is a placeholder; has_power tells whether a denominator power was found.
    ExprId power = 0;
    bool has_power = false;
    std::vector<ExprId> rest;
    for (ExprId f : pool.kind(t) == Kind::Mul ? pool.children(t) : std::vector<ExprId>{t}) {
      // Only a negative power counts as the denominator. A positive one such as x^3 belongs to the
      // numerator and goes to rest. Exponents are taken to be Integer nodes, since integer() is
      // called without checking the kind.
      if (pool.kind(f) == Kind::Pow && pool.node(pool.node(f).exp()).integer().sign() < 0) {
        ASSERT_FALSE(has_power);
        has_power = true;
        power = f;
      } else {
        rest.push_back(f);
      }
    }
    if (!has_power) {
      ++polynomial_terms;
      continue;
    }
    const ExprId base = pool.node(power).base();
    const long k = -pool.node(pool.node(power).exp()).integer().to_i64();
    // Two terms over the same p^k should have been merged into one numerator. The same base with
    // another exponent is fine, as in 1/(x-1) + 1/(x-1)^2.
    for (auto& [b, e] : seen) EXPECT_FALSE(b == base && e == k);
    seen.emplace_back(base, k);
    auto bf = ratfn::expr_to_qx_fraction(base, x, pool);
    ASSERT_TRUE(bf);
    // A denominator with a single coefficient is a constant, so the base is a polynomial in x.
    ASSERT_EQ(bf->den.size(), 1u);
    EXPECT_EQ(bf->num.back(), Rational(1, 1));  // monic
    auto nf = ratfn::expr_to_qx_fraction(pool.mul(rest), x, pool);
    ASSERT_TRUE(nf);
    // The bound is the degree of p, not of p^k: over (x^2+1)^3 the numerator may have degree 0 or
    // 1, never 2 or more.
    EXPECT_LT(qgcd::degree(nf->num), qgcd::degree(bf->num));
  }
  EXPECT_LE(polynomial_terms, static_cast<int>(terms.size()));
}

TEST_F(Apart, RandomInputsRecombineAndHaveTheRightShape) {
  // The fixed seed repeats the same trials from run to run, and the trial number t in the messages
  // identifies a failing one. The sequence from uniform_int_distribution may differ between
  // standard libraries.
  std::mt19937 rng(2024);
  std::uniform_int_distribution<long> coef(-6, 6);
  // Irreducible factors, quadratics among them.
  const std::vector<std::vector<long>> factors = {
      {1, 1}, {-2, 1}, {3, 2}, {1, 0, 1}, {2, 1, 1}, {5, -2, 1}, {1, 1, 1, 1}, {-3, 0, 0, 1}, {1, 0, 2}};
  for (int t = 0; t < 60; ++t) {
    // The leading constant 1, 2 or 3 makes some denominators non-monic, so that the scale has to
    // be carried into the numerators.
    std::vector<ExprId> den_factors{i(1 + (rng() % 3))};
    long degree = 0;
    const int nf = 1 + static_cast<int>(rng() % 3);
    std::vector<std::size_t> used;
    for (int k = 0; k < nf; ++k) {
      std::size_t f = rng() % factors.size();
      // A factor drawn twice is skipped, so there may be fewer than nf of them, but the first draw
      // is always kept and the denominator always depends on x.
      if (std::find(used.begin(), used.end(), f) != used.end()) continue;
      used.push_back(f);
      const long e = 1 + static_cast<long>(rng() % 3);
      den_factors.push_back(pw(poly(factors[f]), e));
      degree += e * static_cast<long>(factors[f].size() - 1);
    }
    std::vector<long> num;
    // nd runs from 0 to degree + 2, so some numerators reach or pass the denominator's degree and
    // the polynomial part is tested too. The drawn coefficients may be zero, so the true degree
    // can be lower.
    const long nd = static_cast<long>(rng() % static_cast<unsigned>(degree + 3));
    for (long k = 0; k <= nd; ++k) num.push_back(coef(rng));
    const ExprId input = pool.mul({poly(num), inv(pool.mul(den_factors))});
    auto r = apart(pool, input, x);
    ASSERT_TRUE(r) << t;
    EXPECT_TRUE(r->side_conditions.empty());
    check_shape(pool, r->value, x);
    // The points 7/5, -11/5 and 13/5 miss the rational roots of the factors above, which are -1, 2
    // and -3/2. A point on a root would leave the input without a value and fail the assertion.
    for (long p : {7L, -11L, 13L}) {
      const Env env{{x, Rational(p, 5)}};
      auto a = value(pool, input, env), b = value(pool, r->value, env);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(*a, *b) << t << " at " << p << "/5";
    }
  }
}

TEST_F(Apart, ParametricDecompositionsAndTheirHypotheses) {
  const ExprId s = pool.symbol("s", Domain::Real);
  const ExprId ka = pool.symbol("ka", Domain::Real), ke = pool.symbol("ke", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  // 1/((s + ka)(s + ke)): two terms and the hypothesis ka - ke != 0.
  const ExprId in1 = inv(pool.mul({pool.add({s, ka}), pool.add({s, ke})}));
  auto r1 = apart(pool, in1, s);
  ASSERT_TRUE(r1);
  ASSERT_EQ(pool.kind(r1->value), Kind::Add);
  EXPECT_EQ(pool.children(r1->value).size(), 2u);
  std::vector<SideCondition> h = r1->side_conditions;
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].kind, AssumptionFact::NonZero);
  const Env env{{s, Rational(3, 7)}, {ka, Rational(2, 1)}, {ke, Rational(-5, 3)}};
  // Here the subject must equal 11/3 exactly, which fixes the sign and scale of the hypothesis: ke
  // - ka would give -11/3.
  EXPECT_EQ(*value(pool, h[0].subject, env), Rational(2, 1) - Rational(-5, 3));
  EXPECT_EQ(*value(pool, r1->value, env), *value(pool, in1, env));

  struct Case {
    const char* what;
    ExprId input;
    std::size_t hypotheses;
    std::optional<ExprId> expected;
  };
  const ExprId xa = pool.add({x, a});
  // A hypothesis is expected where the decomposition needs more than the input does. The pole of
  // 1/(a x + 1) is -1/a, which needs a to be nonzero. 1/(a (x + 1)) is already undefined at a = 0
  // and adds nothing. For x^2/(x^2 - a^2) the residues at a and -a are a/2 and -a/2, which divide
  // by nothing that can vanish. Cases with no expected form are checked by value alone.
  const Case cases[] = {
      {"a/(x+1)", pool.mul({a, inv(poly({1, 1}))}), 0, pool.mul({a, inv(poly({1, 1}))})},
      {"1/(a x + 1)", inv(pool.add({pool.mul({a, x}), i(1)})), 1, std::nullopt},
      {"1/(a (x + 1))", inv(pool.mul({a, poly({1, 1})})), 0, std::nullopt},
      {"1/(x + a)^2", pw(xa, -2), 0, pw(xa, -2)},
      {"x^2/(x^2 - a^2)", pool.mul({pw(x, 2), inv(pool.add({pw(x, 2), pool.mul({i(-1), pw(a, 2)})}))}), 0,
       std::nullopt},
  };
  // No denominator above vanishes at this point: a x + 1 is -29/6 and x + a is -11/6.
  const Env env2{{x, Rational(5, 3)}, {a, Rational(-7, 2)}};
  for (const Case& c : cases) {
    auto r = apart(pool, c.input, x);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->side_conditions.size(), c.hypotheses) << c.what;
    if (c.expected) {
      EXPECT_EQ(r->value, *c.expected) << c.what;
    }
    EXPECT_EQ(*value(pool, r->value, env2), *value(pool, c.input, env2)) << c.what;
  }
  // The hypothesis of 1/(a x + 1) is a itself.
  auto ra = apart(pool, inv(pool.add({pool.mul({a, x}), i(1)})), x);
  ASSERT_TRUE(ra);
  h = ra->side_conditions;
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].subject, a);
  // An integer beyond 64 bits is read exactly over Q, without hypotheses.
  const ExprId big = pool.integer(Integer::pow2(70));
  const ExprId in2 = inv(pool.mul({poly({1, 1}), poly({2, 1}), big}));
  // Shows that the rational road accepts this input by itself, so the empty hypotheses below
  // belong to a decomposition over Q.
  ASSERT_TRUE(apart_rational(pool, in2, x).has_value());
  auto r2 = apart(pool, in2, x);
  ASSERT_TRUE(r2);
  EXPECT_TRUE(r2->side_conditions.empty());
  EXPECT_EQ(*value(pool, r2->value, Env{{x, Rational(1, 3)}}), *value(pool, in2, Env{{x, Rational(1, 3)}}));
}

TEST_F(Apart, RandomParametricInputsRecombine) {
  const ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  std::mt19937 rng(77);
  std::uniform_int_distribution<long> c(-4, 4);
  for (int t = 0; t < 25; ++t) {
    // (x + a)^e1 (x - b)^e2 (x^2 + a) with a numerator in x, a, b.
    const long e1 = 1 + t % 2, e2 = 1 + (t / 2) % 2;
    // e1 changes with every trial, e2 with every second one, and the quadratic joins every third,
    // so any twelve trials in a row cover all eight combinations.
    std::vector<ExprId> den{pw(pool.add({x, a}), e1), pw(pool.add({x, pool.mul({i(-1), b})}), e2)};
    if (t % 3 == 0) den.push_back(pool.add({pw(x, 2), a}));
    // The constant term 1 + t % 5 plus b keeps the numerator from being identically zero. With
    // both exponents 1 and no quadratic the denominator has degree 2, so a nonzero x^2 coefficient
    // gives an improper fraction. Braced lists are evaluated left to right, which fixes the order
    // of the two draws.
    const ExprId num = pool.add({pool.mul({i(c(rng)), pw(x, 2)}), pool.mul({i(c(rng)), a, x}), i(1 + (t % 5)), b});
    const ExprId input = pool.mul({num, inv(pool.mul(den))});
    auto r = apart(pool, input, x);
    ASSERT_TRUE(r) << t;
    const std::vector<SideCondition>& h = r->side_conditions;
    EXPECT_FALSE(h.empty()) << t;  // a + b != 0 at least
    for (long p : {3L, -2L}) {
      const Env env{{x, Rational(p, 7)}, {a, Rational(5, 3)}, {b, Rational(-1, 4)}};
      // The identity is promised only where the hypotheses hold, so the point is checked against
      // them first. For example, a + b is 5/3 - 1/4 = 17/12 here.
      for (const SideCondition& sc : h) EXPECT_FALSE(value(pool, sc.subject, env)->is_zero());
      EXPECT_EQ(*value(pool, r->value, env), *value(pool, input, env)) << t;
    }
  }
}

TEST_F(Apart, DegreeBoundAndEachCallsOwnHypotheses) {
  const ExprId a = pool.symbol("a", Domain::Real);
  // Degree 17 in x: refused for its size with a parameter, fine over Q.
  EXPECT_EQ(apart(pool, inv(pool.add({pw(x, 17), a})), x).error().kind(), ApartError::Kind::TooLarge);
  EXPECT_TRUE(apart(pool, inv(pool.add({pw(x, 17), i(2)})), x).has_value());
  // A parametric success answers its hypotheses, a rational one none, and
  // an earlier answer keeps its own whatever calls follow.
  const ExprId in = inv(pool.mul({pool.add({x, a}), poly({1, 1})}));
  auto first = apart(pool, in, x);
  auto second = apart(pool, in, x);
  auto rational = apart(pool, inv(poly({1, 1})), x);
  // A failing call comes last, before any of the earlier answers is inspected, so the checks below
  // also show that it leaves their hypotheses alone.
  EXPECT_FALSE(apart(pool, inv(pool.add({x, pool.func("sin", {x})})), x));
  ASSERT_TRUE(first && second && rational);
  EXPECT_EQ(first->side_conditions.size(), 1u);
  EXPECT_EQ(second->side_conditions, first->side_conditions);
  EXPECT_TRUE(rational->side_conditions.empty());
  // a - 1 ≠ 0: the poles -a and -1 are distinct.
  const Env env{{a, Rational(4, 1)}};
  const auto v = value(pool, first->side_conditions[0].subject, env);
  ASSERT_TRUE(v);
  // Both a - 1 and 1 - a state the same hypothesis; at a = 4 they are 3 and -3, and the absolute
  // value accepts either.
  EXPECT_EQ(v->abs(), Rational(3, 1));
}

TEST_F(Apart, TheParametricDecompositionPollsTheBudget) {
  const ExprId a = pool.symbol("a", Domain::Real), b = pool.symbol("b", Domain::Real);
  const ExprId in = inv(pool.mul({pw(pool.add({x, a}), 3), pw(pool.add({x, b}), 3), pool.add({pw(x, 2), a, b})}));
  // Empties this thread's slot first, so that the refusal read later comes from this call and not
  // from something earlier.
  budget::take_refusal();
  budget::push_budget(budget::Budget{.max_steps = 20});
  auto r = apart_param::apart_parametric(pool, in, x);
  // The frame is popped before any assertion, because a failing ASSERT returns from the test and
  // would leave the limit in force for later tests on this thread.
  budget::pop_budget();
  ASSERT_FALSE(r.has_value());
  std::optional<budget::BudgetError> refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Steps);
  // The stop comes back as the decomposition's own stop, with the refusal.
  EXPECT_EQ(r.error().kind(), ApartError::Kind::Stopped);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), *refusal);
  // Without the frame the same input decomposes.
  auto ok = apart_param::apart_parametric(pool, in, x);
  ASSERT_TRUE(ok);
  const Env env{{x, Rational(1, 2)}, {a, Rational(3, 1)}, {b, Rational(-2, 5)}};
  EXPECT_EQ(*value(pool, ok->second, env), *value(pool, in, env));
}

// A stop met anywhere in the decomposition (the conversion over Q, the
// numerators, the parametric road, a stop already pending) comes back as
// Stopped carrying the refusal (E-BUDGET-00n), never as another kind: the
// driver does not take a stopped conversion for an input to try over the
// parameters.
TEST_F(Apart, AStopIsTheStoppedKindWithItsRefusal) {
  const ExprId a = pool.symbol("a", Domain::Real);
  std::vector<ExprId> factors;
  // The factors x + 1 to x + 12 give twelve distinct poles, work enough to meet a poll and a
  // charge.
  for (int k = 1; k <= 12; ++k) factors.push_back(pool.add({x, i(k)}));
  const ExprId over_q = inv(pool.mul(factors));
  const ExprId over_a = inv(pool.mul({pw(pool.add({x, a}), 3), pool.add({pw(x, 2), a})}));
  struct Case {
    const char* what;
    std::function<std::expected<ExprId, ApartError>()> run;
  };
  // The decomposition of an answer, or its error.
  auto value_of = [](const auto& r, auto get) -> std::expected<ExprId, ApartError> {
    // The entry points succeed with different types. This reduces each to its expression or its
    // error, so one loop can run them all.
    if (!r) return std::unexpected(r.error());
    return get(*r);
  };
  auto of_output = [](const ApartOutput& o) { return o.value; };
  const std::vector<Case> cases{
      {"apart_rational", [&]() { return apart_rational(pool, over_q, x); }},
      {"apart over Q", [&]() { return value_of(apart(pool, over_q, x), of_output); }},
      {"apart over a", [&]() { return value_of(apart(pool, over_a, x), of_output); }},
      {"apart_parametric",
       [&]() {
         return value_of(apart_param::apart_parametric(pool, over_a, x), [](const auto& o) { return o.second; });
       }},
  };
  for (const Case& c : cases) {
    // Run without a limit first: the input does decompose, so the failures below come from the
    // stop and not from the input.
    ASSERT_TRUE(c.run().has_value()) << c.what;
    // A cancel stops the first poll; a step limit of 1 stops the first charge.
    for (int mode = 0; mode < 2; ++mode) {
      budget::take_refusal();
      if (mode == 0) budget::request_cancel();
      // Mode 0 pushes a frame with default settings, so the cancel request is what ends the call;
      // mode 1 leaves the cancel unset and relies on the limit.
      budget::push_budget(mode == 0 ? budget::Budget{} : budget::Budget{.max_steps = 1});
      auto r = c.run();
      budget::pop_budget();
      budget::clear_cancel();
      // The frame, the cancel flag and the slot are all reset before the first assertion, since
      // whatever stayed behind would stop the next run as well.
      std::optional<budget::BudgetError> slot = budget::take_refusal();
      ASSERT_FALSE(r.has_value()) << c.what << " mode " << mode;
      EXPECT_EQ(r.error().kind(), ApartError::Kind::Stopped) << c.what << " mode " << mode;
      ASSERT_NE(r.error().budget_refusal(), nullptr) << c.what;
      EXPECT_TRUE(r.error().budget_refusal()->code().starts_with("E-BUDGET-00")) << c.what;
      EXPECT_EQ(r.error().budget_refusal()->kind(),
                mode == 0 ? budget::BudgetError::Kind::Cancelled : budget::BudgetError::Kind::Steps)
          << c.what;
      ASSERT_TRUE(slot.has_value()) << c.what;
      // The refusal is reported twice, in the thread's slot and inside the error, and both copies
      // must agree.
      EXPECT_EQ(*slot, *r.error().budget_refusal()) << c.what;
    }
    // A refusal already pending when the call starts ends it too.
    budget::record_refusal(budget::BudgetError(budget::BudgetError::Cancelled{}));
    auto pending = c.run();
    // Taking the refusal out is needed even though its value is dropped: left pending, it would
    // end the unlimited run that opens the next case.
    budget::take_refusal();
    ASSERT_FALSE(pending.has_value()) << c.what;
    EXPECT_EQ(pending.error().kind(), ApartError::Kind::Stopped) << c.what;
  }
}

// The conversion over Q answers a stop as Stopped with the refusal.
TEST_F(Apart, AStoppedConversionCarriesItsRefusal) {
  std::vector<ExprId> factors;
  for (int k = 1; k <= 200; ++k) factors.push_back(pool.add({x, i(k)}));
  const ExprId big = pool.mul(factors);
  budget::take_refusal();
  budget::request_cancel();
  // No budget frame is pushed here; the cancel request alone has to stop the conversion, which is
  // asked to charge its work.
  auto r = ratfn::expr_to_qx_fraction_or_refusal(big, x, pool, {.work = ratfn::Work::Charged});
  budget::clear_cancel();
  std::optional<budget::BudgetError> slot = budget::take_refusal();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ratfn::QxRefusal::Kind::Stopped);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().budget_refusal()->kind(), budget::BudgetError::Kind::Cancelled);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(*slot, *r.error().budget_refusal());
  // With the flag cleared and the slot emptied the same call succeeds, so the stop left nothing
  // behind and the 200 factors are within the size bound.
  EXPECT_TRUE(ratfn::expr_to_qx_fraction_or_refusal(big, x, pool, {.work = ratfn::Work::Charged}).has_value());
}

}  // namespace
}  // namespace tessaryn::partial_fractions::partial_fractions_test
