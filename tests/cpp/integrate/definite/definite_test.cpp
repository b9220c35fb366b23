// Definite integration: the residue route (closed forms checked against
// hand-derived values, divergent and capped cases), the rigorous enclosure,
// the fundamental-theorem route with its detectors, parameters and symbolic
// bounds, and the number texts of the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../../support/budget_stops.h"
#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/definite/definite.h"
#include "kernel/display.h"
#include "../../support/pool_fixture.h"

namespace tessaryn::definite_test {
namespace {

struct Fx : testing_support::PoolFixture {
  ExprId oo = p.infinity();
  ExprId noo = p.mul({p.integer_i32(-1), p.infinity()});
  ExprId pw(ExprId b, int e) { return p.pow(b, n(e)); }
  double value(ExprId e) {
    jit::MemoTable m;
    auto r = jit::eval_f64(e, jit::BindingMap{}, p, m);
    return r ? *r : NAN;
  }
  std::string refusal(ExprId f, ExprId lo, ExprId hi) {
    auto r = definite::integrate_definite(f, x, lo, hi, p);
    EXPECT_FALSE(r.has_value()) << text(f);
    if (r) return "";
    EXPECT_EQ(r.error().code(), "E-INT-001");
    const std::string* t = r.error().not_implemented_text();
    return t != nullptr ? *t : "";
  }
};

TEST(ResidueRoute, ClosedFormsAgreeWithHandValues) {
  Fx f;
  const double pi = M_PI;
  ExprId x = f.x;
  struct Case {
    ExprId integrand;
    double expected;
  };
  const std::vector<Case> cases = {
      {f.inv(f.add({f.pw(x, 2), f.n(1)})), pi},                                          // quadratic
      {f.inv(f.add({f.pw(x, 2), f.n(2)})), pi / std::sqrt(2.0)},                          // 2 under the root
      {f.inv(f.add({f.pw(x, 4), f.n(1)})), pi / std::sqrt(2.0)},                          // quartic, W rational
      {f.mul({f.pw(x, 2), f.inv(f.add({f.pw(x, 4), f.n(1)}))}), pi / std::sqrt(2.0)},     // quartic numerator
      {f.inv(f.add({f.pw(x, 4), f.n(2)})), pi / std::pow(2.0, 1.25)},                     // quartic, W irrational
      {f.inv(f.add({f.pw(x, 2), x, f.n(1)})), 2 * pi / std::sqrt(3.0)},                    // not even
      {f.inv(f.add({f.pw(x, 6), f.n(1)})), 2 * pi / 3},                                   // spectral m = 3
      {f.mul({f.pw(x, 2), f.inv(f.add({f.pw(x, 6), f.n(1)}))}), pi / 3},
      {f.inv(f.pw(f.add({f.pw(x, 2), f.n(1)}), 2)), pi / 2},
      {f.inv(f.mul({f.add({f.pw(x, 2), f.n(1)}), f.add({f.pw(x, 2), f.n(4)})})), pi / 6},  // quartic with two factors
      {f.inv(f.pw(f.add({f.pw(x, 2), f.n(1)}), 3)), 3 * pi / 8},                          // m = 3 repeated factor
      {f.inv(f.mul({f.add({f.pw(x, 2), f.n(1)}), f.add({f.pw(x, 2), f.n(4)}), f.add({f.pw(x, 2), f.n(9)})})),
       pi / 60},
      // Spectral factors that are not rational: split into even factors.
      {f.inv(f.add({f.pw(x, 8), f.mul({f.n(3), f.pw(x, 4)}), f.n(2)})), pi / std::sqrt(2.0) - pi / std::pow(2.0, 1.25)},
      {f.inv(f.mul({f.add({f.pw(x, 4), f.n(1)}), f.add({f.pw(x, 2), f.n(1)})})), pi / 2},
  };
  for (const Case& c : cases) {
    auto r = definite::integrate_definite(c.integrand, x, f.noo, f.oo, f.p);
    ASSERT_TRUE(r.has_value()) << f.text(c.integrand) << ": " << r.error().message();
    EXPECT_NEAR(f.value(r->value), c.expected, 1e-12 * c.expected) << f.text(c.integrand) << " = " << f.text(r->value);
    ASSERT_EQ(r->log.steps.size(), 1u);
    EXPECT_EQ(r->log.steps[0].rule, "residue_theorem");
  }
}

TEST(ResidueRoute, DivergentAndInapplicable) {
  Fx f;
  ExprId x = f.x;
  auto deg = f.refusal(f.mul({x, f.inv(f.add({f.pw(x, 2), f.n(1)}))}), f.noo, f.oo);
  EXPECT_EQ(deg,
            "divergent integral: ∫_{-∞}^{∞} of a rational function converges only when deg(denominator) ≥ "
            "deg(numerator) + 2, but here deg = 2 and 1: the integrand decays like x^(-1) at infinity, so the "
            "integral diverges (a Cauchy principal value may still exist, but it is not the integral)");
  auto pole = f.refusal(f.inv(f.add({f.pw(x, 2), f.n(-1)})), f.noo, f.oo);
  EXPECT_EQ(pole.rfind("divergent integral: the denominator has a real root (isolated in [", 0), 0u) << pole;
  EXPECT_NE(pole.find(" and 1 more), so the integrand has a pole on the integration contour"), std::string::npos);
  auto cap = definite::residue_route(f.inv(f.pw(f.add({f.pw(x, 2), f.n(1)}), 13)), x, f.p);
  EXPECT_EQ(cap.kind, definite::ResidueOutcome::Kind::NotApplicable);
  EXPECT_EQ(cap.text, "denominator degree 26 exceeds the residue route's cap of 24");
  auto nr = definite::residue_route(f.mul({f.fn("exp", x), f.inv(f.add({f.pw(x, 2), f.n(1)}))}), x, f.p);
  EXPECT_EQ(nr.kind, definite::ResidueOutcome::Kind::NotApplicable);
  EXPECT_EQ(nr.text, "the integrand is not a rational function of the integration variable");
  auto zero = definite::residue_route(f.mul({f.n(0), f.inv(x)}), x, f.p);
  EXPECT_EQ(zero.kind, definite::ResidueOutcome::Kind::Value);
  // x^8 + 1: the rotated denominator s^8 + 1 is irreducible, so the spectral
  // factor is not rational; the reason is kept when the other route fails.
  auto s8 = definite::residue_route(f.inv(f.add({f.pw(x, 8), f.n(1)})), x, f.p);
  EXPECT_EQ(s8.kind, definite::ResidueOutcome::Kind::NotApplicable);
  EXPECT_NE(s8.text.find("has roots in both half-planes"), std::string::npos) << s8.text;
}

// A budget stop on the residue route is its Stopped outcome carrying the
// refusal left pending, never NotApplicable or a value: before the route
// starts, and under every step limit along the way (the conversion, the
// real-root isolation, the factorisations of the evaluators, the oscillatory
// quadrature, and the simplifier).
TEST(ResidueRoute, AStopIsTheStoppedOutcome) {
  Fx f;
  const ExprId x = f.x;
  struct Case {
    const char* label;
    ExprId integrand;
    double value;
  };
  const Case cases[] = {
      {"quadratic", f.inv(f.add({f.pw(x, 2), f.n(1)})), M_PI},
      {"spectral", f.inv(f.add({f.pw(x, 6), f.n(1)})), 2 * M_PI / 3},
      {"split", f.inv(f.add({f.pw(x, 8), f.mul({f.n(3), f.pw(x, 4)}), f.n(2)})),
       M_PI / std::sqrt(2.0) - M_PI / std::pow(2.0, 1.25)},
      {"oscillatory", f.mul({f.fn("cos", x), f.inv(f.add({f.pw(x, 2), f.n(1)}))}), M_PI / std::exp(1.0)},
      {"shifted oscillatory", f.mul({f.fn("cos", f.add({x, f.n(1)})), f.inv(f.add({f.pw(x, 2), f.n(1)}))}),
       std::cos(1.0) * M_PI / std::exp(1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const definite::ResidueOutcome want = definite::residue_route(c.integrand, x, f.p);
    ASSERT_EQ(want.kind, definite::ResidueOutcome::Kind::Value) << want.text;
    EXPECT_NEAR(f.value(want.value), c.value, 1e-12);
    EXPECT_FALSE(budget::stopped());
    for (const testing_support::StopWay& way : testing_support::stop_ways()) {
      way.begin();
      const definite::ResidueOutcome r = definite::residue_route(c.integrand, x, f.p);
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_EQ(r.kind, definite::ResidueOutcome::Kind::Stopped) << way.code << ": " << r.text;
      ASSERT_TRUE(r.stop.has_value());
      EXPECT_EQ(r.stop->code(), way.code);
      ASSERT_TRUE(pending.has_value());
      EXPECT_EQ(*r.stop, *pending);
    }
    int stops = 0;
    for (std::uint64_t steps = 1; steps <= 4000; steps = steps * 5 / 4 + 1) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const definite::ResidueOutcome r = definite::residue_route(c.integrand, x, f.p);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (r.kind == definite::ResidueOutcome::Kind::Stopped) {
        ++stops;
        ASSERT_TRUE(r.stop.has_value()) << steps;
        EXPECT_EQ(r.stop->code(), "E-BUDGET-002") << steps;
        ASSERT_TRUE(pending.has_value()) << steps;
        EXPECT_EQ(*r.stop, *pending) << steps;
        continue;
      }
      EXPECT_FALSE(pending.has_value()) << steps << ": answered while " << pending->message();
      ASSERT_EQ(r.kind, definite::ResidueOutcome::Kind::Value) << steps << ": " << r.text;
      EXPECT_NEAR(f.value(r.value), c.value, 1e-12) << steps;
    }
    EXPECT_GT(stops, 0);
  }
}

TEST(ResidueRoute, HurwitzSqrtAndEnclosure) {
  Fx f;
  auto q = [](std::vector<long> c) {
    RatUniPoly p;
    for (long v : c) p.push_back(Rational(v, 1));
    return p;
  };
  EXPECT_TRUE(definite::is_hurwitz(q({1, 1})));         // s + 1
  EXPECT_TRUE(definite::is_hurwitz(q({1, 2, 2, 1})));   // (s+1)(s^2+s+1)
  EXPECT_FALSE(definite::is_hurwitz(q({-1, 1})));       // s - 1
  EXPECT_FALSE(definite::is_hurwitz(q({1, 0, 1})));     // s^2 + 1: roots on the axis
  EXPECT_FALSE(definite::is_hurwitz(q({1, 1, 1, 1})));  // (s+1)(s^2+1)
  EXPECT_TRUE(definite::is_hurwitz(q({6, 11, 6, 1})));  // (s+1)(s+2)(s+3)
  EXPECT_FALSE(definite::is_hurwitz(q({6, -11, 6, -1})));
  // sqrt(12/25) = 2 sqrt(3)/5; sqrt(9/4) = 3/2.
  EXPECT_EQ(f.text(*definite::exact_sqrt(Rational(12, 25), f.p)), f.text(f.mul({f.p.rational_i32(2, 5), f.p.pow(f.n(3), f.p.rational_i32(1, 2))})));
  EXPECT_EQ(f.text(*definite::exact_sqrt(Rational(9, 4), f.p)), "3/2");
  EXPECT_FALSE(definite::exact_sqrt(Rational(0, 1), f.p).has_value());
  // Enclosures contain the true values and are narrow.
  struct E {
    RatUniPoly P, Q;
    double v;
  };
  for (const E& e : {E{q({1}), q({1, 0, 1}), M_PI}, E{q({1}), q({1, 1, 1}), 2 * M_PI / std::sqrt(3.0)},
                     E{q({0, 0, 1}), q({1, 0, 0, 0, 0, 0, 1}), M_PI / 3}, E{q({3}), q({5, 2, 1}), 1.5 * M_PI}}) {
    auto enc = definite::rigorous_enclosure(e.P, e.Q);
    ASSERT_TRUE(enc.has_value());
    EXPECT_LE(enc->first, e.v);
    EXPECT_GE(enc->second, e.v);
    EXPECT_LT(enc->second - enc->first, 1e-6);
  }
}

// The numeric quadrature behind the check of the Jordan-lemma values,
// against mpmath (quadosc at 30 digits, or the closed form): a removable
// pole, a phase, a slow frequency whose factor decays like 1/x, a fast one.
// A value off in the seventh digit, or of the wrong sign, is refused; the
// right one passes, with the symbols of the phase bound to sample values.
TEST(ResidueRoute, OscillatoryValuesAreCheckedByQuadrature) {
  Fx f;
  auto q = [](std::vector<long> c) {
    RatUniPoly p;
    for (long v : c) p.push_back(Rational(v, 1));
    return p;
  };
  struct C {
    RatUniPoly P, Q;
    bool is_sin;
    double k, c, want;
  };
  const std::vector<C> cases = {
      {q({1}), q({1, 0, 1}), false, 1, 0, M_PI / M_E},                                     // cos(x)/(x^2+1)
      {q({0, 1}), q({1, 0, 1}), true, 1, 0, M_PI / M_E},                                   // x sin(x)/(x^2+1)
      {q({1}), q({0, 1}), true, 1, 0, M_PI},                                               // sin(x)/x
      {q({1}), q({0, 1, 0, 1}), true, 50, 0, M_PI * (1 - std::exp(-50.0))},               // sin(50x)/(x(x^2+1))
      {q({1}), q({5, 2, 1}), false, 3, 0.7, -0.0025942221867629607},                       // cos(3x+0.7)/(x^2+2x+5)
      {q({0, 0, 0, 1}), q({1, 0, 0, 0, 1}), true, 0.01, 0, 3.1193786115101342},           // x^3 sin(x/100)/(x^4+1)
  };
  for (const C& c : cases) {
    auto v = definite::oscillatory_quadrature(c.P, c.Q, c.is_sin, c.k, c.c);
    ASSERT_TRUE(v.has_value() && v->has_value()) << c.want;
    EXPECT_NEAR(**v, c.want, 1e-9 * (1 + std::fabs(c.want))) << c.want;
  }
  // A stop is the refusal, not a quadrature that did not settle.
  budget::request_cancel();
  auto stopped = definite::oscillatory_quadrature(cases[0].P, cases[0].Q, cases[0].is_sin, cases[0].k, cases[0].c);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
  // cos(x + a)/(x^2 + 1) = pi·cos(a)/e.
  const ExprId a = f.p.symbol("a", Domain::Real);
  const ExprId right = f.mul({f.p.pi(), f.fn("cos", a), f.fn("exp", f.n(-1))});
  const ExprId off = f.mul({f.p.rational_i32(1000001, 1000000), right});
  const ExprId sign = f.mul({f.n(-1), right});
  const Rational one(1, 1);
  auto agrees = definite::oscillatory_value_check(q({1}), q({1, 0, 1}), false, one, a, right, f.x, f.p);
  ASSERT_TRUE(agrees.has_value());
  EXPECT_FALSE(agrees->has_value());
  for (ExprId wrong : {off, sign}) {
    auto checked = definite::oscillatory_value_check(q({1}), q({1, 0, 1}), false, one, a, wrong, f.x, f.p);
    ASSERT_TRUE(checked.has_value()) << f.text(wrong);
    const std::optional<std::string>& m = *checked;
    ASSERT_TRUE(m.has_value()) << f.text(wrong);
    EXPECT_NE(m->find("disagrees with the numeric quadrature"), std::string::npos) << *m;
    EXPECT_NE(m->find(" at a = "), std::string::npos) << *m;
  }
}

TEST(FundamentalTheorem, ValuesStepsAndInfiniteBounds) {
  Fx f;
  ExprId x = f.x;
  auto r = definite::integrate_definite(f.mul({f.n(2), x}), x, f.n(0), f.n(1), f.p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(f.text(r->value), "1");
  bool saw = false;
  for (const auto& s : r->log.steps) saw |= s.rule == "fundamental_theorem_of_calculus";
  EXPECT_TRUE(saw);
  // Improper through a limit: the residue route is not tried from 0.
  auto half = definite::integrate_definite(f.inv(f.add({f.pw(x, 2), f.n(1)})), x, f.n(0), f.oo, f.p);
  ASSERT_TRUE(half.has_value()) << half.error().message();
  EXPECT_NEAR(f.value(half->value), M_PI / 2, 1e-14);
  // exp(-x) from 0 to oo is 1; reversed bounds give the negative.
  auto e1 = definite::integrate_definite(f.fn("exp", f.mul({f.n(-1), x})), x, f.oo, f.n(0), f.p);
  ASSERT_TRUE(e1.has_value()) << e1.error().message();
  EXPECT_NEAR(f.value(e1->value), -1.0, 1e-14);
  // (x-1)/(x^2-1) on [0, 2]: the common factor cancels, no pole remains.
  auto rem = definite::integrate_definite(f.mul({f.add({x, f.n(-1)}), f.inv(f.add({f.pw(x, 2), f.n(-1)}))}), x,
                                          f.n(0), f.n(2), f.p);
  ASSERT_TRUE(rem.has_value()) << rem.error().message();
  EXPECT_NEAR(f.value(rem->value), std::log(3.0), 1e-13);
}

// A stop of the budget, on either route, comes back as the stop: the
// refusal with its own code, never a NotImplemented.
TEST(FundamentalTheorem, AStopIsTheStopValue) {
  Fx f;
  const ExprId x = f.x;
  struct Case {
    const char* label;
    ExprId integrand, lo, hi;
  };
  const Case cases[] = {
      {"residue route", f.inv(f.add({f.pw(x, 2), f.n(1)})), f.noo, f.oo},
      {"fundamental theorem", f.mul({f.n(2), x}), f.n(0), f.n(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    budget::request_cancel();
    auto cancelled = definite::integrate_definite(c.integrand, x, c.lo, c.hi, f.p);
    budget::clear_cancel();
    (void)budget::take_refusal();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), integrate::IntegrationError::Kind::Stopped);
    ASSERT_NE(cancelled.error().budget_refusal(), nullptr);
    EXPECT_EQ(cancelled.error().budget_refusal()->kind(), budget::BudgetError::Kind::Cancelled);
    EXPECT_EQ(cancelled.error().code(), "E-BUDGET-003");

    budget::push_budget(budget::Budget{.max_steps = 1});
    auto steps = definite::integrate_definite(c.integrand, x, c.lo, c.hi, f.p);
    budget::pop_budget();
    (void)budget::take_refusal();
    ASSERT_FALSE(steps);
    ASSERT_NE(steps.error().budget_refusal(), nullptr) << steps.error().message();
    EXPECT_EQ(steps.error().code(), "E-BUDGET-002");
  }
}

// The fundamental-theorem route itself (without the entry's look at the
// slot) answers a stop as the stop: with symbolic bounds (the conditions on
// the poles), numeric ones (the pole test, the scans), and across the poles
// of a tangent in the antiderivative.
TEST(FundamentalTheorem, TheRouteAnswersAStopAsTheStop) {
  Fx f;
  const ExprId x = f.x;
  const ExprId a = f.p.symbol("a", Domain::Real), b = f.p.symbol("b", Domain::Real);
  const ExprId over_2_plus_cos = f.inv(f.add({f.n(2), f.fn("cos", x)}));
  const testing_support::FailingCalls<integrate::IntegrationError> calls = {
      {"1/x over [a, b]", [&] { return testing_support::failure([&] { return definite::definite_by_ftc(f.inv(x), x, a, b, f.p); }); }},
      {"1/(x - 1/2)^2 over [0, 1]",
       [&] {
         return testing_support::failure(
             [&] { return definite::definite_by_ftc(f.inv(f.pw(f.add({x, f.q(-1, 2)}), 2)), x, f.n(0), f.n(1), f.p); });
       }},
      {"x^2 sin x over [0, pi]",
       [&] {
         return testing_support::failure(
             [&] { return definite::definite_by_ftc(f.mul({f.pw(x, 2), f.fn("sin", x)}), x, f.n(0), f.p.pi(), f.p); });
       }},
      {"1/(2 + cos x) over [0, 2 pi]",
       [&] {
         return testing_support::failure([&] {
           return definite::definite_by_ftc(over_2_plus_cos, x, f.n(0), f.mul({f.n(2), f.p.pi()}), f.p);
         });
       }},
  };
  testing_support::expect_stopped_under_every_way(calls);
}

// Under every step limit an integral is the unstopped value or the stop: a
// value used to come back while a refusal was pending (1/x^2 over [1, ∞) at
// 213 steps, x^2·sin x over [0, pi] at 851), the stop met in a check after
// the last look at the slot. Both routes, a parameter, and Euler's gamma
// integral after the antiderivative is refused.
TEST(FundamentalTheorem, UnderEveryStepLimitTheValueOrTheStop) {
  Fx f;
  const ExprId x = f.x;
  const ExprId a = f.p.symbol("a", Domain::Positive);
  struct Case {
    const char* label;
    ExprId integrand, lo, hi;
  };
  const Case cases[] = {
      {"1/x^2 over [1, oo)", f.inv(f.pw(x, 2)), f.n(1), f.oo},
      {"x^2 sin x over [0, pi]", f.mul({f.pw(x, 2), f.fn("sin", x)}), f.n(0), f.p.pi()},
      {"1/(x^2 + a^2) over the line", f.inv(f.add({f.pw(x, 2), f.pw(a, 2)})), f.noo, f.oo},
      {"x^(1/2) e^(-x) over [0, oo)", f.mul({f.pw(x, f.q(1, 2)), f.fn("exp", f.neg(x))}), f.n(0), f.oo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  1300, [&] { return definite::integrate_definite(c.integrand, x, c.lo, c.hi, f.p); },
                  [](const Derived& u, const Derived& v) { return u.value == v.value; }),
              0);
  }
  // A refusal pending when the integral starts is its stop, on either route.
  for (const Case& c : {cases[0], cases[2]}) {
    SCOPED_TRACE(c.label);
    budget::record_refusal(budget::BudgetError(budget::BudgetError::Cancelled{}));
    const auto r = definite::integrate_definite(c.integrand, x, c.lo, c.hi, f.p);
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(r.has_value());
    ASSERT_NE(r.error().budget_refusal(), nullptr) << r.error().message();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(*r.error().budget_refusal(), *pending);
  }
}

TEST(FundamentalTheorem, DetectorsRefuse) {
  Fx f;
  ExprId x = f.x;
  EXPECT_EQ(f.refusal(f.inv(x), f.n(-1), f.n(1)),
            "improper integral: the integrand has a pole at x = 0, inside the interval of integration [-1, 1]. The "
            "integral does not converge (or converges only as a principal value), so the fundamental-theorem "
            "difference F(b) - F(a) is not its value");
  EXPECT_NE(f.refusal(f.inv(x), f.n(0), f.n(1)).find("pole at x = 0, inside the interval of integration [0, 1]"),
            std::string::npos);
  // x - sqrt(2) is not an integer polynomial: the sampling finds the blow-up.
  const ExprId s2 = f.p.pow(f.n(2), f.p.rational_i32(1, 2));
  auto bu = f.refusal(f.inv(f.add({x, f.mul({f.n(-1), s2})})), f.n(0), f.n(3));
  EXPECT_EQ(bu.rfind("improper integral: the integrand blows up at x ≈ 1.41421", 0), 0u) << bu;
  EXPECT_NE(bu.find("strictly inside the interval of integration [0, 3]"), std::string::npos);
  // The residue route's reason is appended when the other route refuses too.
  auto both = f.refusal(f.inv(f.add({f.pw(x, 8), f.n(1)})), f.noo, f.oo);
  EXPECT_NE(both.find(" (the residue-theorem route did not apply: the spectral factorisation"), std::string::npos)
      << both;
}

TEST(FundamentalTheorem, ParametersAreSampledHoweverMany) {
  Fx f;
  ExprId x = f.x;
  const ExprId a = f.p.symbol("a", Domain::Real);
  auto one = f.refusal(f.inv(f.add({x, f.mul({f.n(-1), a})})), f.n(0), f.n(2));
  EXPECT_NE(one.find(". This holds at a = 0.274; the answer would be returned for every value of a, so it is "
                     "refused rather than stated without the side condition that keeps the pole outside [0, 2]"),
            std::string::npos)
      << one;
  // Five parameters: the product a b c d e runs through the trial values
  // one factor at a time, and the pole a b c d e = 1.07^4 * 0.274 lies inside.
  std::vector<ExprId> ps;
  for (const char* n : {"a", "b", "c", "d", "e"}) ps.push_back(f.p.symbol(n, Domain::Real));
  auto five = f.refusal(f.inv(f.add({x, f.mul({f.n(-1), f.mul(ps)})})), f.n(0), f.n(2));
  EXPECT_NE(five.find("This holds at a = 0.274, b = 1.07, c = 1.07, d = 1.07, e = 1.07; the answer would be "
                      "returned for every value of a, b, c, d, e"),
            std::string::npos)
      << five;
}

TEST(FundamentalTheorem, SymbolicBoundsStateTheirConditionsOrRefuse) {
  Fx f;
  ExprId x = f.x;
  const ExprId a = f.p.symbol("a", Domain::Real), b = f.p.symbol("b", Domain::Real);
  // 1/x from a to b: the pole 0 must lie outside, a*b > 0.
  auto r = definite::integrate_definite(f.inv(x), x, a, b, f.p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  std::vector<std::string> conds;
  for (const auto& s : r->log.steps)
    for (const auto& c : s.side_conditions) conds.push_back(c.to_string(f.p));
  ASSERT_EQ(conds.size(), 1u);
  EXPECT_EQ(conds[0], f.text(f.mul({a, b})) + " > 0");
  // A pole at 1 and one at -2: two conditions, each a product of the bounds' distances.
  auto two = definite::integrate_definite(f.inv(f.mul({f.add({x, f.n(-1)}), f.add({x, f.n(2)})})), x, a, b, f.p);
  ASSERT_TRUE(two.has_value()) << two.error().message();
  std::size_t count = 0;
  for (const auto& s : two->log.steps) count += s.side_conditions.size();
  EXPECT_EQ(count, 2u);
  // A polynomial needs none.
  auto poly = definite::integrate_definite(f.pw(x, 2), x, a, b, f.p);
  ASSERT_TRUE(poly.has_value());
  for (const auto& s : poly->log.steps) EXPECT_TRUE(s.side_conditions.empty());
  // An irrational pole cannot be stated exactly: refused.
  auto irr = f.refusal(f.inv(f.add({f.pw(x, 2), f.n(-2)})), a, b);
  EXPECT_NE(irr.find("irrational real pole"), std::string::npos) << irr;
  // Neither rational nor continuous on the line: refused.
  auto lg = f.refusal(f.fn("log", x), a, b);
  EXPECT_NE(lg.find("the bounds [a, b] are symbolic"), std::string::npos) << lg;
}

TEST(Detectors, JumpAndUndefinedAntiderivative) {
  Fx f;
  ExprId x = f.x;
  // atan(1/x) against -1/(1+x^2) on [-1, 1]: a jump of pi at 0.
  const ExprId F = f.fn("atan", f.inv(x));
  const ExprId g = f.mul({f.n(-1), f.inv(f.add({f.n(1), f.pw(x, 2)}))});
  auto jumped = definite::detect_jump(F, g, x, -1, 1, f.p);
  ASSERT_TRUE(jumped.has_value());
  const std::optional<std::string>& j = *jumped;
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->rfind("improper application of the fundamental theorem: the antiderivative atan(", 0), 0u) << *j;
  EXPECT_NE(j->find("is discontinuous at x ≈ "), std::string::npos);
  // The correct antiderivative -atan(x) has no jump.
  EXPECT_FALSE(definite::detect_jump(f.mul({f.n(-1), f.fn("atan", x)}), g, x, -1, 1, f.p).value().has_value());
  // log(x - 2) is undefined on [0, 1] where 1/(x - 2) is finite.
  const ExprId xm2 = f.add({x, f.n(-2)});
  auto undefined = definite::detect_undefined_antiderivative(f.fn("log", xm2), f.inv(xm2), x, 0, 1, f.p);
  ASSERT_TRUE(undefined.has_value());
  const std::optional<std::string>& u = *undefined;
  ASSERT_TRUE(u.has_value());
  EXPECT_NE(u->find("is undefined across [0, "), std::string::npos) << *u;
  EXPECT_FALSE(
      definite::detect_undefined_antiderivative(f.fn("log", f.add({x, f.n(2)})), f.inv(xm2), x, 0, 1, f.p)
          .value()
          .has_value());
}

TEST(Detectors, NumberTextsAndBoundPredicates) {
  Fx f;
  EXPECT_EQ(definite::plain_decimal(1e-7), "0.0000001");
  EXPECT_EQ(definite::plain_decimal(0.5), "0.5");
  EXPECT_EQ(definite::plain_decimal(-1), "-1");
  EXPECT_EQ(display::exponent_text(1e13), "1e13");
  EXPECT_EQ(display::exponent_text(2.5e14), "2.5e14");
  EXPECT_EQ(display::exponent_text(12345678, 3), "1.235e7");
  EXPECT_TRUE(definite::is_signed_infinity(f.oo, f.p));
  EXPECT_TRUE(definite::is_signed_infinity(f.noo, f.p));
  EXPECT_FALSE(definite::is_signed_infinity(f.mul({f.n(2), f.oo}), f.p));
  EXPECT_TRUE(definite::contains_infinity_or_pole(f.add({f.n(1), f.fn("log", f.oo)}), f.p));
  EXPECT_TRUE(definite::contains_infinity_or_pole(f.mul({f.x, f.p.pow(f.n(0), f.n(-1))}), f.p));
  EXPECT_FALSE(definite::contains_infinity_or_pole(f.add({f.x, f.n(3)}), f.p));
  EXPECT_EQ(definite::bound_to_f64(f.noo, f.p).value(), -INFINITY);
  EXPECT_EQ(definite::nonfinite_reason(f.fn("log", f.n(-2)), f.p).value_or(""),
            "leaves the real branch of a logarithm or root");
  EXPECT_FALSE(definite::nonfinite_reason(f.fn("log", f.n(2)), f.p).has_value());
}

// The checked evaluation decides the reason a value is not finite and which
// bounds have a finite value.
TEST(Detectors, NonFiniteReasonsAndFiniteValues) {
  Fx f;
  const char* kPole = "contains a division by zero (an unresolved pole)";
  const char* kBranch = "leaves the real branch of a logarithm or root";
  const char* kNotFinite = "is not a finite real number";
  const struct {
    ExprId e;
    const char* reason;  // nullptr: none
  } cases[] = {
      {f.inv(f.n(0)), kPole},
      {f.add({f.n(1), f.inv(f.add({f.n(2), f.n(-2)}))}), kPole},
      {f.fn("log", f.n(-2)), kBranch},
      {f.fn("sqrt", f.n(-3)), kBranch},
      {f.fn("atanh", f.n(2)), kBranch},  // NaN of a function outside the double back end's five
      {f.fn("log", f.n(0)), kNotFinite},
      {f.fn("exp", f.n(1000)), kNotFinite},
      {f.fn("log", f.n(2)), nullptr},
      {f.fn("atan", f.n(1)), nullptr},
      {f.x, nullptr},  // no value at all is no reason
  };
  for (const auto& c : cases) {
    EXPECT_EQ(definite::nonfinite_reason(c.e, f.p).value_or("(none)"), c.reason ? c.reason : "(none)")
        << f.text(c.e);
    const auto checked = definite::nonfinite_reason_or_stop(c.e, f.p);
    ASSERT_TRUE(checked) << f.text(c.e);
    EXPECT_EQ(checked->value_or("(none)"), c.reason ? c.reason : "(none)") << f.text(c.e);
  }
  // A stop of the evaluations is the checked form's refusal, never a reason.
  using Call = std::function<std::optional<budget::BudgetError>()>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"a branch cut",
       [&]() -> std::optional<budget::BudgetError> {
         const auto r = definite::nonfinite_reason_or_stop(f.fn("log", f.n(-2)), f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"a pole",
       [&]() -> std::optional<budget::BudgetError> {
         const auto r = definite::nonfinite_reason_or_stop(f.inv(f.add({f.n(2), f.n(-2)})), f.p);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  EXPECT_DOUBLE_EQ(definite::finite_value_f64(f.fn("atan", f.n(1)), f.p).value().value_or(0), std::atan(1.0));
  EXPECT_DOUBLE_EQ(
      definite::finite_value_f64(f.add({f.x, f.mul({f.n(-1), f.x}), f.n(3)}), f.p).value().value_or(0), 3.0);
  EXPECT_FALSE(definite::finite_value_f64(f.fn("log", f.n(0)), f.p).value().has_value());
  EXPECT_FALSE(definite::finite_value_f64(f.x, f.p).value().has_value());
  EXPECT_EQ(definite::bound_to_f64(f.oo, f.p).value().value_or(0), INFINITY);
}

TEST(TrigPoles, PolesOfTangentsArePlacedExactlyAndMarkedAtTheBounds) {
  // tan(x/2), cot(x) and tan(2x + 1): their poles are (2k+1)·pi, k·pi and
  // ((2k+1)·pi/2 - 1)/2; each listed pole must have the expected value, and
  // one equal to a bound is marked as that bound.
  Fx f;
  const ExprId pi = f.p.pi();
  const ExprId half_x = f.mul({f.q(1, 2), f.x});
  struct Row {
    ExprId F;
    ExprId lower, upper;
    std::vector<std::pair<double, int>> poles;  // value, bound
  };
  const ExprId two_pi = f.mul({f.n(2), pi});
  const std::vector<Row> rows = {
      {f.fn("atan", f.fn("tan", half_x)), f.n(0), pi, {{M_PI, 1}}},
      {f.fn("atan", f.fn("tan", half_x)), f.n(0), two_pi, {{M_PI, 0}}},
      {f.fn("atan", f.fn("tan", half_x)), f.mul({f.n(-3), pi}), f.n(1), {{-3 * M_PI, -1}, {-M_PI, 0}}},
      {f.fn("cot", f.x), f.n(0), pi, {{0.0, -1}, {M_PI, 1}}},
      {f.fn("tan", f.add({f.mul({f.n(2), f.x}), f.n(1)})), f.n(0), f.n(3),
       {{(M_PI / 2 - 1) / 2, 0}, {(3 * M_PI / 2 - 1) / 2, 0}}},
      {f.fn("atan", f.x), f.n(0), f.n(5), {}},
      // Zeros of sines and cosines under a logarithm or a division count;
      // elsewhere they do not.
      {f.fn("log", f.add({f.n(2), f.fn("sin", f.x)})), f.n(-1), f.n(4), {{0.0, 0}, {M_PI, 0}}},
      {f.inv(f.fn("cos", f.x)), f.n(0), f.mul({f.q(1, 2), pi}), {{M_PI / 2, 1}}},
      {f.mul({f.fn("sin", f.x), f.fn("cos", f.x)}), f.n(0), f.n(4), {}},
  };
  for (const Row& r : rows) {
    const double lo = f.value(r.lower), hi = f.value(r.upper);
    auto placed = definite::trig_poles(r.F, f.x, r.lower, lo, r.upper, hi, f.p);
    ASSERT_TRUE(placed.has_value()) << f.text(r.F) << ": " << placed.error().message();
    ASSERT_TRUE(placed->has_value()) << f.text(r.F);
    const std::vector<definite::TrigPole>& poles = **placed;
    ASSERT_EQ(poles.size(), r.poles.size()) << f.text(r.F);
    for (std::size_t i = 0; i < poles.size(); ++i) {
      EXPECT_NEAR(f.value(poles[i].at), r.poles[i].first, 1e-12) << f.text(r.F);
      EXPECT_NEAR(poles[i].x, r.poles[i].first, 1e-12);
      EXPECT_EQ(poles[i].bound, r.poles[i].second) << f.text(r.F) << " pole " << i;
    }
  }
  // More poles than are placed: tan(100x) on [0, 10] has about 318. That is
  // no stop.
  auto many = definite::trig_poles(f.fn("tan", f.mul({f.n(100), f.x})), f.x, f.n(0), 0.0, f.n(10), 10.0, f.p);
  ASSERT_TRUE(many.has_value()) << many.error().message();
  EXPECT_FALSE(many->has_value());
}

// Under every step limit the poles are the unstopped ones or the stop (the
// refusal left pending), never "could not be placed": a stop in the
// simplifier that compares a pole with a bound is no reason to decline.
TEST(TrigPoles, UnderEveryStepLimitThePolesOrTheStop) {
  Fx f;
  const ExprId pi = f.p.pi();
  // log(2 + sin x) on [-pi, 3pi]: zeros of sin at both bounds and inside.
  const ExprId F = f.fn("log", f.add({f.n(2), f.fn("sin", f.x)}));
  const ExprId lower = f.mul({f.n(-1), pi}), upper = f.mul({f.n(3), pi});
  auto want = definite::trig_poles(F, f.x, lower, -M_PI, upper, 3 * M_PI, f.p);
  ASSERT_TRUE(want && want->has_value());
  ASSERT_EQ((*want)->size(), 5u);
  int stops = 0, answers = 0;
  for (std::uint64_t steps = 1; steps <= 3000; steps += steps < 400 ? 1 : steps / 8) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    auto got = definite::trig_poles(F, f.x, lower, -M_PI, upper, 3 * M_PI, f.p);
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    if (!got) {
      ASSERT_TRUE(pending.has_value()) << steps;
      EXPECT_EQ(got.error(), *pending) << steps;
      ++stops;
      continue;
    }
    EXPECT_FALSE(pending.has_value()) << steps;
    ASSERT_TRUE(got->has_value()) << steps << ": answered that the poles could not be placed";
    ASSERT_EQ((*got)->size(), (*want)->size()) << steps;
    for (std::size_t i = 0; i < (*got)->size(); ++i) {
      EXPECT_EQ((**got)[i].at, (**want)[i].at) << steps;
      EXPECT_EQ((**got)[i].bound, (**want)[i].bound) << steps;
    }
    ++answers;
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(answers, 0);
}

// The detectors and the placing of poles that answer a budget stop as the
// refusal: under every way of stopping, each answers the refusal left
// pending, never "no pole", "no blow-up" or "no poles placed".
TEST(DefiniteChecks, StopsAreTheRefusal) {
  Fx f;
  const ExprId a = f.p.symbol("a", Domain::Real);
  const ExprId pole_at_a = f.inv(f.add({f.x, f.mul({f.n(-1), a})}));
  const ExprId tangent = f.fn("tan", f.x);
  using Call = std::function<std::optional<budget::BudgetError>()>;
  auto refusal = [](auto r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const ExprId pole_at_half = f.inv(f.add({f.x, f.q(-1, 2)}));
  // a·x^k for k below 3000, then with ∞ added: more nodes than the walk
  // visits between polls.
  std::vector<ExprId> terms;
  for (int k = 1; k < 3000; ++k) terms.push_back(f.mul({a, f.pw(f.x, k)}));
  const ExprId finite_sum = f.add(terms);
  terms.push_back(f.oo);
  const ExprId infinite_sum = f.add(terms);
  EXPECT_EQ(definite::contains_infinity_or_pole_or_stop(finite_sum, f.p), false);
  EXPECT_EQ(definite::contains_infinity_or_pole_or_stop(infinite_sum, f.p), true);
  const std::vector<std::pair<const char*, Call>> calls = {
      {"contains_infinity_or_pole_or_stop",
       [&] { return refusal(definite::contains_infinity_or_pole_or_stop(finite_sum, f.p)); }},
      {"pole_inside_interval",
       [&] { return refusal(definite::pole_inside_interval(pole_at_half, f.x, 0.0, 1.0, f.p)); }},
      {"detect_parametric_blow_up",
       [&] { return refusal(definite::detect_parametric_blow_up(pole_at_a, f.x, f.n(0), f.n(1), f.p)); }},
      {"trig_poles", [&] { return refusal(definite::trig_poles(tangent, f.x, f.n(0), 0.0, f.n(10), 10.0, f.p)); }},
      {"finite_value_f64", [&] { return refusal(definite::finite_value_f64(f.fn("atan", f.n(1)), f.p)); }},
      {"bound_to_f64", [&] { return refusal(definite::bound_to_f64(f.mul({f.n(-1), f.oo}), f.p)); }},
      {"detect_blow_up",
       [&] { return refusal(definite::detect_blow_up(pole_at_half, f.x, f.n(0), f.n(1), jit::BindingMap{}, f.p)); }},
      // atan(1/x) jumps at 0 on [-1, 1]: the stop, not the jump found so far.
      {"detect_jump",
       [&] {
         return refusal(definite::detect_jump(f.fn("atan", f.inv(f.x)), f.inv(f.add({f.n(1), f.pw(f.x, 2)})), f.x,
                                              -1, 1, f.p));
       }},
      {"detect_undefined_antiderivative",
       [&] {
         const ExprId xp2 = f.add({f.x, f.n(2)});
         return refusal(definite::detect_undefined_antiderivative(f.fn("log", xp2), f.inv(xp2), f.x, 0, 1, f.p));
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(TrigPoles, QuadratureOfBoundedIntegrands) {
  Fx f;
  struct Row {
    ExprId g;
    double a, b, want;
  };
  const Row rows[] = {
      {f.fn("sin", f.x), 0.0, M_PI, 2.0},
      {f.inv(f.add({f.n(1), f.pw(f.x, 2)})), 0.0, 1.0, M_PI / 4},
      {f.inv(f.add({f.n(2), f.fn("cos", f.x)})), 0.0, 2 * M_PI, 2 * M_PI / std::sqrt(3.0)},
  };
  for (const Row& r : rows) {
    auto q = definite::bounded_quadrature(r.g, f.x, r.a, r.b, f.p);
    ASSERT_TRUE(q.has_value() && q->has_value()) << f.text(r.g);
    EXPECT_NEAR(**q, r.want, 1e-12 * (1 + std::fabs(r.want))) << f.text(r.g);
  }
  // A node without a real value (sqrt(x - 1/2) left of 1/2) gives no quadrature.
  auto unreal = definite::bounded_quadrature(f.fn("sqrt", f.add({f.x, f.q(-1, 2)})), f.x, 0.0, 1.0, f.p);
  ASSERT_TRUE(unreal.has_value());
  EXPECT_FALSE(unreal->has_value());
  // A stop while the pieces are refined (a narrow peak needs many) is the
  // refusal.
  const ExprId peak = f.inv(f.add({f.q(1, 10000), f.pw(f.x, 2)}));
  budget::request_cancel();
  auto stopped = definite::bounded_quadrature(peak, f.x, -1.0, 1.0, f.p);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
}

}  // namespace
}  // namespace tessaryn::definite_test
