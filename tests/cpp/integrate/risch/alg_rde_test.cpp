// Algebraic function fields, the Risch equation over them, and the
// exponential case over square roots, radicals, two square roots, a nested
// square root and an algebraic exponent. Answers are differentiated back and
// compared as 128-bit balls at 20 random points; every verdict of
// non-elementarity is re-derived in the test from a residual equation over
// ℚ(x) (or over ℚ(t) after t = √x) that the ℚ(x) solver proves unsolvable.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ball/eval.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "flint/qmat.h"
#include "integrate/engine.h"
#include "integrate/risch/alg_function_field.h"
#include "integrate/risch/alg_rde.h"
#include "integrate/risch/rde.h"
#include "integrate/special.h"
#include "integrate/tower/exp_algebraic.h"
#include "integrate/tower/tower.h"
#include "kernel/display.h"
#include "../../support/budget_stops.h"
#include "../../support/pool_fixture.h"
#include "../../support/antiderivative_check.h"

namespace tessaryn {
namespace {

using alg_rde::Outcome;

RatUniPoly P(std::initializer_list<long> c) {
  RatUniPoly p;
  for (long v : c) p.emplace_back(v, 1L);
  return qgcd::trimmed(p);
}
RatFn F(std::initializer_list<long> n, std::initializer_list<long> d = {1}) { return RatFn::make(P(n), P(d)); }

struct Fx : testing_support::PoolFixture {
  ExprId ex(ExprId a) { return p.func("exp", {a}); }
  ExprId sq(ExprId a) { return p.func("sqrt", {a}); }
  ExprId xp1() { return add({x, n(1)}); }
  // G' against f as balls (128 bits unless asked) at 20 random points.
  void expect_antiderivative(ExprId G, ExprId f, std::uint32_t prec = 128) {
    testing_support::expect_antiderivative_by_balls(
        p, x, G, f, {.lo = 0.2, .hi = 2.5, .salt = 5, .min_compared = 16, .prec = prec});
  }
  // The exponential case on f (top level exp(u)), or the algebraic-exponent
  // entry when asked.
  integrate::IntegralResult exp_case(ExprId f, ExprId u) {
    std::vector<RewriteStep> log;
    const TowerLevel level{false, u, ex(u)};
    auto r = integrate_exp_tower(f, level, x, p, log);
    if (!r) return std::unexpected(r.error());
    Derived d;
    d.log.steps = std::move(log);
    d.value = *r;
    return d;
  }
};

bool has_tag(const std::vector<RewriteStep>& steps, std::string_view tag) {
  for (const RewriteStep& s : steps)
    if (s.rule == tag) return true;
  return false;
}

// The ℚ(x) equation y' + (fn/fd)·y = gn/gd has no solution.
void expect_no_rational_solution(const RatUniPoly& fn, const RatUniPoly& fd, const RatUniPoly& gn,
                                 const RatUniPoly& gd) {
  RdeOutcome r = rational_rde::solve_rde(fn, fd, gn, gd);
  EXPECT_TRUE(r.is_no_solution()) << "the residual equation is solvable or refused";
}

TEST(AlgFunctionField, ArithmeticAndDerivation) {
  auto f = AlgField::for_radical(2, P({0, 1}));  // y² = x
  ASSERT_TRUE(f);
  const AlgField::Elem y = AlgField::generator();
  EXPECT_TRUE(AlgField::eq(f->derivative(y), {RatFn{}, F({1}, {0, 2})}));
  EXPECT_TRUE(AlgField::eq(f->derivative(f->mul(y, y)), f->from_i64(1)));
  EXPECT_TRUE(f->from_i64(0).empty());
  EXPECT_TRUE(AlgField::eq(*f->pow({}, 0), f->from_i64(1)));
  EXPECT_FALSE(f->pow({}, -1));
  EXPECT_FALSE(AlgField::for_radical(2, {}));  // y² is not separable
  // The quartic of √x + √(x+1); products, powers and inverses agree.
  const std::vector<RatUniPoly> quartic{P({1}), {}, P({-2, -4}), {}, P({1})};
  auto K = AlgField::make(quartic);
  ASSERT_TRUE(K);
  const AlgField::Elem e{F({1, 1}), F({2}, {0, 1}), F({}), F({-1})};
  auto inv = K->inverse(e);
  ASSERT_TRUE(inv);
  EXPECT_TRUE(AlgField::eq(K->mul(e, *inv), K->from_i64(1)));
  EXPECT_TRUE(AlgField::eq(*K->pow(e, 3), K->mul(e, K->mul(e, e))));
  EXPECT_TRUE(AlgField::eq(*K->pow(e, -2), K->mul(*inv, *inv)));
  // Leibniz rule on the quartic.
  const AlgField::Elem g{F({0, 0, 1}), F({}), F({3}, {1, 1})};
  EXPECT_TRUE(AlgField::eq(K->derivative(K->mul(e, g)),
                           K->add(K->mul(K->derivative(e), g), K->mul(e, K->derivative(g)))));
  // α = √x + √(x+1): α' = 1/(2√x) + 1/(2√(x+1)) squared against the field.
  const AlgField::Elem a = AlgField::generator();
  const AlgField::Elem da = K->derivative(a);
  // (α²)' = 2α·α'
  EXPECT_TRUE(AlgField::eq(K->derivative(K->mul(a, a)), K->scale(K->mul(a, da), F({2}))));
}

// A budget stop met by the denominator bound, or pending when it ends, comes
// back as the Stopped refusal carrying that stop (never as another kind), and
// the coupled solver passes it on as its budget refusal.
TEST(AlgRdeBounds, DenominatorBoundAnswersAStopAsItsValue) {
  auto den = [](RatFn a, RatFn g) { return alg_rde::coupled_denominator_bound({{a}}, std::vector<RatFn>{g}, 1); };
  struct Case {
    const char* what;
    RatFn a, g;
  };
  // The residue 2 at x = 0 runs the residue search, which polls; a constant
  // A skips it, and only the bound's first poll meets the stop.
  const Case cases[] = {{"residue search", F({2}, {0, 1}), F({})},
                        {"no pole of A", F({}), F({1}, {0, 0, 0, 1})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(den(c.a, c.g).has_value());
    for (const testing_support::StopWay& way : testing_support::stop_ways()) {
      way.begin();
      auto r = den(c.a, c.g);
      way.end();
      const std::optional<budget::BudgetError> taken = budget::take_refusal();
      ASSERT_FALSE(r.has_value()) << way.code;
      EXPECT_EQ(r.error().kind, AlgRdeError::Stopped);
      ASSERT_NE(r.error().budget_refusal(), nullptr);
      EXPECT_EQ(r.error().budget_refusal()->code(), way.code);
      ASSERT_TRUE(taken.has_value());
      EXPECT_EQ(*taken, *r.error().budget_refusal());
    }
    // A stop already pending (as a charged product leaves it) is the answer.
    budget::record_refusal(budget::BudgetError::Steps{1, 2});
    auto p = den(c.a, c.g);
    (void)budget::take_refusal();
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().kind, AlgRdeError::Stopped);
    ASSERT_NE(p.error().budget_refusal(), nullptr);
    EXPECT_EQ(*p.error().budget_refusal(), budget::BudgetError(budget::BudgetError::Steps{1, 2}));
  }
  // The coupled solver: y' + (2/x)·y = 1 over ℚ(x)(√x) reaches the bound.
  auto K = AlgField::for_radical(2, P({0, 1}));
  ASSERT_TRUE(K);
  const AlgField::Elem f{F({2}, {0, 1})}, g{F({1})};
  ASSERT_FALSE(alg_rde::solve_coupled_system(*K, f, g, false).is_refused());
  budget::request_cancel();
  const Outcome o = alg_rde::solve_coupled_system(*K, f, g, false);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_TRUE(o.is_refused());
  EXPECT_EQ(o.error, AlgRdeError::Stopped);
  ASSERT_TRUE(o.budget);
  EXPECT_EQ(o.budget->code(), "E-BUDGET-003");
}

TEST(AlgRdeBounds, DenominatorAndDegreeBounds) {
  auto den = [](RatFn a, RatFn g) { return alg_rde::coupled_denominator_bound({{a}}, std::vector<RatFn>{g}, 1); };
  EXPECT_EQ(*den(F({2}, {0, 1}), F({})), P({0, 0, 1}));
  EXPECT_EQ(*den(F({-2}, {0, 1}), F({})), P({1}));
  EXPECT_EQ(*den(F({}), F({1}, {0, 0, 0, 1})), P({0, 0, 1}));
  EXPECT_EQ(den(F({1}, {0, 0, 1}), F({})).error(), AlgRdeError::NoCompleteBound);
  EXPECT_EQ(den(F({300}, {0, 1}), F({})).error(), AlgRdeError::ResidueBoundTooLarge);
  auto deg = [](RatFn a, RatFn g) { return alg_rde::degree_bound_at_infinity({{a}}, std::vector<RatFn>{g}, 1); };
  EXPECT_EQ(*deg(F({}), F({0, 0, 0, 1})), 4);
  EXPECT_EQ(*deg(F({3}, {0, 1}), F({1})), 1);
  EXPECT_EQ(*deg(F({5, 1}), F({})), 0);
  // y³ = x² + 1 is totally ramified at infinity, y² = x² + 1 is not.
  auto f3 = AlgField::for_radical(3, P({1, 0, 1}));
  auto f2 = AlgField::for_radical(2, P({1, 0, 1}));
  EXPECT_TRUE(alg_rde::radical_degree_bound(*f3, {}, f3->from_i64(1)));
  EXPECT_FALSE(alg_rde::radical_degree_bound(*f2, {}, f2->from_i64(1)));
  EXPECT_EQ(qmat::determinant({{Rational(1, 1), Rational(2, 1)}, {Rational(3, 1), Rational(4, 1)}}),
            Rational(-2, 1));
}

TEST(AlgRdeIrreducibility, SquaresAndRadicals) {
  struct Sq {
    RatUniPoly p;
    bool square;
  };
  const std::vector<Sq> squares = {{P({1, 2, 1}), true}, {P({0, 0, 4}), true},       {P({0, 0, 2}), false},
                                   {{Rational(1, 9)}, true}, {P({0, 0, -1}), false}, {P({0, 0, 0, 1}), false},
                                   {P({1, 0, 0, 0, 1}), false}, {{}, true}};
  for (const Sq& s : squares) EXPECT_EQ(alg_rde::is_square_poly(s.p), s.square);
  struct Rad {
    std::uint32_t n;
    RatUniPoly p;
    bool maybe, irreducible;
  };
  // (n, P, quick test says maybe reducible, exactly irreducible)
  const std::vector<Rad> rads = {
      {3, P({0, 1}), false, true},        {2, P({1, 0, 1}), false, true},  {2, P({0, 0, 1}), true, false},
      {3, P({0, 0, 1}), false, true},     {2, P({5}), true, true},        {1, P({0, 1}), true, true},
      {2, P({0, 0, 2}), true, true},      {6, P({0, 0, 0, 1}), true, false}, {4, P({0, 0, 0, 0, -4}), true, false},
      {4, P({0, 0, 0, 0, 4}), true, false}, {3, P({0, 0, 0, 8}), true, false}, {2, P({0, 0, 0, 0, 9}), true, false},
  };
  for (const Rad& r : rads) {
    SCOPED_TRACE(r.n);
    EXPECT_EQ(alg_rde::radical_maybe_reducible(r.n, r.p), r.maybe);
    EXPECT_EQ(alg_rde::radical_is_irreducible_or_stop(r.n, r.p), r.irreducible);
  }
  // The radicands whose test factors: a stop of the factorisation is the
  // budget's refusal, the one left pending.
  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const Rad& r : rads) {
    if (!r.maybe || r.p.size() < 2 || r.n < 2) continue;
    calls.emplace_back("radical_is_irreducible_or_stop", [&r]() -> std::optional<budget::BudgetError> {
      const auto proved = alg_rde::radical_is_irreducible_or_stop(r.n, r.p);
      if (proved) return std::nullopt;
      return proved.error();
    });
  }
  ASSERT_FALSE(calls.empty());
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(AlgRde, SolutionsProofsAndRefusals) {
  auto K = AlgField::for_radical(2, P({0, 1}));
  const AlgField::Elem y = AlgField::generator();
  // g = 0 gives 0; y' for f = 0 gives y.
  Outcome r0 = alg_rde::solve_rde(*K, {}, {}, false);
  ASSERT_TRUE(r0.is_solved());
  EXPECT_TRUE(r0.y.empty());
  Outcome r1 = alg_rde::solve_rde(*K, {}, K->derivative(y), false);
  ASSERT_TRUE(r1.is_solved());
  EXPECT_TRUE(AlgField::eq(r1.y, y));
  // exp(√x): v' + v/(2√x) = 1 has v = 2y − 2.
  Outcome r2 = alg_rde::solve_rde(*K, K->derivative(y), K->from_i64(1), false);
  ASSERT_TRUE(r2.is_solved());
  EXPECT_TRUE(AlgField::eq(r2.y, {F({-2}), F({2})}));
  // √x·exp(x): v' + v = y has no solution; the y-component of the same
  // equation over ℚ(x) is y₁' + (1 + 1/(2x))·y₁ = 1.
  Outcome r3 = alg_rde::solve_rde(*K, K->from_i64(1), y, false);
  EXPECT_TRUE(r3.is_no_solution());
  expect_no_rational_solution(P({1, 2}), P({0, 2}), P({1}), P({1}));
  // Without the irreducibility proof the same equation is refused.
  Outcome r4 = alg_rde::solve_rde(*K, K->from_i64(1), y, true);
  ASSERT_TRUE(r4.is_refused());
  EXPECT_EQ(r4.error, AlgRdeError::NotProvedIrreducible);
  // Degree 9: the quick stage runs, the complete stage refuses.
  auto K9 = AlgField::for_radical(9, P({0, 1}));
  Outcome r5 = alg_rde::solve_rde(*K9, K9->from_i64(1), AlgField::generator(), false);
  ASSERT_TRUE(r5.is_refused());
  EXPECT_EQ(r5.error, AlgRdeError::NoCompleteBound);
  // A field above the solver's degree cap is refused before any work.
  auto K20 = AlgField::for_radical(20, P({0, 1}));
  ASSERT_TRUE(K20);
  EXPECT_EQ(alg_rde::solve_rde(*K20, {}, K20->from_i64(1), false).error, AlgRdeError::AnsatzTooLarge);
  // A budget stop is a refusal carrying the budget error.
  budget::request_cancel();
  Outcome r6 = alg_rde::solve_rde(*K, K->from_i64(1), y, false);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_TRUE(r6.is_refused());
  ASSERT_TRUE(r6.budget.has_value());
  EXPECT_EQ(r6.budget->code(), "E-BUDGET-003");
  // Step limits stop the solver inside its stages: a refusal with the
  // budget error, or (with enough steps) the proof; never the proof or
  // another refusal while a stop is pending.
  for (std::uint64_t steps = 1; steps <= 64; ++steps) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    Outcome r7 = alg_rde::solve_rde(*K, K->from_i64(1), y, false);
    budget::clear_cancel();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    while (budget::is_budget_active()) budget::pop_budget();
    ASSERT_FALSE(r7.is_solved());
    if (steps == 1) {
      EXPECT_TRUE(r7.is_refused());
    }
    EXPECT_EQ(pending.has_value(), r7.budget.has_value()) << steps;
    if (r7.is_refused()) {
      ASSERT_TRUE(r7.budget.has_value()) << steps;
      EXPECT_EQ(r7.budget->code(), "E-BUDGET-002") << steps;
    } else if (steps == 64) {
      EXPECT_TRUE(r7.is_no_solution());
    }
  }
  EXPECT_EQ(std::string(fmt(AlgRdeError::NotProvedIrreducible)),
            "the minimal polynomial of the algebraic generator was not proved irreducible over ℚ(x)");
}

TEST(AlgRde, AnAnsatzStoppedByTheBudgetCarriesTheStop) {
  // One ansatz on its own, cut short while its basis is built (a step
  // limit) or before it starts (a cancel): the result is Budget and carries
  // the budget's own refusal.
  auto K = AlgField::for_radical(2, P({0, 1}));
  const AlgField::Elem y = AlgField::generator();
  budget::push_budget(budget::Budget{.max_steps = 1});
  const alg_rde::AnsatzResult r = alg_rde::solve_ansatz(*K, K->from_i64(1), y, P({1}), 4);
  (void)budget::take_refusal();
  budget::pop_budget();
  ASSERT_EQ(r.kind, alg_rde::AnsatzResult::Kind::Budget);
  ASSERT_TRUE(r.budget.has_value());
  EXPECT_EQ(r.budget->code(), "E-BUDGET-002");
  budget::request_cancel();
  const alg_rde::AnsatzResult c = alg_rde::solve_ansatz(*K, K->from_i64(1), y, P({1}), 4);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_EQ(c.kind, alg_rde::AnsatzResult::Kind::Budget);
  ASSERT_TRUE(c.budget.has_value());
  EXPECT_EQ(c.budget->code(), "E-BUDGET-003");
  // Unbudgeted, the same ansatz decides.
  EXPECT_NE(alg_rde::solve_ansatz(*K, K->from_i64(1), y, P({1}), 4).kind, alg_rde::AnsatzResult::Kind::Budget);
}

// Integrands built as derivatives of known antiderivatives G·exp(u): each is
// integrated by the exponential case (or the algebraic-exponent entry) and
// differentiated back.
TEST(AlgExpCase, ElementaryIntegrandsDifferentiateBack) {
  Fx f;
  const ExprId x = f.x;
  struct Row {
    ExprId G;  // antiderivative
    ExprId u;  // exponent
    const char* tag;
  };
  const ExprId sx = f.sq(x), sx1 = f.sq(f.xp1());
  const std::vector<Row> rows = {
      {f.mul({f.pw(x, f.q(3, 2)), f.ex(x)}), x, "risch_exp_sqrt_poly"},
      {f.mul({f.sq(f.add({f.pw(x, f.n(2)), f.n(1)})), f.ex(f.pw(x, f.n(2)))}), f.pw(x, f.n(2)), "risch_exp_sqrt_poly"},
      {f.mul({f.pw(f.xp1(), f.q(1, 3)), f.ex(f.mul({f.n(2), x}))}), f.mul({f.n(2), x}), "risch_exp_radical_poly"},
      {f.mul({f.add({x, f.pw(x, f.q(2, 3))}), f.ex(x)}), x, "risch_exp_radical_poly"},
      {f.mul({f.add({sx, sx1}), f.ex(x)}), x, "risch_exp_compositum_poly"},
      {f.mul({sx, sx1, f.ex(x)}), x, "risch_exp_compositum_poly"},
      {f.mul({f.sq(f.add({x, sx})), f.ex(x)}), x, "risch_exp_nested_radical_poly"},
      // Degree 60 is beyond the quick stage: the complete bounds must reach it.
      {f.mul({f.pw(x, f.n(60)), f.add({sx, sx1}), f.ex(x)}), x, "risch_exp_compositum_poly"},
      {f.mul({f.pw(f.add({x, f.n(-5)}), f.n(-2)), sx, f.sq(f.add({x, f.n(3)})), f.ex(x)}), x,
       "risch_exp_compositum_poly"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(f.text(r.G));
    auto d = diff_impl::diff(r.G, x, f.p);
    ASSERT_TRUE(d);
    const ExprId g = d->value;
    auto res = f.exp_case(g, r.u);
    ASSERT_TRUE(res) << f.text(g) << ": " << res.error().message();
    EXPECT_TRUE(has_tag(res->log.steps, r.tag)) << f.text(g);
    f.expect_antiderivative(res->value, g);
  }
  // The algebraic exponent: exp(√x) → (2√x − 2)·exp(√x), and relatives.
  const std::vector<ExprId> alg = {
      f.ex(sx),
      f.mul({sx, f.ex(sx)}),
      f.mul({f.inv(sx), f.ex(f.mul({f.n(3), sx}))}),
      f.ex(f.pw(x, f.q(1, 3))),
      // Coefficients up to 7·27! and 8!: doubles cancel, the ball check decides.
      f.mul({f.pw(x, f.n(3)), f.ex(f.pw(x, f.q(1, 7)))}),
      f.ex(f.pw(x, f.q(1, 8))),
      f.mul({f.add({f.n(1), f.mul({f.q(1, 2), f.inv(sx1)})}), f.ex(f.add({x, sx1}))}),
  };
  for (ExprId g : alg) {
    SCOPED_TRACE(f.text(g));
    RischCaseOutcome o = exp_algebraic::integrate_exp_of_algebraic(g, x, f.p);
    ASSERT_EQ(o.kind, RischCaseOutcome::Kind::Integrated) << (o.error ? o.error->message() : "not applicable");
    ASSERT_EQ(o.steps.size(), 1u);
    EXPECT_EQ(o.steps[0].rule, "risch_exp_of_algebraic");
    // The answers with coefficients near 10^29 need more than 128 bits.
    f.expect_antiderivative(o.value, g, g == alg[4] || g == alg[5] ? 256 : 128);
  }
  // Not this entry's shape.
  for (ExprId g : {f.ex(f.pw(x, f.n(2))), f.add({f.ex(sx), f.ex(sx1)}),
                   f.mul({f.ex(sx), f.p.func("log", {x})})})
    EXPECT_EQ(exp_algebraic::integrate_exp_of_algebraic(g, x, f.p).kind, RischCaseOutcome::Kind::NotApplicable)
        << f.text(g);
}

// Random antiderivatives (A + B·√p + C·√q)·exp(η) and (A + B·a^(1/3))·exp(η):
// their derivatives are answered, never declared non-elementary.
TEST(AlgExpCase, RandomDerivativesAreIntegratedBack) {
  Fx f;
  const ExprId x = f.x;
  std::mt19937 rng(20261215u);
  std::uniform_int_distribution<int> c(-3, 3);
  auto poly = [&](int deg, bool monic_nonconstant) {
    std::vector<ExprId> terms;
    for (int i = 0; i <= deg; ++i) {
      int v = c(rng);
      if (monic_nonconstant && i == deg) v = 1 + std::abs(v);
      if (v == 0) continue;
      terms.push_back(f.mul({f.n(v), f.pw(x, f.n(i))}));
    }
    if (terms.empty()) terms.push_back(f.n(1));
    return terms.size() == 1 ? terms[0] : f.add(terms);
  };
  for (int round = 0; round < 12; ++round) {
    const ExprId eta = poly(1 + round % 2, true);
    const ExprId p = f.add({poly(1 + round % 3, true), f.n(7)});
    const ExprId q = f.add({x, f.n(2 + round)});
    std::vector<ExprId> parts{poly(2, false), f.mul({poly(1, false), f.sq(p)})};
    if (round % 3 == 1) parts.push_back(f.mul({poly(1, false), f.sq(q)}));
    if (round % 3 == 2) parts = {poly(2, false), f.mul({poly(1, false), f.pw(q, f.q(1, 3))})};
    const ExprId G = f.mul({f.add(parts), f.ex(eta)});
    SCOPED_TRACE(f.text(G));
    auto d = diff_impl::diff(G, x, f.p);
    ASSERT_TRUE(d);
    auto r = f.exp_case(d->value, eta);
    ASSERT_TRUE(r) << r.error().code() << " " << r.error().message();
    f.expect_antiderivative(r->value, d->value);
  }
  // Nested roots √(a + √b).
  for (int round = 0; round < 4; ++round) {
    const ExprId eta = poly(1 + round % 2, true);
    const ExprId g = f.sq(f.add({poly(1, true), f.n(4), f.sq(f.add({x, f.n(1 + round)}))}));
    const ExprId G = f.mul({f.add({poly(1, false), f.mul({poly(1, false), g})}), f.ex(eta)});
    SCOPED_TRACE(f.text(G));
    auto d = diff_impl::diff(G, x, f.p);
    ASSERT_TRUE(d);
    auto r = f.exp_case(d->value, eta);
    ASSERT_TRUE(r) << r.error().code() << " " << r.error().message();
    f.expect_antiderivative(r->value, d->value);
  }
}

// Verdicts of non-elementarity, each re-derived from its residual equation.
TEST(AlgExpCase, ProvedNonElementaryWithResidualRecheck) {
  Fx f;
  const ExprId x = f.x;
  const ExprId sx = f.sq(x), sx1 = f.sq(f.xp1());
  auto expect_004 = [&](const integrate::IntegralResult& r, ExprId g) {
    ASSERT_FALSE(r) << f.text(g) << " answered " << f.text(r->value);
    EXPECT_EQ(r.error().code(), "E-INT-004") << f.text(g) << ": " << r.error().message();
  };
  // √x·exp(x): the √x component y₁' + (1 + 1/(2x))·y₁ = 1 (the erf integral).
  expect_004(f.exp_case(f.mul({sx, f.ex(x)}), x), sx);
  expect_no_rational_solution(P({1, 2}), P({0, 2}), P({1}), P({1}));
  // x^(1/3)·exp(x): the y¹ component y₁' + (1 + 1/(3x))·y₁ = 1.
  expect_004(f.exp_case(f.mul({f.pw(x, f.q(1, 3)), f.ex(x)}), x), x);
  expect_no_rational_solution(P({1, 3}), P({0, 3}), P({1}), P({1}));
  // (√x + √(x+1))·exp(x): over ℚ(x)(√x, √(x+1)) the √x component decouples
  // into the same equation as above.
  expect_004(f.exp_case(f.mul({f.add({sx, sx1}), f.ex(x)}), x), x);
  // √(x + √x)·exp(x): with t = √x it is 2t·√(t² + t)·exp(t²) dt, whose
  // root component is y' + (2t + (2t + 1)/(2(t² + t)))·y = 2t over ℚ(t).
  {
    auto r = f.exp_case(f.mul({f.sq(f.add({x, sx})), f.ex(x)}), x);
    ASSERT_FALSE(r);
    if (r.error().code() == "E-INT-004") {
      // 2t·2(t²+t) + 2t + 1 over 2(t² + t)
      expect_no_rational_solution(P({1, 2, 4, 4}), P({0, 2, 2}), P({0, 2}), P({1}));
    } else {
      EXPECT_EQ(r.error().code(), "E-INT-001") << r.error().message();
    }
  }
  // exp(√x)/x: with t = √x it is 2·exp(t)/t dt, and w' + w = 2/t has no
  // rational solution.
  {
    const ExprId g = f.mul({f.ex(sx), f.inv(x)});
    RischCaseOutcome o = exp_algebraic::integrate_exp_of_algebraic(g, x, f.p);
    ASSERT_EQ(o.kind, RischCaseOutcome::Kind::Failed);
    EXPECT_EQ(o.error->code(), "E-INT-004") << o.error->message();
    expect_no_rational_solution(P({1}), P({1}), P({2}), P({0, 1}));
  }
}

// Under every step limit exp(β) over a radical whose radicand is neither
// squarefree nor of a degree prime to the index (so that the irreducibility
// of yⁿ − a is decided by factoring a) answers its unstopped outcome or the
// stop carrying the refusal left pending.
TEST(AlgExpCase, StepLimitsGiveTheAnswerOrTheStop) {
  Fx f;
  const ExprId x = f.x;
  const ExprId g = f.ex(f.sq(f.add({f.pw(x, f.n(4)), f.pw(x, f.n(3))})));
  ASSERT_NE(exp_algebraic::integrate_exp_of_algebraic(g, x, f.p).kind, RischCaseOutcome::Kind::NotApplicable)
      << "not this entry's shape";
  auto call = [&]() -> std::expected<ExprId, integrate::IntegrationError> {
    RischCaseOutcome o = exp_algebraic::integrate_exp_of_algebraic(g, x, f.p);
    if (o.kind == RischCaseOutcome::Kind::Integrated) return o.value;
    if (o.error) return std::unexpected(*o.error);
    return std::unexpected(integrate::IntegrationError::not_implemented("not applicable"));
  };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, call, std::equal_to<ExprId>{}), 0);
}

// Give-ups are refusals: reducible defining polynomials, squares under the
// root, budget stops.
TEST(AlgExpCase, GiveUpsAreNotProofs) {
  Fx f;
  const ExprId x = f.x;
  // √x + √(4x) = 3√x: the quartic is reducible, the coupled equation is
  // refused (E-INT-001), never proved unsolvable.
  {
    auto r = f.exp_case(f.mul({f.add({f.sq(x), f.sq(f.mul({f.n(4), x}))}), f.ex(x)}), x);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-INT-001") << r.error().message();
    EXPECT_NE(r.error().message().find("not proved irreducible"), std::string::npos) << r.error().message();
  }
  // (1 − √(x² + 2x + 1)/(x + 1))·exp(x²) vanishes for x > −1: the radicand
  // is a square, so a missing solution of one component proves nothing.
  {
    const ExprId s = f.sq(f.add({f.pw(x, f.n(2)), f.mul({f.n(2), x}), f.n(1)}));
    const ExprId g = f.mul({f.add({f.n(1), f.mul({f.n(-1), s, f.inv(f.xp1())})}), f.ex(f.pw(x, f.n(2)))});
    auto r = f.exp_case(g, f.pw(x, f.n(2)));
    if (!r) {
      EXPECT_NE(r.error().code(), "E-INT-004") << r.error().message();
    }
  }
  // A budget stop keeps its code.
  budget::request_cancel();
  auto r = f.exp_case(f.mul({f.add({f.sq(x), f.sq(f.xp1())}), f.ex(x)}), x);
  RischCaseOutcome o = exp_algebraic::integrate_exp_of_algebraic(f.mul({f.ex(f.sq(x)), f.inv(x)}), x, f.p);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-003") << r.error().message();
  if (o.kind == RischCaseOutcome::Kind::Failed) {
    EXPECT_EQ(o.error->code(), "E-BUDGET-003");
  }
}

}  // namespace
}  // namespace tessaryn
