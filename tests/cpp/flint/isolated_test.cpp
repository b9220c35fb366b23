// Work run in a child process: its text comes back, a budget stop kills it
// within a few polls, and a failure of the child is told apart from a
// refusal of memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "budget/budget.h"
#include "flint/isolated.h"
#include "../support/budget_stops.h"

namespace tessaryn::flint {
namespace {

using Outcome = IsolatedRun::Outcome;

TEST(Isolated, TheChildsTextComesBackWhole) {
  // More than one pipe buffer of text, made from what the child captured.
  const std::string seed = "0123456789abcdef";
  IsolatedRun r = run_isolated([&] {
    std::string out;
    for (int i = 0; i < 20000; ++i) out += seed;
    return out;
  });
  ASSERT_EQ(r.outcome, Outcome::Done);
  ASSERT_EQ(r.output.size(), 20000u * seed.size());
  EXPECT_EQ(r.output.substr(0, 16), seed);
  EXPECT_EQ(r.output.substr(r.output.size() - 16), seed);
}

TEST(Isolated, AStopKillsTheChildPromptly) {
  const auto forever = [] {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::string();
  };
  struct Mode {
    budget::Budget limits;
    const char* code;
  };
  const Mode modes[] = {{budget::Budget{.wall = std::chrono::milliseconds(100)}, "E-BUDGET-001"},
                        {budget::Budget{.max_steps = 50}, "E-BUDGET-002"}};
  for (const Mode& m : modes) {
    budget::push_budget(m.limits);
    const auto start = std::chrono::steady_clock::now();
    IsolatedRun r = run_isolated(forever);
    const auto took = std::chrono::steady_clock::now() - start;
    budget::pop_budget();
    EXPECT_EQ(r.outcome, Outcome::Stopped);
    EXPECT_LT(took, std::chrono::milliseconds(500));
    std::optional<budget::BudgetError> stop = budget::take_refusal();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->code(), m.code);
  }
  budget::request_cancel();
  IsolatedRun r = run_isolated(forever);
  budget::clear_cancel();
  EXPECT_EQ(r.outcome, Outcome::Stopped);
  std::optional<budget::BudgetError> stop = budget::take_refusal();
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->code(), "E-BUDGET-003");
}

TEST(Isolated, MemoryAndOtherFailuresOfTheChild) {
  EXPECT_EQ(run_isolated([]() -> std::string { throw std::bad_alloc(); }).outcome, Outcome::OutOfMemory);
  EXPECT_EQ(run_isolated([]() -> std::string { std::abort(); }).outcome, Outcome::Failed);
  EXPECT_EQ(run_isolated([]() -> std::string { throw 7; }).outcome, Outcome::Failed);
  // Nothing is left pending after a failure.
  EXPECT_FALSE(budget::stopped());
}

// The checked run answers a stop as its refusal, the one left pending, and
// run_isolated keeps that refusal with its Stopped outcome; an unstopped run
// answers the child's text.
TEST(Isolated, TheCheckedRunAnswersTheStopAsItsRefusal) {
  const auto forever = [](IsolatedWriter&) {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  };
  std::string got;
  const auto read = [&](std::string_view v) {
    got.assign(v);
    return true;
  };
  const auto done = run_isolated_or_stop([](IsolatedWriter& w) { return w.put("seven", 5) && w.flush(); }, read);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(*done, Outcome::Done);
  EXPECT_EQ(got, "seven");
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    const auto stopped = run_isolated_or_stop(forever, read);
    way.end();
    std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(stopped.has_value()) << way.code;
    EXPECT_EQ(stopped.error().code(), way.code);
    ASSERT_TRUE(pending.has_value()) << way.code;
    EXPECT_EQ(stopped.error(), *pending);

    way.begin();
    const IsolatedRun run = run_isolated([] {
      for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return std::string();
    });
    way.end();
    pending = budget::take_refusal();
    EXPECT_EQ(run.outcome, Outcome::Stopped) << way.code;
    ASSERT_TRUE(run.refusal.has_value()) << way.code;
    EXPECT_EQ(run.refusal->code(), way.code);
    ASSERT_TRUE(pending.has_value()) << way.code;
    EXPECT_EQ(*run.refusal, *pending);
  }
}

}  // namespace
}  // namespace tessaryn::flint
