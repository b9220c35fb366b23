// The exponential and logarithmic cases of a tower: answers are
// differentiated back and compared with the integrand as 128-bit balls at 20
// random points; verdicts of non-elementarity appear only on integrands that
// have no elementary antiderivative; undecided shapes decline; budget stops
// keep their code; the Risch-class tests and the radical detection.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ball/eval.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "integrate/engine.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/special.h"
#include "integrate/tower/tower.h"
#include "kernel/display.h"
#include "simplify/expanded.h"
#include "../../support/budget_stops.h"
#include "../../support/pool_fixture.h"
#include "../../support/antiderivative_check.h"

namespace tessaryn {
namespace {

using Kind = IntegrationError::Kind;

struct Fx : testing_support::PoolFixture {
  ExprId ex(ExprId a) { return p.func("exp", {a}); }
  ExprId lg(ExprId a) { return p.func("log", {a}); }
  ExprId sq(ExprId a) { return p.func("sqrt", {a}); }
  // F' against f as 128-bit balls at 20 random points of (0.15, 2.5).
  void expect_antiderivative(ExprId F, ExprId f) {
    testing_support::expect_antiderivative_by_balls(p, x, F, f,
                                                    {.lo = 0.15, .hi = 2.5, .salt = 17, .min_compared = 16});
  }
  // The tower method on f.
  std::optional<integrate::IntegralResult> tower(ExprId f) { return tower_integrate::candidates(f, x, p); }
};

TEST(TowerIntegration, ElementaryIntegrandsAreAnsweredAndDifferentiateBack) {
  Fx f;
  const ExprId x = f.x, t = f.ex(x);
  const ExprId E2 = f.ex(f.mul({f.n(2), t}));
  const ExprId s2 = f.sq(f.n(2)), s3 = f.sq(f.n(3));
  const std::vector<ExprId> table = {
      // Exponents whose derivative is a lower exponential.
      f.mul({t, E2}),                                            // exp(x)·exp(2·exp(x))
      f.mul({f.ex(t), f.add({f.ex(f.mul({f.n(2), x})), t})}),    // exp(exp(x))·(exp(2x) + exp(x))
      f.mul({f.ex(t), t}),                                       // the nested shortcut
      f.mul({f.ex(t), f.ex(f.mul({f.n(2), x}))}),                // exp(2x) read as exp(x)²
      f.mul({f.ex(t), f.add({f.pw(t, f.n(2)), t})}),             // exp(exp(x))·(exp(x)² + exp(x))
      f.mul({f.ex(f.mul({f.n(3), t})), f.add({f.pw(t, f.n(2)), f.mul({f.q(1, 3), t})})}),
      f.mul({f.ex(f.mul({f.n(-1), t})), f.pw(t, f.n(2))}),       // exp(-exp(x))·exp(x)²
      // Polynomial exponents: polynomial, rational and number-field coefficients.
      f.mul({f.n(2), x, f.ex(f.pw(x, f.n(2)))}),
      f.mul({f.pw(x, f.n(4)), f.ex(f.mul({f.n(3), x}))}),
      f.mul({f.add({f.mul({f.n(2), f.pw(x, f.n(2))}), f.n(1)}), f.ex(f.pw(x, f.n(2)))}),
      f.add({f.mul({t, f.inv(x)}), f.mul({f.n(-1), t, f.pw(x, f.n(-2))})}),  // exp(x)/x - exp(x)/x²
      f.mul({f.add({x, s2}), t}),
      f.mul({f.add({x, s2, s3}), f.ex(f.mul({f.n(2), x}))}),
      f.add({t, f.mul({x, f.ex(f.mul({f.n(2), x}))}), f.mul({f.n(5), f.ex(f.mul({f.n(-3), x}))})}),
      f.add({f.mul({f.pw(x, f.n(3)), f.ex(f.mul({f.n(-1), x}))}), f.p.func("sin", {x})}),
      // A coefficient polynomial in one logarithm.
      f.mul({f.add({f.inv(x), f.lg(x)}), t}),
      f.mul({f.add({f.mul({f.n(2), f.lg(x), f.inv(x)}), f.pw(f.lg(x), f.n(2))}), t}),
      // A factor holding log(x) inside a sum: read after expansion.
      f.add({f.mul({t, f.add({f.mul({f.n(2), f.lg(x), f.inv(x)}), f.pw(f.lg(x), f.n(2))}), f.pw(x, f.n(3))}),
             f.mul({t, f.pw(f.lg(x), f.n(2)), f.n(3), f.pw(x, f.n(2))})}),
      f.mul({f.add({f.mul({f.n(2), f.lg(x), f.inv(x)}), f.pw(f.lg(x), f.n(2))}), f.pw(x, f.n(3)), f.n(3),
             f.inv(f.pw(x, f.n(3)))}),
      // A rational exponent derivative.
      f.mul({f.ex(f.inv(x)), f.pw(x, f.n(-2))}),
      f.mul({f.ex(f.inv(f.add({x, f.n(1)}))), f.add({f.n(1), f.mul({f.n(-1), f.inv(f.add({x, f.n(1)}))})})}),
      // Logarithmic towers.
      f.pw(f.lg(x), f.n(2)),
      f.mul({x, f.lg(x)}),
      f.mul({f.lg(x), f.inv(x)}),
      f.mul({f.add({f.inv(x), f.n(1)}), f.lg(x)}),
      f.mul({f.pw(f.lg(x), f.n(3)), f.inv(x)}),
      f.mul({f.pw(x, f.n(2)), f.pw(f.lg(f.mul({f.n(2), x})), f.n(2))}),
      f.mul({f.inv(f.add({x, f.n(1)})), f.lg(f.add({x, f.n(1)}))}),
      f.add({f.pw(f.lg(x), f.n(2)), f.mul({f.n(3), f.lg(x), f.inv(f.add({x, f.n(2)}))}),
             f.mul({f.n(3), f.lg(f.add({x, f.n(2)})), f.inv(x)})}),
  };
  for (ExprId g : table) {
    SCOPED_TRACE(f.text(g));
    auto r = f.tower(g);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value()) << r->error().message();
    EXPECT_FALSE((*r)->log.steps.empty());
    f.expect_antiderivative((*r)->value, g);
    // Through the engine as well: never a verdict of non-elementarity.
    auto e = integrate::integrate(g, x, f.p);
    ASSERT_TRUE(e) << e.error().message();
    f.expect_antiderivative(e->derived.value, g);
  }
}

// Where the answer stays in ℚ(x)·θ, the derivative identity holds exactly.
TEST(TowerIntegration, ExactDerivativeIdentities) {
  Fx f;
  const ExprId x = f.x, t = f.ex(x);
  const std::vector<ExprId> table = {
      f.mul({f.n(2), x, f.ex(f.pw(x, f.n(2)))}),
      f.mul({f.pw(x, f.n(4)), f.ex(f.mul({f.n(3), x}))}),
      f.mul({f.add({f.mul({f.n(2), f.pw(x, f.n(2))}), f.n(1)}), f.ex(f.pw(x, f.n(2)))}),
      f.mul({f.ex(t), t}),
      f.pw(f.lg(x), f.n(2)),
  };
  for (ExprId g : table) {
    auto r = f.tower(g);
    ASSERT_TRUE(r && *r) << f.text(g);
    auto d = diff_impl::diff((*r)->value, x, f.p);
    ASSERT_TRUE(d);
    const ExprId diff0 = simplify::simplify_expanded(f.add({d->value, f.mul({f.n(-1), g})}), f.p).value;
    EXPECT_EQ(diff0, f.n(0)) << f.text((*r)->value) << " for " << f.text(g) << ": " << f.text(diff0);
  }
}

TEST(TowerIntegration, StepTagsOfTheRoutes) {
  Fx f;
  const ExprId x = f.x, t = f.ex(x);
  auto tags = [&](ExprId g) {
    std::vector<std::string> out;
    auto r = f.tower(g);
    if (r && *r)
      for (const auto& s : (*r)->log.steps) out.emplace_back(s.rule);
    return out;
  };
  auto has = [](const std::vector<std::string>& v, const char* tag) {
    return std::find(v.begin(), v.end(), tag) != v.end();
  };
  EXPECT_TRUE(has(tags(f.mul({f.ex(t), t})), "risch_exp_nested_v1"));
  EXPECT_TRUE(has(tags(f.mul({t, f.ex(f.mul({f.n(2), t}))})), "risch_exp_lower_tower"));
  EXPECT_TRUE(has(tags(f.mul({t, f.ex(f.mul({f.n(2), t}))})), "risch_exp_transcendental_eta"));
  EXPECT_TRUE(has(tags(f.mul({f.n(2), x, f.ex(f.pw(x, f.n(2)))})), "risch_exp_rde"));
  EXPECT_TRUE(has(tags(f.mul({f.n(2), x, f.ex(f.pw(x, f.n(2)))})), "risch_exp"));
  EXPECT_TRUE(has(tags(f.mul({f.add({f.inv(x), f.lg(x)}), t})), "risch_exp_poly_in_log"));
  EXPECT_TRUE(has(tags(f.mul({f.add({x, f.sq(f.n(2))}), t})), "risch_exp_rde_algebraic"));
  EXPECT_TRUE(has(tags(f.pw(f.lg(x), f.n(2))), "risch_log_ibp"));
  EXPECT_TRUE(has(tags(f.mul({f.lg(x), f.inv(x)})), "risch_log_deriv_poly"));
}

TEST(TowerIntegration, ProvedNonElementaryIntegrands) {
  Fx f;
  const ExprId x = f.x, t = f.ex(x);
  const std::vector<ExprId> table = {
      f.ex(f.pw(x, f.n(2))),                                      // no polynomial solution
      f.mul({t, f.inv(x)}),                                       // no rational solution
      f.ex(t),                                                    // the cascade's residual 1
      f.mul({t, f.lg(x)}),                                        // poly-in-log at degree 0
      f.mul({t, f.add({f.mul({f.n(2), f.lg(x), f.inv(x)}), f.pw(f.lg(x), f.n(2))}), f.pw(x, f.n(3))}),
      f.mul({f.ex(t), f.inv(f.add({t, f.n(-1)}))}),               // the simple pole at exp(x) = 1
      f.mul({x, t, f.ex(f.mul({f.n(2), t}))}),                    // residual -1/2
      f.mul({x, f.ex(t), f.ex(f.mul({f.n(2), x}))}),              // x·exp(exp(x))·exp(2x): residual 1
      f.mul({f.add({x, f.sq(f.n(2))}), f.ex(f.pw(x, f.n(2)))}),   // over ℚ(√2)
      f.mul({f.lg(x), f.inv(f.add({x, f.n(1)}))}),                // the limited problem has no solution
      f.mul({f.pw(f.lg(x), f.n(2)), f.inv(f.add({x, f.sq(f.n(2))}))}),
      f.ex(f.inv(x)),                                             // rational exponent derivative
  };
  for (ExprId g : table) {
    SCOPED_TRACE(f.text(g));
    auto r = f.tower(g);
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->has_value()) << f.text((*r)->value);
    EXPECT_EQ(r->error().kind(), Kind::NonElementary) << r->error().message();
    EXPECT_EQ(r->error().code(), "E-INT-004");
  }
}

TEST(TowerIntegration, UndecidedShapesDeclineWithoutAVerdict) {
  Fx f;
  const ExprId x = f.x, t = f.ex(x);
  const std::vector<ExprId> table = {
      f.mul({t, f.inv(f.add({t, f.n(1)}))}),                      // a fraction in the generator
      f.mul({f.ex(t), f.pw(f.add({t, f.n(-1)}), f.n(-2))}),       // a double pole
      f.ex(f.mul({x, t})),                                        // η'' ≠ η'
      f.mul({f.ex(t), f.lg(x)}),                                  // a coefficient outside the tower below t
      f.mul({f.ex(f.mul({f.n(2), f.lg(x)})), f.inv(f.add({x, f.n(1)}))}),  // exp(2·log(x)) is x²
      f.mul({f.ex(f.mul({f.q(1, 2), f.lg(x)})), f.inv(f.add({x, f.n(1)}))}),  // √x/(x+1)
      // three square roots: no supported coefficient field
      f.mul({f.sq(x), f.sq(f.add({x, f.n(1)})), f.sq(f.add({x, f.n(2)})), t}),
      f.mul({f.inv(f.lg(x)), f.n(1)}),
  };
  for (ExprId g : table) {
    SCOPED_TRACE(f.text(g));
    auto r = f.tower(g);
    if (!r) continue;
    if (*r) {
      f.expect_antiderivative((*r)->value, g);
      continue;
    }
    EXPECT_EQ(r->error().kind(), Kind::NotImplemented) << r->error().message();
    EXPECT_EQ(r->error().budget_refusal(), nullptr);
  }
}

// A solver that refuses (here the degree cap of the rational ansatz) leaves
// the integral undecided, even where it is in fact non-elementary.
TEST(TowerIntegration, SolverRefusalsAreNotVerdicts) {
  Fx f;
  const ExprId x = f.x;
  const ExprId g = f.mul({f.add({f.pw(x, f.n(600)), f.inv(f.add({x, f.n(1)}))}), f.ex(x)});
  std::vector<RewriteStep> log;
  auto r = integrate_exp_tower(g, TowerLevel{false, x, f.ex(x)}, x, f.p, log);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INT-001") << r.error().message();
  EXPECT_NE(r.error().message().find("could not be decided"), std::string::npos) << r.error().message();
  // log(x^2) = 2·log(x) hides the generator in a coefficient: no verdict.
  const ExprId L = f.lg(x);
  const ExprId h = f.mul({L, f.ex(x), f.inv(f.lg(f.pw(x, f.n(2))))});
  auto s = integrate_log_tower(f.mul({h, L}), TowerLevel{true, x, L}, x, f.p, log);
  if (!s) {
    EXPECT_NE(s.error().kind(), Kind::NonElementary) << s.error().message();
  }
}

// The classical non-elementary integrands reach E-INT-004 through the engine
// once no special function may turn the verdict into an answer.
TEST(TowerIntegration, EngineVerdictsWithoutSpecialFunctions) {
  Fx f;
  const ExprId x = f.x;
  integrate::install_special_functions(nullptr, nullptr);
  const std::vector<ExprId> table = {f.ex(f.pw(x, f.n(2))), f.mul({f.ex(x), f.inv(x)}), f.inv(f.lg(x)),
                                     f.ex(f.ex(x))};
  for (ExprId g : table) {
    auto r = integrate::integrate(g, x, f.p);
    ASSERT_FALSE(r) << f.text(g);
    EXPECT_EQ(r.error().code(), "E-INT-004") << f.text(g) << ": " << r.error().message();
  }
  integrate::install_special_functions(integrate::special::method, integrate::special::for_non_elementary);
}

void clear_budget_state() {
  budget::clear_cancel();
  (void)budget::take_refusal();
  while (budget::is_budget_active()) budget::pop_budget();
}

TEST(TowerIntegration, BudgetStopsKeepTheirCode) {
  Fx f;
  const ExprId x = f.x;
  // Cancelled: every level integrator stops at once with the budget error.
  const TowerLevel exp_level{false, x, f.ex(x)};
  const TowerLevel log_level{true, x, f.lg(x)};
  budget::request_cancel();
  std::vector<RewriteStep> log;
  auto a = integrate_exp_tower(f.mul({f.pw(x, f.n(3)), f.ex(x)}), exp_level, x, f.p, log);
  auto b = integrate_log_tower(f.pw(f.lg(x), f.n(3)), log_level, x, f.p, log);
  auto c = integrate_base(f.mul({x, f.lg(f.add({x, f.n(1)}))}), f.lg(x), x, f.p, log, true);
  clear_budget_state();
  for (const auto* r : {&a, &b, &c}) {
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().code(), "E-BUDGET-003") << r->error().message();
  }
  // A small step limit inside the recursive base-field integration reaches
  // the caller as the step refusal, not as "not integrable in the base field".
  for (std::uint64_t steps : {1u, 3u, 10u, 40u}) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    auto r = integrate::integrate(f.mul({f.pw(x, f.n(2)), f.pw(f.lg(f.add({x, f.n(1)})), f.n(3))}), x, f.p);
    clear_budget_state();
    if (r) continue;
    EXPECT_NE(r.error().code(), "E-INT-004") << r.error().message();
    EXPECT_EQ(r.error().message().find("is not integrable in the base field"), std::string::npos)
        << r.error().message();
  }
}

// Under every step limit the tower method answers an integrand of each
// route (by parts over a logarithm, a multiple of θ', the Laurent cascade
// below an exponential, an algebraic exponent, the residue verdict, the
// simple-pole verdict below an exponential, logarithms over radical
// constants in the base field) with the
// unstopped answer or the stop carrying the refusal left pending: a stop of
// a simplification is answered at once, never a verdict or a decline read
// from a partly simplified value.
TEST(TowerIntegration, StepLimitsGiveTheAnswerOrTheStop) {
  Fx f;
  const ExprId x = f.x, t = f.ex(x), L = f.lg(x);
  struct Case {
    const char* what;
    ExprId integrand;
  };
  const Case cases[] = {
      {"log(x)^2", f.pw(L, f.n(2))},
      {"log(x)/x + x log(x)", f.add({f.mul({L, f.inv(x)}), f.mul({x, L})})},
      {"e^x exp(2 e^x)", f.mul({t, f.ex(f.mul({f.n(2), t}))})},
      {"exp(sqrt(x))", f.ex(f.sq(x))},
      {"sqrt(log x + 1)/log x", f.mul({f.sq(f.add({L, f.n(1)})), f.inv(L)})},
      {"2x exp(x^2)", f.mul({f.n(2), x, f.ex(f.pw(x, f.n(2)))})},
      {"(x + sqrt 2) e^x", f.mul({f.add({x, f.sq(f.n(2))}), t})},
      {"e^x exp(e^x)", f.mul({f.ex(t), t})},
      {"exp(e^x)/(e^x + 2)", f.mul({f.ex(t), f.inv(f.add({t, f.n(2)}))})},
      {"exp(1/(x^3 + x + 1))", f.ex(f.inv(f.add({f.pw(x, f.n(3)), x, f.n(1)})))},
      {"log x + 1/((x - sqrt 2)(x + sqrt 3))",
       f.add({L, f.inv(f.mul({f.add({x, f.mul({f.n(-1), f.sq(f.n(2))})}), f.add({x, f.sq(f.n(3))})}))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto call = [&]() -> integrate::IntegralResult {
      auto r = f.tower(c.integrand);
      if (!r) return std::unexpected(IntegrationError::not_implemented("no tower generator"));
      return *r;
    };
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  300, call, [](const auto& u, const auto& v) { return u.value == v.value; }),
              0);
  }
}

TEST(TowerIntegration, BaseFieldIntegrationGuardsAndTheGenerator) {
  Fx f;
  const ExprId x = f.x, theta = f.lg(x);
  std::vector<RewriteStep> log;
  auto off = integrate_base(f.inv(x), theta, x, f.p, log, false);
  ASSERT_TRUE(off);
  EXPECT_TRUE(f.p.contains_free(*off, theta));
  auto on = integrate_base(f.inv(x), theta, x, f.p, log, true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().kind(), Kind::NotImplemented);
  EXPECT_NE(on.error().message().find("introduces the current log generator"), std::string::npos) << on.error().message();
  EXPECT_FALSE(log_case::is_active_log_integrand(f.inv(x), theta, x));
  auto zero = integrate_base(f.n(0), theta, x, f.p, log, true);
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, f.n(0));
  // A level of the other kind.
  auto wrong = integrate_log_tower(theta, TowerLevel{false, x, f.ex(x)}, x, f.p, log);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), IntegrationError::not_implemented("integrate_log_tower called with non-Log level"));
  auto wrong2 = integrate_exp_tower(theta, TowerLevel{true, x, theta}, x, f.p, log);
  ASSERT_FALSE(wrong2);
  EXPECT_EQ(wrong2.error(), IntegrationError::not_implemented("integrate_exp_tower called with non-Exp level"));
  auto notpoly = integrate_log_tower(f.inv(theta), TowerLevel{true, x, theta}, x, f.p, log);
  ASSERT_FALSE(notpoly);
  EXPECT_EQ(notpoly.error(), IntegrationError::not_implemented("could not decompose log(x)^-1 as a polynomial in log(x)"));
}

TEST(TowerIntegration, BaseFieldLogarithmsOverRadicalConstants) {
  Fx f;
  const ExprId x = f.x, r2 = f.sq(f.n(2)), r3 = f.sq(f.n(3));
  auto sub = [&](ExprId a, ExprId b) { return f.add({a, f.mul({f.n(-1), b})}); };
  // Rational parts and logarithms of x − a with a in ℚ(√2) or ℚ(√2, √3).
  for (ExprId c : {f.inv(sub(x, r2)), f.mul({r2, f.inv(sub(f.pw(x, f.n(2)), f.n(2)))}), f.mul({r2, f.inv(x)}),
                   f.inv(f.mul({sub(x, r2), f.add({x, r3})})), f.inv(f.pw(sub(x, r2), f.n(3))),
                   f.mul({f.add({f.pw(x, f.n(2)), r2}), f.inv(f.mul({x, sub(x, r2)}))})}) {
    auto F = log_case::integrate_rational_over_nf_logs(c, x, f.p);
    ASSERT_TRUE(F && *F) << f.text(c);
    f.expect_antiderivative(**F, c);
  }
  // The point a = 0 gives the logarithm of x itself.
  auto at0 = log_case::integrate_rational_over_nf_logs(f.mul({r2, f.inv(x)}), x, f.p);
  ASSERT_TRUE(at0 && *at0);
  EXPECT_TRUE(f.p.contains_free(**at0, f.lg(f.pw(x, f.n(2))))) << f.text(**at0);
  // No radical constant; a logarithmic part that does not split over K.
  EXPECT_EQ(log_case::integrate_rational_over_nf_logs(f.inv(sub(x, f.n(1))), x, f.p), std::nullopt);
  EXPECT_EQ(log_case::integrate_rational_over_nf_logs(f.mul({r2, f.inv(f.add({f.pw(x, f.n(2)), f.n(1)}))}), x, f.p), std::nullopt);
  EXPECT_EQ(log_case::integrate_rational_over_nf_logs(f.mul({r2, f.inv(f.add({f.pw(x, f.n(3)), f.n(2)}))}), x, f.p), std::nullopt);
  // integrate_base answers it when the earlier routes do not; under the
  // generator log(x) the answer must not contain it.
  std::vector<RewriteStep> log;
  const ExprId c = f.inv(f.mul({sub(x, r2), f.add({x, r3})}));
  auto b = integrate_base(c, f.lg(x), x, f.p, log, true);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_FALSE(f.p.contains_free(*b, f.lg(x)));
  f.expect_antiderivative(*b, c);
}

TEST(TowerIntegration, GeneratorPowersAndTheTopLevel) {
  Fx f;
  const ExprId x = f.x, t = f.ex(x);
  const TowerLevel lv{false, x, t};
  // exp(2x + 1) is e·θ², θ·θ^-1 goes to the rest.
  auto g = risch::collect_by_generator_power(
      f.add({f.mul({x, f.ex(f.add({f.mul({f.n(2), x}), f.n(1)}))}), f.mul({t, f.pw(t, f.n(-1)), x}),
             f.mul({f.n(3), f.pw(t, f.n(-2))})}),
      lv, x, f.p);
  ASSERT_EQ(g.terms.size(), 2u);
  EXPECT_EQ(g.terms[0].second, -2);
  EXPECT_EQ(g.terms[1].second, 2);
  EXPECT_NE(g.rest, f.n(0));
  auto top = risch::top_level(f.mul({t, f.ex(f.mul({f.n(2), t}))}), x, f.p);
  ASSERT_TRUE(top && *top);
  EXPECT_EQ((*top)->argument, f.mul({f.n(2), t}));
  EXPECT_EQ(risch::top_level(f.pw(x, f.n(3)), x, f.p), std::nullopt);
}

// The class tests read each shared node once: sixty levels of
// e(k+1) = e(k)·x + e(k)·sin(x), kept unexpanded, hold 2^60 paths, and a
// walk along every path would not end. A false answer needs the whole DAG;
// the exponential on top of the same DAG is found below it.
TEST(TowerClassTests, SharedLevelsAreWalkedOnce) {
  Fx f;
  const ExprId x = f.x, s = f.p.func("sin", {x});
  ExprId e = f.add({x, f.n(1)});
  for (int k = 0; k < 60; ++k)
    e = f.p.intern(ExprData::add({f.p.intern(ExprData::mul({e, x})), f.p.intern(ExprData::mul({e, s}))}));
  EXPECT_FALSE(exp_case::is_exp_risch_class(e, x, f.p));
  EXPECT_FALSE(log_case::is_log_risch_class(e, x, f.p));
  EXPECT_FALSE(exp_case::has_radical_in(e, x, f.p));
  const ExprId top = f.p.intern(ExprData::mul({e, f.ex(f.pw(x, f.n(2)))}));
  EXPECT_TRUE(exp_case::is_exp_risch_class(top, x, f.p));
  EXPECT_TRUE(log_case::is_log_risch_class(f.p.intern(ExprData::add({e, f.pw(f.lg(x), f.n(2))})), x, f.p));
  EXPECT_TRUE(exp_case::has_radical_in(f.p.intern(ExprData::add({e, f.sq(x)})), x, f.p));
}

TEST(TowerClassTests, ExponentialLogarithmicAndRadical) {
  Fx f;
  const ExprId x = f.x, t = f.ex(x);
  struct Row {
    ExprId e;
    bool expected;
  };
  const std::vector<Row> exp_rows = {
      {f.ex(f.pw(x, f.n(2))), true},   {t, false},
      {f.ex(f.add({f.mul({f.n(2), x}), f.n(1)})), false},
      {f.ex(f.inv(x)), true},          {f.ex(f.n(3)), false},
      {f.mul({x, t}), false},          {f.mul({f.pw(x, f.n(2)), t}), true},
      {f.mul({f.add({x, f.n(1)}), t}), true},
      {f.mul({x, f.ex(f.mul({f.n(2), x}))}), true},
      {f.mul({f.n(2), t}), false},     {f.mul({t, f.inv(x)}), true},
      {f.mul({f.sq(x), t}), true},     {f.mul({f.sq(x), f.p.func("sin", {x})}), false},
      {f.mul({f.p.func("sin", {x}), f.ex(f.pw(x, f.n(2)))}), true},
      {f.p.func("sin", {f.ex(f.pw(x, f.n(2)))}), false},
      {f.pw(t, f.n(2)), false},        {f.add({x, f.ex(f.pw(x, f.n(2)))}), true},
  };
  for (const Row& r : exp_rows) EXPECT_EQ(exp_case::is_exp_risch_class(r.e, x, f.p), r.expected) << f.text(r.e);
  const ExprId L = f.lg(x);
  const std::vector<Row> log_rows = {
      {f.pw(L, f.n(2)), true},         {f.pw(f.lg(f.add({x, f.n(1)})), f.n(3)), true},
      {L, false},                      {f.pw(L, f.q(1, 2)), false},
      {f.mul({x, L}), true},           {f.mul({L, f.inv(x)}), true},
      {f.mul({f.n(3), L}), false},     {f.mul({L, f.lg(f.add({x, f.n(1)}))}), false},
      {f.mul({x, f.lg(f.n(2))}), true},
      {f.add({f.mul({t, f.pw(L, f.n(2))}), f.n(1)}), true},
      {f.p.func("log", {x, f.n(2)}), false},
  };
  for (const Row& r : log_rows) EXPECT_EQ(log_case::is_log_risch_class(r.e, x, f.p), r.expected) << f.text(r.e);

  using tower_integrate::find_single_radical;
  const ExprId R = f.add({t, f.n(1)});
  auto one = find_single_radical(f.add({f.sq(R), f.mul({x, f.sq(R)})}), x, f.p);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->index, 2u);
  EXPECT_EQ(one->radicand, R);
  auto same = find_single_radical(f.add({f.sq(R), f.pw(R, f.q(3, 2))}), x, f.p);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->index, 2u);
  EXPECT_FALSE(find_single_radical(f.add({f.sq(R), f.p.func("cbrt", {R})}), x, f.p));
  EXPECT_FALSE(find_single_radical(f.sq(f.add({f.pw(x, f.n(2)), f.n(1)})), x, f.p));
  auto cube = find_single_radical(f.p.func("cbrt", {R}), x, f.p);
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->index, 3u);
  // Only the outer radicand of a nested radical counts.
  auto outer = find_single_radical(f.sq(f.add({f.sq(R), x})), x, f.p);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->radicand, f.add({f.sq(R), x}));
}

}  // namespace
}  // namespace tessaryn
