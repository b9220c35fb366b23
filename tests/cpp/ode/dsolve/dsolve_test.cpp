// The scalar ODE solver's core: error codes and texts, the constant supply,
// the shared operations, relations solved for y, the substitution check and
// its tolerances, the first-order frame's outcomes and the Bernoulli
// exponent limits.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numeric.h"
#include "kernel/pool.h"
#include "ode/dsolve/constant_coeff.h"
#include "ode/dsolve/dsolve.h"
#include "ode/dsolve/first_order.h"
#include "ode/dsolve/second_order.h"
#include "ode/dsolve/shared.h"
#include "ode/dsolve/system.h"
#include "ode/dsolve/verify.h"
#include "ode/model.h"
#include "../../support/budget_stops.h"

namespace tessaryn::dsolve {
namespace {

struct Env {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId p = pool.symbol("p", Domain::Real);
  ExprId C1 = pool.symbol("C1", Domain::Real);
  ExprId n(long v) { return pool.integer_i64(v); }
  ExprId q(long a, long b) { return pool.rational_i64_pair(a, b); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId neg(ExprId e) { return mul({n(-1), e}); }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
  DsolveRequest first(ExprId eq) { return {{p}, x, y, eq}; }
  // The value of e at the given bindings.
  double at(ExprId e, std::initializer_list<std::pair<ExprId, double>> b) {
    verify::RealBinding bind;
    for (auto [s, v] : b) bind.insert_or_assign(s, v);
    verify::SampleStop stop;
    auto v = verify::eval_real(e, bind, pool, stop);
    EXPECT_FALSE(stop.has_value());
    EXPECT_TRUE(v.has_value());
    return v.value_or(NAN);
  }
};

TEST(DsolveError, CodesDisplaysAndHintsFollowThePrefix) {
  struct Case {
    DsolveError e;
    const char* code;
    const char* display;
  };
  const Case cases[] = {
      {DsolveError::unsupported("required quadrature did not close: x"), "E-ODE-013",
       "dsolve: required quadrature did not close: x"},
      {DsolveError::unsupported("no particular solution available: x"), "E-ODE-014",
       "dsolve: no particular solution available: x"},
      // The same words without the colon and blank are an ordinary message.
      {DsolveError::unsupported("no particular solution available"), "E-ODE-010",
       "dsolve: unsupported ODE: no particular solution available"},
      {DsolveError::unsupported("order 0 ODE"), "E-ODE-010", "dsolve: unsupported ODE: order 0 ODE"},
      {DsolveError::verification_failed("r"), "E-ODE-011", "dsolve: candidate failed verification: r"},
      {DsolveError::differentiation("d"), "E-ODE-012", "dsolve: differentiation error: d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.display);
    EXPECT_TRUE(error_catalog::remediation_for(c.e.code()).has_value());
  }
  EXPECT_TRUE(error_catalog::remediation_for(DsolveError::unsupported("no particular solution available: x").code())
                  ->starts_with("supply a particular"));
}

TEST(DsolveSystemError, CodesAndDisplays) {
  using SE = dsolve_system::DsolveSystemError;
  using K = SE::Kind;
  struct Case {
    SE e;
    std::string_view code;
    std::string_view display;
  };
  const Case cases[] = {
      {SE(K::NotLinear, "m"), "E-ODE-030", "dsolve_system: system is not linear in the state: m"},
      {SE(K::TimeDependentCoefficient, "m"), "E-ODE-031",
       "dsolve_system: coefficient depends on the independent variable: m"},
      {SE(K::NoClosedFormSpectrum, "m"), "E-ODE-032", "dsolve_system: no closed-form spectrum: m"},
      {SE(K::Unsupported, "m"), "E-ODE-033", "dsolve_system: unsupported: m"},
      {SE::conditions("c"), "E-ODE-033", "dsolve_system: unsupported: c"},
      {SE(K::VerificationFailed, "residual (t - t) did not vanish"), "E-ODE-034",
       "dsolve_system: candidate failed verification: residual (t - t) did not vanish"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.display);
    EXPECT_EQ(c.e.budget_refusal(), nullptr);
  }
  // A stop shows its refusal's code and message, and carries it.
  (void)budget::take_refusal();
  const budget::BudgetError refusal = budget::BudgetError::Steps{5, 6};
  const SE stop = SE::stopped(refusal);
  (void)budget::take_refusal();
  EXPECT_EQ(stop.kind(), K::Stopped);
  EXPECT_EQ(stop.code(), "E-BUDGET-002");
  EXPECT_EQ(stop.message(), refusal.message());
  ASSERT_NE(stop.budget_refusal(), nullptr);
  EXPECT_EQ(*stop.budget_refusal(), refusal);
}

TEST(ConstantSupply, SkipsTakenNamesAndRollsBack) {
  Env env;
  ConstantSupply s;
  s.take("C1");
  s.take("C3");
  auto snap = s.snapshot();
  EXPECT_EQ(s.fresh(env.pool), env.pool.symbol("C2", Domain::Real));
  EXPECT_EQ(s.fresh(env.pool), env.pool.symbol("C4", Domain::Real));
  s.rollback(snap);
  EXPECT_TRUE(s.issued().empty());
  EXPECT_EQ(s.fresh(env.pool), env.pool.symbol("C2", Domain::Real));
}

TEST(Shared, ZeroTestIsExactOnNumbers) {
  Env env;
  EXPECT_TRUE(is_zero_or_stop(env.add({env.x, env.neg(env.x)}), env.pool).value());
  // A rational whose double is 0.0 is not zero.
  ExprId tiny = env.pool.rational_from_parts(Integer(1), *Integer::from_string("1" + std::string(400, '0')));
  EXPECT_FALSE(is_zero_or_stop(tiny, env.pool).value());
  EXPECT_FALSE(is_zero_or_stop(env.x, env.pool).value());
}

TEST(Shared, DerivativesThroughPowersWithOtherExponents) {
  Env env;
  // 2^(1·2^-1)·p: the exponent is a product; ∂/∂p is 2^(1/2), ∂/∂y is 0.
  ExprId root2 = env.pw(env.n(2), env.mul({env.n(1), env.pw(env.n(2), env.n(-1))}));
  ExprId e = env.add({env.mul({root2, env.p}), env.y});
  auto dp = constant_coeff::partial_coefficient(e, env.p, env.pool);
  ASSERT_TRUE(dp);
  EXPECT_NEAR(env.at(*dp, {}), std::sqrt(2.0), 1e-14);
  // x^(2^(1/2))·y: a constant for ∂/∂y, the power rule through exp·log for ∂/∂x.
  ExprId xs = env.pw(env.x, env.pw(env.n(2), env.q(1, 2)));
  ExprId f = env.mul({xs, env.y});
  auto dy = constant_coeff::partial_coefficient(f, env.y, env.pool);
  ASSERT_TRUE(dy);
  EXPECT_NEAR(env.at(*dy, {{env.x, 1.7}}), std::pow(1.7, std::sqrt(2.0)), 1e-12);
  auto dx = constant_coeff::partial_coefficient(f, env.x, env.pool);
  ASSERT_TRUE(dx);
  EXPECT_NEAR(env.at(*dx, {{env.x, 1.7}, {env.y, 0.6}}), 0.6 * std::sqrt(2.0) * std::pow(1.7, std::sqrt(2.0) - 1), 1e-12);
}

TEST(Shared, ExpOfFoldsLogarithms) {
  Env env;
  // x + 2 log(x) -> x^2 exp(x)
  ExprId e = exp_of_or_stop(env.add({env.x, env.mul({env.n(2), env.fn("log", env.x)})}), env.pool).value();
  EXPECT_NEAR(env.at(e, {{env.x, 1.3}}), 1.3 * 1.3 * std::exp(1.3), 1e-12);
  // log(x) log(y) stays inside one exponential.
  ExprId w = exp_of_or_stop(env.mul({env.fn("log", env.x), env.fn("log", env.y)}), env.pool).value();
  EXPECT_NEAR(env.at(w, {{env.x, 1.3}, {env.y, 2.0}}), std::exp(std::log(1.3) * std::log(2.0)), 1e-12);
  EXPECT_EQ(exp_of_or_stop(env.x, env.pool).value(), env.pool.func("exp", {env.x}));
}

TEST(Shared, AlternativeFormsStartWithTheExpression) {
  Env env;
  EXPECT_EQ(alternative_forms(env.x, env.pool).value(), std::vector<ExprId>{env.x});
  auto forms = alternative_forms(env.pw(env.mul({env.x, env.y}), env.n(2)), env.pool).value();
  EXPECT_EQ(forms.front(), env.pw(env.mul({env.x, env.y}), env.n(2)));
  // A stop on the way is the Stopped value, not a shorter list.
  const ExprId trig = env.add({env.pw(env.fn("sin", env.x), env.n(2)), env.mul({env.x, env.fn("cos", env.x)})});
  ASSERT_TRUE(alternative_forms(trig, env.pool));
  const testing_support::FailingCalls<DsolveError> calls = {
      {"alternative_forms", [&] { return testing_support::failure([&] { return alternative_forms(trig, env.pool); }); }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  // Under every step limit: the unstopped forms, or the stop of the walk or
  // rule run that met it (log-exp, trigonometric normal form, simplifier),
  // never forms while a refusal is pending.
  const ExprId mixed = env.add({env.pw(env.mul({env.x, env.fn("exp", env.y)}), env.n(3)),
                                env.fn("log", env.fn("exp", env.mul({env.x, env.fn("sin", env.x)})))});
  const int stops = testing_support::expect_the_answer_or_the_stop(
      400, [&] { return alternative_forms(mixed, env.pool); },
      [](const std::vector<ExprId>& a, const std::vector<ExprId>& b) { return a == b; });
  EXPECT_GT(stops, 0);
}

TEST(Shared, AntiderivativeOfNoCandidates) {
  Env env;
  auto r = constant_coeff::antiderivative({}, env.x, env.pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail(), "required integral did not close: no candidate form");
  EXPECT_EQ(r.error().code(), "E-ODE-010");
}

TEST(Shared, ConstantRatio) {
  Env env;
  ExprId a = env.add({env.x, env.y});
  auto r = constant_ratio(a, env.mul({env.n(2), a}), env.pool).value();
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(*r, 0.5);
  EXPECT_FALSE(constant_ratio(env.x, env.y, env.pool).value());
}

TEST(Shared, AssumptionVerdictsAndSideConditions) {
  Env env;
  DsolveContext ctx;
  ASSERT_FALSE(ctx.assumptions.refine(env.pool.gt(env.x, env.n(0)), env.pool));
  EXPECT_EQ(assumption_verdict(ctx.assumptions, env.mul({env.n(3), env.x}), env.pool).value(),
            AssumptionVerdict::Positive);
  EXPECT_EQ(assumption_verdict(ctx.assumptions, env.mul({env.n(-2), env.x}), env.pool).value(),
            AssumptionVerdict::Negative);
  EXPECT_EQ(assumption_verdict(ctx.assumptions, env.y, env.pool).value(), AssumptionVerdict::Unknown);
  for (ExprId e : {env.mul({env.n(-2), env.x}), env.n(5)}) EXPECT_TRUE(require_nonzero(e, ctx, env.pool));
  EXPECT_TRUE(ctx.side_conditions.empty());
  for (int twice = 0; twice < 2; ++twice) EXPECT_TRUE(require_nonzero(env.y, ctx, env.pool));
  ASSERT_EQ(ctx.side_conditions.size(), 1u);
  EXPECT_EQ(ctx.side_conditions[0].subject, env.y);
  EXPECT_EQ(ctx.side_conditions[0].kind, AssumptionFact::NonZero);
  push_note(ctx, "a");
  push_note(ctx, "a");
  EXPECT_EQ(ctx.notes.size(), 1u);
}

// Each relation = 0 solved for y, compared with the closed form at x = 0.4,
// C1 = 1.7.
TEST(Relations, StagesSolveTheirShapes) {
  Env env;
  first_order::StopNote note;
  const double X = 0.4, C = 1.7;
  ExprId x = env.x, y = env.y, C1 = env.C1;
  struct Case {
    const char* what;
    ExprId relation;
    double expected;
  };
  const Case cases[] = {
      {"log(y) = x^2/2 + C", env.add({env.fn("log", y), env.mul({env.q(-1, 2), env.pw(x, env.n(2))}), env.neg(C1)}),
       C * std::exp(X * X / 2)},
      {"2 log(y) = x + C", env.add({env.mul({env.n(2), env.fn("log", y)}), env.neg(x), env.neg(C1)}),
       C * std::exp(X / 2)},
      {"x^2/2 + y^2/2 = C",
       env.add({env.mul({env.q(1, 2), env.pw(x, env.n(2))}), env.mul({env.q(1, 2), env.pw(y, env.n(2))}), env.neg(C1)}),
       std::sqrt(2 * C - X * X)},
      {"atan(y) = x + C", env.add({env.fn("atan", y), env.neg(x), env.neg(C1)}), std::tan(X + C)},
      {"log(y+1) - log(y-1) = x + C",
       env.add({env.fn("log", env.add({y, env.n(1)})), env.neg(env.fn("log", env.add({y, env.n(-1)}))), env.neg(x),
                env.neg(C1)}),
       (C * std::exp(X) + 1) / (C * std::exp(X) - 1)},
      {"x y + y^2 = C", env.add({env.mul({x, y}), env.pw(y, env.n(2)), env.neg(C1)}),
       (-X + std::sqrt(X * X + 4 * C)) / 2},
  };
  for (const Case& c : cases) {
    auto v = first_order::solve_relation_for(note, c.relation, x, y, C1, env.pool);
    ASSERT_TRUE(v) << c.what;
    EXPECT_NEAR(env.at(*v, {{x, X}, {C1, C}}), c.expected, 1e-9) << c.what;
  }
  // y + log(y) = x + C: Lambert W, checked on the relation itself.
  auto w = first_order::solve_relation_for(note, env.add({y, env.fn("log", y), env.neg(x), env.neg(C1)}), x, y, C1, env.pool);
  ASSERT_TRUE(w);
  double yv = env.at(*w, {{x, X}, {C1, C}});
  EXPECT_NEAR(yv + std::log(yv), X + C, 1e-9);
  // exp(y) = x + C is not inverted; x y + log(y) = C mixes x and y.
  EXPECT_FALSE(first_order::solve_relation_for(note, env.add({env.fn("exp", y), env.neg(x), env.neg(C1)}), x, y, C1, env.pool));
  EXPECT_FALSE(
      first_order::solve_relation_for(note, env.add({env.mul({x, y}), env.fn("log", y), env.neg(C1)}), x, y, C1, env.pool));
  EXPECT_FALSE(note.stop());
}

TEST(Verify, RealToleranceIsAbsoluteAndStrict) {
  Env env;
  // y' = 1 with candidates (1 + d) x + C1: the residual is d everywhere.
  DsolveRequest rq = env.first(env.add({env.p, env.n(-1)}));
  auto cand = [&](long den) { return env.add({env.mul({env.add({env.n(1), env.q(1, den)}), env.x}), env.C1}); };
  EXPECT_TRUE(verify::check_explicit(rq, cand(10000000), std::vector<ExprId>{env.C1}, env.pool));
  auto r = verify::check_explicit(rq, cand(1000000), std::vector<ExprId>{env.C1}, env.pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-ODE-011");
  EXPECT_TRUE(r.error().detail().starts_with("residual did not reduce to zero (samples: 0 agreeing, 15 disagreeing"))
      << r.error().detail();
}

// Terms of 10^30 that cancel: y' = 0 with C1 + B (tan(x)^2 - cos(x)^-2),
// B = 10^30 + 57, a constant whose derivative doubles cannot resolve. The
// true candidate passes; off by x/1000 (a residual of 10^-3 under the same
// cancelling terms) it fails at every sample.
TEST(Verify, CancellingHugeTermsAreResolved) {
  Env env;
  const ExprId B = env.pool.integer(Integer::from_string("1000000000000000000000000000057").value());
  const ExprId c2 = env.pw(env.fn("cos", env.x), env.n(-2));
  const ExprId t2 = env.pw(env.fn("tan", env.x), env.n(2));
  const ExprId exact = env.add({env.C1, env.mul({B, env.add({t2, env.neg(c2)})})});
  DsolveRequest rq = env.first(env.p);
  EXPECT_TRUE(verify::check_explicit(rq, exact, std::vector<ExprId>{env.C1}, env.pool));
  const ExprId off = env.add({exact, env.mul({env.q(1, 1000), env.x})});
  auto r = verify::check_explicit(rq, off, std::vector<ExprId>{env.C1}, env.pool);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail().starts_with("residual did not reduce to zero (samples: 0 agreeing, 15 disagreeing"))
      << r.error().detail();
}

// An equation whose terms are all small is not met by a candidate that is
// merely small in absolute terms: 10^-9 (y' - 1) with (1 + 1/1000) x + C1,
// and y'' + y = 3·10^-11 e^x with the homogeneous solution alone, whose
// residual is below 10^-6 at every sample. A true candidate the simplifier
// leaves unreduced (tan² - cos⁻² is -1) still passes the samples.
TEST(Verify, SmallEquationsAreMeasuredByTheirTerms) {
  Env env;
  const ExprId C2 = env.pool.symbol("C2", Domain::Real);
  const ExprId q = env.pool.symbol("q", Domain::Real);
  const DsolveRequest scaled = env.first(env.mul({env.q(1, 1000000000), env.add({env.p, env.n(-1)})}));
  const ExprId identity = env.add({env.pw(env.fn("tan", env.x), env.n(2)),
                                   env.neg(env.pw(env.fn("cos", env.x), env.n(-2)))});
  EXPECT_TRUE(verify::check_explicit(scaled, env.add({env.x, env.C1, identity}), std::vector<ExprId>{env.C1},
                                     env.pool));
  auto off = verify::check_explicit(scaled, env.add({env.mul({env.q(1001, 1000), env.x}), env.C1}),
                                    std::vector<ExprId>{env.C1}, env.pool);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().code(), "E-ODE-011");
  const ExprId forcing = env.mul({env.q(3, 100000000000), env.fn("exp", env.x)});
  const DsolveRequest forced{{env.p, q}, env.x, env.y, env.add({q, env.y, env.neg(forcing)})};
  const ExprId homogeneous = env.add({env.mul({env.C1, env.fn("cos", env.x)}), env.mul({C2, env.fn("sin", env.x)})});
  auto partial = verify::check_explicit(forced, homogeneous, std::vector<ExprId>{env.C1, C2}, env.pool);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().code(), "E-ODE-011");
  // With a parameter the samples are complex: 10^-9 (y' - a) with
  // (a + 1/1000) x + C1.
  const ExprId a = env.pool.symbol("a", Domain::Real);
  const DsolveRequest with_a = env.first(env.mul({env.q(1, 1000000000), env.add({env.p, env.neg(a)})}));
  EXPECT_TRUE(verify::check_explicit(with_a, env.add({env.mul({a, env.x}), env.C1, identity}),
                                     std::vector<ExprId>{env.C1}, env.pool));
  auto off_a = verify::check_explicit(with_a, env.add({env.mul({env.add({a, env.q(1, 1000)}), env.x}), env.C1}),
                                      std::vector<ExprId>{env.C1}, env.pool);
  ASSERT_FALSE(off_a);
  EXPECT_EQ(off_a.error().code(), "E-ODE-011");
  // A residual that keeps the parameter is sampled over ℂ: 10^-9 (y' - a y)
  // with C1 exp((a + 1/1000) x).
  const DsolveRequest growth =
      env.first(env.mul({env.q(1, 1000000000), env.add({env.p, env.neg(env.mul({a, env.y}))})}));
  auto off_rate = verify::check_explicit(
      growth, env.mul({env.C1, env.fn("exp", env.mul({env.add({a, env.q(1, 1000)}), env.x}))}),
      std::vector<ExprId>{env.C1}, env.pool);
  ASSERT_FALSE(off_rate);
  // An implicit relation: 10^-9 (y' + y) with log y + (1 + 1/1000) x = C1;
  // log y + x + tan² - cos⁻² = C1 is true, though not reduced.
  const DsolveRequest decay = env.first(env.mul({env.q(1, 1000000000), env.add({env.p, env.y})}));
  EXPECT_TRUE(verify::check_implicit(decay, env.add({env.fn("log", env.y), env.x, identity, env.neg(env.C1)}),
                                     std::vector<ExprId>{env.C1}, env.pool));
  auto off_relation = verify::check_implicit(
      decay, env.add({env.fn("log", env.y), env.mul({env.q(1001, 1000), env.x}), env.neg(env.C1)}),
      std::vector<ExprId>{env.C1}, env.pool);
  ASSERT_FALSE(off_relation);
  EXPECT_EQ(off_relation.error().code(), "E-ODE-011");
  EXPECT_TRUE(off_rate.error().detail().starts_with("residual did not reduce to zero over the parameters a ("))
      << off_rate.error().detail();
}

TEST(Verify, ParametersSwitchToComplexSampling) {
  Env env;
  ExprId a = env.pool.symbol("a", Domain::Real), b = env.pool.symbol("b", Domain::Real);
  // y' = a y with the wrong candidate C1 exp(b x).
  DsolveRequest rq = env.first(env.add({env.p, env.neg(env.mul({a, env.y}))}));
  auto r = verify::check_explicit(rq, env.mul({env.C1, env.fn("exp", env.mul({b, env.x}))}),
                                  std::vector<ExprId>{env.C1}, env.pool);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail().starts_with("residual did not reduce to zero over the parameters a, b ("))
      << r.error().detail();
  // The right candidate passes.
  EXPECT_TRUE(verify::check_explicit(rq, env.mul({env.C1, env.fn("exp", env.mul({a, env.x}))}),
                                     std::vector<ExprId>{env.C1}, env.pool));
}

// The parameters of a check are listed by the bytes of their printed names
// (not by pool id, not alphabetically), each once, without x, y, the
// derivative symbols and the constants.
TEST(Verify, FreeParametersInPrintedOrder) {
  Env env;
  // Made in an order unlike the printed one, so ids do not decide it.
  const ExprId b = env.pool.symbol("b", Domain::Real), a1 = env.pool.symbol("a1", Domain::Real);
  const ExprId a_2 = env.pool.symbol("a_2", Domain::Real), A = env.pool.symbol("A", Domain::Real);
  const ExprId a = env.pool.symbol("a", Domain::Real);
  DsolveRequest rq = env.first(env.add({env.p, env.mul({b, env.y}), a_2}));
  const ExprId exprs[] = {env.add({env.mul({a1, env.x}), env.C1, b}), env.add({A, a, env.fn("sin", a1)})};
  const auto params = verify::free_parameters(rq, exprs, std::vector<ExprId>{env.C1}, env.pool);
  EXPECT_EQ(params, (std::vector<ExprId>{A, a, a1, b}));
  EXPECT_EQ(verify::format_parameters(params, env.pool), "A, a, a1, b");
  const ExprId eq[] = {rq.equation};
  EXPECT_EQ(verify::free_parameters(rq, eq, {}, env.pool), (std::vector<ExprId>{a_2, b}));
}

TEST(Verify, UnknownConstructsAbort) {
  Env env;
  DsolveRequest rq = env.first(env.add({env.p, env.neg(env.pool.func("mystery", {env.x}))}));
  auto r = verify::check_explicit(rq, env.C1, std::vector<ExprId>{env.C1}, env.pool);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().detail().find("residual contains a construct the sampler cannot evaluate"), std::string::npos);
}

TEST(Verify, ImplicitRefusals) {
  Env env;
  DsolveRequest rq = env.first(env.add({env.p, env.y}));
  std::vector<ExprId> cs{env.C1};
  struct Case {
    ExprId g;
    std::vector<ExprId> constants;
    const char* text;
  };
  const Case cases[] = {
      {env.mul({env.C1, env.x}), cs, "implicit relation does not depend on y"},
      {env.add({env.y, env.x}), cs, "implicit relation carries no integration constant, so it is not a general solution"},
      {env.add({env.y, env.x, env.C1}), {}, "implicit relation carries no integration constant, so it is not a general solution"},
      {env.add({env.y, env.neg(env.mul({env.C1, env.x}))}), cs,
       "the slope field −Gx/Gy still mentions an integration constant, so the relation cannot be checked off its own "
       "level sets"},
  };
  for (const Case& c : cases) {
    auto r = verify::check_implicit(rq, c.g, c.constants, env.pool);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail(), c.text);
  }
  DsolveRequest second{{env.p, env.pool.symbol("q", Domain::Real)}, env.x, env.y, env.p};
  auto r = verify::check_implicit(second, env.add({env.y, env.C1}), cs, env.pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail(), "implicit solutions are only verified for first-order equations");
  // log(y) + x - C1 = 0 is a level set of y' + y = 0.
  EXPECT_TRUE(verify::check_implicit(rq, env.add({env.fn("log", env.y), env.x, env.neg(env.C1)}), cs, env.pool));
}

TEST(FirstOrder, MatchPowerTermChecksExponents) {
  Env env;
  first_order::StopNote note;
  auto m = first_order::match_power_term(note, env.mul({env.x, env.pw(env.y, env.n(3))}), env.y, env.pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first, env.x);
  EXPECT_EQ(m->second, 3);
  // An exponent beyond 64 bits, a rational exponent: nothing.
  ExprId huge = env.pool.integer(Integer::pow2(70));
  EXPECT_FALSE(first_order::match_power_term(note, env.pw(env.y, huge), env.y, env.pool));
  EXPECT_FALSE(first_order::match_power_term(note, env.pw(env.y, env.q(1, 2)), env.y, env.pool));
  EXPECT_FALSE(note.stop());
}

TEST(FirstOrder, BernoulliDeclinesHugeExponents) {
  Env env;
  // y' = y + x y^n with n = 2^32 + 1: 1 - n would wrap in 32 bits.
  ExprId nbig = env.pool.integer_i64((std::int64_t{1} << 32) + 1);
  ExprId f = env.add({env.y, env.mul({env.x, env.pw(env.y, nbig)})});
  DsolveContext ctx;
  auto out = first_order::try_bernoulli(env.first(env.add({env.p, env.neg(f)})), f, ctx, env.pool);
  EXPECT_TRUE(std::holds_alternative<first_order::NotApplicable>(out));
  // n = 2^31 - 1 is still inside the limit: the method runs (answers or fails, never panics).
  ExprId nmax = env.pool.integer_i64((std::int64_t{1} << 31) - 1);
  ExprId g = env.add({env.y, env.mul({env.x, env.pw(env.y, nmax)})});
  auto out2 = first_order::try_bernoulli(env.first(env.add({env.p, env.neg(g)})), g, ctx, env.pool);
  EXPECT_FALSE(std::holds_alternative<first_order::NotApplicable>(out2));
}

TEST(FirstOrder, FrameOutcomes) {
  Env env;
  auto run = [&](ExprId eq) {
    DsolveRequest rq = env.first(eq);
    return solve(rq, assumptions::AssumptionContext{}, env.pool);
  };
  struct Refusal {
    ExprId eq;
    const char* code;
    const char* message_start;
  };
  const Refusal refusals[] = {
      {env.add({env.pw(env.p, env.n(2)), env.y}), "E-ODE-010", "equation is not linear in y' (or independent of y')"},
      {env.add({env.x, env.y}), "E-ODE-010", "equation is not linear in y' (or independent of y')"},
      {env.add({env.mul({env.p, env.p, env.x}), env.neg(env.p), env.n(1)}), "E-ODE-010",
       "equation is not linear in y' (or independent of y')"},
      {env.add({env.p, env.neg(env.fn("sin", env.mul({env.x, env.y})))}), "E-ODE-010",
       "no implemented first-order class matched"},
      {env.add({env.p, env.neg(env.add({env.pw(env.y, env.n(2)), env.x}))}), "E-ODE-014",
       "no particular solution available: no first-order class produced a verified solution (riccati: dsolve: no "
       "particular solution available: riccati `y' = "},
  };
  for (const Refusal& r : refusals) {
    auto out = run(r.eq);
    ASSERT_FALSE(out) << r.message_start;
    EXPECT_EQ(out.error().code(), r.code) << out.error().detail();
    EXPECT_TRUE(out.error().detail().starts_with(r.message_start)) << out.error().detail();
  }
  DsolveRequest zero{{}, env.x, env.y, env.y};
  auto z = solve(zero, assumptions::AssumptionContext{}, env.pool);
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().message(), "dsolve: unsupported ODE: order 0 ODE");
  ExprId q = env.pool.symbol("q", Domain::Real);
  DsolveRequest nonlinear{{env.p, q}, env.x, env.y, env.add({q, env.mul({env.y, env.p})})};
  auto nl = solve(nonlinear, assumptions::AssumptionContext{}, env.pool);
  ASSERT_FALSE(nl);
  EXPECT_EQ(nl.error().detail(), "equation is not linear in y and its derivatives");
  ExprId r3 = env.pool.symbol("r", Domain::Real);
  DsolveRequest third{{env.p, q, r3}, env.x, env.y, env.add({r3, env.mul({env.x, env.y})})};
  auto th = solve(third, assumptions::AssumptionContext{}, env.pool);
  ASSERT_FALSE(th);
  EXPECT_EQ(th.error().detail(), "higher-order non-constant-coefficient equations are not supported");
}

TEST(FirstOrder, BudgetStopIsAStopNotARefusal) {
  Env env;
  budget::Budget b;
  b.max_steps = 5;
  budget::push_budget(b);
  DsolveRequest rq = env.first(env.add({env.p, env.neg(env.mul({env.x, env.y}))}));
  auto out = solve(rq, assumptions::AssumptionContext{}, env.pool);
  budget::pop_budget();
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is_stopped());
  const std::optional<budget::BudgetError> refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  ASSERT_NE(out.error().budget_refusal(), nullptr);
  EXPECT_EQ(*out.error().budget_refusal(), *refusal);
  EXPECT_EQ(out.error().code(), "E-BUDGET-002");
}

// A stop of the scalar solver and of the system solver is their Stopped
// value carrying the thread's refusal, never another kind: for a frame spent
// before the call, a cancel, and every step limit that stops them part way
// (a first-order linear equation, a constant-coefficient second-order one, a
// forced system and one with initial conditions).
TEST(Stops, EveryStopIsTheStoppedValue) {
  Env env;
  const ExprId q = env.pool.symbol("q", Domain::Real);
  const DsolveRequest linear = env.first(env.add({env.p, env.neg(env.mul({env.x, env.y})), env.neg(env.x)}));
  // y'' + 3y' + 2y = 0.
  const DsolveRequest second{
      {env.p, q}, env.x, env.y, env.add({q, env.mul({env.n(3), env.p}), env.mul({env.n(2), env.y})})};
  const ExprId t = env.pool.symbol("t", Domain::Real);
  const ExprId u = env.pool.symbol("u", Domain::Real), v = env.pool.symbol("v", Domain::Real);
  // u' = v, v' = -u + t; and u' = -u, v' = u - 2v with u(0) = 1, v(0) = 0.
  auto forced = ode::ODE::create({u, v}, {v, env.add({env.neg(u), t})}, t, env.pool);
  auto decay = ode::ODE::create({u, v}, {env.neg(u), env.add({u, env.mul({env.n(-2), v})})}, t, env.pool);
  ASSERT_TRUE(forced && decay);
  decay->initial_conditions = {{u, env.n(1)}, {v, env.n(0)}};
  const assumptions::AssumptionContext none;
  const auto scalar = [&](const DsolveRequest& rq) { return [&, rq] { return solve(rq, none, env.pool); }; };
  const auto system = [&](const ode::ODE& o) { return [&, o] { return dsolve_system::solve(o, none, env.pool); }; };
  ASSERT_TRUE(scalar(linear)());
  ASSERT_TRUE(scalar(second)());
  ASSERT_TRUE(system(*forced)());
  ASSERT_TRUE(system(*decay)());
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    stop.begin();
    auto a = scalar(linear)();
    auto b = system(*forced)();
    stop.end();
    const std::optional<budget::BudgetError> refusal = budget::take_refusal();
    ASSERT_TRUE(refusal) << stop.code;
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    EXPECT_EQ(a.error().kind(), DsolveError::Kind::Stopped) << a.error().message();
    EXPECT_EQ(b.error().kind(), dsolve_system::DsolveSystemError::Kind::Stopped) << b.error().message();
    ASSERT_NE(a.error().budget_refusal(), nullptr);
    ASSERT_NE(b.error().budget_refusal(), nullptr);
    EXPECT_EQ(*a.error().budget_refusal(), *refusal);
    EXPECT_EQ(*b.error().budget_refusal(), *refusal);
    EXPECT_EQ(b.error().code(), stop.code);
  }
  EXPECT_GT(testing_support::sweep_step_limits(20000, scalar(linear)), 5);
  EXPECT_GT(testing_support::sweep_step_limits(20000, scalar(second)), 5);
  EXPECT_GT(testing_support::sweep_step_limits(20000, system(*forced)), 5);
  EXPECT_GT(testing_support::sweep_step_limits(20000, system(*decay)), 5);
  // (3xy + y^2) + (x^2 + xy) y' = 0: exact after the factor x, found through
  // the cancelled ratio (My - Nx)/N.
  const DsolveRequest exact = env.first(env.add(
      {env.mul({env.n(3), env.x, env.y}), env.pw(env.y, env.n(2)),
       env.mul({env.add({env.pw(env.x, env.n(2)), env.mul({env.x, env.y})}), env.p})}));
  ASSERT_TRUE(scalar(exact)());
  EXPECT_GT(testing_support::sweep_step_limits(20000, scalar(exact)), 5);
  // y'' + 4y = B sin(2x) + x^2, B = 10^30 + 57: variation of parameters,
  // then a check whose samples are decided in balls.
  const ExprId B = env.pool.integer(Integer::from_string("1000000000000000000000000000057").value());
  const ExprId forcing = env.add({env.mul({B, env.fn("sin", env.mul({env.n(2), env.x}))}), env.pw(env.x, env.n(2))});
  const DsolveRequest huge{{env.p, q}, env.x, env.y, env.add({q, env.mul({env.n(4), env.y}), env.neg(forcing)})};
  ASSERT_TRUE(scalar(huge)());
  EXPECT_GT(testing_support::sweep_step_limits(200000, scalar(huge)), 5);
  // Nor is a solution answered while a refusal is pending: each step limit
  // gives the unstopped solution or the stop.
  const auto same_scalar = [](const DsolveOutput& a, const DsolveOutput& b) {
    return a.solutions.size() == b.solutions.size() && a.solutions[0].expression == b.solutions[0].expression;
  };
  const auto same_system = [](const dsolve_system::DsolveSystemSolution& a, const dsolve_system::DsolveSystemSolution& b) {
    return a.y_of_t == b.y_of_t;
  };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(100, scalar(second), same_scalar), 5);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(100, system(*forced), same_system), 5);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(100, system(*decay), same_system), 5);
}

// The checked simplification, zero test and substitution checks, and the
// reading of linear coefficients answer a stop as the Stopped value
// carrying the refusal, never a form or verdict read once it was pending.
TEST(Stops, CheckedFormsAnswerTheStop) {
  Env env;
  const ExprId q = env.pool.symbol("q", Domain::Real);
  // y'' + 3y' + 2y = x and y' + y = 0.
  const DsolveRequest second{{env.p, q},
                             env.x,
                             env.y,
                             env.add({q, env.mul({env.n(3), env.p}), env.mul({env.n(2), env.y}), env.neg(env.x)})};
  const DsolveRequest decay = env.first(env.add({env.p, env.y}));
  const ExprId square = env.pw(env.add({env.x, env.n(1)}), env.n(2));
  const ExprId candidate = env.mul({env.C1, env.fn("exp", env.neg(env.x))});
  const ExprId relation = env.add({env.fn("log", env.y), env.x, env.neg(env.C1)});
  const std::vector<ExprId> cs{env.C1};
  ASSERT_TRUE(simplified_or_stop(square, env.pool));
  ASSERT_TRUE(is_zero_or_stop(square, env.pool));
  ASSERT_TRUE(linear_coefficients(second, env.pool));
  ASSERT_TRUE(verify::check_explicit(decay, candidate, cs, env.pool));
  ASSERT_TRUE(verify::check_implicit(decay, relation, cs, env.pool));
  // The checked exponential of a sum with logarithms folds the logarithm
  // into a power, and the checked substitution substitutes.
  const ExprId folded = env.add({env.x, env.mul({env.n(3), env.fn("log", square)})});
  EXPECT_NEAR(env.at(exp_of_or_stop(folded, env.pool).value(), {{env.x, 0.4}}), std::pow(1.4, 6) * std::exp(0.4),
              1e-9);
  EXPECT_EQ(substitute_simplified_or_stop(square, env.x, env.y, env.pool).value(),
            simplified_or_stop(env.pw(env.add({env.y, env.n(1)}), env.n(2)), env.pool).value());
  // sqrt(2) - 7/5 = 0.01421...: its sign comes out of a ball.
  const ExprId near = env.add({env.pw(env.n(2), env.pool.rational_i32(1, 2)), env.pool.rational_i32(-7, 5)});
  EXPECT_EQ(verify::ball_sign(near, env.pool).value(), std::optional<int>(1));
  EXPECT_EQ(verify::ball_sign(env.neg(near), env.pool).value(), std::optional<int>(-1));
  const testing_support::FailingCalls<DsolveError> calls = {
      {"ball_sign", [&] { return testing_support::failure([&] { return verify::ball_sign(near, env.pool); }); }},
      {"simplified_or_stop", [&] { return testing_support::failure([&] { return simplified_or_stop(square, env.pool); }); }},
      {"is_zero_or_stop", [&] { return testing_support::failure([&] { return is_zero_or_stop(square, env.pool); }); }},
      {"linear_coefficients", [&] { return testing_support::failure([&] { return linear_coefficients(second, env.pool); }); }},
      {"check_explicit",
       [&] { return testing_support::failure([&] { return verify::check_explicit(decay, candidate, cs, env.pool); }); }},
      {"check_implicit",
       [&] { return testing_support::failure([&] { return verify::check_implicit(decay, relation, cs, env.pool); }); }},
      {"exp_of_or_stop", [&] { return testing_support::failure([&] { return exp_of_or_stop(folded, env.pool); }); }},
      {"substitute_simplified_or_stop", [&] {
         return testing_support::failure([&] { return substitute_simplified_or_stop(square, env.x, env.y, env.pool); });
       }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  // A sample evaluation that the budget stops has no value and notes the
  // refusal, which the check that sampled answers as its stop.
  std::vector<ExprId> wide;
  for (int k = 1; k <= 5000; ++k) wide.push_back(env.fn("sin", env.add({env.x, env.n(k)})));
  const ExprId sum = env.pool.add(std::move(wide));
  verify::RealBinding rb;
  rb.insert_or_assign(env.x, 0.5);
  verify::ComplexBinding cb;
  cb.insert_or_assign(env.x, verify::Complex{0.5, 0.0});
  verify::SampleStop none;
  ASSERT_TRUE(verify::eval_real(sum, rb, env.pool, none).has_value());
  ASSERT_TRUE(verify::eval_complex(sum, cb, env.pool, none).has_value());
  ASSERT_FALSE(none.has_value());
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    verify::SampleStop real_stop, complex_stop;
    way.begin();
    const std::optional<double> rv = verify::eval_real(sum, rb, env.pool, real_stop);
    const std::optional<verify::Complex> cv = verify::eval_complex(sum, cb, env.pool, complex_stop);
    way.end();
    (void)budget::take_refusal();
    EXPECT_FALSE(rv.has_value()) << way.code;
    EXPECT_FALSE(cv.has_value()) << way.code;
    ASSERT_TRUE(real_stop.has_value()) << way.code;
    ASSERT_TRUE(complex_stop.has_value()) << way.code;
    EXPECT_EQ(real_stop->code(), way.code);
    EXPECT_EQ(complex_stop->code(), way.code);
  }
}

// The first-order methods answer the stops of their steps (simplifications,
// zero tests, cancellations, factorisations, double values) as their
// outcome: under every step limit a method answers its unstopped solution
// or Failed with the stop left pending, never a decline, another failure or
// a solution while a refusal is pending; and so does the solver. One
// equation y' = f for each method (Clairaut on the raw equation).
TEST(Stops, EachFirstOrderMethodAnswersTheSolutionOrTheStop) {
  Env env;
  const ExprId x = env.x, y = env.y, p = env.p;
  using Method = first_order::MethodOutcome (*)(const DsolveRequest&, ExprId, DsolveContext&, ExprPool&);
  struct Case {
    const char* method;
    Method run;  // null: Clairaut on the raw equation p - f
    ExprId f;
  };
  const Case cases[] = {
      // y = x y' + (y')^2, written p - f with f = p - (x p + p^2 - y).
      {"clairaut", nullptr, env.add({p, env.neg(env.add({env.mul({x, p}), env.pw(p, env.n(2)), env.neg(y)}))})},
      // y' = x exp(-y).
      {"separable", &first_order::try_separable, env.mul({x, env.fn("exp", env.neg(y))})},
      // y' = x exp(x) y.
      {"linear", &first_order::try_linear, env.mul({x, env.fn("exp", x), y})},
      // y' = x y^3 - y.
      {"bernoulli", &first_order::try_bernoulli, env.add({env.mul({x, env.pw(y, env.n(3))}), env.neg(y)})},
      // y' = y/x + exp(-y/x).
      {"homogeneous", &first_order::try_homogeneous,
       env.add({env.mul({y, env.pw(x, env.n(-1))}), env.fn("exp", env.neg(env.mul({y, env.pw(x, env.n(-1))})))})},
      // y' = (y - x)^2 + 1 (y = x is a particular solution).
      {"riccati", &first_order::try_riccati, env.add({env.pw(env.add({y, env.neg(x)}), env.n(2)), env.n(1)})},
  };
  const assumptions::AssumptionContext none;
  for (const Case& c : cases) {
    const DsolveRequest rq = env.first(env.add({p, env.neg(c.f)}));
    // The normal form the solver hands the methods: f simplified.
    const ExprId f = simplified_or_stop(c.f, env.pool).value();
    const auto method = [&] {
      DsolveContext ctx;
      return c.run ? c.run(rq, f, ctx, env.pool) : first_order::try_clairaut(rq, ctx, env.pool);
    };
    const first_order::MethodOutcome want = method();
    const auto* solved = std::get_if<first_order::Solved>(&want);
    ASSERT_NE(solved, nullptr) << c.method;
    EXPECT_EQ(solved->candidate.method, std::string_view(c.method));
    int stops = 0;
    for (std::uint64_t steps = 1; steps <= 600; steps += steps < 60 ? 1 : steps / 8) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const first_order::MethodOutcome got = method();
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (pending) {
        const auto* failed = std::get_if<first_order::Failed>(&got);
        ASSERT_NE(failed, nullptr) << c.method << " " << steps << ": answered while " << pending->message();
        ASSERT_NE(failed->error.budget_refusal(), nullptr) << c.method << " " << steps << ": " << failed->error.message();
        EXPECT_EQ(*failed->error.budget_refusal(), *pending) << c.method << " " << steps;
        ++stops;
        continue;
      }
      const auto* s = std::get_if<first_order::Solved>(&got);
      ASSERT_NE(s, nullptr) << c.method << " " << steps;
      EXPECT_EQ(s->candidate.expression, solved->candidate.expression) << c.method << " " << steps;
    }
    EXPECT_GT(stops, 5) << c.method;
    const auto run = [&] { return solve(rq, none, env.pool); };
    const auto same = [](const DsolveOutput& a, const DsolveOutput& b) {
      return a.solutions.size() == b.solutions.size() && a.solutions[0].expression == b.solutions[0].expression;
    };
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(60, run, same), 5) << c.method;
  }
}

TEST(ConstantCoeff, ExactNumbersFromFittedDoubles) {
  Env env;
  struct Case {
    double v;
    long num, den;  // den 0: a Float is expected
  };
  const Case cases[] = {{3.0, 3, 1},          {-0.5, -1, 2},       {1.0 / 12.0, 1, 12},
                        {-7.0 / 144.0, -7, 144}, {1.0 / 3.0 + 1e-12, 1, 3}, {0.1234567891234, 0, 0},
                        // Small coefficients are neither 0 nor a fraction
                        // that is near in absolute terms only.
                        {3e-11, 0, 0},        {-4e-10, 0, 0},      {-1.5e-6, 0, 0},
                        {1e-17, 0, 0}};
  for (const Case& c : cases) {
    const ExprId e = constant_coeff::exact_number(c.v, env.pool);
    if (c.den == 0) {
      EXPECT_EQ(env.pool.kind(e), Kind::Float) << c.v;
      EXPECT_EQ(eval_const::node_to_f64(env.pool, e).value_or(NAN), c.v);
    } else {
      EXPECT_EQ(e, env.q(c.num, c.den)) << c.v;
    }
  }
}

TEST(ConstantCoeff, DenseSolveAndDegrees) {
  auto c = constant_coeff::solve_dense({{0.0, 2.0}, {4.0, 1.0}}, {2.0, 9.0});
  ASSERT_TRUE(c.has_value());
  EXPECT_NEAR((*c)[0], 2.0, 1e-14);
  EXPECT_NEAR((*c)[1], 1.0, 1e-14);
  EXPECT_FALSE(constant_coeff::solve_dense({{1.0, 2.0}, {2.0, 4.0}}, {1.0, 2.0}).has_value());
  Env env;
  const ExprId x = env.x;
  EXPECT_EQ(constant_coeff::degree_in(env.add({env.pw(x, env.n(3)), x}), x, env.pool), 3u);
  EXPECT_EQ(constant_coeff::degree_in(env.mul({env.pw(x, env.n(2)), x, env.p}), x, env.pool), 3u);
  EXPECT_EQ(constant_coeff::degree_in(env.p, x, env.pool), 0u);
  EXPECT_FALSE(constant_coeff::degree_in(env.pw(x, env.n(-1)), x, env.pool).has_value());
  EXPECT_FALSE(constant_coeff::degree_in(env.fn("sin", x), x, env.pool).has_value());
}

}  // namespace
}  // namespace tessaryn::dsolve

namespace tessaryn::dsolve {
namespace {

TEST(SecondOrder, AFailedPairGivesNothingAndWithdrawsItsConstants) {
  Env env;
  ExprId d1 = env.pool.symbol("d1", Domain::Real), d2 = env.pool.symbol("d2", Domain::Real);
  // y'' + y = 0 offered the wrong pair x, x².
  DsolveRequest rq{{d1, d2}, env.x, env.y, env.add({d2, env.y})};
  DsolveContext ctx;
  auto before = ctx.constant_supply.snapshot();
  auto r = second_order::from_fundamental_pair(rq, env.x, env.pw(env.x, env.n(2)), env.n(1), env.n(0),
                                               "euler_cauchy", ctx, env.pool);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(ctx.constant_supply.snapshot().issued, before.issued);
  EXPECT_EQ(ctx.constant_supply.fresh(env.pool), env.pool.symbol("C1", Domain::Real));
  // The right pair is kept, with the next constants.
  auto ok = second_order::from_fundamental_pair(rq, env.fn("cos", env.x), env.fn("sin", env.x), env.n(1), env.n(0),
                                                "euler_cauchy", ctx, env.pool);
  ASSERT_TRUE(ok && ok->has_value());
  EXPECT_EQ((*ok)->constants, (std::vector<ExprId>{env.pool.symbol("C2", Domain::Real), env.pool.symbol("C3", Domain::Real)}));
}

TEST(SecondOrder, FirstSolutionSearch) {
  Env env;
  // y'' - (1 + 1/x) y' + y/x = 0 (x y'' - (x+1) y' + y = 0): e^x is the first
  // candidate accepted.
  ExprId p = env.neg(env.add({env.n(1), env.pw(env.x, env.n(-1))}));
  ExprId q = env.pw(env.x, env.n(-1));
  auto y1 = second_order::find_first_solution(p, q, env.x, env.pool);
  ASSERT_TRUE(y1 && y1->has_value());
  EXPECT_NEAR(env.at(**y1, {{env.x, 0.7}}), std::exp(0.7), 1e-12);
  // Airy: y'' + x y = 0 has none of the candidates.
  auto none = second_order::find_first_solution(env.n(0), env.x, env.x, env.pool);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace tessaryn::dsolve

#include "ode/dsolve/variation.h"

namespace tessaryn::dsolve {
namespace {

TEST(Variation, LargeBasesGoThroughFractionFreeElimination) {
  // The particular solution must satisfy L y = 1 for the operator of the
  // basis: D^n for 1, x, ..., x^(n-1), and (D - 1)(D - 2)...(D - n) for
  // e^x, ..., e^(nx). The operator is applied to the answer and evaluated.
  Env env;
  for (std::size_t n : {3u, 8u, 14u}) {
    std::vector<ExprId> powers, exps;
    for (std::size_t k = 0; k < n; ++k) {
      powers.push_back(env.pw(env.x, env.n(static_cast<long>(k))));
      exps.push_back(env.fn("exp", env.mul({env.n(static_cast<long>(k + 1)), env.x})));
    }
    auto yp = variation::particular_solution(powers, env.n(1), env.x, env.pool);
    ASSERT_TRUE(yp && yp->has_value()) << n;
    ExprId d = **yp;
    for (std::size_t k = 0; k < n; ++k) d = *constant_coeff::partial_coefficient(d, env.x, env.pool);
    EXPECT_NEAR(env.at(d, {{env.x, 0.7}}), 1.0, 1e-9) << n;
    if (n > 8) continue;
    auto ye = variation::particular_solution(exps, env.n(1), env.x, env.pool);
    ASSERT_TRUE(ye && ye->has_value()) << n;
    ExprId acc = **ye;
    for (std::size_t k = 1; k <= n; ++k)
      acc = sub_or_stop(*constant_coeff::partial_coefficient(acc, env.x, env.pool),
                        env.mul({env.n(static_cast<long>(k)), acc}), env.pool)
                .value();
    EXPECT_NEAR(env.at(acc, {{env.x, 0.3}}), 1.0, 1e-6) << n;
  }
}

}  // namespace
}  // namespace tessaryn::dsolve

namespace tessaryn::dsolve {
namespace {

// The methods below dsolve answer, under every step limit, what they answer
// unstopped or the stop carrying the refusal left pending: a simplification
// or zero test stopped on the way is their error, never a value built on
// what it left unsimplified.
TEST(Stops, MethodsAnswerTheirValueOrTheStop) {
  Env env;
  using Forms = std::expected<std::vector<ExprId>, DsolveError>;
  // An optional result as a list of at most one form.
  const auto listed = [](std::expected<std::optional<ExprId>, DsolveError> r) -> Forms {
    if (!r) return std::unexpected(r.error());
    return *r ? std::vector<ExprId>{**r} : std::vector<ExprId>{};
  };
  const ExprId a = env.pool.symbol("a", Domain::Real), b = env.pool.symbol("b", Domain::Real);
  const ExprId d2 = env.pool.symbol("d2", Domain::Real);
  const ExprId inv_x = env.pw(env.x, env.n(-1));
  // x y'' - (x + 1) y' + y = 0 in normal form: p = -(1 + 1/x), q = 1/x.
  const ExprId p = env.neg(env.add({env.n(1), inv_x}));
  // y'' + 3y' + 2y = x e^x.
  const DsolveRequest forced{{env.p, d2},
                             env.x,
                             env.y,
                             env.add({d2, env.mul({env.n(3), env.p}), env.mul({env.n(2), env.y}),
                                      env.neg(env.mul({env.x, env.fn("exp", env.x)}))})};
  // y'' + y = x² + 1: a polynomial right side, fitted at sample points.
  const DsolveRequest polynomial{{env.p, d2},
                                 env.x,
                                 env.y,
                                 env.add({d2, env.y, env.neg(env.add({env.pw(env.x, env.n(2)), env.n(1)}))})};
  // The constant-coefficient method on a request: its first form.
  const auto constant_coefficients = [&](const DsolveRequest& rq) {
    return [&env, &rq]() -> Forms {
      DsolveContext ctx;
      auto lc = linear_coefficients(rq, env.pool);
      if (!lc) return std::unexpected(lc.error());
      auto r = constant_coeff::solve(rq, lc->a, lc->r, ctx, env.pool);
      if (!r) return std::unexpected(r.error());
      return std::vector<ExprId>{(*r)[0].expression};
    };
  };
  struct Case {
    const char* name;
    std::uint64_t dense;
    std::function<Forms()> run;
  };
  const std::vector<Case> cases = {
      // a y'' + b y' + y = 0: the symbolic closed forms.
      {"symbolic_fundamental_set", 60,
       [&] {
         DsolveContext ctx;
         return constant_coeff::symbolic_fundamental_set({env.n(1), b, a}, env.x, ctx, env.pool);
       }},
      {"particular_solution", 60,
       [&] {
         return listed(variation::particular_solution({env.fn("cos", env.x), env.fn("sin", env.x)}, env.x, env.x,
                                                      env.pool));
       }},
      {"find_first_solution", 60, [&] { return listed(second_order::find_first_solution(p, inv_x, env.x, env.pool)); }},
      {"second_solution", 60,
       [&] { return listed(second_order::second_solution(env.fn("exp", env.x), p, env.x, env.pool)); }},
      {"constant_coeff::solve", 60, constant_coefficients(forced)},
      {"constant_coeff::solve polynomial", 60, constant_coefficients(polynomial)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.run()) << c.name;
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(c.dense, c.run, std::equal_to<>{}), 5) << c.name;
  }
  // u' = a u + v, v' = b v: the eigenvalues a and b are told apart through
  // the simplified difference, its zero test and the assumptions.
  const ExprId t = env.pool.symbol("t", Domain::Real);
  const ExprId u = env.pool.symbol("u", Domain::Real), v = env.pool.symbol("v", Domain::Real);
  auto triangular = ode::ODE::create({u, v}, {env.add({env.mul({a, u}), v}), env.mul({b, v})}, t, env.pool);
  ASSERT_TRUE(triangular);
  const assumptions::AssumptionContext none;
  const auto system = [&] { return dsolve_system::solve(*triangular, none, env.pool); };
  ASSERT_TRUE(system());
  const auto same_system = [](const dsolve_system::DsolveSystemSolution& x,
                              const dsolve_system::DsolveSystemSolution& y) { return x.y_of_t == y.y_of_t; };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(60, system, same_system), 5);
}

}  // namespace
}  // namespace tessaryn::dsolve
