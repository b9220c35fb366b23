// The verified integral, sign and root exclusion run the simplifier and the
// differentiator under the budget (exact zeros at points, the derivative
// quotients of a removable singularity, the endpoint collars): a budget stop
// met there is ValidatedError's stop kind carrying the refusal, with the
// refusal's own code and message, never a wider answer or a verdict while
// the refusal waits on the thread.
#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <optional>

#include "ball/validated_error.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/pool.h"
#include "validated/bounds.h"
#include "verify/verify.h"
#include "../support/budget_stops.h"

namespace tessaryn::verify_stop_test {
namespace {

using bounds::BoundsConfig;
using bounds::BoxTriple;
using bounds::Verdict;

class VerifiedStops : public ::testing::Test {
 protected:
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  // sin(x)/x: a removable singularity at 0, closed by the quotient of the
  // derivatives.
  const ExprId sinc = pool.mul({pool.func("sin", {x}), pool.pow(x, pool.integer_i32(-1))});
  const BoundsConfig config{};
};

// Si(1) by its series.
double si1() {
  double s = 0, f = 1;
  for (int k = 0; k < 12; ++k) {
    if (k > 0) f *= (2.0 * k) * (2.0 * k + 1);
    s += (k % 2 ? -1.0 : 1.0) / ((2 * k + 1) * f);
  }
  return s;
}

TEST_F(VerifiedStops, TheRemovableClosureAnswersTheStop) {
  const auto call = [&] { return bounds::verified_integral(sinc, pool, x, 0.0, 1.0, config); };
  const auto whole = call();
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_FALSE(whole->budget_exhausted);
  EXPECT_LE(whole->lower_f64(), si1());
  EXPECT_GE(whole->upper_f64(), si1());
  EXPECT_FALSE(budget::stopped());
  // A step spent before the call, or a cancel: the panel at 0 needs the
  // derivative quotient, whose differentiation and simplification answer the
  // refusal.
  testing_support::expect_stopped_under_every_way(testing_support::FailingCalls<ValidatedError>{
      {"verified_integral", [&] { return testing_support::failure(call); }}});
  EXPECT_GT(testing_support::sweep_step_limits(3000, call), 0);
}

TEST_F(VerifiedStops, TheExactTestsOfSignsAndRootsAnswerTheStop) {
  // sin(pi x) at the centre 1 of [0, 2]: its Taylor range holds 0, and the
  // exact test (sin(pi) simplifies to 0) proves the root.
  const ExprId wave = pool.func("sin", {pool.mul({pool.pi(), x})});
  const BoxTriple two[1] = {{x, 0.0, 2.0}};
  const auto roots = [&] { return bounds::verified_no_roots(wave, pool, two, config); };
  ASSERT_EQ(roots(), Verdict::False);
  // sin(x) >= 0 on [0, 1]: proved by the collar at 0, where the exact test
  // finds sin(0) = 0 and the derivative cos(x) that is not 0 there.
  const BoxTriple unit[1] = {{x, 0.0, 1.0}};
  const auto sign = [&] {
    return bounds::verified_sign(pool.func("sin", {x}), pool, unit, bounds::SignPredicate::NonNegative, config);
  };
  ASSERT_EQ(sign(), Verdict::True);
  EXPECT_FALSE(budget::stopped());
  EXPECT_GT(testing_support::sweep_step_limits(3000, roots), 0);
  EXPECT_GT(testing_support::sweep_step_limits(3000, sign), 0);
}

TEST(ValidatedErrorStop, OnlyTheStopCarriesARefusal) {
  const budget::BudgetError cancel(budget::BudgetError::Cancelled{});
  const ValidatedError stop = ValidatedError::stopped(cancel);
  EXPECT_EQ(stop.kind(), ValidatedError::Kind::Stopped);
  ASSERT_NE(stop.budget_refusal(), nullptr);
  EXPECT_EQ(*stop.budget_refusal(), cancel);
  EXPECT_EQ(stop.code(), cancel.code());
  EXPECT_EQ(stop.message(), cancel.message());
  for (const ValidatedError& other : {ValidatedError::unsupported("erfi"), ValidatedError::domain("log at 0"),
                                      ValidatedError::not_finite("integral piece")}) {
    EXPECT_EQ(other.budget_refusal(), nullptr) << other.message();
    EXPECT_EQ(other.code().substr(0, 12), "E-VALIDATED-") << other.message();
  }
}

}  // namespace
}  // namespace tessaryn::verify_stop_test
