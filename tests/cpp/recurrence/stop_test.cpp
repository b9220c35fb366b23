// A budget stop of rsolve and of the order-1/2 closed forms is the family's
// Stopped value carrying the refusal, never a refusal of the recurrence.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "recurrence/errors.h"
#include "recurrence/homogeneous.h"
#include "recurrence/rsolve.h"
#include "../support/budget_stops.h"

namespace tessaryn::rsolve {
namespace {

// Googletest builds a new fixture for each test, so expressions are not shared between tests. pool
// must stay declared before n, whose initialiser uses it.
struct Recurrences : ::testing::Test {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);

  // Builds coefficient * u(n + shift), so a sum of terms is the left-hand side of an equation set
  // to 0.
  ExprId term(int64_t coefficient, int64_t shift) {
    return pool.mul({pool.integer(Integer(static_cast<long>(coefficient))),
                     pool.func("u", {pool.add({n, pool.integer(Integer(static_cast<long>(shift)))})})});
  }
};

TEST_F(Recurrences, EveryStopIsStoppedWithTheRefusal) {
  // (E - 1)(E - 2)(E - 3)(E + 5) u = 0, and an order-2 recurrence with a
  // polynomial right-hand side and initial values.
  const ExprId order4 = pool.add({term(1, 4), term(-1, 3), term(-19, 2), term(49, 1), term(-30, 0)});
  // Reads u(n+2) - 3u(n+1) + 2u(n) - n^3 = 0. Its characteristic roots are 1 and 2, so the
  // particular polynomial for n^3 has degree 3 + 1 = 4.
  const ExprId order2 = pool.add({term(1, 2), term(-3, 1), term(2, 0), pool.mul({pool.integer(Integer(-1L)), pool.pow(n, pool.integer(Integer(3L)))})});
  const InitialValues initials{{0, pool.integer(Integer(1L))}, {1, pool.integer(Integer(4L))}};
  // Read from u(n) upwards this is u(n+2) = u(n+1) + u(n); x^2 - x - 1 has discriminant 5, so the
  // roots are irrational.
  const std::vector<Rational> fib{Rational(-1, 1), Rational(-1, 1), Rational(1, 1)};
  const std::vector<ExprId> fib_initials{pool.integer(Integer(0L)), pool.integer(Integer(1L))};
  // The calls must succeed without a limit first; otherwise a later failure could come from the
  // recurrence and not from the budget.
  ASSERT_TRUE(solve(pool, order4, n, "u", std::nullopt));
  ASSERT_TRUE(solve(pool, order2, n, "u", initials));
  ASSERT_TRUE(recurrence::solve_linear_homogeneous(pool, n, fib, fib_initials));

  // Each call reduces its result to the error, or nullopt on success, which is the form the helper
  // takes. The lambdas hold references to the locals above.
  const std::vector<std::pair<std::string, std::function<std::optional<RsolveError>()>>> rsolve_calls = {
      {"order 4", [&]() -> std::optional<RsolveError> {
         auto r = solve(pool, order4, n, "u", std::nullopt);
         return r ? std::nullopt : std::optional(r.error());
       }},
      {"order 2 with rhs and initials", [&]() -> std::optional<RsolveError> {
         auto r = solve(pool, order2, n, "u", initials);
         return r ? std::nullopt : std::optional(r.error());
       }},
  };
  testing_support::expect_stopped_under_every_way(rsolve_calls);
  using recurrence::LinearRecurrenceError;
  // A separate list is needed because the closed forms report a different error type.
  const std::vector<std::pair<std::string, std::function<std::optional<LinearRecurrenceError>()>>> closed_calls = {
      {"fibonacci", [&]() -> std::optional<LinearRecurrenceError> {
         auto r = recurrence::solve_linear_homogeneous(pool, n, fib, fib_initials);
         return r ? std::nullopt : std::optional(r.error());
       }},
  };
  testing_support::expect_stopped_under_every_way(closed_calls);

  // Under every step limit a failure is the stop, never another kind.
  for (const auto& [name, call] : rsolve_calls) {
    const int stops = testing_support::sweep_step_limits(20000, [&, &name = name] {
      // The row's label selects the equation and the initial values, so any label other than
      // "order 4" runs order2.
      auto r = solve(pool, name == "order 4" ? order4 : order2, n, "u",
                     name == "order 4" ? std::optional<InitialValues>() : std::optional(initials));
      // Success is accepted at any limit, since a large enough one lets the call finish; a failure
      // has to be Stopped.
      if (!r) {
        EXPECT_EQ(r.error().kind(), RsolveErrorKind::Stopped) << name << ": " << r.error().message();
      }
      return r;
    });
    // Without at least one stop the check inside the sweep would never have run.
    EXPECT_GT(stops, 0) << name;
  }
  // Nor is a closed form answered while a refusal of a simplification is
  // pending: each limit gives the unstopped answer or the stop.
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                300, [&] { return solve(pool, order2, n, "u", initials); }, [](ExprId a, ExprId b) { return a == b; }),
            5);
}

// A stopped error passes on the code and message of the budget error unchanged, so a caller sees
// the budget's own code. budget_refusal() also separates the cases: it points to the carried
// refusal for a stop and is null for the other kinds tried here.
TEST(RecurrenceErrors, StopShowsTheRefusal) {
  const budget::BudgetError cancel = budget::BudgetError::Cancelled{};
  const RsolveError r = RsolveError::stopped(cancel);
  EXPECT_EQ(r.kind(), RsolveErrorKind::Stopped);
  EXPECT_EQ(r.code(), cancel.code());
  EXPECT_EQ(r.message(), cancel.message());
  ASSERT_NE(r.budget_refusal(), nullptr);
  EXPECT_EQ(*r.budget_refusal(), cancel);
  EXPECT_EQ(RsolveError::unsupported("x").budget_refusal(), nullptr);
  // The closed-form error type follows the same contract as RsolveError.
  const auto l = recurrence::LinearRecurrenceError::stopped(cancel);
  EXPECT_EQ(l.kind(), recurrence::LinearRecurrenceError::Kind::Stopped);
  EXPECT_EQ(l.code(), cancel.code());
  EXPECT_EQ(l.message(), cancel.message());
  ASSERT_NE(l.budget_refusal(), nullptr);
  EXPECT_EQ(recurrence::LinearRecurrenceError::initial_count(2, 1).budget_refusal(), nullptr);
}

}  // namespace
}  // namespace tessaryn::rsolve
