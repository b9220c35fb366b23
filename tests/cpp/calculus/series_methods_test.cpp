// The rational-function shortcut and the quotient method of the series
// core, called directly on shapes the series arithmetic would also answer,
// so the coefficients can be checked against known expansions.
#include <gtest/gtest.h>

#include "../support/budget_stops.h"
#include "calculus/series.h"
#include "kernel/pool.h"

namespace tessaryn::series_methods_test {
namespace {

struct Want {
  int32_t valuation;
  std::vector<std::pair<long, long>> coefficients;  // p/q
};

void expect_series(ExprPool& pool, const series::SeriesExpansion& s, const Want& w, const std::string& what) {
  EXPECT_EQ(s.valuation, w.valuation) << what;
  ASSERT_EQ(s.coefficients.size(), w.coefficients.size()) << what;
  for (std::size_t i = 0; i < w.coefficients.size(); ++i) {
    const auto [p, q] = w.coefficients[i];
    const ExprId want = q == 1 ? pool.integer_i32(static_cast<int32_t>(p))
                               : pool.rational_i32(static_cast<int32_t>(p), static_cast<int32_t>(q));
    EXPECT_EQ(s.coefficients[i], want) << what << " coefficient " << i << ": "
                                       << to_plain_string(pool, s.coefficients[i]);
  }
}

TEST(SeriesMethods, RationalShortcutReadsZeroAndPoleOrders) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real);
  auto I = [&](int v) { return pool.integer_i32(v); };
  auto neg = [&](ExprId e) { return pool.mul({I(-1), e}); };
  // (t + t^2)^3 / (t^2 - t^3) = t·(1+t)^3/(1-t): valuation 1, 1, 4, 7, 8.
  const ExprId zero_order = pool.mul({pool.pow(pool.add({t, pool.pow(t, I(2))}), I(3)),
                                      pool.pow(pool.add({pool.pow(t, I(2)), neg(pool.pow(t, I(3)))}), I(-1))});
  // (1 + t)^2 / t^2: a double pole.
  const ExprId pole = pool.mul({pool.pow(pool.add({I(1), t}), I(2)), pool.pow(t, I(-2))});
  // exp(t)·t^3·(t^2+t^3)^-1 is not a quotient of polynomials: plain
  // differentiation, whose first coefficient holds 0^-1.
  const ExprId mixed = pool.mul({pool.func("exp", {t}), pool.pow(t, I(3)),
                                 pool.pow(pool.add({pool.pow(t, I(2)), pool.pow(t, I(3))}), I(-1))});
  struct Case {
    ExprId e;
    uint32_t n;
    Want want;
  };
  const std::vector<Case> cases = {
      {zero_order, 5, {1, {{1, 1}, {4, 1}, {7, 1}, {8, 1}}}},
      {pole, 4, {-2, {{1, 1}, {2, 1}, {1, 1}, {0, 1}}}},
      // The zero order reaches the requested order: no coefficients.
      {zero_order, 1, {1, {}}},
  };
  for (const Case& c : cases) {
    auto r = series::expand_direct(c.e, t, c.n, pool);
    ASSERT_TRUE(r) << to_plain_string(pool, c.e);
    expect_series(pool, *r, c.want, to_plain_string(pool, c.e));
  }
  auto m = series::expand_direct(mixed, t, 3, pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->valuation, 0);
  const auto bad = series::first_bad_coefficient_or_stop(m->coefficients, pool);
  ASSERT_TRUE(bad.has_value()) << bad.error().message();
  EXPECT_EQ(*bad, std::optional<std::size_t>(0));
}

TEST(SeriesMethods, QuotientMethodDividesExpandedSeries) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real);
  auto I = [&](int v) { return pool.integer_i32(v); };
  auto f = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  // sin(t)/t^2 = t^-1 − t/6 + …: plain differentiation meets 0^-2 at once.
  const ExprId sin_over_t2 = pool.mul({f("sin", t), pool.pow(t, I(-2))});
  auto plain = series::expand_direct(sin_over_t2, t, 3, pool);
  ASSERT_TRUE(plain);
  const auto bad = series::first_bad_coefficient_or_stop(plain->coefficients, pool);
  ASSERT_TRUE(bad.has_value()) << bad.error().message();
  EXPECT_TRUE(bad->has_value());
  auto q = series::expand_cancelled_quotient(sin_over_t2, t, 3, pool);
  ASSERT_TRUE(q);
  expect_series(pool, *q, {-1, {{1, 1}, {0, 1}, {-1, 6}}}, "sin(t)/t^2");

  // (exp(t) − 1)/sin(t) = 1 + t/2 + t^2/3 + …: a removable singularity.
  const ExprId removable = pool.mul({pool.add({f("exp", t), I(-1)}), pool.pow(f("sin", t), I(-1))});
  auto r = series::expand_cancelled_quotient(removable, t, 3, pool);
  ASSERT_TRUE(r);
  expect_series(pool, *r, {0, {{1, 1}, {1, 2}, {1, 3}}}, "(exp(t)-1)/sin(t)");

  // No denominator: the method does not apply.
  EXPECT_FALSE(series::expand_cancelled_quotient(f("sin", t), t, 3, pool).has_value());
}

// Under every step limit the quotient method answers what it answers
// unstopped or the stop, carrying the refusal left pending: never a
// shorter series, no series, or a series while a refusal is pending. A
// symbol in the coefficients keeps the numbers from repeating between runs.
TEST(SeriesMethods, QuotientMethodAnswersItsSeriesOrTheStop) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  auto I = [&](int v) { return pool.integer_i32(v); };
  auto f = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  const ExprId cases[] = {
      pool.mul({f("sin", pool.mul({y, t})), pool.pow(t, I(-2))}),
      pool.mul({pool.add({f("exp", pool.mul({y, t})), I(-1)}), pool.pow(f("sin", t), I(-1))}),
  };
  for (const ExprId e : cases) {
    const auto call = [&] { return series::expand_cancelled_quotient_or_stop(e, t, 4, pool); };
    const auto want = call();
    ASSERT_TRUE(want && *want) << to_plain_string(pool, e);
    const auto same = [](const std::optional<series::SeriesExpansion>& a,
                         const std::optional<series::SeriesExpansion>& b) {
      return a && b && a->valuation == b->valuation && a->coefficients == b->coefficients;
    };
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, call, same), 3) << to_plain_string(pool, e);
  }
}

}  // namespace
}  // namespace tessaryn::series_methods_test
