// The frames that tessaryn.push_budget pushes, read back on the core side.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "budget/budget.h"
#include "helpers.h"

namespace tessaryn::lib::test::budget_functions_test {
namespace {

using std::chrono::nanoseconds;

TEST(BudgetFunctions, WallLimitIsTheNearestNanosecond) {
  struct Case {
    const char* wall_ms;
    nanoseconds wall;
    const char* shown;  // as refusal messages print the limit
  };
  const Case cases[] = {
      // Neither 1001 / 1000 nor 4.1 / 1000 is exact as a double; both sit
      // just below the true value.
      {"1001", nanoseconds(1'001'000'000), "1.001s"},
      {"4.1", nanoseconds(4'100'000), "4.1ms"},
      {"1.5", nanoseconds(1'500'000), "1.5ms"},
      {"-0.0", nanoseconds(0), "0ns"},
      {"1e300", nanoseconds(3'153'600'000'000'000'000), "3153600000s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall_ms);
    const std::string failure = run_python(std::string("tessaryn.push_budget(wall_ms=") + c.wall_ms + ")");
    ASSERT_TRUE(failure.empty()) << failure;
    const budget::FrameRef frame = budget::current_frame();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame.wall().has_value());
    EXPECT_EQ(frame.wall()->count(), c.wall.count());
    EXPECT_EQ(budget::format_duration(*frame.wall()), c.shown);
    const std::string popped = run_python("tessaryn.pop_budget()");
    ASSERT_TRUE(popped.empty()) << popped;
  }
  EXPECT_FALSE(budget::is_budget_active());
}

}  // namespace
}  // namespace tessaryn::lib::test::budget_functions_test
