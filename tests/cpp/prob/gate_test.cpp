// The probability core: the 192-bit quadrature, the gate's comparisons and
// verdicts, the evaluators, the side-condition frame and the tables'
// integer helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/display.h"
#include "kernel/pool.h"
#include "prob/dists.h"
#include "prob/errors.h"
#include "prob/moments.h"
#include "prob/verify.h"

namespace tessaryn::gate_test {
namespace {

using namespace prob;
using namespace prob::verify;

double to_d(const Float& f) { return f.to_double(); }

TEST(ProbQuadrature, EndpointSingularityGaussianAndEmptyInterval) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // ∫₀¹ x^(-1/2) dx = 2: the tail test runs from level 1 on.
  IntegrandEvaluator inv_sqrt(pool.pow(x, pool.rational_i32(-1, 2)), x, {}, pool);
  QuadOutcome r = quadrature(inv_sqrt, QuadRange::finite(Float(kPrec, 0.0), Float(kPrec, 1.0)));
  ASSERT_TRUE(r.converged());
  EXPECT_NEAR(to_d(r.value), 2.0, 1e-15);
  EXPECT_LE(to_d(r.error), 1e-20 * 2);
  // ∫ e^(-x²) over the line = √π, after the window search.
  IntegrandEvaluator gauss(pool.func("exp", {pool.mul({pool.integer_i32(-1), pool.pow(x, pool.integer_i32(2))})}), x,
                           {}, pool);
  WindowOutcome w = find_window(IntegrandForm{&gauss}, false);
  ASSERT_EQ(w.tag, WindowOutcome::Tag::Window);
  EXPECT_NEAR(to_d(w.window.centre), 0.0, 1e-12);
  EXPECT_NEAR(to_d(w.window.half_width), std::ldexp(1e-9, 32), 1e-6);
  r = quadrature(gauss, QuadRange::whole_line());
  ASSERT_TRUE(r.converged());
  Float root_pi(kPrec);
  mpfr_const_pi(root_pi.get(), MPFR_RNDN);
  mpfr_sqrt(root_pi.get(), root_pi.get(), MPFR_RNDN);
  EXPECT_LT(relative_error(r.value, root_pi), 1e-30);
  // a = b: zero, with no error.
  r = quadrature(gauss, QuadRange::finite(Float(kPrec, 0.5), Float(kPrec, 0.5)));
  ASSERT_TRUE(r.converged());
  EXPECT_TRUE(r.value.is_zero());
  EXPECT_TRUE(r.error.is_zero());
  // A non-integrable endpoint singularity is not converged.
  IntegrandEvaluator bad(pool.pow(x, pool.rational_i32(-9, 10)), x, {}, pool);
  EXPECT_FALSE(quadrature(bad, QuadRange::finite(Float(kPrec, 0.0), Float(kPrec, 1.0))).converged());
  // Nothing to evaluate: no estimate.
  IntegrandEvaluator unbound(pool.symbol("y", Domain::Real), x, {}, pool);
  EXPECT_EQ(quadrature(unbound, QuadRange::finite(Float(kPrec, 0.0), Float(kPrec, 1.0))).tag, QuadOutcome::Tag::Failed);
  // Without a window an infinite range is not integrated.
  EXPECT_EQ(quadrature_in_window(IntegrandForm{&gauss}, QuadRange::whole_line(), std::nullopt).tag,
            QuadOutcome::Tag::Failed);
}

// With the ends graded, integrable power singularities at an end at 0 that
// the plain rule cannot resolve: ∫₀^(1/2) x^(-19/20) dx = 20·2^(-1/20),
// ∫₀¹ x^(-9/10) dx = 10, ∫₀¹ x^(-19/20)·log(x) dx = -400; a smooth
// integrand keeps its value, ∫₀¹ eˣ dx = e - 1. A singularity at an end
// away from 0 ((1 - x)^(-2/3) at 1) is not graded (the distance to the end
// would be lost in rounding) and stays unresolved.
TEST(ProbQuadrature, GradedEndsResolveIntegrableSingularitiesAtZero) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  struct Case {
    const char* label;
    ExprId f;
    double b;
    double value;
    bool plain_converges;
  };
  const Case cases[] = {
      {"x^(-19/20)", pool.pow(x, pool.rational_i32(-19, 20)), 0.5, 20.0 * std::pow(2.0, -1.0 / 20), false},
      {"x^(-9/10)", pool.pow(x, pool.rational_i32(-9, 10)), 1.0, 10.0, false},
      {"x^(-19/20) log x", pool.mul({pool.pow(x, pool.rational_i32(-19, 20)), pool.func("log", {x})}), 1.0, -400.0,
       false},
      {"e^x", pool.func("exp", {x}), 1.0, std::exp(1.0) - 1.0, true},
  };
  for (const Case& c : cases) {
    IntegrandEvaluator ev(c.f, x, {}, pool);
    const QuadRange range = QuadRange::finite(Float(kPrec, 0.0), Float(kPrec, c.b));
    EXPECT_EQ(quadrature(ev, range).converged(), c.plain_converges) << c.label;
    const QuadOutcome r = graded_quadrature(ev, range);
    ASSERT_TRUE(r.converged()) << c.label;
    EXPECT_NEAR(to_d(r.value), c.value, 1e-13 * std::fabs(c.value)) << c.label;
  }
  IntegrandEvaluator upper(pool.pow(pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-1), x})}),
                                    pool.rational_i32(-2, 3)),
                           x, {}, pool);
  EXPECT_EQ(graded_quadrature(upper, QuadRange::finite(Float(kPrec, 0.0), Float(kPrec, 1.0))).tag,
            QuadOutcome::Tag::Unreliable);
}

TEST(ProbGate, ComparisonTextsAndVerdicts) {
  // A closed form off by 1e-9 relative is withheld; the text shows both
  // numbers and the allowed difference with 17 decimals.
  Float q(kPrec, 1.0), err(kPrec, 1e-25);
  auto r = compare_with_error(ArbBall::exact(Float(kPrec, 1.0 + 1e-9), kPrec), q, err);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-PROB-005");
  EXPECT_EQ(r.error().message(),
            "prob: a closed form was computed and withheld — it disagrees with quadrature of its own defining integral "
            "(closed form 1.00000000100000008 vs quadrature 1.00000000000000000 (allowed 0.00000000000100000))");
  EXPECT_TRUE(compare_with_error(ArbBall::exact(Float(kPrec, 1.0 + 1e-13), kPrec), q, err));
  auto rel = compare_relative(Float(kPrec, 0.5), Float(kPrec, 0.25), "CDF increment");
  ASSERT_FALSE(rel);
  EXPECT_NE(rel.error().message().find("(CDF increment: closed form 0.50000000000000000 vs quadrature "
                                       "0.25000000000000000)"),
            std::string::npos);

  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto law = Distribution::normal(pool.symbol("mu", Domain::Real), pool.symbol("s", Domain::Real), pool);
  ASSERT_TRUE(law);
  // Five free symbols besides the variable: no point can be built.
  std::vector<ExprId> five;
  for (int i = 0; i < 5; ++i) five.push_back(pool.symbol("c" + std::to_string(i), Domain::Real));
  auto none = check_expectation(pool.add(five), pool.mul({x, law->pdf(x, pool)}), x, *law, {}, pool);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "prob: a closed form was computed and withheld — no admissible parameter point could be constructed to "
            "check it at");
  // The points of Normal(mu, s): rows 0, 1 and 2.
  auto sampled = sample_points(law->param(0), law->pdf(x, pool), x, *law, nullptr, {}, pool);
  ASSERT_TRUE(sampled);
  const std::vector<SamplePoint>& points = *sampled;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(to_d(points[1][0].second), 2.0);
  EXPECT_EQ(to_d(points[1][1].second), 0.5);
  EXPECT_EQ(to_d(points[2][0].second), -1.5);
  // A wrong mean is withheld at the first point.
  auto wrong = check_expectation(pool.add({law->param(0), pool.rational_i32(1, 1000)}), pool.mul({x, law->pdf(x, pool)}),
                                 x, *law, {}, pool);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), ProbError::Kind::Withheld);
  EXPECT_EQ(wrong.error().get_if<ProbError::Withheld>()->reason, WithheldReason::Disagrees);
  // The right one passes with two points or more.
  auto right = check_expectation(law->param(0), pool.mul({x, law->pdf(x, pool)}), x, *law, {}, pool);
  ASSERT_TRUE(right);
  EXPECT_GE(right->checks, 2u);
  // A diverging integral, e^(x²/2)·(1 + x²)^(-1/2) against the standard
  // normal density: the quantity does not exist.
  auto standard = Distribution::normal(pool.integer_i32(0), pool.integer_i32(1), pool);
  const ExprId grow = pool.func("exp", {pool.mul({pool.rational_i32(1, 2), pool.pow(x, pool.integer_i32(2))})});
  const ExprId damp = pool.pow(pool.add({pool.integer_i32(1), pool.pow(x, pool.integer_i32(2))}), pool.rational_i32(-1, 2));
  auto cauchy_like = check_expectation(pool.integer_i32(0), pool.mul({grow, damp, standard->pdf(x, pool)}), x, *standard,
                                       {}, pool);
  ASSERT_FALSE(cauchy_like);
  EXPECT_EQ(cauchy_like.error().code(), "E-PROB-006");
}

// max and min are lowered at any depth: one max under 100000 levels of
// (· + 1)^1 becomes one piecewise node, and nothing else changes.
TEST(ProbEvaluation, LoweringAtAnyDepth) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), one = pool.integer_i32(1);
  ExprId deep = pool.func("max", {x, one}), want = 0;
  std::pair<ExprId, ExprId> branch{pool.ge(x, one), x};
  want = pool.piecewise({&branch, 1}, one);
  for (int i = 0; i < 100000; ++i) {
    deep = pool.pow(pool.add({deep, one}), one);
    want = pool.pow(pool.add({want, one}), one);
  }
  EXPECT_EQ(lower_min_max(deep, pool).value(), want);
}

TEST(ProbEvaluation, HoistingLoweringAndComplexValues) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), t = pool.symbol("t", Domain::Real);
  std::vector<std::pair<ExprId, ArbBall>> out;
  const ExprId e = pool.mul({pool.func("sqrt", {pool.mul({pool.integer_i32(2), pool.pi()})}), x});
  const ExprId h = hoist_constants(e, x, {}, pool, out).value();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(pool.symbol_name(out[0].first), "_prob_k0");
  EXPECT_EQ(h, pool.mul({out[0].first, x}));
  // A bound or occurring "_prob_k0" is not reused.
  const ExprId k0 = pool.symbol("_prob_k0", Domain::Real);
  out.clear();
  ASSERT_TRUE(hoist_constants(pool.mul({e, k0}), x, {{k0, Float(kPrec, 3.0)}}, pool, out));
  ASSERT_FALSE(out.empty());
  for (const auto& [sym, ball] : out) EXPECT_NE(sym, k0);
  // max and min of two arguments become piecewise nodes.
  const ExprId one = pool.integer_i32(1);
  std::pair<ExprId, ExprId> bmin{pool.ge(one, x), x}, bmax{pool.ge(x, one), x};
  EXPECT_EQ(lower_min_max(pool.func("min", {x, one}), pool).value(), pool.piecewise({&bmin, 1}, one));
  EXPECT_EQ(lower_min_max(pool.func("max", {x, one}), pool).value(), pool.piecewise({&bmax, 1}, one));
  const ExprId three = pool.func("min", {x, one, t});
  EXPECT_EQ(lower_min_max(three, pool).value(), three);
  // The straight-line program and the ball evaluation give the same value;
  // a piecewise integrand is evaluated by balls.
  const ExprId g = pool.mul({pool.func("erf", {x}), pool.pow(x, pool.rational_i32(3, 2)), pool.func("gamma", {x})});
  IntegrandEvaluator fast(g, x, {}, pool);
  IntegrandEvaluator slow(pool.piecewise({&bmax, 1}, g), x, {}, pool);
  EXPECT_TRUE(fast.compiled());
  EXPECT_FALSE(slow.compiled());
  auto fv = fast.value_or_stop(Float(kPrec, 0.75)).value(), sv = slow.value_or_stop(Float(kPrec, 0.75)).value();
  ASSERT_TRUE(fv && sv);
  EXPECT_LT(relative_error(*fv, *sv), 1e-50);
  EXPECT_FALSE(fast.value_or_stop(Float(kPrec, -0.5)).value());  // a real power of a negative base
  // exp(I t) at t = 0.4.
  auto c = checked_complex(pool.func("exp", {pool.mul({pool.imaginary_unit(), t})}), {{t, Float(kPrec, 0.4)}}, pool).value();
  ASSERT_TRUE(c);
  EXPECT_NEAR(to_d(c->re), std::cos(0.4), 1e-16);
  EXPECT_NEAR(to_d(c->im), std::sin(0.4), 1e-16);
  // A shared chain sin(e + e) thirty deep (2^30 paths) is evaluated once per
  // node.
  ExprId chain = t;
  for (int i = 0; i < 30; ++i) chain = pool.func("sin", {pool.add({chain, chain})});
  auto deep = checked_complex(chain, {{t, Float(kPrec, 0.1)}}, pool).value();
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->im.is_zero());
  EXPECT_EQ(lower_min_max(chain, pool).value(), chain);
  EXPECT_TRUE(checked_ball(pool.pi(), {}, pool).value().has_value());
  // Predicates evaluate to the exact balls 1 and 0.
  const ExprId s = pool.symbol("sigma", Domain::Real);
  auto yes = checked_ball(pool.gt(s, pool.integer_i32(0)), {{s, Float(kPrec, 2.0)}}, pool).value();
  auto no = checked_ball(pool.gt(s, pool.integer_i32(0)), {{s, Float(kPrec, -1.0)}}, pool).value();
  ASSERT_TRUE(yes && no);
  EXPECT_EQ(yes->mid().to_double(), 1.0);
  EXPECT_EQ(no->mid().to_double(), 0.0);
  EXPECT_FALSE(checked_ball(pool.gt(s, pool.integer_i32(0)), {}, pool).value());
}

TEST(ProbFrame, SideConditionsFreshNamesAndTables) {
  ExprPool pool;
  const ExprId p = pool.symbol("p", Domain::Real), q = pool.symbol("q", Domain::Real),
               s = pool.symbol("s", Domain::Real);
  std::vector<RewriteStep> steps{
      {"a", p, p, {SideCondition::in_domain(p, Domain::NonNegative), SideCondition::positive(s)}},
      {"b", p, p, {SideCondition::positive(s), SideCondition::positive(p), SideCondition::in_domain(q, Domain::NonNegative)}}};
  const std::vector<SideCondition> got = collect_side_conditions(steps);
  const std::vector<SideCondition> want{SideCondition::positive(s), SideCondition::positive(p),
                                        SideCondition::in_domain(q, Domain::NonNegative)};
  EXPECT_EQ(got, want);
  // A query's result carries the same list beside its steps and value.
  const ProbResult r = finish_query(steps, q);
  EXPECT_EQ(r.side_conditions, want);
  EXPECT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.value, q);

  const ExprId z = pool.symbol("_prob_z", Domain::Real);
  EXPECT_EQ(pool.symbol_name(fresh_variable({pool.add({z, p})}, pool)), "_prob_z1");
  // Past sixty-four names taken, the count goes on.
  std::vector<ExprId> taken{z};
  for (int i = 1; i <= 64; ++i) taken.push_back(pool.symbol("_prob_z" + std::to_string(i), Domain::Real));
  EXPECT_EQ(pool.symbol_name(fresh_variable({pool.add(taken)}, pool)), "_prob_z65");

  EXPECT_EQ(mpz_get_ui(moments::stirling2(4, 2).get()), 7u);
  EXPECT_EQ(mpz_get_ui(moments::stirling2(0, 0).get()), 0u);
  EXPECT_EQ(mpz_get_ui(moments::falling_factorial(5, 3).get()), 60u);
  EXPECT_EQ(mpz_get_ui(moments::falling_factorial(2, 3).get()), 0u);

  auto bad = Distribution::normal(pool.integer_i32(0), pool.integer_i32(-1), pool);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "prob: parameter `sigma` violates the constraint > 0");
  // A Poisson law has no standard form; a Beta law's runs over [0, 1].
  auto poisson = Distribution::poisson(pool.integer_i32(2), pool);
  EXPECT_FALSE(poisson->standard_form(p, pool));
  auto beta = Distribution::beta(pool.integer_i32(2), pool.integer_i32(3), pool);
  auto f = beta->standard_form(p, pool);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->lower, pool.integer_i32(0));
  EXPECT_EQ(f->upper, pool.integer_i32(1));
}

// The refusal texts of every kind of ProbError under its code; texts with
// braces in them are carried as they are.
TEST(ProbGate, RefusalTextsByCode) {
  struct Case {
    ProbError error;
    std::string_view code;
    std::string_view want;
  };
  const Case cases[] = {
      {ProbError::InvalidParameter{"rate", "> 0"}, "E-PROB-001", "prob: parameter `rate` violates the constraint > 0"},
      {ProbError::Unsupported{"E[{x}]"}, "E-PROB-002", "prob: unsupported: E[{x}]"},
      {ProbError::ReductionDidNotClose{"∫ x^{a} dx"}, "E-PROB-003",
       "prob: the reduction integral did not close: ∫ x^{a} dx"},
      {ProbError::NoClosedForm{"the {Beta} CDF", "I_x"}, "E-PROB-004",
       "prob: no closed form for the {Beta} CDF — it requires I_x, which is not a registered primitive"},
      {ProbError::Withheld{WithheldReason::Disagrees, "1 vs {2}"}, "E-PROB-005",
       "prob: a closed form was computed and withheld — it disagrees with quadrature of its own defining integral "
       "(1 vs {2})"},
      {ProbError::Withheld{WithheldReason::NotEvaluable}, "E-PROB-005",
       "prob: a closed form was computed and withheld — it could not be evaluated to a number at any admissible "
       "parameter point"},
      {ProbError::Withheld{WithheldReason::QuadratureDidNotConverge, "ignored"}, "E-PROB-005",
       "prob: a closed form was computed and withheld — the verifying quadrature did not converge, so the check could "
       "not have failed"},
      {ProbError::Withheld{WithheldReason::NoAdmissiblePoint}, "E-PROB-005",
       "prob: a closed form was computed and withheld — no admissible parameter point could be constructed to check it "
       "at"},
      {ProbError::DoesNotExist{"E[e^{tX}] = +∞"}, "E-PROB-006", "prob: the quantity does not exist: E[e^{tX}] = +∞"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.want;
    EXPECT_EQ(c.error.message(), c.want) << c.code;
  }
}

}  // namespace
}  // namespace tessaryn::gate_test
