// The verified integral, sign and root exclusion run the simplifier and the
// differentiator under the budget (exact zeros at points, the derivative
// quotients of a removable singularity, the endpoint collars) and take their
// stop as a value: it is the search's stop, never an error. A stopped
// integral is a wider enclosure with budget_exhausted, a stopped verdict is
// Undecided unless a proof was found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>

#include "ball/validated_error.h"
#include "budget/budget.h"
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

// Runs `call` under step limits from 1 to `max_steps`, every one up to 8
// and then each an eighth larger than the one before, and under every way
// of stopping it; `check(answer, refusal_pending)` judges each answer.
// The refusal a run leaves pending is taken after it. Answers how many runs
// left one.
template <class Call, class Check>
int under_every_stop(std::uint64_t max_steps, Call call, Check check) {
  int pending = 0;
  auto judge = [&](const char* how, std::uint64_t k) {
    auto r = call();
    const bool left = budget::take_refusal().has_value();
    pending += left ? 1 : 0;
    ASSERT_TRUE(r) << how << " " << k << ": " << r.error().message();
    check(*r, left);
  };
  for (std::uint64_t k = 1; k <= max_steps; k += 1 + k / 8) {
    budget::push_budget(budget::Budget{.max_steps = k});
    judge("step limit", k);
    budget::pop_budget();
  }
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    judge(way.code, 0);
    way.end();
  }
  return pending;
}

TEST_F(VerifiedStops, TheRemovableClosureStopsIntoAWiderEnclosure) {
  const auto call = [&] { return bounds::verified_integral(sinc, pool, x, 0.0, 1.0, config); };
  const auto whole = call();
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_FALSE(whole->budget_exhausted);
  EXPECT_LE(whole->lower_f64(), si1());
  EXPECT_GE(whole->upper_f64(), si1());
  EXPECT_FALSE(budget::stopped());
  // Every stop, also one met while the derivative quotient cos(x)/1 is
  // differentiated and simplified, gives an enclosure of Si(1); one wider
  // than the tolerance, or one whose search left a refusal, is marked.
  int wider_finite = 0;
  const int pending = under_every_stop(400, call, [&](const bounds::Enclosure& e, bool refusal_left) {
    EXPECT_LE(e.lower_f64(), si1());
    EXPECT_GE(e.upper_f64(), si1());
    if (e.upper_f64() - e.lower_f64() > config.tol || refusal_left) EXPECT_TRUE(e.budget_exhausted);
    if (e.budget_exhausted && std::isfinite(e.upper_f64() - e.lower_f64())) ++wider_finite;
  });
  EXPECT_GT(pending, 0);
  EXPECT_GT(wider_finite, 0);
}

TEST_F(VerifiedStops, TheExactTestsOfSignsAndRootsStopIntoUndecided) {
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
  for (const auto& [name, call, want] : {std::tuple{"verified_no_roots", std::function(roots), Verdict::False},
                                         std::tuple{"verified_sign", std::function(sign), Verdict::True}}) {
    int undecided = 0;
    const int pending = under_every_stop(400, call, [&](Verdict v, bool) {
      EXPECT_TRUE(v == want || v == Verdict::Undecided) << name;
      undecided += v == Verdict::Undecided ? 1 : 0;
    });
    EXPECT_GT(pending, 0) << name;
    EXPECT_GT(undecided, 0) << name;
  }
}

}  // namespace
}  // namespace tessaryn::verify_stop_test
