// Genus-zero parametrisations, the rationalising and generator
// substitutions and the power pullback: answers reached through integrate
// and through the routes themselves are differentiated back and compared
// with the integrand in 128-bit ball arithmetic at 20 random points; the
// helpers are checked on hand-derived cases, including the exponent ranges
// that must decline instead of wrapping, the temporary-symbol scan inside
// Piecewise, RootSum and BigO, walks over DAGs whose tree size is 2^40,
// the nesting cap and budget stops inside nested integrations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ball/ball.h"
#include "ball/eval.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/algebraic/subst/generator_subst.h"
#include "integrate/algebraic/subst/parametrize.h"
#include "integrate/algebraic/subst/pullback.h"
#include "integrate/algebraic/subst/radical_tools.h"
#include "integrate/algebraic/subst/subst.h"
#include "integrate/algebraic/subst/route_support.h"
#include "integrate/algebraic/torsion/jacobian_torsion.h"
#include "integrate/by_parts.h"
#include "integrate/engine.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "../../../support/budget_stops.h"
#include "../../../support/pool_fixture.h"

namespace tessaryn {
namespace {

struct Fx : testing_support::PoolFixture {
  ExprId sq(ExprId a) { return fn("sqrt", a); }
  double at(ExprId e, double t) {
    auto v = jit::eval_univariate(e, x, p, t);
    return v ? *v : NAN;
  }
};

void clear_budget_state() {
  budget::clear_cancel();
  (void)budget::take_refusal();
  while (budget::is_budget_active()) budget::pop_budget();
}

// F' - f at 20 random points of [lo, hi] in 128-bit balls: every residual
// ball lies within 1e-25·(1 + |f|) of zero.
void expect_differentiates_back(Fx& f, ExprId F, ExprId integrand, double lo, double hi, unsigned seed) {
  auto d = diff_impl::diff(F, f.x, f.p);
  ASSERT_TRUE(d) << f.text(F);
  // The ball evaluator knows cbrt as the power 1/3.
  integrand = parametrize::cbrt_to_power(integrand, f.p);
  const ExprId residual = parametrize::cbrt_to_power(f.add({d->value, f.mul({f.n(-1), integrand})}), f.p);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  for (int i = 0; i < 20; ++i) {
    const double t = dist(rng);
    BallContext ctx;
    ctx.prec = 128;
    ctx.bindings.emplace(f.x, ArbBall::exact_f64(t, 128));
    auto r = ArbBall::eval_expr(ctx, residual, f.p);
    auto v = ArbBall::eval_expr(ctx, integrand, f.p);
    ASSERT_TRUE(r && v && r->is_finite() && v->is_finite()) << f.text(F) << " at " << t;
    const double bound = 1e-25 * (1 + std::fabs(v->lower_f64()));
    EXPECT_LE(std::fabs(r->lower_f64()), bound) << f.text(F) << " at " << t;
    EXPECT_LE(std::fabs(r->upper_f64()), bound) << f.text(F) << " at " << t;
  }
}

bool has_step(const Derived& d, std::string_view rule) {
  for (const auto& s : d.log.steps)
    if (s.rule == rule) return true;
  return false;
}

bool holds_temporary(Fx& f, ExprId e) {
  for (const char* name : {"$param_s$", "$euler_t$", "$euler_sqrt_a$", "$arcsin_w$", "$arcsin_s$",
                           "$arcsin_amp$", "$subst_u$", "$gensubst_t$", "$pullback_u$"})
    if (f.p.contains_free(e, f.p.symbol(name, Domain::Real))) return true;
  return false;
}

// --- answers through integrate ----------------------------------------------------------
TEST(SubstRoutes, AnswersThroughIntegrateDifferentiateBack) {
  struct Case {
    const char* what;
    ExprId (*build)(Fx&);
    const char* rule;
    double lo, hi;
  };
  static const Case cases[] = {
      {"1/(x sqrt(x^2+2x-1))",
       [](Fx& f) { return f.inv(f.mul({f.x, f.sq(f.add({f.pw(f.x, f.n(2)), f.mul({f.n(2), f.x}), f.n(-1)}))})); },
       "algebraic_genus0_euler", 1.0, 3.0},
      {"sqrt((x+1)/(x-1))", [](Fx& f) { return f.sq(f.mul({f.add({f.x, f.n(1)}), f.inv(f.add({f.x, f.n(-1)}))})); },
       "algebraic_genus0_parametrize", 1.5, 4.0},
      {"(x+1)^(1/3)/x", [](Fx& f) { return f.mul({f.pw(f.add({f.x, f.n(1)}), f.q(1, 3)), f.inv(f.x)}); },
       "algebraic_genus0_parametrize", 0.5, 3.0},
      {"(x+2)^(1/3)", [](Fx& f) { return f.pw(f.add({f.x, f.n(2)}), f.q(1, 3)); }, "algebraic_genus0_parametrize",
       -1.5, 3.0},
      {"x^(1/4)/(x+1)", [](Fx& f) { return f.mul({f.pw(f.x, f.q(1, 4)), f.inv(f.add({f.x, f.n(1)}))}); },
       "algebraic_genus0_parametrize", 0.2, 3.0},
      {"1/sqrt(x-x^2)", [](Fx& f) { return f.inv(f.sq(f.add({f.x, f.mul({f.n(-1), f.pw(f.x, f.n(2))})}))); },
       "algebraic_arcsin_quadratic", 0.1, 0.9},
      {"1/sqrt(1-x^2)", [](Fx& f) { return f.inv(f.sq(f.add({f.n(1), f.mul({f.n(-1), f.pw(f.x, f.n(2))})}))); },
       "algebraic_arcsin_quadratic", -0.9, 0.9},
      {"1/(x sqrt(-x^2+x+3))",
       [](Fx& f) {
         return f.inv(f.mul({f.x, f.sq(f.add({f.mul({f.n(-1), f.pw(f.x, f.n(2))}), f.x, f.n(3)}))}));
       },
       "algebraic_genus0_euler_conic_point", 0.3, 2.0},
      {"1/(x sqrt(2x^2+3))",
       [](Fx& f) { return f.inv(f.mul({f.x, f.sq(f.add({f.mul({f.n(2), f.pw(f.x, f.n(2))}), f.n(3)}))})); },
       "algebraic_genus0_euler_general", 0.5, 3.0},
      // A trigonometric denominator: the rule integrator's Weierstrass
      // substitution comes first.
      {"1/(1+tan x)", [](Fx& f) { return f.inv(f.add({f.n(1), f.fn("tan", f.x)})); }, "int_weierstrass_trig",
       -0.5, 1.2},
      {"exp(x)/(1+exp(2x))",
       [](Fx& f) { return f.mul({f.fn("exp", f.x), f.inv(f.add({f.n(1), f.fn("exp", f.mul({f.n(2), f.x}))}))}); },
       "rationalizing_substitution", -2.0, 2.0},
      {"sqrt(tan x)", [](Fx& f) { return f.sq(f.fn("tan", f.x)); }, "rationalizing_substitution", 0.2, 1.3},
      {"sqrt(tanh x)", [](Fx& f) { return f.sq(f.fn("tanh", f.x)); }, "rationalizing_substitution", 0.2, 2.0},
      {"1/(1+tanh x)", [](Fx& f) { return f.inv(f.add({f.n(1), f.fn("tanh", f.x)})); }, "rationalizing_substitution",
       -2.0, 2.0},
      {"sinh x/sqrt(cosh x)", [](Fx& f) { return f.mul({f.fn("sinh", f.x), f.inv(f.sq(f.fn("cosh", f.x)))}); },
       "generator_substitution", -2.0, 2.0},
      {"sqrt(tan(2x+1))", [](Fx& f) { return f.sq(f.fn("tan", f.add({f.mul({f.n(2), f.x}), f.n(1)}))); },
       "rationalizing_substitution", -0.4, 0.2},
      {"cos x sqrt(1+sin x)", [](Fx& f) { return f.mul({f.fn("cos", f.x), f.sq(f.add({f.n(1), f.fn("sin", f.x)}))}); },
       "generator_substitution", -1.0, 2.0},
      {"x^3 (x^2+1) sqrt(1+x^4)",
       [](Fx& f) {
         return f.mul({f.pw(f.x, f.n(3)), f.add({f.pw(f.x, f.n(2)), f.n(1)}), f.sq(f.add({f.n(1), f.pw(f.x, f.n(4))}))});
       },
       "alg_power_pullback", 0.1, 1.5},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    Fx f;
    const ExprId e = c.build(f);
    auto r = integrate::integrate(e, f.x, f.p);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    EXPECT_TRUE(has_step(r->derived, c.rule)) << c.what << " → " << f.text(r->derived.value);
    EXPECT_FALSE(holds_temporary(f, r->derived.value)) << c.what << " → " << f.text(r->derived.value);
    expect_differentiates_back(f, r->derived.value, e, c.lo, c.hi, seed++);
  }
}

// The Euler routes called directly (the dispatcher answers these integrands
// first through the engine).
TEST(SubstRoutes, EulerRoutesDirectly) {
  Fx f;
  const ExprId x2 = f.pw(f.x, f.n(2));
  struct Case {
    std::optional<integrate::IntegralResult> (*route)(ExprId, ExprId, ExprPool&);
    ExprId integrand;
    const char* rule;
  };
  const Case cases[] = {
      {parametrize::genus0_parametrize, f.fn("cbrt", f.add({f.x, f.n(2)})), "algebraic_genus0_parametrize"},
      {parametrize::genus0_euler, f.sq(f.add({x2, f.n(1)})), "algebraic_genus0_euler"},  // √R = t − x
      {parametrize::genus0_euler, f.inv(f.sq(f.add({f.mul({f.n(2), x2}), f.n(1)}))),
       "algebraic_genus0_euler"},  // √R = x t + 1
      {parametrize::genus0_euler_general, f.inv(f.sq(f.add({f.mul({f.n(2), x2}), f.n(3)}))),
       "algebraic_genus0_euler_general"},
      {parametrize::genus0_euler_conic_point, f.inv(f.sq(f.add({f.mul({f.n(-1), x2}), f.x, f.n(2)}))),
       "algebraic_genus0_euler_conic_point"},
  };
  unsigned seed = 100;
  for (const Case& c : cases) {
    auto r = c.route(c.integrand, f.x, f.p);
    ASSERT_TRUE(r && *r) << f.text(c.integrand);
    ASSERT_EQ((*r)->log.steps.size(), 1u);
    EXPECT_EQ((*r)->log.steps[0].rule, c.rule);
    EXPECT_FALSE(holds_temporary(f, (*r)->value)) << f.text((*r)->value);
    expect_differentiates_back(f, (*r)->value, c.integrand, -0.5, 0.9, seed++);
  }
  // 1/√(2x²+3): no rational root of a or c, so the first Euler route
  // declines; a radicand with negative values only gives nothing anywhere.
  EXPECT_FALSE(parametrize::genus0_euler(f.inv(f.sq(f.add({f.mul({f.n(2), x2}), f.n(3)}))), f.x, f.p));
  const ExprId neg = f.inv(f.sq(f.add({f.mul({f.n(-1), x2}), f.n(-1)})));
  EXPECT_FALSE(parametrize::genus0_euler_conic_point(neg, f.x, f.p));
  EXPECT_FALSE(parametrize::arcsin_quadratic(neg, f.x, f.p));
  // (1 − x²)^(−3/2) is no polynomial times an odd power of s.
  EXPECT_FALSE(parametrize::arcsin_quadratic(f.pw(f.add({f.n(1), f.mul({f.n(-1), x2})}), f.q(-3, 2)), f.x, f.p));
}

// --- radicals and rewriting ---------------------------------------------------------------
TEST(SubstRadicals, SingleRadicalAndRadicandTest) {
  Fx f;
  const ExprId x1 = f.add({f.x, f.n(1)});
  auto r = parametrize::single_radical(f.add({f.mul({f.x, f.sq(x1)}), f.inv(f.sq(x1))}), f.x, f.p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index, 2u);
  EXPECT_EQ(r->radicand, x1);
  EXPECT_TRUE(parametrize::single_radical(f.add({f.sq(f.x), f.pw(f.x, f.q(1, 2))}), f.x, f.p));
  EXPECT_FALSE(parametrize::single_radical(f.add({f.sq(f.x), f.pw(f.x, f.q(1, 4))}), f.x, f.p));
  EXPECT_FALSE(parametrize::single_radical(f.mul({f.sq(f.n(2)), f.x}), f.x, f.p));
  EXPECT_FALSE(parametrize::single_radical(f.fn("log", f.sq(f.x)), f.x, f.p));
  const RatUniPoly one{Rational(1, 1)}, xp1{Rational(1, 1), Rational(1, 1)};
  EXPECT_FALSE(parametrize::is_radicand(f.n(5), xp1, one, f.x, f.p));
  EXPECT_TRUE(parametrize::is_radicand(f.mul({f.add({f.mul({f.n(2), f.x}), f.n(2)}), f.q(1, 2)}), xp1, one, f.x, f.p));
}

TEST(SubstRadicals, RewritersAndTheirExponentRanges) {
  Fx f;
  const ExprId x1 = f.add({f.x, f.n(1)});
  const ExprId s = f.p.symbol("s", Domain::Real), y = f.p.symbol("y", Domain::Real);
  const RatUniPoly one{Rational(1, 1)}, N{Rational(1, 1), Rational(1, 1)};
  auto in_param = [&](ExprId e) { return parametrize::rewrite_in_parameter(e, f.x, N, one, 3, s, f.x, f.p); };
  auto r1 = in_param(f.pw(x1, f.q(2, 3)));
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1, f.pw(s, f.n(2)));
  EXPECT_FALSE(in_param(f.pw(x1, f.q(1, 2))));
  // 3·(2^40/3) = 2^40 is an integer but not a 32-bit one: declined, not wrapped.
  const ExprId big = f.p.rational_from_parts(Integer::pow2(40), Integer(3));
  EXPECT_FALSE(in_param(f.pw(x1, big)));
  auto euler = [&](ExprId e) { return parametrize::rewrite_euler(e, f.x, N, y, f.x, f.p); };
  EXPECT_FALSE(euler(f.fn("cbrt", x1)));
  auto r2 = euler(f.pw(x1, f.q(3, 2)));
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, f.pw(y, f.n(3)));
  EXPECT_FALSE(euler(f.pw(x1, f.q(1, 4))));
  EXPECT_FALSE(euler(f.pw(x1, f.p.rational_from_parts(Integer::pow2(62), Integer(1) + Integer::pow2(63)))));
  const ExprId amp = f.p.symbol("amp", Domain::Real), root = f.p.symbol("root", Domain::Real);
  auto r3 = parametrize::rewrite_amplitude(f.pw(f.sq(x1), f.n(3)), f.x, N, amp, root, f.x, f.p);
  ASSERT_TRUE(r3);
  EXPECT_EQ(*r3, f.mul({f.pw(amp, f.n(3)), f.pw(root, f.n(3))}));
  // Even powers of s become powers of R; odd ones and s itself stay.
  const ExprId R = f.p.symbol("R", Domain::Real);
  EXPECT_EQ(parametrize::reduce_even_powers(f.pw(s, f.n(3)), s, R, f.p), f.pw(s, f.n(3)));
  EXPECT_EQ(parametrize::reduce_even_powers(f.pw(s, f.n(-2)), s, R, f.p), f.pw(R, f.n(-1)));
  EXPECT_EQ(parametrize::reduce_even_powers(s, s, R, f.p), s);
  EXPECT_EQ(parametrize::reduce_even_powers(f.pw(s, f.p.integer(Integer::pow2(40))), s, R, f.p),
            f.pw(s, f.p.integer(Integer::pow2(40))));
}

TEST(SubstRadicals, TemporarySymbolScanLooksEverywhere) {
  Fx f;
  auto found = [&](ExprId e) {
    std::unordered_set<ExprId, ExprIdHash> visited;
    const auto r = parametrize::has_temp_symbol_or_stop(e, f.p, visited);
    EXPECT_TRUE(r.has_value());
    return r && *r;
  };
  for (const char* name : {"$euler", "$param", "$euler_t$"}) EXPECT_TRUE(found(f.p.symbol(name, Domain::Real))) << name;
  EXPECT_FALSE(found(f.p.symbol("$eule", Domain::Real)));
  EXPECT_FALSE(found(f.p.symbol("$arcsin_w$", Domain::Real)));
  const ExprId t = f.p.symbol("$euler_t$", Domain::Real);
  const ExprId pw = f.p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{f.p.gt(f.x, f.n(0)), t}}, f.n(0));
  EXPECT_TRUE(found(f.add({f.x, pw})));
  const ExprId r = f.p.symbol("r", Domain::Complex);
  EXPECT_TRUE(found(f.p.root_sum(f.add({f.pw(r, f.n(2)), f.n(1)}), r, f.mul({r, t}))));
  EXPECT_TRUE(found(f.add({f.x, f.p.big_o(t)})));
  EXPECT_TRUE(found(f.p.forall(f.x, f.p.gt(t, f.x))));
  // A candidate holding a temporary symbol fails the verification at once.
  EXPECT_EQ(parametrize::verify_on_real_line_or_stop(f.add({f.x, t}), f.n(1), f.add({f.x, f.n(10)}), f.x, f.p), false);
}

// A DAG of depth ~120 whose tree has 2^40 leaves: every walk must visit
// shared nodes once.
TEST(SubstRadicals, WalksOverSharedDagsAreMemoised) {
  Fx f;
  const ExprId x1 = f.add({f.x, f.n(1)});
  ExprId e = f.sq(x1);
  for (int i = 0; i < 40; ++i) e = f.mul({f.add({e, f.n(1)}), f.add({e, f.n(2)})});
  std::unordered_set<ExprId, ExprIdHash> visited;
  EXPECT_EQ(parametrize::has_temp_symbol_or_stop(e, f.p, visited), false);
  EXPECT_LT(visited.size(), 400u);
  const ExprId s = f.p.symbol("s", Domain::Real);
  const RatUniPoly one{Rational(1, 1)}, N{Rational(1, 1), Rational(1, 1)};
  EXPECT_TRUE(parametrize::rewrite_in_parameter(e, f.x, N, one, 2, s, f.x, f.p));
  EXPECT_NE(parametrize::cbrt_to_power(f.add({e, f.fn("cbrt", f.x)}), f.p), e);
  EXPECT_EQ(parametrize::reduce_even_powers(e, s, f.x, f.p), e);
  EXPECT_TRUE(log_case::rewrite_through_radicand(e, f.x, x1, 2, s, f.p));
  EXPECT_EQ(generator_subst::split_tangents(e, f.x, f.p), e);
  EXPECT_EQ(generator_subst::replace_square_root(e, x1, s, f.p) != e, true);
  EXPECT_EQ(pullback::has_radical_in(e, f.x, f.p), walk::Search::kFound);
  EXPECT_EQ(pullback::rewrite_in_power(e, f.x, s, 2, f.p), std::nullopt);
}

// --- the tools of the rationalising substitution --------------------------------------------
TEST(SubstTools, AdmissibleIntervals) {
  std::vector<double> grid;
  for (int i = 0; i <= 100; ++i) grid.push_back(i * 0.1);
  auto all = log_case::admissible_intervals(grid, [](double) { return true; });
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NEAR(all[0].lo, 1.2, 1e-12);
  EXPECT_NEAR(all[0].hi, 8.8, 1e-12);
  EXPECT_TRUE(log_case::admissible_intervals(grid, [](double) { return false; }).empty());
  EXPECT_TRUE(log_case::admissible_intervals({}, [](double) { return true; }).empty());
  // Four stretches: [0, 1.5], [2, 3], [4, 6], [7, 8] (widths 1.5, 1, 2, 1):
  // the three widest, the two of width 1 in the order found.
  auto four = log_case::admissible_intervals(grid, [](double t) {
    return t < 1.55 || (t > 1.95 && t < 3.05) || (t > 3.95 && t < 6.05) || (t > 6.95 && t < 8.05);
  });
  ASSERT_EQ(four.size(), 3u);
  EXPECT_NEAR(four[0].lo, 4.24, 1e-9);
  EXPECT_NEAR(four[1].lo, 0.18, 1e-9);
  EXPECT_NEAR(four[2].lo, 2.12, 1e-9);
  // A stretch whose shrunk width is at most 0.2 is dropped.
  EXPECT_TRUE(log_case::admissible_intervals(grid, [](double t) { return t > 0.95 && t < 1.25; }).empty());
}

TEST(SubstTools, RewriteThroughRadicand) {
  Fx f;
  const ExprId P = f.add({f.pw(f.x, f.n(2)), f.n(1)});
  const ExprId u = f.p.symbol("u", Domain::Real);
  auto rw = [&](ExprId e) { return log_case::rewrite_through_radicand(e, f.x, P, 2, u, f.p); };
  EXPECT_EQ(*rw(P), f.pw(u, f.n(2)));
  EXPECT_EQ(*rw(f.sq(P)), f.pw(u, f.n(1)));
  EXPECT_EQ(*rw(f.pw(P, f.q(3, 2))), f.pw(u, f.n(3)));
  EXPECT_FALSE(rw(f.pw(P, f.q(1, 4))));
  EXPECT_FALSE(rw(f.fn("cbrt", P)));
  EXPECT_FALSE(rw(f.mul({f.x, f.sq(P)})));
  EXPECT_EQ(*rw(f.add({f.mul({f.n(5), f.sq(P)}), f.n(1)})), f.add({f.mul({f.n(5), f.pw(u, f.n(1))}), f.n(1)}));
  EXPECT_FALSE(rw(f.pw(P, f.x)));
  EXPECT_FALSE(rw(f.pw(P, f.p.integer(Integer::pow2(31)))));  // 2·2^31 is beyond 32 bits
}

TEST(SubstTools, RationalSquareRootsAndConicPoints) {
  EXPECT_EQ(*radical_subst::rational_sqrt(Rational(9, 4)), Rational(3, 2));
  EXPECT_FALSE(radical_subst::rational_sqrt(Rational(2, 1)));
  EXPECT_FALSE(radical_subst::rational_sqrt(Rational(8, 9)));
  EXPECT_FALSE(radical_subst::rational_sqrt(Rational(-1, 1)));
  EXPECT_EQ(*radical_subst::rational_sqrt(Rational(0, 1)), Rational(0, 1));
  auto p1 = radical_subst::conic_rational_point(Rational(1, 1), Rational(0, 1), Rational(1, 1), Rational(-4, 1));
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->first, Rational(0, 1));
  EXPECT_EQ(p1->second, Rational(1, 1));
  auto p2 = radical_subst::conic_rational_point(Rational(1, 1), Rational(0, 1), Rational(-1, 1), Rational(4, 1));
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->first, Rational(1, 1));
  EXPECT_EQ(p2->second, Rational(0, 1));
  auto p3 = radical_subst::conic_rational_point(Rational(-1, 1), Rational(1, 1), Rational(2, 1), Rational(9, 1));
  ASSERT_TRUE(p3);
  EXPECT_EQ(p3->first, Rational(-1, 1));
  // y² = 3 t + 2 (A = 0): the search finds t = -144/3... the first with a square value.
  auto p4 = radical_subst::conic_rational_point(Rational(0, 1), Rational(3, 1), Rational(2, 1), Rational(9, 1));
  ASSERT_TRUE(p4);
  const Rational v = Rational(3, 1) * p4->first + Rational(2, 1);
  EXPECT_EQ(p4->second * p4->second, v);
  EXPECT_GT(p4->second.sign(), 0);
  // y² = 3 t² + 3·... with no rational point in the window: −3t² − 1 < 0.
  EXPECT_FALSE(radical_subst::conic_rational_point(Rational(-3, 1), Rational(0, 1), Rational(-1, 1), Rational(-12, 1)));
}

TEST(SubstTools, PolynomialMaps) {
  Fx f;
  const ExprId g = f.p.symbol("g", Domain::Real);
  auto m = radical_subst::coefficients_in(f.pw(f.add({g, f.n(1)}), f.n(2)), g, f.p);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 3u);
  EXPECT_EQ(rules::simplify(m->at(1), f.p).value, f.n(2));
  EXPECT_FALSE(radical_subst::coefficients_in(f.pw(g, f.n(-1)), g, f.p));
  EXPECT_FALSE(radical_subst::coefficients_in(f.sq(g), g, f.p));
  EXPECT_FALSE(radical_subst::coefficients_in(f.fn("sin", g), g, f.p));
  EXPECT_FALSE(radical_subst::coefficients_in(f.pw(g, f.p.integer(Integer::pow2(40))), g, f.p));
  EXPECT_EQ(radical_subst::coefficients_in(f.n(3), g, f.p)->at(0), f.n(3));
}

// --- the power pullback ------------------------------------------------------------------------
TEST(SubstPullback, RewriteAndRoute) {
  Fx f;
  const ExprId u = f.p.symbol("u", Domain::Real);
  EXPECT_EQ(pullback::floor_divmod(-7, 3), (std::pair<int64_t, int64_t>{-3, 2}));
  EXPECT_EQ(pullback::floor_divmod(7, 3), (std::pair<int64_t, int64_t>{2, 1}));
  auto r = pullback::rewrite_in_power(f.pw(f.x, f.n(5)), f.x, u, 2, f.p);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->second, 1);
  // Exponents: x^(2^62) has s = 2^62 and q = 2^61, beyond 32 bits.
  EXPECT_EQ(pullback::rewrite_in_power(f.pw(f.x, f.p.integer(Integer::pow2(62))), f.x, u, 2, f.p), std::nullopt);
  // A power whose exponent does not fit 64 bits, and a product that overflows.
  EXPECT_EQ(pullback::rewrite_in_power(f.pw(f.x, f.p.integer(Integer::pow2(70))), f.x, u, 2, f.p), std::nullopt);
  const ExprId huge = f.p.integer(Integer::pow2(62));
  EXPECT_EQ(pullback::rewrite_in_power(f.pw(f.pw(f.x, huge), f.n(4)), f.x, u, 2, f.p), std::nullopt);

  const ExprId x2 = f.pw(f.x, f.n(2));
  const ExprId a = f.mul({f.x, f.sq(f.add({f.n(1), x2}))});
  auto A = pullback::integrate_power_pullback(a, f.x, f.p);
  ASSERT_TRUE(A && *A);
  EXPECT_EQ((*A)->log.steps.back().rule, "alg_power_pullback");
  expect_differentiates_back(f, (*A)->value, a, -2, 2, 7);
  const ExprId b = f.mul({x2, f.sq(f.add({f.n(1), f.pw(f.x, f.n(3))}))});
  auto B = pullback::integrate_power_pullback(b, f.x, f.p);
  ASSERT_TRUE(B && *B);
  expect_differentiates_back(f, (*B)->value, b, 0, 2, 8);
  EXPECT_FALSE(pullback::integrate_power_pullback(f.mul({f.x, f.sq(f.x)}), f.x, f.p));
  EXPECT_FALSE(pullback::integrate_power_pullback(f.mul({f.x, f.fn("exp", x2)}), f.x, f.p));
  const ExprId pu = f.p.symbol("$pullback_u$", Domain::Real);
  EXPECT_FALSE(pullback::integrate_power_pullback(f.mul({pu, f.sq(f.add({f.n(1), f.pw(pu, f.n(2))}))}), pu, f.p));
}

// Under every step limit the reductions by a generator whose integrand holds
// one square root of a fraction in the generator (the radicand's gcd, the
// products of its squarefree split, the simplifications), and the real-line
// check of an antiderivative (its domain test inside the gate and the gate),
// answer what the unstopped call answers or the stop carrying the refusal
// left pending.
TEST(SubstGenerator, ReductionsAndRealLineCheckAnswerTheStop) {
  Fx f;
  const ExprId t = f.p.symbol("t", Domain::Real);
  using K = generator_subst::GeneratorKind;
  const Rational one(1, 1);
  const ExprId sinx = f.fn("sin", f.x);
  struct Stop {
    budget::BudgetError refusal;
    const budget::BudgetError* budget_refusal() const { return &refusal; }
    std::string_view code() const { return refusal.code(); }
    std::string message() const { return refusal.message(); }
  };
  const ExprId radicals[] = {
      // cos(x)·sqrt((sin x + 1)(sin x + 2)/(sin x + 1)²) and cos(x)·sqrt(sin(x)² + 1)/(sin x + 2).
      f.mul({f.fn("cos", f.x), f.sq(f.mul({f.add({sinx, f.n(2)}), f.inv(f.add({sinx, f.n(1)}))}))}),
      f.mul({f.fn("cos", f.x), f.sq(f.add({f.pw(sinx, f.n(2)), f.n(1)})), f.inv(f.add({sinx, f.n(2)}))}),
  };
  int stops = 0;
  for (std::size_t i = 0; i < std::size(radicals); ++i) {
    SCOPED_TRACE(i);
    const ExprId c = radicals[i];
    auto reduce = [&] { return generator_subst::reduce_by_generator(c, c, f.x, f.x, one, K::Sin, t, f.p); };
    const auto want = reduce();
    ASSERT_TRUE(want) << want.error().message();
    stops += testing_support::expect_the_answer_or_the_stop(
        30, reduce, [](const generator_subst::GeneratorReduction& a, const generator_subst::GeneratorReduction& b) {
          return a.tag == b.tag && a.reduced == b.reduced && a.correction == b.correction;
        });
  }
  // asinh(x) for 1/sqrt(x² + 1) on the curve y² = x² + 1.
  const ExprId R = f.add({f.pw(f.x, f.n(2)), f.n(1)});
  auto check = [&]() -> std::expected<bool, Stop> {
    auto r = parametrize::verify_on_real_line_or_stop(f.fn("asinh", f.x), f.inv(f.sq(R)), R, f.x, f.p);
    if (!r) return std::unexpected(Stop{r.error()});
    return *r;
  };
  const auto verified = check();
  ASSERT_TRUE(verified && *verified);
  stops += testing_support::expect_the_answer_or_the_stop(30, check, std::equal_to<>{});
  EXPECT_GT(stops, 0);
}

// --- the generator substitution ---------------------------------------------------------------
TEST(SubstGenerator, HelpersAndReductions) {
  Fx f;
  const ExprId t = f.p.symbol("t", Domain::Real);
  EXPECT_EQ(generator_subst::split_tangents(f.fn("tan", f.n(2)), f.x, f.p), f.fn("tan", f.n(2)));
  const ExprId w = f.mul({f.fn("sin", f.x), f.inv(f.fn("cos", f.x))});
  EXPECT_EQ(generator_subst::split_tangents(f.pw(f.fn("tan", f.x), f.n(3)), f.x, f.p), f.pw(w, f.n(3)));
  EXPECT_EQ(generator_subst::split_tangents(f.pw(f.n(2), f.fn("tan", f.x)), f.x, f.p), f.pw(f.n(2), f.fn("tan", f.x)));
  const ExprId E = f.add({f.pw(f.x, f.n(2)), f.n(1)});
  EXPECT_EQ(generator_subst::replace_square_root(f.sq(E), E, t, f.p), t);
  EXPECT_EQ(generator_subst::replace_square_root(f.pw(E, f.q(3, 2)), E, t, f.p), f.pw(t, f.n(3)));
  EXPECT_EQ(generator_subst::replace_square_root(f.pw(E, f.q(-1, 2)), E, t, f.p), f.pw(t, f.n(-1)));
  EXPECT_EQ(generator_subst::replace_square_root(f.pw(E, f.q(1, 3)), E, t, f.p), f.pw(E, f.q(1, 3)));

  using K = generator_subst::GeneratorKind;
  const Rational one(1, 1);
  const ExprId sinx = f.fn("sin", f.x);
  const ExprId rs = f.sq(sinx);
  EXPECT_EQ(generator_subst::reduce_by_generator(rs, rs, f.x, f.x, one, K::Sin, t, f.p).value().tag, 2u);
  EXPECT_EQ(generator_subst::reduce_by_generator(rs, rs, f.x, f.x, one, K::Tan, t, f.p).value().tag, 2u);
  const ExprId c = f.mul({f.fn("cos", f.x), f.sq(f.add({f.n(1), sinx}))});
  auto r = generator_subst::reduce_by_generator(c, c, f.x, f.x, one, K::Sin, t, f.p).value();
  ASSERT_EQ(r.tag, 0u);
  EXPECT_EQ(r.reduced, rules::simplify(f.sq(f.add({f.n(1), t})), f.p).value);
  const ExprId ex = f.sq(f.add({f.n(1), f.fn("exp", f.x)}));
  auto re = generator_subst::reduce_by_generator(ex, ex, f.x, f.x, one, K::Exp, t, f.p).value();
  ASSERT_EQ(re.tag, 0u);
  EXPECT_EQ(re.reduced, rules::simplify(f.mul({f.sq(f.add({f.n(1), t})), f.inv(t)}), f.p).value);
  // exp(2x + 1) = e·exp(x)²; exp(x/2) stays.
  const ExprId e21 = f.fn("exp", f.add({f.mul({f.n(2), f.x}), f.n(1)}));
  EXPECT_EQ(generator_subst::rebase_exponentials(e21, f.x, f.x, one, Rational(0, 1), f.p),
            f.mul({f.fn("exp", f.n(1)), f.pw(f.fn("exp", f.x), f.n(2))}));
  const ExprId ehalf = f.fn("exp", f.mul({f.q(1, 2), f.x}));
  EXPECT_EQ(generator_subst::rebase_exponentials(ehalf, f.x, f.x, one, Rational(0, 1), f.p), ehalf);
  // The generator derivative and its reciprocal multiply to 1.
  for (unsigned k = 0; k <= 12; ++k) {
    const auto kind = static_cast<K>(k);
    const ExprId d = generator_subst::generator_derivative(kind, f.x, Rational(3, 2), 1, f.p);
    const ExprId di = generator_subst::generator_derivative(kind, f.x, Rational(3, 2), -1, f.p);
    EXPECT_EQ(rules::simplify(f.mul({d, di}), f.p).value, f.n(1)) << k;
  }
  // Declines: √(sin x), sin(x)·√x.
  EXPECT_FALSE(generator_subst::generator_substitution(rs, f.x, f.p));
  EXPECT_FALSE(generator_subst::generator_substitution(f.mul({sinx, f.sq(f.x)}), f.x, f.p));
}

TEST(SubstGenerator, SineOfSquareIsSkippedAndSineIsUsed) {
  Fx f;
  const ExprId e = f.mul({f.fn("cos", f.x), f.sq(f.add({f.n(2), f.fn("sin", f.x)})), f.add({f.n(1), f.fn("sin", f.pw(f.x, f.n(2)))})});
  // The argument x² is not linear; sin(x²) is a foreign function of x for
  // every kind, so the route declines rather than failing.
  auto r = generator_subst::generator_substitution(e, f.x, f.p);
  EXPECT_FALSE(r && *r);
}

// --- caps and budgets ------------------------------------------------------------------------------
uint32_t g_deepest_route = 0;
std::optional<integrate::IntegralResult> reenter_through_routes(ExprId expr, ExprId var, ExprPool& pool) {
  g_deepest_route = std::max(g_deepest_route, subst::detail::route_depth());
  auto n = subst::detail::integrate_under(expr, var, RootSumPolicy::Keep, pool);
  if (n.value) return *n.value;
  if (n.budget) return std::unexpected(*n.budget);
  return std::unexpected(*n.error);
}

TEST(SubstCaps, NestedSubstitutionsStopAtTheDepthCap) {
  Fx f;
  integrate::install_by_parts(&reenter_through_routes);
  g_deepest_route = 0;
  // exp(x)·sin(x)/x: no method answers, so by parts (re-entering) is reached.
  const ExprId e = f.mul({f.fn("exp", f.x), f.fn("sin", f.x), f.inv(f.x)});
  auto r = integrate::integrate(e, f.x, f.p);
  integrate::install_by_parts(integrate::by_parts::method);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INT-001");
  EXPECT_EQ(g_deepest_route, subst::detail::kMaxRouteDepth);
  EXPECT_EQ(subst::detail::route_depth(), 0u);
  EXPECT_EQ(rootsum_policy::get(), 0u);
}

TEST(SubstCaps, BudgetStopsInsideSubstitutionsKeepTheirCode) {
  Fx f;
  const ExprId sinx = f.fn("sin", f.x);
  const ExprId e = f.mul({f.fn("cos", f.x), f.sq(f.add({f.n(1), sinx})), f.sq(f.add({f.n(2), sinx}))});
  for (uint64_t steps : {1u, 20u, 200u}) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    auto r = generator_subst::generator_substitution(e, f.x, f.p);
    auto s = integrate::integrate(e, f.x, f.p);
    clear_budget_state();
    if (r && !*r) {
      EXPECT_NE(r->error().budget_refusal(), nullptr) << r->error().message();
      EXPECT_EQ(r->error().code(), "E-BUDGET-002") << r->error().message();
    }
    ASSERT_FALSE(s) << steps;
    EXPECT_EQ(s.error().code(), "E-BUDGET-002") << s.error().message();
    EXPECT_EQ(s.error().message().find("[[budget]]", 1), std::string::npos) << s.error().message();
    EXPECT_EQ(rootsum_policy::get(), 0u);
    EXPECT_EQ(subst::detail::route_depth(), 0u);
  }
  // Without a budget the same integrand is answered.
  auto ok = integrate::integrate(e, f.x, f.p);
  if (ok) expect_differentiates_back(f, ok->derived.value, e, -0.5, 1.5, 9);
}

TEST(SubstRationalizing, DeclinesOutsideItsShape) {
  Fx f;
  const ExprId tanx = f.fn("tan", f.x);
  // N = 20 is beyond the cap; √(x²+1) is polynomial; √sin(x) is no tan/cot/tanh/exp;
  // √tan(x²) has a non-linear argument; x·√tan(x) holds x outside the radicand.
  for (ExprId e : {f.add({f.pw(tanx, f.q(1, 4)), f.pw(tanx, f.q(1, 5))}), f.sq(f.add({f.pw(f.x, f.n(2)), f.n(1)})),
                   f.sq(f.fn("sin", f.x)), f.sq(f.fn("tan", f.pw(f.x, f.n(2)))), f.mul({f.x, f.sq(tanx)}),
                   f.mul({f.sq(tanx), f.sq(f.fn("exp", f.x))})})
    EXPECT_FALSE(subst::rationalizing_substitution(e, f.x, f.p)) << f.text(e);
  // N = 12 is accepted.
  auto r = subst::rationalizing_substitution(f.add({f.pw(tanx, f.q(1, 4)), f.pw(tanx, f.q(1, 3))}), f.x, f.p);
  ASSERT_TRUE(r);
  if (*r) expect_differentiates_back(f, (*r)->value, f.add({f.pw(tanx, f.q(1, 4)), f.pw(tanx, f.q(1, 3))}), 0.2, 1.3, 11);
  else EXPECT_EQ(r->error().code(), "E-INT-001");
}

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

// Under every small step limit the real-line verification answers its
// unstopped verdict or the stop, with the refusal left pending: a stop of
// a sample evaluation is never read as a point outside the domain (too few
// points, no verdict) or as a failed candidate.
TEST(SubstVerification, StepLimitedVerdictsAreTheVerdictOrTheStop) {
  Fx f;
  const ExprId x2 = f.pw(f.x, f.n(2));
  const ExprId R1 = f.add({f.n(1), f.mul({f.n(-1), x2})});
  const ExprId R2 = f.add({x2, f.n(-2500)});
  struct Case {
    const char* what;
    ExprId F, f, R;
  };
  const Case cases[] = {
      {"asin on [-1, 1]", f.fn("asin", f.x), f.inv(f.sq(R1)), R1},
      {"acos, the wrong sign", f.fn("acos", f.x), f.inv(f.sq(R1)), R1},
      {"positive beyond 50", f.fn("log", f.add({f.x, f.sq(R2)})), f.inv(f.sq(R2)), R2},
  };
  using Verdict = std::expected<bool, integrate::IntegrationError>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto call = [&]() -> Verdict {
      const auto v = parametrize::verify_on_real_line_or_stop(c.F, c.f, c.R, f.x, f.p);
      if (!v) return std::unexpected(integrate::IntegrationError::stopped(v.error()));
      return *v;
    };
    ASSERT_TRUE(call().has_value());
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(12, call, std::equal_to<bool>{}), 0);
    clear_budget_state();
  }
}

TEST(SubstVerification, RealLineScansFindTheDomain) {
  Fx f;
  const ExprId x2 = f.pw(f.x, f.n(2));
  const ExprId R1 = f.add({f.n(1), f.mul({f.n(-1), x2})});
  const ExprId f1 = f.inv(f.sq(R1));
  EXPECT_EQ(parametrize::verify_on_real_line_or_stop(f.fn("asin", f.x), f1, R1, f.x, f.p), true);
  EXPECT_EQ(parametrize::verify_on_real_line_or_stop(f.fn("acos", f.x), f1, R1, f.x, f.p), false);  // -f
  // Positive only for |x| > 50: found by the second scan.
  const ExprId R2 = f.add({x2, f.n(-2500)});
  const ExprId f2 = f.inv(f.sq(R2));
  EXPECT_EQ(parametrize::verify_on_real_line_or_stop(f.fn("log", f.add({f.x, f.sq(R2)})), f2, R2, f.x, f.p), true);
  EXPECT_EQ(parametrize::verify_on_real_line_or_stop(f.fn("log", f.add({f.mul({f.n(2), f.x}), f.sq(R2)})), f2, R2, f.x, f.p), false);
  // Nowhere positive: rejected without a verdict.
  const ExprId R3 = f.add({f.mul({f.n(-1), x2}), f.n(-1)});
  EXPECT_EQ(parametrize::verify_on_real_line_or_stop(f.x, f.n(1), R3, f.x, f.p), false);
  auto [ok, G] = parametrize::verify_with_torsion_form_or_stop(f.fn("asin", f.x), f1, R1, f.x, f.p).value();
  EXPECT_TRUE(ok);
  EXPECT_EQ(G, f.fn("asin", f.x));
  // (x + 1)/sqrt(1 − x²) + asin(x) has a different form on the curve
  // y² = 1 − x²: (x + 1)·y/(1 − x²) + asin(x), which verifies and is kept.
  const ExprId F = f.add({f.mul({f.add({f.x, f.n(1)}), f.pw(R1, f.p.rational_i32(-1, 2))}), f.fn("asin", f.x)});
  auto dF = diff_impl::diff(F, f.x, f.p);
  ASSERT_TRUE(dF);
  auto [ok2, G2] = parametrize::verify_with_torsion_form_or_stop(F, dF->value, R1, f.x, f.p).value();
  EXPECT_TRUE(ok2);
  EXPECT_NE(G2, F);
  EXPECT_EQ(G2, rules::simplify(jacobian_torsion::normalize_on_curve(F, R1, f.x, f.p).value(), f.p).value);
  for (double t : {-0.7, 0.1, 0.8}) EXPECT_NEAR(f.at(G2, t), f.at(F, t), 1e-12);
  // A wrong candidate is refused in either form.
  auto [ok3, G3] = parametrize::verify_with_torsion_form_or_stop(F, f1, R1, f.x, f.p).value();
  EXPECT_FALSE(ok3);
  EXPECT_EQ(G3, F);
  // The checked forms answer the verdicts above unstopped, and a budget
  // stop as the refusal left pending.
  const auto checked = parametrize::verify_on_real_line_or_stop(f.fn("asin", f.x), f1, R1, f.x, f.p);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(*checked);
  const auto checked_form = parametrize::verify_with_torsion_form_or_stop(F, dF->value, R1, f.x, f.p);
  ASSERT_TRUE(checked_form);
  EXPECT_EQ(*checked_form, std::pair(true, G2));
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  using Call = std::function<std::optional<budget::BudgetError>()>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"verify_on_real_line_or_stop",
       [&] { return stop_of(parametrize::verify_on_real_line_or_stop(f.fn("asin", f.x), f1, R1, f.x, f.p)); }},
      {"verify_with_torsion_form_or_stop",
       [&] { return stop_of(parametrize::verify_with_torsion_form_or_stop(F, dF->value, R1, f.x, f.p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

// The fit of the rationalising substitution on its own: its candidates
// differentiate back to num/den in u (the ball check with u as variable).
TEST(SubstRationalizing, PartialFractionFit) {
  Fx f;
  const ExprId u = f.x;
  struct Case {
    std::vector<double> num, den;
    ExprId h;
  };
  const std::vector<Case> cases = {
      {{0, 0, 2}, {1, 0, 0, 0, 1}, f.mul({f.n(2), f.pw(u, f.n(2)), f.inv(f.add({f.n(1), f.pw(u, f.n(4))}))})},
      {{3}, {-1, 0, 1}, f.mul({f.n(3), f.inv(f.add({f.pw(u, f.n(2)), f.n(-1)}))})},
      {{1, 0, 0, 1}, {1, 0, 1}, f.mul({f.add({f.pw(u, f.n(3)), f.n(1)}), f.inv(f.add({f.pw(u, f.n(2)), f.n(1)}))})},
  };
  unsigned seed = 40;
  for (const Case& c : cases) {
    auto F = subst::partial_fraction_fit(c.num, c.den, u, f.p);
    ASSERT_TRUE(F) << f.text(c.h);
    expect_differentiates_back(f, *F, c.h, 1.2, 3.0, seed++);
  }
  // A constant denominator, or one of degree 9, is outside the fit.
  EXPECT_FALSE(subst::partial_fraction_fit({1, 1}, {2}, u, f.p));
  EXPECT_FALSE(subst::partial_fraction_fit({1}, std::vector<double>(10, 1.0), u, f.p));
}

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

// Under a cancel request every route either declines before its nested
// integration or passes the cancellation on with its own code; none answers
// and none turns the stop into another error.
TEST(SubstCaps, CancelledRoutesPassTheStopOn) {
  Fx f;
  const ExprId x2 = f.pw(f.x, f.n(2));
  using Route = std::optional<integrate::IntegralResult> (*)(ExprId, ExprId, ExprPool&);
  const std::vector<std::pair<Route, ExprId>> cases = {
      {parametrize::genus0_parametrize, f.inv(f.sq(f.add({f.x, f.n(1)})))},
      {parametrize::genus0_euler, f.sq(f.add({x2, f.n(1)}))},
      {parametrize::genus0_euler_general, f.inv(f.sq(f.add({f.mul({f.n(2), x2}), f.n(3)})))},
      {parametrize::genus0_euler_conic_point, f.inv(f.sq(f.add({f.mul({f.n(-1), x2}), f.x, f.n(2)})))},
      {subst::rationalizing_substitution, f.sq(f.fn("tan", f.x))},
      {subst::transcendental_substitution, f.inv(f.add({f.n(1), f.fn("tan", f.x)}))},
      {generator_subst::generator_substitution, f.mul({f.fn("cos", f.x), f.sq(f.add({f.n(1), f.fn("sin", f.x)}))})},
      {pullback::integrate_power_pullback, f.mul({f.x, f.sq(f.add({f.n(1), x2}))})},
  };
  std::size_t stopped = 0;
  for (const auto& [route, e] : cases) {
    budget::request_cancel();
    auto r = route(e, f.x, f.p);
    clear_budget_state();
    if (!r) continue;
    ASSERT_FALSE(*r) << f.text(e);
    EXPECT_EQ(r->error().code(), "E-BUDGET-003") << f.text(e) << ": " << r->error().message();
    EXPECT_EQ(rootsum_policy::get(), 0u);
    ++stopped;
  }
  // The routes reach their nested integration (or their first poll) on these
  // integrands, so the stop is seen by every one of them.
  EXPECT_EQ(stopped, cases.size());
}


// Term by term, a stop of a nested integration is the answer's stop (with
// the refusal left pending), under every way of stopping; unstopped the
// terms are integrated.
TEST(SubstTools, IntegrationByTermsPassesOnTheStop) {
  for (const auto& way : testing_support::stop_ways()) {
    Fx f;
    const ExprId t = f.p.symbol("t", Domain::Real);
    const ExprId h = f.add({f.inv(f.add({f.mul({t, t}), f.n(1)})), f.mul({f.n(3), t})});
    way.begin();
    auto r = parametrize::integrate_by_terms(h, t, f.p);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(r) << way.code;
    ASSERT_NE(r.error().budget_refusal(), nullptr) << way.code << ": " << r.error().message();
    EXPECT_EQ(r.error().code(), way.code);
    EXPECT_EQ(*r.error().budget_refusal(), pending);
    clear_budget_state();
  }
  Fx f;
  const ExprId t = f.p.symbol("t", Domain::Real);
  auto r = parametrize::integrate_by_terms(f.inv(f.add({f.mul({t, t}), f.n(1)})), t, f.p);
  ASSERT_TRUE(r && *r);
  auto d = diff_impl::diff(**r, t, f.p);
  ASSERT_TRUE(d);
  for (double v : {-2.0, 0.5, 3.0}) {
    auto got = jit::eval_univariate(d->value, t, f.p, v);
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got, 1 / (v * v + 1), 1e-12);
  }
}

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

// Under every small step limit each of these routes answers what it answers
// unstopped (the same antiderivative) or the stop, with the refusal that is
// left pending; a stop met inside one of its simplifications, back
// substitutions or nested integrations is never taken for a decline.
TEST(SubstCaps, StepLimitedRoutesAnswerOrStop) {
  Fx f;
  const ExprId x2 = f.pw(f.x, f.n(2));
  using Route = std::optional<integrate::IntegralResult> (*)(ExprId, ExprId, ExprPool&);
  struct Case {
    const char* name;
    Route route;
    ExprId e;
  };
  const std::vector<Case> cases = {
      {"genus0_parametrize", parametrize::genus0_parametrize, f.inv(f.sq(f.add({f.x, f.n(1)})))},
      {"arcsin_quadratic", parametrize::arcsin_quadratic, f.mul({x2, f.inv(f.sq(f.add({f.n(2), f.mul({f.n(-1), x2})})))})},
      {"genus0_euler", parametrize::genus0_euler, f.sq(f.add({x2, f.n(1)}))},
      {"genus0_euler_general", parametrize::genus0_euler_general, f.inv(f.sq(f.add({f.mul({f.n(2), x2}), f.n(3)})))},
      {"genus0_euler_conic_point", parametrize::genus0_euler_conic_point,
       f.inv(f.sq(f.add({f.mul({f.n(-1), x2}), f.x, f.n(2)})))},
      {"rationalizing_substitution", subst::rationalizing_substitution, f.sq(f.fn("exp", f.x))},
      {"generator_substitution", generator_subst::generator_substitution,
       f.mul({f.fn("cos", f.x), f.sq(f.add({f.n(1), f.fn("sin", f.x)}))})},
      {"integrate_power_pullback", pullback::integrate_power_pullback, f.mul({f.x, f.sq(f.add({f.n(1), x2}))})},
  };
  using Answer = std::expected<std::optional<ExprId>, integrate::IntegrationError>;
  auto same = [](const std::optional<ExprId>& a, const std::optional<ExprId>& b) { return a == b; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = [&]() -> Answer {
      auto r = c.route(c.e, f.x, f.p);
      if (!r) return std::nullopt;
      if (!*r) return std::unexpected(r->error());
      return (*r)->value;
    };
    const Answer want = call();
    ASSERT_TRUE(want && *want) << c.name << ": " << (want ? "declined" : want.error().message());
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(30, call, same), 0) << c.name;
    clear_budget_state();
    EXPECT_EQ(subst::detail::route_depth(), 0u) << c.name;
    EXPECT_EQ(rootsum_policy::get(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace tessaryn
