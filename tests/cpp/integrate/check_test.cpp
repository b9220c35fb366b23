// The antiderivative check at points that double precision cannot settle:
// F' overflowing to inf·0 = NaN (towers of exponentials), F' − f lost to
// cancellation (coefficients of 10^12), and functions without a ball value.
// Every correct F below was differentiated by hand; every wrong one differs
// from a correct one by a term whose derivative is non-zero at the sample
// points, so a check that accepts it is unsound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/check.h"
#include "kernel/display.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::check_test {
namespace {

using integrate::Verdict;

struct Fx : testing_support::PoolFixture {
  ExprId big(std::int64_t v) { return p.integer_i64(v); }
  ExprId exp(ExprId a) { return fn("exp", a); }
  // E = exp(exp(x)), the middle of the tower.
  ExprId E() { return exp(exp(x)); }
  ExprId derivative(ExprId F) {
    auto d = diff_impl::diff(F, x, p);
    EXPECT_TRUE(d.has_value());
    return rules::simplify(d->value, p).value;
  }
  std::optional<double> at(ExprId e, double v) {
    jit::BindingMap b;
    b.insert_or_assign(x, v);
    jit::MemoTable m;
    return jit::eval_f64(e, b, p, m);
  }
};

// The tower reproducers: F = e^(-x-E) for f = -(1 + e^x·E)·e^(-x-E), and
// F = 4·e^(-x)·e^(-E/4) for f = (-e^x·E - 4)·e^(-E/4 - x).
struct Tower {
  ExprId F, f;
};
Tower first_tower(Fx& t) {
  const ExprId F = t.inv(t.mul({t.exp(t.x), t.exp(t.E())}));
  const ExprId f = t.mul({t.neg(t.add({t.n(1), t.mul({t.exp(t.x), t.E()})})),
                          t.exp(t.add({t.neg(t.x), t.neg(t.E())}))});
  return {F, f};
}
Tower second_tower(Fx& t) {
  const ExprId F = t.mul({t.n(4), t.inv(t.mul({t.exp(t.x), t.exp(t.mul({t.E(), t.q(1, 4)}))}))});
  const ExprId f = t.mul({t.add({t.neg(t.mul({t.exp(t.x), t.E()})), t.n(-4)}),
                          t.exp(t.add({t.neg(t.mul({t.E(), t.q(1, 4)})), t.neg(t.x)}))});
  return {F, f};
}
// 1/((x²+1)(x²+c)) with c = 1 + 10^-12 and its antiderivative
// 10^12·(atan(x) − atan(x/√c)/√c): F' − f cancels twelve digits.
Tower close_quadratics(Fx& t) {
  const ExprId c = t.q(1'000'000'000'001, 1'000'000'000'000);
  const ExprId root_c = t.pw(c, t.q(1, 2));
  const ExprId x2 = t.pw(t.x, t.n(2));
  const ExprId f = t.inv(t.mul({t.add({x2, t.n(1)}), t.add({x2, c})}));
  const ExprId F = t.mul({t.big(1'000'000'000'000),
                          t.add({t.fn("atan", t.x),
                                 t.neg(t.mul({t.inv(root_c), t.fn("atan", t.mul({t.x, t.inv(root_c)}))}))})});
  return {F, f};
}

TEST(AntiderivativeCheck, PointsDoublesCannotSettleAreDecidedByBalls) {
  struct Row {
    const char* name;
    Tower (*make)(Fx&);
    // A wrong antiderivative made from the right one, or none.
    ExprId (*spoil)(Fx&, ExprId F);
    bool accepted;
  };
  const Row rows[] = {
      {"e^(-x-E), exact", &first_tower, nullptr, true},
      {"4e^(-x-E/4), exact", &second_tower, nullptr, true},
      {"10^12 atan difference, exact", &close_quadratics, nullptr, true},
      // Twice the answer: wrong by a factor everywhere.
      {"e^(-x-E), doubled", &first_tower, [](Fx& t, ExprId F) { return t.mul({t.n(2), F}); }, false},
      // Wrong by 10^-6·atan(x): the error of F' is 10^-6/(1+x²), far above
      // the tolerance but below the double rounding error of the terms.
      {"10^12 atan difference, off by 1e-6 atan", &close_quadratics,
       [](Fx& t, ExprId F) { return t.add({F, t.mul({t.q(1, 1'000'000), t.fn("atan", t.x)})}); }, false},
  };
  for (const Row& row : rows) {
    Fx t;
    Tower c = row.make(t);
    const ExprId F = row.spoil != nullptr ? row.spoil(t, c.F) : c.F;
    const Verdict v = integrate::check_antiderivative(F, c.f, t.x, t.p);
    if (row.accepted) {
      EXPECT_NE(v, Verdict::Failed) << row.name << ": " << t.text(F);
    } else {
      EXPECT_EQ(v, Verdict::Failed) << row.name << ": " << t.text(F);
      // Refused because a point disagrees, not merely for want of points.
      EXPECT_FALSE(integrate::sample_agreement(t.derivative(F), c.f, t.x, jit::BindingMap{}, t.p).agreed) << row.name;
    }
  }
}

TEST(AntiderivativeCheck, OverflowingDerivativeIsComparedByBallsAtThatPoint) {
  Fx t;
  const Tower c = first_tower(t);
  const ExprId d = t.derivative(c.F);
  const double point[] = {2.8123};
  // The premise: in doubles F' is not finite there while f is.
  const auto a = t.at(d, point[0]), v = t.at(c.f, point[0]);
  ASSERT_TRUE(v && std::isfinite(*v));
  ASSERT_FALSE(a && std::isfinite(*a)) << t.text(d);
  const auto right = integrate::sample_agreement(d, c.f, t.x, jit::BindingMap{}, t.p, point);
  EXPECT_TRUE(right.agreed);
  EXPECT_EQ(right.compared, 1u);
  // A derivative twice too large is proved wrong at the same point.
  const auto wrong = integrate::sample_agreement(t.mul({t.n(2), d}), c.f, t.x, jit::BindingMap{}, t.p, point);
  EXPECT_FALSE(wrong.agreed);
  // Beyond what the balls can hold (e^(e^(e^3.64))) nothing is decided and
  // nothing is refused.
  const double far[] = {3.6411};
  EXPECT_TRUE(integrate::sample_agreement(d, c.f, t.x, jit::BindingMap{}, t.p, far).agreed);
}

TEST(AntiderivativeCheck, WithoutBallsTheDoubleRoundingErrorDecides) {
  // sign has a double value and no ball value.
  Fx t;
  const ExprId s = t.mul({t.fn("sign", t.x), t.q(1, 3)});
  // A difference of 1 between values near 1: a disagreement in doubles.
  const auto off = integrate::sample_agreement(t.add({s, t.n(1)}), s, t.x, jit::BindingMap{}, t.p);
  EXPECT_FALSE(off.agreed);
  // 10^16·(s + 1) − 10^16·s − (10^16 − 1) is 1: the double difference from 1
  // is rounding noise of terms near 10^16, so no point counts either way.
  const ExprId e16 = t.big(10'000'000'000'000'000);
  const ExprId noisy = t.add({t.mul({e16, t.add({s, t.n(1)})}), t.neg(t.mul({e16, s})), t.big(-9'999'999'999'999'999)});
  const auto a = t.at(noisy, 0.3719);
  ASSERT_TRUE(a.has_value());
  ASSERT_GT(std::fabs(*a - 1.0), 1e-6) << t.text(noisy) << " = " << *a;
  const auto noise = integrate::sample_agreement(noisy, t.n(1), t.x, jit::BindingMap{}, t.p);
  EXPECT_TRUE(noise.agreed);
}

TEST(AntiderivativeCheck, ValuesAtPolesAreUndeterminedInBalls) {
  // tan(pi/2) has a double value (about 1.6e16); its balls are unbounded.
  // Values at ordinary points stay determined, and an expression without a
  // ball value (sign) is not called undetermined.
  Fx t;
  const ExprId half_pi = t.mul({t.q(1, 2), t.p.pi()});
  struct Row {
    ExprId c;
    bool undetermined;
  };
  const Row rows[] = {
      {t.fn("tan", half_pi), true},
      {t.mul({t.q(7, 2), t.fn("atan", t.mul({t.fn("sqrt", t.n(2)), t.fn("tan", half_pi)}))}), true},
      {t.inv(t.fn("tan", t.p.pi())), true},
      {t.fn("tan", t.p.pi()), false},
      {t.fn("atan", t.fn("tan", t.q(1, 3))), false},
      {t.mul({t.p.pi(), t.fn("sqrt", t.q(1, 2))}), false},
      {t.fn("sign", t.q(1, 3)), false},
  };
  for (const Row& r : rows) EXPECT_EQ(integrate::ball_undetermined(r.c, t.p), r.undetermined) << t.text(r.c);
}

// The checked forms of the check answer a budget stop as the stop, the
// refusal left pending, never as a verdict; unstopped they answer a verdict.
TEST(AntiderivativeCheck, CheckedFormsAnswerTheStop) {
  Fx t;
  const ExprId F = t.fn("sin", t.x), f = t.fn("cos", t.x);
  // An exact answer, a parametric one (its symbol bound to samples) and a
  // wrong one, which each route decides by another stage.
  const ExprId a = t.p.symbol("a", Domain::Real);
  const ExprId Fa = t.mul({a, t.fn("exp", t.mul({t.inv(a), t.x}))}), fa = t.fn("exp", t.mul({t.inv(a), t.x}));
  const ExprId wrong = t.mul({t.n(2), F});
  using Call = std::function<std::optional<budget::BudgetError>()>;
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::vector<std::pair<const char*, Call>> calls = {
      {"derivative_identity_or_stop", [&] { return stop_of(integrate::derivative_identity_or_stop(F, f, t.x, t.p)); }},
      {"antiderivative_verdict_or_stop",
       [&] { return stop_of(integrate::antiderivative_verdict_or_stop(wrong, f, t.x, t.p)); }},
      {"check_antiderivative_or_stop, parametric",
       [&] { return stop_of(integrate::check_antiderivative_or_stop(Fa, fa, t.x, t.p)); }},
      {"ball_refutation", [&] { return stop_of(integrate::ball_refutation(f, f, t.x, t.p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  // Unstopped, the verdicts are those of the plain forms.
  const auto exact = integrate::derivative_identity_or_stop(F, f, t.x, t.p);
  EXPECT_TRUE(exact.has_value() && *exact);
  EXPECT_EQ(*integrate::antiderivative_verdict_or_stop(wrong, f, t.x, t.p), Verdict::Failed);
  EXPECT_NE(*integrate::check_antiderivative_or_stop(Fa, fa, t.x, t.p), Verdict::Failed);
}

// The parameters of an integrand and their sample values: the checked forms
// answer what the plain forms answer, and a budget stop (met by the walk for
// the parameters, by an admissibility test under an assumption in force, or
// by a ball evaluation) as the stop, the refusal left pending.
TEST(AntiderivativeCheck, ParameterFormsAnswerTheStop) {
  Fx t;
  const ExprId a = t.p.symbol("a", Domain::Real);
  const ExprId k = t.p.symbol("k", Domain::Integer);
  const ExprId c = t.p.symbol("c", Domain::Positive);
  // A sum past the walk's poll interval, and an assumption that every
  // admissibility test of `a` evaluates.
  std::vector<ExprId> terms{t.x};
  for (int i = 0; i < 5000; ++i) terms.push_back(t.mul({t.n(i + 2), a}));
  const ExprId wide = t.add(terms);
  const ExprId bound = t.p.gt(a, t.n(5));
  struct Frame {
    Frame(ExprId pred, const ExprPool& pool) { assumptions::push_context(std::span(&pred, 1), pool); }
    ~Frame() { assumptions::pop_context(); }
  };

  // Unstopped: the same lists as the plain forms, values that the domain and
  // the assumption admit.
  struct Row {
    const char* what;
    ExprId e;
    std::vector<ExprId> want;
  };
  const Row rows[] = {
      {"wide sum", wide, {a}},
      {"three kinds", t.mul({t.fn("sin", t.mul({k, t.x})), t.add({c, a}), t.p.pi()}), {k, c, a}},
      {"no parameter", t.fn("exp", t.mul({t.p.pi(), t.x})), {}},
  };
  for (const Row& r : rows) {
    std::vector<ExprId> plain, checked;
    integrate::append_parameters(r.e, t.x, t.p, plain);
    ASSERT_TRUE(integrate::append_parameters_or_stop(r.e, t.x, t.p, checked)) << r.what;
    EXPECT_EQ(plain, checked) << r.what;
    // Each once, in the order of the canonical form.
    std::vector<ExprId> sorted = checked, want = r.want;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want) << r.what;
    for (const bool assumed : {false, true}) {
      std::optional<Frame> frame;
      if (assumed) frame.emplace(bound, t.p);
      for (const bool distinct : {false, true}) {
        const auto got = integrate::parameter_assignments_or_stop(checked, t.p, distinct);
        ASSERT_TRUE(got) << r.what;
        EXPECT_EQ(*got, integrate::parameter_assignments(checked, t.p, distinct)) << r.what;
        for (const auto& assignment : *got) {
          EXPECT_EQ(assignment.size(), checked.size()) << r.what;
          EXPECT_TRUE(assumptions::admissible_assignment(assignment, t.p)) << r.what;
        }
      }
      for (ExprId s : checked) {
        const auto values = integrate::parameter_sample_values_or_stop(s, t.p);
        ASSERT_TRUE(values) << r.what;
        EXPECT_EQ(*values, integrate::parameter_sample_values(s, t.p)) << r.what;
        if (assumed && s == a)
          for (double v : *values) EXPECT_GT(v, 5.0) << r.what;
      }
    }
  }
  EXPECT_FALSE(budget::stopped());

  using Call = std::function<std::optional<budget::BudgetError>()>;
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::vector<std::pair<const char*, Call>> calls = {
      {"append_parameters_or_stop",
       [&] {
         std::vector<ExprId> out;
         return stop_of(integrate::append_parameters_or_stop(wide, t.x, t.p, out));
       }},
      {"parameter_sample_values_or_stop",
       [&] {
         Frame frame(bound, t.p);
         return stop_of(integrate::parameter_sample_values_or_stop(a, t.p));
       }},
      {"parameter_assignments_or_stop",
       [&] {
         Frame frame(bound, t.p);
         return stop_of(integrate::parameter_assignments_or_stop({a, k}, t.p, true));
       }},
      {"ball_undetermined_or_stop",
       [&] { return stop_of(integrate::ball_undetermined_or_stop(t.fn("tan", t.mul({t.q(1, 2), t.p.pi()})), t.p)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::check_test
