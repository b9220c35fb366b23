// The verification gate (exact, sampling and box stages, the strength
// check), the coefficient fit with its snapping, the candidate loop, and the
// square-root dispatcher reached through integrate. Expected verdicts and
// coefficients are derived by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "eval/tree_f64.h"
#include "integrate/by_parts.h"
#include "integrate/engine.h"
#include "integrate/gate.h"
#include "integrate/prescreen.h"
#include "integrate/sqrt_dispatch.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::integrate::gate_test {
namespace {

struct Fx : testing_support::PoolFixture {
  ExprId sqrt(ExprId a) { return fn("sqrt", a); }
  gate::GateTarget target(ExprId f) { return gate::GateTarget{f, {}}; }
};

gate::SamplePlan points(std::vector<double> xs) {
  gate::SamplePlan plan;
  plan.points = std::move(xs);
  return plan;
}

TEST(Gate, ExactStageAndStrength) {
  Fx f;
  const ExprId F = f.mul({f.q(1, 3), f.pw(f.x, f.n(3))});
  const ExprId x2 = f.pw(f.x, f.n(2));
  gate::GateConfig c = gate::genus_one_config();
  // No sample point at all: the exact stage answers before sampling.
  auto v = gate::verify_antiderivative(F, f.target(x2), f.x, gate::SamplePlan{}, c, f.p);
  EXPECT_TRUE(std::holds_alternative<gate::ExactPass>(v)) << gate::describe(v);
  c.required_strength = 3;
  v = gate::verify_antiderivative(F, f.target(x2), f.x, gate::SamplePlan{}, c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Rejected>(v));
  auto* ins = std::get_if<gate::Insufficient>(&std::get<gate::Rejected>(v).reason);
  ASSERT_NE(ins, nullptr);
  EXPECT_EQ(ins->achieved, 2);
  EXPECT_EQ(ins->required, 3);
  // Without the exact stage a numeric pass cannot reach strength 1.
  c.try_exact = false;
  c.required_strength = 1;
  v = gate::verify_antiderivative(F, f.target(x2), f.x, points({0.5, 1.5, 2.5}), c, f.p);
  ins = std::holds_alternative<gate::Rejected>(v) ? std::get_if<gate::Insufficient>(&std::get<gate::Rejected>(v).reason)
                                                  : nullptr;
  ASSERT_NE(ins, nullptr) << gate::describe(v);
  EXPECT_EQ(ins->achieved, 0);
}

// A budget stop ends the gate as the verdict Stopped carrying the refusal
// left pending, with or without the exact stage, never as a pass or a
// rejection. Unstopped, each check passes (the second through its samples,
// balls and boxes).
TEST(Gate, StopIsTheStoppedVerdict) {
  Fx f;
  const ExprId F = f.mul({f.q(1, 3), f.pw(f.x, f.n(3))});
  const ExprId x2 = f.pw(f.x, f.n(2));
  gate::GateConfig exact = gate::genus_one_config();
  gate::GateConfig sampled = gate::genus_zero_config();
  sampled.try_exact = false;
  gate::SamplePlan plan = points({0.5, 1.5, 2.5});
  plan.boxes = {{0.5, 2.5}};
  using Call = std::function<std::optional<budget::BudgetError>()>;
  auto stop_of = [](const gate::GateVerdict& v) -> std::optional<budget::BudgetError> {
    EXPECT_TRUE(gate::passed(v) || std::holds_alternative<gate::Stopped>(v)) << gate::describe(v);
    if (const auto* s = std::get_if<gate::Stopped>(&v)) return s->refusal;
    return std::nullopt;
  };
  const std::vector<std::pair<const char*, Call>> calls = {
      {"exact stage", [&] { return stop_of(gate::verify_antiderivative(F, f.target(x2), f.x, plan, exact, f.p)); }},
      {"without the exact stage",
       [&] { return stop_of(gate::verify_antiderivative(F, f.target(x2), f.x, plan, sampled, f.p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(Gate, SamplingStage) {
  Fx f;
  gate::GateConfig c = gate::genus_one_config();
  c.try_exact = false;
  // sin(x)' = cos(x): three agreeing points, the non-finite one skipped.
  auto v = gate::verify_antiderivative(f.fn("sin", f.x), f.target(f.fn("cos", f.x)), f.x,
                                       points({0.3, NAN, 1.1, -2.0}), c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::NumericPass>(v)) << gate::describe(v);
  EXPECT_EQ(std::get<gate::NumericPass>(v).samples, 3u);
  // Every point outside the domain: TooFewSamples(0, 3).
  gate::SamplePlan plan = points({-1.0, -2.0, -3.0});
  plan.in_domain = [](double t) { return t > 0; };
  v = gate::verify_antiderivative(f.fn("sin", f.x), f.target(f.fn("cos", f.x)), f.x, plan, c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Rejected>(v));
  auto* few = std::get_if<gate::TooFewSamples>(&std::get<gate::Rejected>(v).reason);
  ASSERT_NE(few, nullptr);
  EXPECT_EQ(few->agreeing, 0u);
  EXPECT_EQ(few->required, 3u);
  // F'(0) = 1/0 is infinite while f(0) = 5: Mismatch with difference infinity.
  v = gate::verify_antiderivative(f.fn("log", f.x), f.target(f.n(5)), f.x, points({0.0}), c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Mismatch>(v)) << gate::describe(v);
  EXPECT_EQ(std::get<gate::Mismatch>(v).x, 0.0);
  EXPECT_TRUE(std::isinf(std::get<gate::Mismatch>(v).difference));
  // A wrong candidate: x^2 against cos(x) at 0.5 differs by |1 - cos(0.5)|.
  v = gate::verify_antiderivative(f.pw(f.x, f.n(2)), f.target(f.fn("cos", f.x)), f.x, points({0.5}), c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Mismatch>(v));
  EXPECT_NEAR(std::get<gate::Mismatch>(v).difference, std::fabs(1.0 - std::cos(0.5)), 1e-15);
  // The caller's evaluator replaces f in the sampling stage.
  gate::GateTarget t{f.n(0), [](double u) -> std::optional<double> { return std::cos(u); }};
  v = gate::verify_antiderivative(f.fn("sin", f.x), t, f.x, points({0.3, 0.7, 1.1}), c, f.p);
  EXPECT_TRUE(std::holds_alternative<gate::NumericPass>(v)) << gate::describe(v);
  // A derivative that cannot be taken: an unknown function.
  v = gate::verify_antiderivative(f.fn("no_such_function", f.x), f.target(f.x), f.x, points({0.3}), c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Rejected>(v)) << gate::describe(v);
  EXPECT_TRUE(std::holds_alternative<gate::DerivativeFailed>(std::get<gate::Rejected>(v).reason));
}

// A candidate whose derivative is within the sampling tolerance of the
// target but not equal to it (the target's number moved by 10^-12 or
// 10^-40) is a mismatch in every configuration: a ball at a precision above
// the numbers proves the difference. The candidate that fits exactly passes.
TEST(Gate, BallsRefuteNeighboursOfTheTarget) {
  Fx f;
  const ExprId sq = f.sqrt(f.x);
  const ExprId F = f.mul({f.q(2, 3), f.pw(sq, f.n(3))});  // (2/3) x^(3/2), F' = sqrt(x)
  struct Case {
    ExprId target;
    bool passes;
  };
  const ExprId tiny40 = f.p.rational_from_parts(Integer(1), *Integer::from_string("1" + std::string(40, '0')));
  const Case cases[] = {
      {sq, true},
      {f.mul({f.add({f.n(1), f.q(1, 1000000000000)}), sq}), false},
      {f.add({sq, f.mul({tiny40, f.x})}), false},
      {f.add({sq, f.q(1, 1000000000000)}), false},
  };
  for (gate::GateConfig c : {gate::genus_one_config(), gate::genus_zero_config(), gate::rationalizing_config()}) {
    c.try_exact = false;
    gate::SamplePlan plan = points({0.3, 0.7, 1.1, 1.9, 2.6, 3.3, 4.1, 5.2, 6.3});
    plan.boxes = {{0.25, 1.25}, {1.25, 2.25}};
    for (const Case& k : cases) {
      const auto v = gate::verify_antiderivative(F, f.target(k.target), f.x, plan, c, f.p);
      EXPECT_EQ(gate::passed(v), k.passes) << display::message_text(f.p, k.target) << ": " << gate::describe(v);
      if (!k.passes) EXPECT_TRUE(std::holds_alternative<gate::Mismatch>(v)) << gate::describe(v);
    }
  }
}

TEST(Gate, BoxStage) {
  Fx f;
  const ExprId F = f.mul({f.q(1, 2), f.pw(f.x, f.n(2))});
  gate::GateConfig c = gate::genus_zero_config();
  c.try_exact = false;
  const gate::SamplePlan base = points({0.5, 1.5, 2.5});
  // No boxes: mode 1 keeps the sampling verdict, mode 2 rejects.
  auto v = gate::verify_antiderivative(F, f.target(f.x), f.x, base, c, f.p);
  EXPECT_TRUE(std::holds_alternative<gate::NumericPass>(v)) << gate::describe(v);
  c.box_mode = 2;
  v = gate::verify_antiderivative(F, f.target(f.x), f.x, base, c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Rejected>(v));
  ASSERT_TRUE(std::holds_alternative<gate::BoxStage>(std::get<gate::Rejected>(v).reason));
  EXPECT_EQ(std::get<gate::BoxStage>(std::get<gate::Rejected>(v).reason).message,
            "the caller supplied no in-domain box");
  // A residual of 1e-9 (a Float term) is certified on both boxes.
  gate::SamplePlan plan = base;
  plan.boxes = {{0.0, 1.0}, {1.0, 2.0}};
  const ExprId tiny = f.add({F, f.mul({f.p.float_f64(53, 1e-9), f.x})});
  v = gate::verify_antiderivative(tiny, f.target(f.x), f.x, plan, c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::BoxesPass>(v)) << gate::describe(v);
  const auto& b = std::get<gate::BoxesPass>(v);
  ASSERT_EQ(b.boxes.size(), 2u);
  EXPECT_EQ(b.boxes[0].lo, 0.0);
  EXPECT_EQ(b.boxes[1].hi, 2.0);
  EXPECT_GE(b.largest_bound, 1e-9 * 0.999);
  EXPECT_LE(b.largest_bound, 1e-7);
  EXPECT_EQ(b.samples, 3u);
  // A residual of 1e-3 passes a loose sampling tolerance but no box; the box
  // [0, 0.1] is below width 0.2, so it is not split and the budget of two
  // enclosures is not reached.
  c.sample_tolerance = 1e-2;
  plan.boxes = {{0.0, 0.1}};
  const ExprId off = f.add({F, f.mul({f.q(1, 1000), f.x})});
  v = gate::verify_antiderivative(off, f.target(f.x), f.x, plan, c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Rejected>(v)) << gate::describe(v);
  EXPECT_EQ(std::get<gate::BoxStage>(std::get<gate::Rejected>(v).reason).message,
            "residual bound 1.000e-03 on [0, 0.1] exceeds the tolerance 1.000e-07 (budget exhausted: false)");
  // A box dropped by the pre-screen: the residual 1/(x - 1/2) has a pole at
  // the middle of [0, 1] (the samples far from it pass a loose tolerance).
  const ExprId pole = f.add({F, f.fn("log", f.add({f.x, f.q(-1, 2)}))});
  c.sample_tolerance = 1e9;
  gate::SamplePlan pp = points({3.0, 4.0, 5.0});
  pp.boxes = {{0.0, 1.0}};
  v = gate::verify_antiderivative(pole, f.target(f.x), f.x, pp, c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Rejected>(v)) << gate::describe(v);
  EXPECT_EQ(std::get<gate::BoxStage>(std::get<gate::Rejected>(v).reason).message,
            "no box survived the f64 pre-screen");
}

// The box stage encloses the residual by Taylor models: a residual that is
// zero in disguise, sin(x)(1 + cos x) - sin(x) cos(x) - sin(x), which simplify
// leaves as it is, is certified below 1e-7 on [0, 1] and [1, 2], where
// interval evaluation of its terms alone spreads over several tenths.
TEST(Gate, BoxStageEnclosesByTaylorModels) {
  Fx f;
  const ExprId s = f.fn("sin", f.x), co = f.fn("cos", f.x);
  const ExprId zero = f.add({f.mul({s, f.add({f.n(1), co})}), f.mul({f.n(-1), s, co}), f.mul({f.n(-1), s})});
  const ExprId F = f.mul({f.q(1, 2), f.pw(f.x, f.n(2))});
  gate::GateConfig c = gate::genus_zero_config();
  c.try_exact = false;
  c.box_mode = 2;
  gate::SamplePlan plan = points({0.5, 1.5, 2.5});
  plan.boxes = {{0.0, 1.0}, {1.0, 2.0}};
  auto v = gate::verify_antiderivative(F, f.target(f.add({f.x, zero})), f.x, plan, c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::BoxesPass>(v)) << gate::describe(v);
  const auto& b = std::get<gate::BoxesPass>(v);
  EXPECT_EQ(b.boxes.size(), 2u);
  EXPECT_LE(b.largest_bound, 1e-7);
  // A residual of 1e-6·sin(x) (let through by a looser sampling tolerance)
  // is not certified: the bound on [1, 2], the last box enclosed, is its
  // maximum there, 1e-6.
  c.sample_tolerance = 1e-5;
  v = gate::verify_antiderivative(F, f.target(f.add({f.x, zero, f.mul({f.p.rational_i32(1, 1000000), s})})), f.x,
                                  plan, c, f.p);
  ASSERT_TRUE(std::holds_alternative<gate::Rejected>(v)) << gate::describe(v);
  const std::string m = std::get<gate::BoxStage>(std::get<gate::Rejected>(v).reason).message;
  EXPECT_TRUE(m.starts_with("residual bound 1.0")) << m;
  EXPECT_NE(m.find("e-06 on [1, 2] exceeds the tolerance 1.000e-07"), std::string::npos) << m;
}

TEST(Gate, SplitBox) {
  Fx f;
  const ExprId one = f.n(1);
  // Width at least 0.2 and depth below 3: two halves at depth + 1.
  auto h = gate::split_box({0.0, 1.0, 0}, one, f.x, f.p);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->size(), 2u);
  EXPECT_EQ((*h)[0].hi, 0.5);
  EXPECT_EQ((*h)[1].lo, 0.5);
  EXPECT_EQ((*h)[1].depth, 1u);
  EXPECT_TRUE(gate::split_box({0.0, 0.19, 0}, one, f.x, f.p)->empty());
  EXPECT_TRUE(gate::split_box({0.0, 1.0, 3}, one, f.x, f.p)->empty());
  // A half whose midpoint is a pole is dropped: 1/(x - 1/4) on [0, 1].
  const ExprId pole = f.pw(f.add({f.x, f.q(-1, 4)}), f.n(-1));
  h = gate::split_box({0.0, 1.0, 0}, pole, f.x, f.p);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->size(), 1u);
  EXPECT_EQ((*h)[0].lo, 0.5);
}

TEST(Gate, EvaluationsOfTheGateAnswerTheStop) {
  Fx f;
  const ExprId r = f.add({f.fn("sin", f.x), f.pw(f.add({f.x, f.n(2)}), f.n(-1))});
  auto stop_of = [](const auto& v) -> std::optional<budget::BudgetError> {
    if (v) return std::nullopt;
    return v.error();
  };
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"prescreen_box_or_stop", [&] { return stop_of(gate::prescreen_box_or_stop(r, f.x, f.p, 0.0, 1.0)); }},
      {"split_box", [&] { return stop_of(gate::split_box({0.0, 1.0, 0}, r, f.x, f.p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(Gate, HelpersAndLeastSquares) {
  Fx f;
  EXPECT_TRUE(gate::is_exact_zero(f.n(0), f.p));
  EXPECT_TRUE(gate::is_exact_zero(f.p.float_f64(53, 0.0), f.p));
  EXPECT_FALSE(gate::is_exact_zero(f.p.float_f64(53, 1e-300), f.p));
  EXPECT_FALSE(gate::is_exact_zero(f.x, f.p));
  // The negation of x + sin(x) is -x - sin(x), term by term.
  const ExprId s = f.add({f.x, f.fn("sin", f.x)});
  EXPECT_EQ(gate::negate_terms(s, f.p), f.add({f.mul({f.n(-1), f.x}), f.mul({f.n(-1), f.fn("sin", f.x)})}));
  EXPECT_EQ(gate::negate_terms(f.x, f.p), f.mul({f.n(-1), f.x}));
  // y = 2 + 3 t through four points.
  auto c = gate::least_squares({{1, 0}, {1, 1}, {1, 2}, {1, 3}}, {2, 5, 8, 11}, 2);
  ASSERT_TRUE(c);
  EXPECT_NEAR((*c)[0], 2, 1e-12);
  EXPECT_NEAR((*c)[1], 3, 1e-12);
  EXPECT_FALSE(gate::least_squares({{1, 0}, {1}}, {2, 5}, 2));     // a short row
  EXPECT_FALSE(gate::least_squares({{1, 2}, {2, 4}}, {1, 2}, 2));   // singular
}

TEST(Gate, CoefficientFitAndCandidates) {
  Fx f;
  const std::vector<ExprId> basis = {f.pw(f.x, f.n(2)), f.x};
  // d/dx (c0 x^2 + c1 x) = 2 c0 x + c1 against 0.6666666666 x + 0.25.
  gate::Evaluator target = [](double t) -> std::optional<double> { return 2 * 0.3333333333 * t + 0.25; };
  gate::FitSettings s;
  auto c = gate::fit_coefficients(basis, {0.5, 1.0, 1.5}, target, f.x, s, f.p);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[0], 1.0 / 3.0);  // snapped to q = 3
  EXPECT_EQ((*c)[1], 0.25);
  // A snap tolerance of zero keeps the fitted value.
  gate::FitSettings strict = s;
  strict.snap_tolerance = 0;
  c = gate::fit_coefficients(basis, {0.5, 1.0, 1.5}, target, f.x, strict, f.p);
  ASSERT_TRUE(c);
  EXPECT_NE((*c)[0], 1.0 / 3.0);
  EXPECT_NEAR((*c)[0], 0.3333333333, 1e-12);
  // As many rows as basis expressions: no fit.
  EXPECT_FALSE(gate::fit_coefficients(basis, {0.5, 1.0}, target, f.x, s, f.p));
  // A target the basis cannot reach: no fit.
  gate::Evaluator wave = [](double t) -> std::optional<double> { return std::sin(5 * t); };
  EXPECT_FALSE(gate::fit_coefficients(basis, {0.5, 1.0, 1.5, 2.0}, wave, f.x, s, f.p));

  // A fitted candidate built and verified: 2x + 1 is the derivative of
  // x^2 + x, exactly.
  const ExprId integrand = f.add({f.mul({f.n(2), f.x}), f.n(1)});
  gate::NumberBuilder number = [](double v, ExprPool& p) {
    return p.rational_i64_pair(static_cast<int64_t>(std::llround(v * 60)), 60);
  };
  gate::Evaluator line = [](double t) -> std::optional<double> { return 2 * t + 1; };
  auto fit = gate::fit_coefficients(basis, {0.5, 1.0, 1.5, 2.0}, line, f.x, s, f.p);
  ASSERT_TRUE(fit);
  auto F = gate::build_candidate(basis, *fit, s, number, f.p);
  ASSERT_TRUE(F);
  EXPECT_EQ(*F, f.add({f.pw(f.x, f.n(2)), f.x})) << f.text(*F);
  EXPECT_TRUE(std::holds_alternative<gate::ExactPass>(
      gate::verify_antiderivative(*F, f.target(integrand), f.x, points({0.5, 1.0, 1.5}), gate::genus_one_config(), f.p)));
  // build_candidate drops coefficients below the threshold.
  EXPECT_FALSE(gate::build_candidate(basis, {1e-13, -1e-14}, s, number, f.p));
}

TEST(SqrtDispatch, RadicalsAndSplit) {
  Fx f;
  const ExprId r = f.sqrt(f.x);
  std::vector<ExprId> list;
  collect_radicals(f.add({r, f.pw(f.x, f.q(1, 2)), f.fn("sin", f.sqrt(f.fn("sqrt", f.x)))}), f.p,
                                  list);
  EXPECT_EQ(list.size(), 3u);  // the nested sqrt is not looked into
  // (1 + r)^2 / (1 - r) with r^2 = x, split and evaluated at sample points.
  const ExprId e = f.mul({f.pw(f.add({f.n(1), r}), f.n(2)), f.pw(f.add({f.n(1), f.mul({f.n(-1), r})}), f.n(-1))});
  auto s = split_over_radical(e, r, f.x, f.p);
  ASSERT_TRUE(s);
  for (double t : {0.3, 2.0, 5.5}) {
    const double want = std::pow(1 + std::sqrt(t), 2) / (1 - std::sqrt(t));
    const double got =
        *jit::eval_univariate(s->p, f.x, f.p, t) + *jit::eval_univariate(s->q, f.x, f.p, t) * std::sqrt(t);
    EXPECT_NEAR(got, want, 1e-9 * (std::fabs(want) + 1)) << t;
  }
  // The parts are free of the radical.
  std::vector<ExprId> inside;
  collect_radicals(f.add({s->p, s->q}), f.p, inside);
  EXPECT_TRUE(inside.empty());
  // A function of the radical cannot be split.
  EXPECT_FALSE(split_over_radical(f.fn("sin", r), r, f.x, f.p));
}

// Splits over y = sqrt(x^3 + 1), c = x^3 + 1: the parts are compared as
// values with the input (y taken as the positive root) at sample points.
TEST(SqrtDispatch, SplitOverRadicalValues) {
  Fx f;
  const ExprId c = f.add({f.pw(f.x, f.n(3)), f.n(1)});
  const ExprId y = f.sqrt(c);
  const ExprId inv_y = f.pw(y, f.n(-1));
  struct Case {
    const char* label;
    ExprId e;
    bool p_zero, q_zero;
  };
  const Case cases[] = {
      {"y*y", f.mul({y, y}), false, true},
      {"y^3", f.pw(y, f.n(3)), true, false},
      {"y^4", f.pw(y, f.n(4)), false, true},
      {"1/y", inv_y, true, false},
      {"y^-3", f.pw(y, f.n(-3)), true, false},
      {"x + 2y", f.add({f.x, f.mul({f.n(2), y})}), false, false},
      {"(1 + y)^-1", f.pw(f.add({f.n(1), y}), f.n(-1)), false, false},
      {"(2y)^-2 (y + x)^5", f.mul({f.pw(f.mul({f.n(2), y}), f.n(-2)), f.pw(f.add({y, f.x}), f.n(5))}), false, false},
      {"sin(x), free of y", f.fn("sin", f.x), false, true},
      {"(x y)^-1 + y^64", f.add({f.pw(f.mul({f.x, y}), f.n(-1)), f.pw(y, f.n(64))}), false, false},
  };
  for (const Case& k : cases) {
    auto s = split_over_radical(k.e, y, c, f.p);
    ASSERT_TRUE(s) << k.label;
    std::vector<ExprId> inside;
    collect_radicals(f.add({s->p, s->q}), f.p, inside);
    EXPECT_TRUE(inside.empty()) << k.label;
    const ExprId P = rules::simplify(s->p, f.p).value, Q = rules::simplify(s->q, f.p).value;
    EXPECT_EQ(gate::is_exact_zero(P, f.p), k.p_zero) << k.label << " P = " << f.text(P);
    EXPECT_EQ(gate::is_exact_zero(Q, f.p), k.q_zero) << k.label << " Q = " << f.text(Q);
    for (double t : {0.4, 1.3, 2.2}) {
      auto want = jit::eval_univariate(k.e, f.x, f.p, t);
      auto p = jit::eval_univariate(s->p, f.x, f.p, t), q = jit::eval_univariate(s->q, f.x, f.p, t);
      ASSERT_TRUE(want && p && q) << k.label;
      const double got = *p + *q * std::sqrt(t * t * t + 1);
      EXPECT_NEAR(got, *want, 1e-9 * (std::fabs(*want) + 1)) << k.label << " at " << t;
    }
  }
  // Not split: a function or a nested root of y, y in an exponent, y under a
  // rational or a too large power, a piecewise holding y, and the inverse of
  // an element of norm zero (x - y over y^2 = x^2).
  const std::pair<ExprId, ExprId> branch{f.p.lt(f.x, f.n(0)), y};
  const ExprId ax = f.sqrt(f.pw(f.x, f.n(2)));
  const std::pair<ExprId, ExprId> refused[] = {
      {f.fn("sin", y), y},
      {f.sqrt(f.add({y, f.n(1)})), y},
      {f.pw(f.x, y), y},
      {f.pw(y, f.q(1, 2)), y},
      {f.pw(y, f.p.symbol("n", Domain::Integer)), y},
      {f.pw(f.add({y, f.n(1)}), f.n(65)), y},
      {f.p.piecewise(std::span(&branch, 1), f.n(0)), y},
      {f.pw(f.add({f.x, f.mul({f.n(-1), ax})}), f.n(-1)), ax},
  };
  for (const auto& [e, r] : refused) {
    const ExprData& rd = f.p.node(r);
    EXPECT_FALSE(split_over_radical(e, r, rd.args()[0], f.p)) << f.text(e);
  }
}

TEST(SqrtDispatch, AnswersAndRefusals) {
  install_risch(nullptr, nullptr);  // the engine's own stages, without the Risch method
  install_by_parts(by_parts::method);
  Fx f;
  const std::string one_generator =
      "integrate: not implemented: algebraic integrator requires exactly one sqrt(P(x)) generator; multiple or "
      "nested generators are not supported in v1.1";
  struct Refusal {
    ExprId integrand;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {f.add({f.sqrt(f.x), f.sqrt(f.add({f.x, f.n(1)}))}), one_generator},
      {f.add({f.sqrt(f.x), f.pw(f.x, f.q(1, 2))}), one_generator},
      {f.pw(f.x, f.q(3, 2)), one_generator},
  };
  // A quadratic radicand goes to the weighted square-root route.
  auto quad = integrate_algebraic_fallback(f.mul({f.x, f.sqrt(f.add({f.pw(f.x, f.n(2)), f.n(1)}))}), f.x, f.p);
  ASSERT_TRUE(quad);
  EXPECT_EQ(quad->log.steps.back().rule, "algebraic_risch");
  // The dispatcher itself refuses these (the genus-zero routes tried before
  // it in the fallback may still answer the single radical sqrt(x) = x^(1/2)).
  for (const Refusal& c : refusals) {
    auto r = integrate_sqrt_radical(c.integrand, f.x, f.p);
    ASSERT_FALSE(r) << f.text(c.integrand);
    EXPECT_EQ(r.error().message(), c.message) << f.text(c.integrand);
  }
  // (1 + sqrt(x))(1 - sqrt(x)) = 1 - x: B is zero and the A part is
  // integrated by the rules; through integrate the step list ends with
  // algebraic_risch.
  const ExprId r = f.sqrt(f.x);
  const ExprId e = f.mul({f.add({f.n(1), r}), f.add({f.n(1), f.mul({f.n(-1), r})})});
  auto a = integrate::integrate(e, f.x, f.p);
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_FALSE(a->derived.log.steps.empty());
  // The genus-zero parametrisation, tried before the dispatcher, may answer
  // a single radical of a linear radicand first.
  auto dispatcher_or_genus0 = [](std::string_view rule) {
    return rule == "algebraic_risch" || rule == "algebraic_genus0_parametrize";
  };
  EXPECT_TRUE(dispatcher_or_genus0(a->derived.log.steps.back().rule)) << a->derived.log.steps.back().rule;
  for (double t : {0.5, 1.5, 3.0})
    EXPECT_NEAR(*jit::eval_univariate(a->derived.value, f.x, f.p, t), t - t * t / 2, 1e-12) << f.text(a->derived.value);
  EXPECT_TRUE(a->verified);
  // A refusal of the dispatcher lets the later methods answer: x^(3/2) (its
  // exponent is not 1/2) by the power rule.
  auto b = integrate::integrate(f.pw(f.x, f.q(3, 2)), f.x, f.p);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_NE(b->derived.log.steps.back().rule, "algebraic_risch");
  // B(x) sqrt(a x + b): t = sqrt(a x + b) makes the integrand rational in t.
  // Expected antiderivatives by hand: (2/3)(x+1)^(3/2), (2/5) x^(5/2),
  // 2 sqrt(x) - 2 atan(sqrt(x)), ((2x+3)^(5/2) - 5 (2x+3)^(3/2))/10.
  struct Answer {
    ExprId integrand;
    double (*F)(double);
  };
  const ExprId s1 = f.sqrt(f.add({f.x, f.n(1)})), s23 = f.sqrt(f.add({f.mul({f.n(2), f.x}), f.n(3)}));
  const std::vector<Answer> answers = {
      {s1, [](double t) { return 2.0 / 3.0 * std::pow(t + 1, 1.5); }},
      {f.mul({f.x, r}), [](double t) { return 0.4 * std::pow(t, 2.5); }},
      {f.mul({r, f.pw(f.add({f.x, f.n(1)}), f.n(-1))}), [](double t) { return 2 * std::sqrt(t) - 2 * std::atan(std::sqrt(t)); }},
      {f.mul({f.x, s23}), [](double t) { return (std::pow(2 * t + 3, 2.5) - 5 * std::pow(2 * t + 3, 1.5)) / 10; }},
  };
  for (const Answer& c : answers) {
    auto got = integrate::integrate(c.integrand, f.x, f.p);
    ASSERT_TRUE(got) << f.text(c.integrand) << ": " << got.error().message();
    EXPECT_TRUE(dispatcher_or_genus0(got->derived.log.steps.back().rule)) << f.text(c.integrand);
    EXPECT_TRUE(got->verified);
    // Up to a constant: compare differences between two points.
    const double F0 = *jit::eval_univariate(got->derived.value, f.x, f.p, 0.5);
    for (double t : {1.5, 2.5, 4.0}) {
      const double F1 = *jit::eval_univariate(got->derived.value, f.x, f.p, t);
      EXPECT_NEAR(F1 - F0, c.F(t) - c.F(0.5), 1e-10 * (std::fabs(c.F(t)) + 1)) << f.text(got->derived.value);
    }
  }
}

}  // namespace
}  // namespace tessaryn::integrate::gate_test
