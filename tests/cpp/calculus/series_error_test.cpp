// The texts and codes of the expansion errors: the series core's error and
// its driver's refusals, the Puiseux expander's refusals, and the asymptotic
// expansion's failures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "calculus/asymptotic.h"
#include "calculus/exact_sign.h"
#include "calculus/puiseux.h"
#include "calculus/series.h"
#include "calculus/series_error.h"
#include "eval/tree_f64.h"

namespace tessaryn::series_error_test {
namespace {

TEST(SeriesErrorText, OrderRefusalAndWrappedDifferentiationError) {
  const SeriesError order = SeriesError::invalid_order();
  EXPECT_EQ(order.code(), "E-SERIES-002");
  EXPECT_EQ(order.message(),
            "series order must be >= 1 and reachable: the expansion is not available at the order requested");

  const DiffError inner = DiffError::UnknownFunction{"f"};
  const SeriesError wrapped = SeriesError::diff(inner);
  EXPECT_EQ(wrapped.code(), "E-SERIES-001");
  EXPECT_EQ(wrapped.message(), "cannot differentiate unknown function 'f'");
  ASSERT_TRUE(wrapped.diff_error());
  EXPECT_EQ(*wrapped.diff_error(), inner);
  EXPECT_EQ(SeriesError::diff(DiffError::NonIntegerExponent{}).message(),
            "cannot differentiate power with non-integer exponent");

  // A stop shows the refusal's own code and text.
  const budget::BudgetError cancelled{budget::BudgetError::Cancelled{}};
  const SeriesError stop = SeriesError::stopped(cancelled);
  EXPECT_EQ(stop.kind(), SeriesError::Kind::Stopped);
  EXPECT_EQ(stop.code(), cancelled.code());
  EXPECT_EQ(stop.message(), cancelled.message());
  ASSERT_NE(stop.budget_refusal(), nullptr);
  EXPECT_EQ(*stop.budget_refusal(), cancelled);
  EXPECT_EQ(order.budget_refusal(), nullptr);
  EXPECT_EQ(wrapped.budget_refusal(), nullptr);

  // fmt appends to what the sink holds (the limit error embeds the text).
  std::string sink = "series failed: ";
  wrapped.fmt(sink);
  EXPECT_EQ(sink, "series failed: cannot differentiate unknown function 'f'");
}

// The driver's refusal names the coefficients it reached and why it stopped:
// an indeterminate coefficient, the work ceiling, or the budget's own text.
TEST(SeriesErrorText, DriverRefusals) {
  series::SeriesRefusal indeterminate;
  indeterminate.indeterminate = true;
  indeterminate.reached = 2;
  indeterminate.requested = 7;
  EXPECT_EQ(indeterminate.message(),
            "coefficient 2 of 7 is an indeterminate form (0/0, 1/0, log(0) or similar), not a number: the expansion "
            "point is a singularity this expansion cannot resolve. Refusing to return a series whose coefficients "
            "evaluate to NaN or infinity");

  series::SeriesRefusal ceiling;
  ceiling.kind = -1;
  ceiling.reached = 25002;
  ceiling.requested = 1048576;
  EXPECT_EQ(ceiling.message(),
            "series expansion stopped after 25002 of 1048576 Taylor coefficients (internal work ceiling); refusing "
            "to return a shorter series labelled with the requested order, which would understate the O(.) "
            "remainder");

  const budget::BudgetError cancelled{budget::BudgetError::Cancelled{}};
  series::SeriesRefusal stopped = ceiling;
  stopped.budget = cancelled;
  stopped.kind = static_cast<int32_t>(cancelled.kind());
  stopped.reached = 3;
  stopped.requested = 40;
  EXPECT_EQ(stopped.message(), "series expansion stopped after 3 of 40 Taylor coefficients (budget: " +
                                cancelled.message() +
                                "); refusing to return a shorter series labelled with the requested order, which "
                                "would understate the O(.) remainder");
}

// Every refusal of the Puiseux expander: the code and the text, which names
// the reason for a point without an expansion and for a withheld one.
TEST(SeriesErrorText, PuiseuxRefusals) {
  using puiseux::NoExpansionReason;
  using puiseux::PuiseuxError;
  using puiseux::UnverifiedReason;
  PuiseuxError diff{PuiseuxError::Kind::Diff};
  diff.diff_text = "diff_forward: unknown function 'g'";
  const char* ceiling =
      "the Puiseux expansion did not reach the requested order within the work ceiling; refusing to return a "
      "shorter series under the requested O(.) label";
  const char* none = "no Puiseux expansion at this point: ";
  const char* withheld = "a Puiseux expansion was computed and withheld because it could not be verified: ";
  struct Row {
    PuiseuxError error;
    std::string_view code;
    std::string text;
  };
  const Row rows[] = {
      {PuiseuxError::invalid_order(), "E-SERIES-002",
       "puiseux order must be >= 1 (exclusive truncation exponent in h)"},
      {PuiseuxError::work_ceiling(), "E-SERIES-003", ceiling},
      {PuiseuxError{PuiseuxError::Kind::Budget}, "E-SERIES-003", ceiling},
      {diff, "E-SERIES-001", "diff_forward: unknown function 'g'"},
      {PuiseuxError::no(NoExpansionReason::LogOfVanishing), "E-SERIES-005",
       std::string(none) +
           "the expansion contains a logarithm of a quantity vanishing at the point (log x, sqrt(x)*log x). That is "
           "a Puiseux-log / transseries term, not a Puiseux series, and this engine has no representation for one"},
      {PuiseuxError::no(NoExpansionReason::HeadAtPole), "E-SERIES-005",
       std::string(none) +
           "a function head is applied to something with a pole at the point (exp(1/x), sin(1/x)); no truncation "
           "exponent bounds the remainder"},
      {PuiseuxError::no(NoExpansionReason::RamificationTooLarge), "E-SERIES-005",
       std::string(none) + "the ramification index exceeds the largest this engine can verify an expansion at"},
      {PuiseuxError::no(NoExpansionReason::UnsupportedShape), "E-SERIES-005",
       std::string(none) +
           "the expression contains a shape the expander does not implement (a variable exponent, a piecewise, an "
           "unexpandable head)"},
      {PuiseuxError::no(NoExpansionReason::IndeterminateCoefficient), "E-SERIES-005",
       std::string(none) + "a coefficient is an indeterminate form (0/0, 0^-1, log 0) rather than a number"},
      {PuiseuxError::unverified_because(UnverifiedReason::ResidualDecay), "E-SERIES-006",
       std::string(withheld) + "the truncation residual does not decay at the claimed rate"},
      {PuiseuxError::unverified_because(UnverifiedReason::NothingMeasured), "E-SERIES-006",
       std::string(withheld) +
           "neither the function nor the series could be evaluated near the expansion point, so nothing was "
           "measured"},
      {PuiseuxError::unverified_because(UnverifiedReason::PowerCheckDisagreed), "E-SERIES-006",
       std::string(withheld) +
           "raising the series to the ramification index disagreed with the independently computed expansion of "
           "the same power"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.code(), r.code);
    EXPECT_EQ(r.error.message(), r.text) << r.code;
  }
}

TEST(AsymptoticErrorText, CodesAndTexts) {
  using asymptotic::AsymptoticError;
  using AK = asymptotic::AsymptoticErrorKind;
  struct Row {
    AsymptoticError error;
    std::string_view code;
    std::string_view text;
  };
  const Row rows[] = {
      {AsymptoticError(AK::BadTermCount), "E-ASYMPT-001", "n_terms must be >= 1"},
      {AsymptoticError(AK::NoSeriesAtInfinity), "E-ASYMPT-002", "could not form a series of f(1/t) at t -> 0"},
      {AsymptoticError(AK::Differentiation), "E-ASYMPT-003", "differentiation failed"},
      {AsymptoticError(AK::NumericGateRejected), "E-ASYMPT-004", "numeric o()-gate rejected the asymptotic expansion"},
      {AsymptoticError(AK::UnsupportedScale), "E-ASYMPT-005", "asymptotic scale not supported by current rules"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(asymptotic::code(r.error), r.code);
    EXPECT_EQ(asymptotic::message(r.error), r.text) << r.code;
    EXPECT_EQ(r.error.budget_refusal(), nullptr) << r.code;
  }
  const budget::BudgetError steps{budget::BudgetError::Steps{10, 11}};
  const AsymptoticError stop(steps);
  EXPECT_EQ(stop.kind(), AK::Stopped);
  EXPECT_EQ(asymptotic::code(stop), steps.code());
  EXPECT_EQ(asymptotic::message(stop), steps.message());
  ASSERT_NE(stop.budget_refusal(), nullptr);
  EXPECT_EQ(*stop.budget_refusal(), steps);
}

// A stop of the series core, its driver and the asymptotic expansion (a
// frame whose one step is spent, a cancel) comes back as the family's stop
// carrying the thread's refusal: a shortened expansion and a stand-in kind
// (no series at infinity, an unsupported scale) used to answer it. Under a
// sweep of step limits no stop is answered as another kind.
TEST(ExpansionStops, EveryStopIsTheStopValue) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId xp = pool.symbol("xp", Domain::Positive);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId zero = pool.integer_i32(0);
  const ExprId one = pool.integer_i32(1);
  // A parameter keeps the exact arithmetic out: the symbolic methods run.
  auto around = [&](ExprId v, int k) {
    return pool.func("exp", {pool.add({pool.func("sin", {pool.mul({pool.integer_i32(k), v})}), y})});
  };
  // (x³ + y·x + k)/(x² + 2): power-scale terms at infinity.
  auto at_infinity = [&](int k) {
    const ExprId den = pool.add({pool.pow(x, pool.integer_i32(2)), pool.integer_i32(2)});
    return pool.mul({pool.add({pool.pow(x, pool.integer_i32(3)), pool.mul({y, x}), pool.integer_i32(k)}),
                     pool.pow(den, pool.integer_i32(-1))});
  };
  const auto err_of = [](const auto& r) {
    using E = std::remove_cvref_t<decltype(r.error())>;
    return r ? std::nullopt : std::optional<E>(r.error());
  };
  int k = 1;
  const std::vector<std::pair<const char*, std::function<std::optional<SeriesError>()>>> series_calls = {
      {"series::expand", [&] { return err_of(series::expand(around(x, ++k), x, zero, 24, pool)); }},
      {"series::expand at 1", [&] { return err_of(series::expand(around(x, ++k), x, one, 24, pool)); }},
      {"series::expand_positive",
       [&] { return err_of(series::expand_positive(around(xp, ++k), xp, 24, pool)); }},
      {"series::series", [&] { return series::series(around(x, ++k), x, zero, 24, pool).error; }},
  };
  testing_support::expect_stopped_under_every_way(series_calls);
  const std::vector<std::pair<const char*, std::function<std::optional<asymptotic::AsymptoticError>()>>>
      asymptotic_calls = {
          {"asymptotic::expand", [&] { return err_of(asymptotic::expand(at_infinity(++k), x, 4, pool)); }},
          {"asymptotic::expand log peel",
           [&] { return err_of(asymptotic::expand(pool.func("log", {at_infinity(++k)}), x, 3, pool)); }},
      };
  testing_support::expect_stopped_under_every_way(asymptotic_calls);

  EXPECT_GT(testing_support::sweep_step_limits(
                20000, [&] { return series::expand(around(x, ++k), x, zero, 24, pool); }),
            3);
  EXPECT_GT(testing_support::sweep_step_limits(
                20000, [&] { return asymptotic::expand(at_infinity(++k), x, 4, pool); }),
            3);
}

// The split of a power of t answers a stop as the refusal (left pending as
// well), under every way of stopping it and under every step limit that
// stops it: one that stopped a simplification or the evaluation of a
// logarithm's argument inside used to be answered as "no split". Unstopped,
// (2t + t^2)·log(1 + t)/t^3 splits as t^-2 · (2 + t)·log(1 + t).
TEST(ExpansionStops, ThePowerSplitAnswersItsStop) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Positive);
  const ExprId y = pool.symbol("y", Domain::Real);
  auto make = [&](int k) {
    const ExprId num = pool.add({pool.mul({pool.integer_i32(2), t}), pool.pow(t, pool.integer_i32(2)),
                                 pool.mul({pool.integer_i32(k), y, pool.pow(t, pool.integer_i32(3))})});
    return pool.mul({num, pool.func("log", {pool.add({pool.integer_i32(1), t})}), pool.pow(t, pool.integer_i32(-3))});
  };
  const auto want = asymptotic::split_power(make(0), t, pool);
  ASSERT_TRUE(want && *want);
  EXPECT_EQ((*want)->first, -2);
  jit::BindingMap b;
  b.insert_or_assign(t, 0.5);
  const std::optional<double> rest = eval::eval_f64_fresh((*want)->second, b, pool);
  ASSERT_TRUE(rest.has_value());
  EXPECT_NEAR(*rest, 2.5 * std::log(1.5), 1e-12);
  int k = 1;
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"split_power", [&]() -> std::optional<budget::BudgetError> {
         const auto r = asymptotic::split_power(make(++k), t, pool);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  int stops = 0;
  for (uint64_t steps = 1; steps <= 400; ++steps) {
    const ExprId e = make(++k);
    budget::push_budget(budget::Budget{.max_steps = steps});
    const auto r = asymptotic::split_power(e, t, pool);
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    if (!r) {
      ASSERT_TRUE(pending.has_value()) << steps;
      EXPECT_EQ(r.error(), *pending) << steps;
      ++stops;
      continue;
    }
    EXPECT_FALSE(pending.has_value()) << steps << ": split while " << pending->message();
    EXPECT_TRUE(r->has_value()) << steps;
  }
  EXPECT_GT(stops, 3);
}

// The checked verdict on a constant answers the stop of its zero test as the
// refusal (left pending as well), where the plain verdict answers Undecided;
// unstopped, (sqrt(2) + 1)^2 - 2·sqrt(2) - 3 is zero and exp(-1000) is not.
// The checked sign answers the stop of its balls the same way, and
// unstopped the signs of 30-digit mpmath values.
TEST(ExpansionStops, TheConstantVerdictAnswersItsStop) {
  ExprPool pool;
  const ExprId two = pool.integer_i32(2);
  const ExprId root = pool.func("sqrt", {two});
  const ExprId identity = pool.add({pool.pow(pool.add({root, pool.integer_i32(1)}), two),
                                    pool.mul({pool.integer_i32(-2), root}), pool.integer_i32(-3)});
  const ExprId tiny = pool.func("exp", {pool.integer_i32(-1000)});
  EXPECT_EQ(exact_sign::constant_verdict_or_stop(identity, pool), zero_test::ZeroVerdict::Zero);
  EXPECT_EQ(exact_sign::constant_verdict_or_stop(tiny, pool), zero_test::ZeroVerdict::NonZero);
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"(sqrt(2) + 1)^2 - 2·sqrt(2) - 3", [&]() -> std::optional<budget::BudgetError> {
         const auto v = exact_sign::constant_verdict_or_stop(identity, pool);
         if (v) return std::nullopt;
         return v.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);

  auto minus = [&](ExprId a, int64_t p, int64_t q) {
    return pool.add({a, pool.mul({pool.integer_i32(-1), pool.rational_i64_pair(p, q)})});
  };
  const std::vector<std::pair<ExprId, int>> signs = {
      {minus(pool.pi(), 355, 113), -1},
      {minus(pool.func("exp", {pool.integer_i32(1)}), 1359140914, 500000000), 1},
      {minus(pool.func("log", {pool.integer_i32(3)}), 1098612289, 1000000000), -1},
      {tiny, 1},
  };
  testing_support::FailingCalls<budget::BudgetError> sign_calls;
  for (const auto& [c, want] : signs) {
    const auto s = exact_sign::constant_sign_or_stop(c, pool);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, std::optional<int>(want)) << to_plain_string(pool, c);
    sign_calls.emplace_back("sign", [&pool, c]() -> std::optional<budget::BudgetError> {
      const auto s = exact_sign::constant_sign_or_stop(c, pool);
      if (s) return std::nullopt;
      return s.error();
    });
  }
  testing_support::expect_refusal_under_every_way(sign_calls);
}

// The ball tests of a constant answer the stop of their evaluation as the
// refusal (left pending as well); unstopped, erf(0) is the exact
// ball 0 and sqrt(2)^2 - 2 is not (a ball around 0), exp(1000) has a finite
// ball beyond the double range and 1/(pi - pi) none.
TEST(ExpansionStops, TheBallTestsOfAConstantAnswerTheirStop) {
  ExprPool pool;
  const ExprId two = pool.integer_i32(2);
  const ExprId erf0 = pool.func("erf", {pool.integer_i32(0)});
  const ExprId near_zero =
      pool.add({pool.pow(pool.func("sqrt", {two}), two), pool.integer_i32(-2)});
  const ExprId big = pool.func("exp", {pool.integer_i32(1000)});
  const ExprId pole = pool.pow(pool.add({pool.pi(), pool.mul({pool.integer_i32(-1), pool.pi()})}), pool.integer_i32(-1));
  struct Case {
    const char* name;
    ExprId c;
    bool exact_zero;
    bool finite;
  };
  const Case cases[] = {
      {"erf(0)", erf0, true, true},
      {"sqrt(2)^2 - 2", near_zero, false, true},
      {"exp(1000)", big, false, true},
      {"1/(pi - pi)", pole, false, false},
  };
  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const Case& c : cases) {
    EXPECT_EQ(exact_sign::is_exact_zero_ball_or_stop(c.c, pool), c.exact_zero) << c.name;
    EXPECT_EQ(exact_sign::has_finite_ball_or_stop(c.c, pool), c.finite) << c.name;
    const ExprId e = c.c;
    calls.emplace_back("is_exact_zero_ball_or_stop", [&pool, e]() -> std::optional<budget::BudgetError> {
      const auto r = exact_sign::is_exact_zero_ball_or_stop(e, pool);
      if (r) return std::nullopt;
      return r.error();
    });
    calls.emplace_back("has_finite_ball_or_stop", [&pool, e]() -> std::optional<budget::BudgetError> {
      const auto r = exact_sign::has_finite_ball_or_stop(e, pool);
      if (r) return std::nullopt;
      return r.error();
    });
  }
  testing_support::expect_refusal_under_every_way(calls);
}

// The search for an undefined coefficient answers a stop that cut it short
// as its error (the unchecked search reads it as a defined coefficient);
// unstopped it names the first undefined coefficient or none. A coefficient
// of 6000 nodes makes the search poll.
TEST(ExpansionStops, TheCoefficientSearchAnswersItsStop) {
  ExprPool pool;
  std::vector<ExprId> terms;
  for (int i = 0; i < 6000; ++i) terms.push_back(pool.symbol("c" + std::to_string(i), Domain::Real));
  const ExprId wide = pool.add(terms);
  const ExprId one = pool.integer_i32(1);
  const ExprId log0 = pool.func("log", {pool.integer_i32(0)});
  const ExprId pole = pool.pow(pool.integer_i32(0), pool.integer_i32(-1));
  struct Case {
    std::vector<ExprId> coefficients;
    std::optional<std::size_t> bad;
  };
  const Case cases[] = {
      {{one, wide}, std::nullopt}, {{one, wide, log0}, 2}, {{log0, one}, 0}, {{one, pole, wide}, 1}, {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = series::first_bad_coefficient_or_stop(c.coefficients, pool);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, c.bad);
    EXPECT_FALSE(budget::stopped());
  }
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    stop.begin();
    const auto r = series::first_bad_coefficient_or_stop({one, wide, log0}, pool);
    stop.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(r.has_value()) << stop.code;
    EXPECT_EQ(r.error().code(), stop.code);
    ASSERT_TRUE(pending.has_value()) << stop.code;
    EXPECT_EQ(r.error(), *pending) << stop.code;
  }
}

// A stop of the Puiseux expansion (a frame whose one step is spent, a
// cancel) is its budget kind carrying the refusal left pending, never an
// unverified or refused expansion; unstopped the same calls answer.
TEST(ExpansionStops, ThePuiseuxStopIsTheStopValue) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId zero = pool.integer_i32(0);
  auto fn = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  const ExprId cases[] = {fn("sqrt", fn("sin", x)), fn("sqrt", pool.add({x, pool.pow(x, pool.integer_i32(2))})),
                          pool.pow(fn("sin", x), pool.rational_from_parts(Integer(1), Integer(3)))};
  for (const ExprId f : cases) {
    const auto unstopped = puiseux::puiseux_series(f, x, zero, 4, pool);
    ASSERT_TRUE(unstopped.has_value()) << unstopped.error().message();
    EXPECT_FALSE(budget::stopped());
    for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
      stop.begin();
      const auto r = puiseux::puiseux_series(f, x, zero, 4, pool);
      stop.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_FALSE(r.has_value()) << stop.code;
      ASSERT_NE(r.error().budget_refusal(), nullptr) << stop.code << ": " << r.error().message();
      EXPECT_EQ(r.error().budget_refusal()->code(), stop.code);
      ASSERT_TRUE(pending.has_value()) << stop.code;
      EXPECT_EQ(*r.error().budget_refusal(), *pending) << stop.code;
    }
  }
}

// Under every step limit the driver answers what it answers unstopped or
// the stop, and never a value while a refusal is pending: a search for an
// undefined coefficient that a stop cut short used to read as "defined", so
// gamma(x) at 0 (refused unstopped: its second coefficient is undefined)
// came back as a series. Cases at 0 and at +∞.
TEST(ExpansionStops, UnderEveryStepLimitTheSeriesOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto fn = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  auto inv = [&](ExprId a) { return pool.pow(a, pool.integer_i32(-1)); };
  const ExprId zero = pool.integer_i32(0), one = pool.integer_i32(1);
  struct Case {
    const char* name;
    ExprId e, point;
    uint32_t order;
    bool has_value;
  };
  const Case cases[] = {
      {"gamma(x) at 0", fn("gamma", x), zero, 2, false},
      {"log(sin(x)/x) at 0", fn("log", pool.mul({fn("sin", x), inv(x)})), zero, 8, true},
      {"atan(1/x) at +∞", fn("atan", inv(x)), pool.infinity(), 6, true},
      {"sqrt(x^2 + 1) at +∞", fn("sqrt", pool.add({pool.pow(x, pool.integer_i32(2)), one})), pool.infinity(), 4,
       true},
      {"x/(exp(x) - 1) at 0", pool.mul({x, inv(pool.add({fn("exp", x), pool.integer_i32(-1)}))}), zero, 6, true},
      {"1/sin(x) at 0", inv(fn("sin", x)), zero, 5, true},
      {"log(x) at 1", fn("log", x), one, 5, true},
      {"exp(sqrt(2)·x)·erf(x) at 0", pool.mul({fn("exp", pool.mul({fn("sqrt", pool.integer_i32(2)), x})), fn("erf", x)}),
       zero, 5, true},
      {"sqrt(x^4 + x) at -∞", fn("sqrt", pool.add({pool.pow(x, pool.integer_i32(4)), x})),
       pool.mul({pool.integer_i32(-1), pool.infinity()}), 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const series::SeriesOutcome want = series::series(c.e, x, c.point, c.order, pool);
    (void)series::take_last_refusal();
    ASSERT_EQ(want.value.has_value(), c.has_value);
    ASSERT_FALSE(want.error.has_value());
    int stops = 0;
    for (std::uint64_t steps = 1; steps <= 6000; steps += steps < 800 ? 1 : steps / 8) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const series::SeriesOutcome got = series::series(c.e, x, c.point, c.order, pool);
      budget::pop_budget();
      (void)series::take_last_refusal();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (got.error) {
        ASSERT_NE(got.error->budget_refusal(), nullptr) << steps << ": " << got.error->message();
        ASSERT_TRUE(pending.has_value()) << steps;
        EXPECT_EQ(*got.error->budget_refusal(), *pending) << steps;
        ++stops;
        continue;
      }
      EXPECT_FALSE(pending.has_value()) << steps << ": answered while " << pending->message();
      EXPECT_EQ(got.value, want.value) << steps;
    }
    EXPECT_GT(stops, 0);
  }
}

// The asymptotic expansion and the checked Puiseux series under every step
// limit: a stop in the simplifier or the zero test behind a coefficient
// left it unreduced, and the numeric gate then kept fewer terms or none,
// answered as an unsupported scale (E-ASYMPT-005) with the refusal pending;
// a Puiseux series came back while a refusal was pending.
TEST(ExpansionStops, UnderEveryStepLimitTheTermsOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto fn = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  auto inv = [&](ExprId a) { return pool.pow(a, pool.integer_i32(-1)); };
  const ExprId zero = pool.integer_i32(0), one = pool.integer_i32(1);
  const ExprId x2 = pool.pow(x, pool.integer_i32(2));
  const std::pair<const char*, ExprId> at_infinity[] = {
      {"x·log(1 + 1/x)", pool.mul({x, fn("log", pool.add({one, inv(x)}))})},
      {"sqrt(x^2 + 1)", fn("sqrt", pool.add({x2, one}))},
      {"log(x + 1)", fn("log", pool.add({x, one}))},
      {"exp(1/x)", fn("exp", inv(x))},
  };
  for (const auto& [name, f] : at_infinity) {
    SCOPED_TRACE(name);
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  800, [&] { return asymptotic::expand(f, x, 4, pool); },
                  [](const auto& a, const auto& b) { return a == b; }),
              0);
  }
  const std::pair<const char*, ExprId> at_zero[] = {
      {"sqrt(sin x)", fn("sqrt", fn("sin", x))},
      {"sqrt(x + x^2)", fn("sqrt", pool.add({x, x2}))},
  };
  for (const auto& [name, f] : at_zero) {
    SCOPED_TRACE(name);
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  800, [&] { return puiseux::puiseux_series(f, x, zero, 4, pool); },
                  [](const auto& a, const auto& b) { return a.expr == b.expr; }),
              0);
  }
}

// Under every step limit the asymptotic expansion answers the unstopped
// terms or the stop carrying the refusal left pending: a value the double
// evaluator left unevaluated under the numeric gate or the log peel is the
// stop, never an unsupported scale, and no terms come back while a refusal
// is pending.
TEST(ExpansionStops, AsymptoticExpansionAnswersTheTermsOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId x2 = pool.pow(x, pool.integer_i32(2));
  // (x³ + y·x + 1)/(x² + 2), its logarithm, and x·e^x/(x + 1).
  const ExprId rational = pool.mul({pool.add({pool.pow(x, pool.integer_i32(3)), pool.mul({y, x}), pool.integer_i32(1)}),
                                    pool.pow(pool.add({x2, pool.integer_i32(2)}), m1)});
  struct Case {
    const char* name;
    ExprId f;
    uint32_t terms;
  };
  const std::vector<Case> cases = {
      {"power scale", rational, 4},
      {"log peel", pool.func("log", {rational}), 3},
      {"exp factor",
       pool.mul({x, pool.func("exp", {x}), pool.pow(pool.add({x, pool.integer_i32(1)}), m1)}), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int stops = testing_support::expect_the_answer_or_the_stop(
        2048, [&] { return asymptotic::expand(c.f, x, c.terms, pool); },
        [](const std::vector<ExprId>& a, const std::vector<ExprId>& b) { return a == b; });
    EXPECT_GT(stops, 0);
  }
}

}  // namespace
}  // namespace tessaryn::series_error_test
