// The double-precision evaluator and the curve descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "../../../support/budget_stops.h"
#include "budget/budget.h"
#include "integrate/algebraic/genus1/curve_info.h"
#include "integrate/algebraic/genus1/elliptic_log.h"
#include "kernel/pool.h"

namespace tessaryn::genus1_log::test_curve_info {
namespace {

// The result has three outcomes to keep apart: a value, an empty optional for an expression the
// evaluator does not handle, and NaN for one it handles at a point outside its real domain. Each
// call goes through unstopped, which leaves the optional to inspect.
TEST(CurveInfo, EvalAtPoint) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId y = pool.symbol("y", Domain::Real);
  EXPECT_EQ(testing_support::unstopped(eval_at_point_or_stop(x, x, pool, 2.5)), 2.5);
  EXPECT_EQ(testing_support::unstopped(eval_at_point_or_stop(pool.add({x, pool.integer_i32(1)}), x, pool, 2.0)), 3.0);
  // log(x^2 + 1/3) + exp(x) * sqrt(x) - cbrt(x)
  const ExprId e = pool.add({pool.func("log", {pool.add({pool.pow(x, pool.integer_i32(2)), pool.rational_i32(1, 3)})}),
                             pool.mul({pool.func("exp", {x}), pool.func("sqrt", {x})}),
                             pool.mul({pool.integer_i32(-1), pool.func("cbrt", {x})})});
  const double t = 1.7;
  auto v = testing_support::unstopped(eval_at_point_or_stop(e, x, pool, t));
  ASSERT_TRUE(v);
  EXPECT_NEAR(*v, std::log(t * t + 1.0 / 3) + std::exp(t) * std::sqrt(t) - std::cbrt(t), 1e-14);
  // A float leaf is declined even though its value is known, as are sin and a symbol other than
  // the evaluation variable. The product with sin(x) shows that one unsupported operand empties
  // the whole result.
  EXPECT_FALSE(testing_support::unstopped(eval_at_point_or_stop(pool.float_f64(53, 1.5), x, pool, 1.0)));
  EXPECT_FALSE(testing_support::unstopped(eval_at_point_or_stop(pool.func("sin", {x}), x, pool, 1.0)));
  EXPECT_FALSE(testing_support::unstopped(eval_at_point_or_stop(pool.add({x, y}), x, pool, 1.0)));
  EXPECT_FALSE(testing_support::unstopped(eval_at_point_or_stop(pool.mul({x, pool.func("sin", {x})}), x, pool, 1.0)));
  // sqrt(-1) is still an answer: the optional is engaged and holds NaN, so a caller that tests
  // only for a value must also test for NaN.
  auto nan = testing_support::unstopped(eval_at_point_or_stop(pool.func("sqrt", {x}), x, pool, -1.0));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// The checked evaluator and the numeric check built on it answer a budget
// stop as the refusal (the one left pending) and, unstopped, their values:
// a sum of 6000 distinct terms is walked past a poll, and
// the derivative of asinh(x) is checked against 1/√(x² + 1).
TEST(CurveInfo, CheckedFormsAnswerTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  std::vector<ExprId> terms;
  // The coefficient k keeps the terms distinct while the exponents cycle through 1 to 7: k = 6
  // gives 6x^7, k = 7 gives 7x.
  for (int k = 1; k <= 6000; ++k) terms.push_back(pool.mul({pool.integer_i32(k), pool.pow(x, pool.integer_i32(k % 7 + 1))}));
  const ExprId wide = pool.add(terms);
  const auto value = eval_at_point_or_stop(wide, x, pool, 0.5);
  // The outer test rules out a stop, the inner one a declined expression.
  ASSERT_TRUE(value && *value);
  double want = 0;
  for (int k = 1; k <= 6000; ++k) want += k * std::pow(0.5, k % 7 + 1);
  EXPECT_NEAR(**value, want, 1e-12 * want);
  auto q = [](long n) { return Rational(n, 1); };
  const RatUniPoly P{q(1), q(0), q(1)};
  // The entries are the coefficients of 1 and y with y = √P, so 0 + (1/P)·y is 1/√P.
  const std::vector<RatFn> integrand{RatFn::from_i64(0), RatFn::make({q(1)}, P)};
  const ExprId asinh = pool.func("log", {pool.add({x, pool.func("sqrt", {pool.add({pool.pow(x, pool.integer_i32(2)),
                                                                                   pool.integer_i32(1)})})})});
  const auto verified = verify_numerically_or_stop(asinh, integrand, P, x, pool);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(*verified);
  // Twice the antiderivative differentiates to 2/√P, so the check must answer false, as a value
  // and not as an error.
  EXPECT_FALSE(*verify_numerically_or_stop(pool.mul({pool.integer_i32(2), asinh}), integrand, P, x, pool));
  // Generic because the two calls return different value types; only the error matters here.
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  using Call = std::function<std::optional<budget::BudgetError>()>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"eval_at_point_or_stop", [&] { return stop_of(eval_at_point_or_stop(wide, x, pool, 0.5)); }},
      {"verify_numerically_or_stop", [&] { return stop_of(verify_numerically_or_stop(asinh, integrand, P, x, pool)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(CurveInfo, DescribeCurve) {
  auto q = [](long n) { return Rational(n, 1); };
  // Coefficients run from the constant term up: this is x³ − x, with genus ⌊(3 − 1)/2⌋ = 1.
  EXPECT_EQ(describe_curve({q(0), q(-1), q(0), q(1)}), "on y² = P, deg P = 3 squarefree ⇒ genus 1");
  EXPECT_EQ(describe_curve({q(1), q(0), q(0), q(0), q(0), q(1)}), "on y² = P, deg P = 5 squarefree ⇒ genus 2");
  // x³ − x² = x²(x − 1) has a double root at 0, so the degree formula's 1 must not be reported.
  EXPECT_EQ(describe_curve({q(0), q(0), q(-1), q(1)}),
            "on y² = P, deg P = 3, genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does not "
            "describe the normalised curve)");
  // The zero polynomial has degree -1 here. The prefix is 24 bytes but 23 characters, since ²
  // takes two bytes in UTF-8.
  EXPECT_EQ(describe_curve({}).substr(0, 24), "on y² = P, deg P = -1, ");
}

}  // namespace
}  // namespace tessaryn::genus1_log::test_curve_info
