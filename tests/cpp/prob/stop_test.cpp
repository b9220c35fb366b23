// A budget stop of a probability query comes back as the family's stop
// value, a ProbError of kind Stopped carrying the refusal, never as another
// kind; unstopped, the same queries answer their known values.
#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "prob/dists.h"
#include "prob/entropy.h"
#include "prob/errors.h"
#include "prob/expect.h"
#include "prob/genfun.h"
#include "prob/verify.h"
#include "../support/budget_stops.h"

namespace tessaryn::prob_stop_test {
namespace {

using namespace prob;
using Answer = std::expected<ProbResult, ProbError>;

// A query and the value it answers, from the law's textbook formula.
struct Query {
  const char* name;
  std::function<Answer()> run;
  double expected;
};

class ProbStops : public ::testing::Test {
 protected:
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);

  ExprId q(int32_t n, int32_t d = 1) { return d == 1 ? pool.integer_i32(n) : pool.rational_i32(n, d); }

  std::vector<Query> queries() {
    const Distribution exp1 = *Distribution::exponential(q(1), pool);
    const Distribution exp2 = *Distribution::exponential(q(2), pool);
    const Distribution normal = *Distribution::normal(q(0), q(1), pool);
    const Distribution normal12 = *Distribution::normal(q(1), q(2), pool);
    const Distribution gamma = *Distribution::gamma(q(2), q(3), pool);
    const Distribution binomial = *Distribution::binomial(q(10), q(1, 3), pool);
    const ExprId payoff = pool.func("max", {pool.add({x, q(-1)}), q(0)});
    return {
        // A kink at 1 splits the integral; the tail of e^-x past 1 is e^-1.
        {"expectation of a call payoff under Exponential(1)",
         [=, this] { return expect::expectation(payoff, x, exp1, pool); }, std::exp(-1.0)},
        // Eleven terms summed: Var + mean² = 20/9 + 100/9.
        {"expectation of x² under Binomial(10, 1/3)",
         [=, this] { return expect::expectation(pool.pow(x, q(2)), x, binomial, pool); }, 120.0 / 9.0},
        {"cdf of Normal(0, 1) at 1/2", [=, this] { return normal.cdf(q(1, 2), pool); },
         0.5 * (1 + std::erf(0.5 / std::sqrt(2.0)))},
        {"quantile of Exponential(2) at 1/4", [=, this] { return exp2.quantile(q(1, 4), pool); },
         -std::log(0.75) / 2},
        // θ³·k(k + 1)(k + 2).
        {"third moment of Gamma(2, 3)", [=, this] { return gamma.moment(3, pool); }, 27.0 * 24.0},
        // κ₄ = k·θ⁴·3!.
        {"fourth cumulant of Gamma(2, 3)", [=, this] { return genfun::cumulant(gamma, 4, pool); }, 2.0 * 81.0 * 6.0},
        {"mgf of Normal(0, 1) at 1/2",
         [=, this] { return genfun::moment_generating_function(normal, q(1, 2), pool); }, std::exp(0.125)},
        {"entropy of Exponential(2)", [=, this] { return entropy::entropy(exp2, std::nullopt, pool); },
         1 - std::log(2.0)},
        // log(σ₂/σ₁) + (σ₁² + (μ₁ − μ₂)²)/(2σ₂²) − 1/2.
        {"KL divergence of Normal(0, 1) from Normal(1, 2)",
         [=, this] { return entropy::kl_divergence(normal, normal12, std::nullopt, pool); },
         std::log(2.0) + 2.0 / 8.0 - 0.5},
        // (1 − p + p·z)^n.
        {"pgf of Binomial(10, 1/3) at 1/2",
         [=, this] { return genfun::probability_generating_function(binomial, q(1, 2), pool); },
         std::pow(5.0 / 6.0, 10)},
        // The real part of λ/(λ − it) = 1/(1 − i/2).
        {"characteristic function of Exponential(1) at 1/2",
         [=, this] { return charfun::characteristic_function(exp1, q(1, 2), pool); }, 0.8},
    };
  }

  // The value of an answer (the real part of a complex one).
  double value_of(ExprId e) {
    if (std::optional<Float> v = verify::checked_mid(e, {}, pool).value()) return v->to_double();
    if (std::optional<verify::ComplexValue> c = verify::checked_complex(e, {}, pool).value()) return c->re.to_double();
    return std::nan("");
  }
};

TEST_F(ProbStops, AStopIsTheStopValueCarryingTheRefusal) {
  for (const Query& query : queries()) {
    for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
      SCOPED_TRACE(std::string(query.name) + " / " + stop.code);
      stop.begin();
      Answer r = query.run();
      stop.end();
      const std::optional<budget::BudgetError> refusal = budget::take_refusal();
      ASSERT_FALSE(r);
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(r.error().kind(), ProbError::Kind::Stopped);
      ASSERT_NE(r.error().budget_refusal(), nullptr);
      EXPECT_EQ(*r.error().budget_refusal(), *refusal);
      EXPECT_EQ(r.error().code(), stop.code);
      EXPECT_EQ(r.error().message(), refusal->message());
      EXPECT_EQ(r.error().remediation(), error_catalog::remediation_for(stop.code));
    }
    SCOPED_TRACE(query.name);
    Answer r = query.run();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(budget::stopped());
    EXPECT_NEAR(value_of(r->value), query.expected, 1e-12 * std::max(1.0, std::abs(query.expected)));
  }
}

// The coefficient reading and the bounded expansion of payoffs answer a stop
// as the refusal left pending, not as "no polynomial" or a partial form; so
// do the dependence walks of the reading and of the term splitting, which
// poll once in 4096 nodes (a call 5000 deep is the first to poll), not as
// "free of the variable".
TEST_F(ProbStops, CoefficientsAndExpansionAnswerTheStop) {
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId cubic = pool.pow(pool.add({x, y}), q(3));
  const ExprId product = pool.mul({pool.add({x, y}), pool.add({x, q(2)})});
  ExprId deep = y;
  for (int i = 0; i < 5000; ++i) deep = pool.func("sin", {deep});
  using Call = std::function<std::optional<budget::BudgetError>()>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"polynomial_coefficients",
       [&]() -> std::optional<budget::BudgetError> {
         const expect::Coefficients c = expect::polynomial_coefficients(cubic, x, pool);
         if (c) {
           EXPECT_TRUE(c->has_value() && (*c)->size() == 4);
           return std::nullopt;
         }
         return c.error();
       }},
      {"expand_bounded",
       [&]() -> std::optional<budget::BudgetError> {
         const expect::Rewritten e = expect::expand_bounded(product, pool);
         if (e) {
           EXPECT_EQ(pool.sum_operands(*e).value_or(std::vector<ExprId>{}).size(), 4u);
           return std::nullopt;
         }
         return e.error();
       }},
      {"polynomial_coefficients past a deep call",
       [&]() -> std::optional<budget::BudgetError> {
         const expect::Coefficients c = expect::polynomial_coefficients(pool.add({deep, x}), x, pool);
         if (c) {
           EXPECT_TRUE(c->has_value() && (*c)->size() == 2);
           return std::nullopt;
         }
         return c.error();
       }},
      {"split_term of a deep call",
       [&]() -> std::optional<budget::BudgetError> {
         const auto split = expect::split_term(pool.mul({deep, x}), x, pool);
         if (split) {
           EXPECT_EQ(split->second, x);
           return std::nullopt;
         }
         if (const budget::BudgetError* stop = split.error().budget_refusal()) return *stop;
         ADD_FAILURE() << split.error().message();
         return std::nullopt;
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST_F(ProbStops, EveryStepLimitThatStopsAQueryAnswersTheStop) {
  for (const Query& query : queries()) {
    SCOPED_TRACE(query.name);
    EXPECT_GT(testing_support::sweep_step_limits(20000, query.run), 0);
  }
}

// The queries answered without a quadrature (a point mass's entropy, the
// mutual information of independent laws) still simplify and sign the
// base's and the parameters' conditions: under every step limit each answers
// its unstopped value and conditions, or the stop left pending, never a
// value while a refusal waits on the thread.
TEST_F(ProbStops, AQueryWithoutAQuadratureAnswersTheValueOrTheStop) {
  const ExprId b = pool.symbol("b", Domain::Real), mu = pool.symbol("mu", Domain::Real);
  const ExprId s = pool.symbol("s", Domain::Real), lam = pool.symbol("lam", Domain::Real);
  const Distribution point = *Distribution::bernoulli(q(0), pool);
  const Distribution normal = *Distribution::normal(mu, s, pool);
  const Distribution exponential = *Distribution::exponential(lam, pool);
  const std::vector<std::pair<const char*, std::function<Answer()>>> queries = {
      {"entropy of Bernoulli(0) in base b", [&] { return entropy::entropy(point, b, pool); }},
      {"mutual information of Normal(mu, s) and Exponential(lam) in base b",
       [&] { return entropy::mutual_information_independent(normal, exponential, b, pool); }},
  };
  for (const auto& [name, run] : queries) {
    SCOPED_TRACE(name);
    const Answer want = run();
    ASSERT_TRUE(want) << want.error().message();
    const int stops = testing_support::expect_the_answer_or_the_stop(
        40, run, [](const ProbResult& got, const ProbResult& wanted) {
          return got.value == wanted.value && got.side_conditions == wanted.side_conditions;
        });
    EXPECT_GT(stops, 0);
  }
}

// The quadratures, the window search and the divergence probe answer a stop
// as the outcome Stopped carrying the refusal; unstopped, the same calls
// answer ∫ e^(-x²/2) dx = √(2π) over the line and decide nothing diverges.
TEST(ProbQuadratureStop, AStoppedQuadratureCarriesTheRefusal) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId gauss = pool.func("exp", {pool.mul({pool.rational_i32(-1, 2), pool.pow(x, pool.integer_i32(2))})});
  const Distribution normal = *Distribution::normal(pool.integer_i32(0), pool.integer_i32(1), pool);
  const ExprId square = pool.pow(x, pool.integer_i32(2));
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    SCOPED_TRACE(stop.code);
    verify::IntegrandEvaluator ev(gauss, x, {}, pool);
    stop.begin();
    const verify::WindowOutcome w = verify::find_window(verify::IntegrandForm{&ev}, false);
    const verify::QuadOutcome line = verify::quadrature(ev, verify::QuadRange::whole_line());
    const verify::QuadOutcome finite =
        verify::quadrature(ev, verify::QuadRange::finite(Float(verify::kPrec, 0.0), Float(verify::kPrec, 1.0)));
    const verify::QuadOutcome graded =
        verify::graded_quadrature(ev, verify::QuadRange::finite(Float(verify::kPrec, 0.0), Float(verify::kPrec, 1.0)));
    const auto diverges = verify::diverges_at_every_point(pool.mul({square, normal.pdf(x, pool)}), x, normal, pool);
    stop.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->code(), stop.code);
    EXPECT_EQ(w.tag, verify::WindowOutcome::Tag::Stopped);
    ASSERT_TRUE(w.stop.has_value());
    EXPECT_EQ(*w.stop, *pending);
    for (const verify::QuadOutcome* q : {&line, &finite, &graded}) {
      EXPECT_EQ(q->tag, verify::QuadOutcome::Tag::Stopped);
      ASSERT_TRUE(q->stop.has_value());
      EXPECT_EQ(*q->stop, *pending);
    }
    ASSERT_FALSE(diverges);
    EXPECT_EQ(diverges.error(), *pending);
  }
  verify::IntegrandEvaluator ev(gauss, x, {}, pool);
  const verify::QuadOutcome line = verify::quadrature(ev, verify::QuadRange::whole_line());
  ASSERT_TRUE(line.converged());
  EXPECT_FALSE(line.stop.has_value());
  EXPECT_NEAR(line.value.to_double(), std::sqrt(2 * M_PI), 1e-14);
  const auto diverges = verify::diverges_at_every_point(pool.mul({square, normal.pdf(x, pool)}), x, normal, pool);
  ASSERT_TRUE(diverges);
  EXPECT_FALSE(*diverges);
  EXPECT_FALSE(budget::stopped());
}

// The parameter points, the checked evaluations and the distribution
// function's abscissae return a stop as their value; unstopped, they answer
// the points of Exponential(lam), e^1, i·e^1 and five abscissae.
// An integrand outside the compiled operations (atan) is evaluated in balls,
// which poll the budget: its value answers each way's stop as the refusal,
// and under every step limit the window search and the quadratures end as
// Stopped exactly when a refusal is pending, carrying it, never with an
// estimate made of the values the stop left out.
TEST(ProbQuadratureStop, AStopInAnEvaluationIsTheOutcome) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId atan2 = pool.pow(pool.func("atan", {x}), pool.integer_i32(2));
  const ExprId g = pool.mul({atan2, pool.func("exp", {pool.mul({pool.rational_i32(-1, 2), pool.pow(x, pool.integer_i32(2))})})});
  verify::IntegrandEvaluator ev(g, x, {}, pool);
  ASSERT_FALSE(ev.compiled());
  const Float half(verify::kPrec, 0.5);
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"value_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         auto v = ev.value_or_stop(half);
         if (v) return std::nullopt;
         return v.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);

  const verify::QuadRange unit = verify::QuadRange::finite(Float(verify::kPrec, 0.0), Float(verify::kPrec, 1.0));
  const std::vector<std::pair<const char*, std::function<verify::QuadOutcome()>>> quadratures = {
      {"whole line", [&] { return verify::quadrature(ev, verify::QuadRange::whole_line()); }},
      {"finite", [&] { return verify::quadrature(ev, unit); }},
      {"graded", [&] { return verify::graded_quadrature(ev, unit); }},
      {"window", [&] {
         const verify::WindowOutcome w = verify::find_window(verify::IntegrandForm{&ev}, false);
         return w.stop ? verify::QuadOutcome::stopped(*w.stop) : verify::QuadOutcome{};
       }},
  };
  for (const auto& [name, run] : quadratures) {
    const verify::QuadOutcome whole = run();
    EXPECT_FALSE(whole.stop.has_value()) << name;
    EXPECT_FALSE(budget::stopped()) << name;
    int stops = 0;
    for (std::uint64_t steps = 1; steps <= 200000; steps = steps * 3 / 2 + 1) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const verify::QuadOutcome q = run();
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      EXPECT_EQ(q.stop.has_value(), pending.has_value()) << name << " at " << steps;
      EXPECT_EQ(q.tag == verify::QuadOutcome::Tag::Stopped, pending.has_value()) << name << " at " << steps;
      if (q.stop && pending) EXPECT_EQ(*q.stop, *pending) << name << " at " << steps;
      stops += pending.has_value();
    }
    EXPECT_GT(stops, 2) << name;
  }
}

// The preparation of an integrand evaluates its variable-free parts once
// (sqrt(2π), log 3 and cos 2 here, each evaluation polling the budget), and
// the compiled program that remains polls nothing: a stop met while
// preparing is what every value answers, never a value computed from an
// integrand the stop left unprepared, under each way of stopping and under
// every step limit.
TEST(ProbQuadratureStop, AStopWhilePreparingTheIntegrandIsItsValue) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId x2 = pool.pow(x, pool.integer_i32(2));
  const ExprId g = pool.add(
      {pool.mul({pool.func("sqrt", {pool.mul({pool.integer_i32(2), pool.pi()})}),
                 pool.func("exp", {pool.mul({pool.rational_i32(-1, 2), x2})})}),
       pool.mul({pool.func("log", {pool.integer_i32(3)}), x}), pool.mul({pool.func("cos", {pool.integer_i32(2)}), x2})});
  const Float half(verify::kPrec, 0.5);
  ASSERT_TRUE(verify::IntegrandEvaluator(g, x, {}, pool).compiled());
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"prepared and evaluated",
       [&]() -> std::optional<budget::BudgetError> {
         verify::IntegrandEvaluator ev(g, x, {}, pool);
         auto v = ev.value_or_stop(half);
         if (v) return std::nullopt;
         return v.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  struct Stop {
    budget::BudgetError refusal;
    const budget::BudgetError* budget_refusal() const { return &refusal; }
    std::string_view code() const { return refusal.code(); }
    std::string message() const { return refusal.message(); }
  };
  const auto value = [&]() -> std::expected<double, Stop> {
    verify::IntegrandEvaluator ev(g, x, {}, pool);
    auto v = ev.value_or_stop(half);
    if (!v) return std::unexpected(Stop{v.error()});
    return *v ? (*v)->to_double() : std::nan("");
  };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                20, value, [](double got, double want) { return got == want; }),
            0);
}

TEST(ProbVerifyStop, PointsAndEvaluationsReturnTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const Distribution law = *Distribution::exponential(pool.symbol("lam", Domain::Real), pool);
  const Distribution exp1 = *Distribution::exponential(pool.integer_i32(1), pool);
  const ExprId e = pool.func("exp", {pool.integer_i32(1)});
  const ExprId ie = pool.mul({pool.imaginary_unit(), e});
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    SCOPED_TRACE(stop.code);
    stop.begin();
    const auto points = verify::sample_points(law.pdf(x, pool), x, x, law, nullptr, {}, pool);
    const auto ball = verify::checked_ball(e, {}, pool);
    const auto mid = verify::checked_mid(e, {}, pool);
    const auto complex = verify::checked_complex(ie, {}, pool);
    const auto abscissae = verify::cdf_abscissae(exp1, exp1.pdf(x, pool), x, {}, pool);
    stop.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->code(), stop.code);
    ASSERT_FALSE(points);
    EXPECT_EQ(points.error(), *pending);
    ASSERT_FALSE(ball);
    EXPECT_EQ(ball.error(), *pending);
    ASSERT_FALSE(mid);
    EXPECT_EQ(mid.error(), *pending);
    ASSERT_FALSE(complex);
    EXPECT_EQ(complex.error(), *pending);
    ASSERT_FALSE(abscissae);
    EXPECT_EQ(abscissae.error(), *pending);
  }
  const auto points = verify::sample_points(law.pdf(x, pool), x, x, law, nullptr, {}, pool);
  ASSERT_TRUE(points);
  EXPECT_FALSE(points->empty());
  const auto mid = verify::checked_mid(e, {}, pool);
  ASSERT_TRUE(mid && *mid);
  EXPECT_NEAR((*mid)->to_double(), std::exp(1.0), 1e-15);
  const auto complex = verify::checked_complex(ie, {}, pool);
  ASSERT_TRUE(complex && *complex);
  EXPECT_NEAR((*complex)->im.to_double(), std::exp(1.0), 1e-15);
  const auto abscissae = verify::cdf_abscissae(exp1, exp1.pdf(x, pool), x, {}, pool);
  ASSERT_TRUE(abscissae && *abscissae);
  EXPECT_EQ((*abscissae)->size(), 5u);
  EXPECT_FALSE(budget::stopped());
}

TEST(ProbErrorStop, OnlyTheStopCarriesARefusal) {
  const budget::BudgetError cancel(budget::BudgetError::Cancelled{});
  const ProbError stop(cancel);
  EXPECT_EQ(stop.kind(), ProbError::Kind::Stopped);
  ASSERT_NE(stop.budget_refusal(), nullptr);
  EXPECT_EQ(*stop.budget_refusal(), cancel);
  EXPECT_EQ(stop.code(), cancel.code());
  for (const ProbError& other :
       {ProbError(ProbError::Unsupported{"a shape"}), ProbError(ProbError::Withheld{WithheldReason::NotEvaluable}),
        ProbError(ProbError::DoesNotExist{"a divergent integral"})}) {
    EXPECT_EQ(other.budget_refusal(), nullptr) << other.message();
    EXPECT_EQ(other.code().substr(0, 7), "E-PROB-") << other.message();
  }
}

}  // namespace
}  // namespace tessaryn::prob_stop_test
