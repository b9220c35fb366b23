// Ways of stopping a call, and a sweep of step limits, for tests that check
// that a budget stop comes back as the family's own stop value (carrying the
// refusal), never as another kind of error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"

namespace tessaryn::testing_support {

// A way to stop the next call: `begin` before it, `end` after it; `code` is
// the refusal's code.
struct StopWay {
  const char* code;
  std::function<void()> begin;
  std::function<void()> end;
};

// A frame of one step spent before the call (its first poll refuses), and a
// cancel request.
inline std::vector<StopWay> stop_ways() {
  return {
      {"E-BUDGET-002",
       [] {
         budget::push_budget(budget::Budget{.max_steps = 1});
         while (budget::check()) {
         }
       },
       [] { budget::pop_budget(); }},
      {"E-BUDGET-003", [] { budget::request_cancel(); }, [] { budget::clear_cancel(); }},
  };
}

// Runs `call` (answering a std::expected) and answers its error, or nothing
// when it succeeded.
template <class Call>
auto failure(Call call) -> std::optional<typename decltype(call())::error_type> {
  auto r = call();
  if (r) return std::nullopt;
  return r.error();
}

// The value of a call (answering a std::expected whose error has message())
// that must not stop or fail: a failure fails the test and answers T{}.
template <class T, class E>
T unstopped(std::expected<T, E> r) {
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r ? std::move(*r) : T{};
}

// Named calls that answer the error they failed with, or nothing.
template <class Error>
using FailingCalls = std::vector<std::pair<const char*, std::function<std::optional<Error>()>>>;

// Runs each named call (answering the error it failed with, or nothing)
// under every way of stopping it: each must fail with its family's stop,
// carrying the refusal left pending, under that way's code.
template <class Calls>
void expect_stopped_under_every_way(const Calls& calls) {
  for (const StopWay& stop : stop_ways()) {
    for (const auto& [name, call] : calls) {
      budget::refusal_slot().reset();
      stop.begin();
      const auto err = call();
      stop.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_TRUE(err.has_value()) << name << " " << stop.code;
      ASSERT_NE(err->budget_refusal(), nullptr) << name << " " << stop.code << ": " << err->message();
      EXPECT_EQ(err->code(), stop.code) << name;
      ASSERT_TRUE(pending.has_value()) << name;
      EXPECT_EQ(*err->budget_refusal(), *pending) << name;
    }
  }
}

// Runs each named call (answering the refusal it stopped with, or nothing)
// unstopped, where it must answer no refusal, and under every way of
// stopping it, where it must answer that way's refusal, the one left
// pending.
template <class Calls>
void expect_refusal_under_every_way(const Calls& calls) {
  for (const auto& [name, call] : calls) EXPECT_FALSE(call().has_value()) << name;
  EXPECT_FALSE(budget::stopped());
  for (const StopWay& way : stop_ways()) {
    for (const auto& [name, call] : calls) {
      way.begin();
      const std::optional<budget::BudgetError> got = call();
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_TRUE(got.has_value()) << name << " " << way.code;
      EXPECT_EQ(got->code(), way.code) << name;
      ASSERT_TRUE(pending.has_value()) << name << " " << way.code;
      EXPECT_EQ(*got, *pending) << name;
    }
  }
}

// A bare budget stop in the form the sweeps read (budget_refusal(), code(),
// message()), for calls that answer std::expected<T, budget::BudgetError>:
// `as_sweep_error(call())`.
struct BareStop {
  budget::BudgetError stop;
  const budget::BudgetError* budget_refusal() const { return &stop; }
  std::string_view code() const { return stop.code(); }
  std::string message() const { return stop.message(); }
};
template <class T>
std::expected<T, BareStop> as_sweep_error(std::expected<T, budget::BudgetError> r) {
  if (!r) return std::unexpected(BareStop{std::move(r.error())});
  return std::move(*r);
}

// Runs `call` (answering a std::expected whose error has budget_refusal()
// and message()) under step limits from 1 up to `max_steps`, each half as
// large again as the one before. Each failure must carry a stop exactly when
// a refusal is pending after the call, and that refusal. Answers how many
// runs stopped.
template <class Call>
int sweep_step_limits(std::uint64_t max_steps, Call call) {
  int stops = 0;
  for (std::uint64_t steps = 1; steps <= max_steps; steps = steps * 3 / 2 + 1) {
    (void)budget::take_refusal();
    budget::push_budget(budget::Budget{.max_steps = steps});
    auto r = call();
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    if (r) continue;
    const budget::BudgetError* stop = r.error().budget_refusal();
    EXPECT_EQ(stop != nullptr, pending.has_value()) << steps << ": " << r.error().message();
    if (stop && pending) {
      EXPECT_EQ(*stop, *pending) << steps;
    }
    stops += stop != nullptr;
  }
  return stops;
}

// Runs call() (a std::expected whose error has budget_refusal() and
// code()) under every step limit from 1 to `dense` and then every eighth
// larger up to ten times that:
// each run answers what the unstopped run answers (same(value, wanted)) or
// the stop, carrying the refusal left pending; never another error, and
// never a value while a refusal is pending. Answers how many runs stopped.
template <class Call, class Same>
int expect_the_answer_or_the_stop(std::uint64_t dense, Call call, Same same) {
  const auto want = call();
  EXPECT_FALSE(budget::stopped());
  int stops = 0;
  for (std::uint64_t steps = 1; steps <= 10 * dense; steps += steps < dense ? 1 : steps / 8) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    const auto got = call();
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    if (!got && got.error().budget_refusal()) {
      EXPECT_TRUE(pending.has_value()) << steps;
      if (pending) {
        EXPECT_EQ(*got.error().budget_refusal(), *pending) << steps;
      }
      ++stops;
      continue;
    }
    EXPECT_FALSE(pending.has_value()) << steps << ": answered while " << pending->message();
    EXPECT_EQ(got.has_value(), want.has_value()) << steps << (got ? "" : ": " + got.error().message());
    if (got && want) {
      EXPECT_TRUE(same(*got, *want)) << steps;
    }
    if (!got && !want) {
      EXPECT_EQ(got.error().code(), want.error().code()) << steps;
    }
  }
  return stops;
}

}  // namespace tessaryn::testing_support
