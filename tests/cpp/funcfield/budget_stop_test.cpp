// A budget stop met by a function-field operation comes back as the
// family's own stop (Kind Stopped, budget_refusal() set, the stop's
// E-BUDGET code and text), the same refusal that is left pending on the
// thread, and never as another kind of refusal (a size refusal, an
// undecided order, a failed consistency check).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "funcfield/divisor.h"
#include "funcfield/divisor_class.h"
#include "funcfield/element.h"
#include "funcfield/riemann_roch.h"
#include "support.h"

namespace tessaryn::funcfield::budget_stop_test {
namespace {

using namespace testing;

// What one call answered: success, or its error.
using Outcome = std::optional<FunctionFieldError>;

template <class T>
Outcome outcome(const std::expected<T, FunctionFieldError>& r) {
  if (r) return std::nullopt;
  return r.error();
}

struct Case {
  const char* name;
  std::function<Outcome()> run;
};

std::vector<Case> cases() {
  // y² = x³ + x + 1: (0, 1) − ∞ has infinite order; on y² = x³ + 1 the
  // class of (0, 1) − ∞ has order 3.
  const FunctionField N = hyp(Z({1, 1, 0, 1}));
  const Divisor P = *make_divisor(N, T({{pt(0, 1), 1}, {Place::infinity(), -1}}));
  const DivisorClass C = *DivisorClass::of(N, P);
  const FunctionField E = hyp(Z({1, 0, 0, 1}));
  const DivisorClass Q = *DivisorClass::of(E, *make_divisor(E, T({{pt(0, 1), 1}, {Place::infinity(), -1}})));
  return {
      {"from_coeffs", [] { return outcome(FunctionField::from_coeffs({Z({-1, 0, 0, -1}), Z({0, 1}), Z({1})})); }},
      {"hyperelliptic", [] { return outcome(FunctionField::hyperelliptic(Z({0, 4, 0, -5, 0, 1}))); }},
      {"class of a divisor", [N, P] { return outcome(DivisorClass::of(N, P)); }},
      {"class sum", [C] { return outcome(C.add(C)); }},
      {"class multiple", [C] { return outcome(C.scale(Integer(5))); }},
      {"order", [Q] { return outcome(Q.order()); }},
      {"is_torsion", [Q] { return outcome(Q.is_torsion()); }},
      {"is_principal", [N, P] { return outcome(N.is_principal(P)); }},
      {"reduced divisor", [C] { return outcome(C.reduced_divisor()); }},
      {"divisor of a polynomial function",
       [N] { return outcome(divisor_of_polynomial_function(N, Z({0, 1}), Z({}), "x")); }},
      {"riemann_roch at a finite place",
       [N] { return outcome(N.riemann_roch(*make_divisor(N, T({{pt(0, 1), 3}, {Place::infinity(), 2}})))); }},
      {"riemann_roch at infinity",
       [N] { return outcome(N.riemann_roch(*make_divisor(N, T({{Place::infinity(), 40}})))); }},
  };
}

// Each call, stopped before it starts, answers the stop itself.
TEST(FunctionFieldBudgetStop, EveryOperationAnswersItsStop) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.run().has_value()) << "the call fails without a stop";
    for (const testing_support::StopWay& way : testing_support::stop_ways()) {
      (void)budget::take_refusal();
      way.begin();
      const Outcome o = c.run();
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_TRUE(o.has_value()) << way.code;
      const budget::BudgetError* stop = o->budget_refusal();
      ASSERT_NE(stop, nullptr) << o->code() << ": " << o->message();
      EXPECT_EQ(o->kind, FunctionFieldErrorKind::Stopped);
      EXPECT_EQ(o->code(), way.code);
      EXPECT_EQ(o->code(), stop->code());
      EXPECT_EQ(o->message(), stop->message());
      ASSERT_TRUE(pending.has_value());
      EXPECT_EQ(*stop, *pending);
    }
  }
}

// Under every step limit a failure carries a stop exactly when a refusal is
// left pending, and that refusal; the order of a class of infinite order
// (refused as not torsion or undecided without a stop) and a Riemann–Roch
// space are stopped at many points of their work.
TEST(FunctionFieldBudgetStop, StepLimitsStopWithTheRefusal) {
  const FunctionField N = hyp(Z({1, 1, 0, 1}));
  const DivisorClass C = *DivisorClass::of(N, *make_divisor(N, T({{pt(0, 1), 1}, {Place::infinity(), -1}})));
  EXPECT_GT(testing_support::sweep_step_limits(20000, [&] { return C.order(); }), 0);
  const Divisor D = *make_divisor(N, T({{pt(0, 1), 6}, {pt(0, -1), 4}, {Place::infinity(), 3}}));
  EXPECT_GT(testing_support::sweep_step_limits(20000, [&] { return N.riemann_roch(D); }), 5);
}

// A refusal of size stays a refusal of size: no stop is carried.
TEST(FunctionFieldBudgetStop, SizeRefusalsCarryNoStop) {
  const FunctionField N = hyp(Z({1, 1, 0, 1}));
  const DivisorClass C = *DivisorClass::of(N, *make_divisor(N, T({{pt(0, 1), 1}, {Place::infinity(), -1}})));
  auto r = C.scale(Integer::pow2(70));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FunctionFieldErrorKind::TooLarge);
  EXPECT_EQ(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().code(), "E-FFLD-010");
  EXPECT_FALSE(budget::take_refusal().has_value());
}

}  // namespace
}  // namespace tessaryn::funcfield::budget_stop_test
