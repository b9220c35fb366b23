// The process-wide cancel flag and frames carried into worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "budget/budget.h"
#include "base/panic.h"

using namespace std::chrono_literals;
namespace budget = tessaryn::budget;
using tessaryn::budget::Budget;
using tessaryn::budget::BudgetError;

namespace {

class ThreadsTest : public ::testing::Test {
 protected:
  // The cancel flag is process-wide and frames stay on the thread that pushed them, so either
  // would leak into the next test. Several tests end with a frame still pushed and rely on this
  // loop to empty the stack.
  void TearDown() override {
    budget::clear_cancel();
    while (budget::is_budget_active()) budget::pop_budget();
  }
};

TEST_F(ThreadsTest, CancelReachesEveryThreadUntilCleared) {
  std::atomic<int> started{0};
  std::atomic<int> cancelled{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&, t] {
      // Worker 0 runs under a frame whose limit it cannot reach and the other two have none, so
      // the cancel is seen both with and without a frame.
      if (t == 0) budget::push_budget(Budget{.max_steps = ~std::uint64_t{0}});
      started.fetch_add(1);
      for (;;) {
        auto r = budget::check();
        if (!r) {
          // A refusal of another kind also ends the worker but is not counted, which leaves the
          // total below 3.
          if (r.error().kind() == BudgetError::Kind::Cancelled) cancelled.fetch_add(1);
          return;
        }
        std::this_thread::yield();
      }
    });
  }
  while (started.load() < 3) std::this_thread::yield();
  // Each worker raises `started` after its setup, so worker 0's frame is in place before the flag
  // goes up.
  budget::request_cancel();
  for (auto& w : workers) w.join();
  EXPECT_EQ(cancelled.load(), 3);
  EXPECT_FALSE(budget::check());
  budget::clear_cancel();
  bool passes = false;
  std::thread([&] { passes = budget::check().has_value(); }).join();
  EXPECT_TRUE(passes);
}

TEST_F(ThreadsTest, FramesAreNotSeenByOtherThreads) {
  // A limit of 0 refuses the first check, so a worker that saw this frame could not pass.
  budget::push_budget(Budget{.max_steps = 0});
  bool worker_passes = false;
  bool worker_active = true;
  std::thread([&] {
    worker_active = budget::is_budget_active();
    worker_passes = budget::check().has_value();
    budget::push_budget(Budget{.max_steps = 5});  // leaks nowhere
  }).join();
  EXPECT_FALSE(worker_active);
  EXPECT_TRUE(worker_passes);
  // Still the caller's 0, not the 5 pushed by the worker.
  EXPECT_EQ(budget::current_frame().max_steps(), 0u);
  EXPECT_FALSE(budget::check());
}

TEST_F(ThreadsTest, AdoptedFrameSharesLimitsAndSteps) {
  // The limit lies below the 4 * 300 = 1200 checks made in all, so it runs out while the workers
  // are looping.
  budget::push_budget(Budget{.max_steps = 1000, .seed = 42, .max_bytes = ~std::uint64_t{0}});
  budget::FrameRef frame = budget::current_frame();
  ASSERT_TRUE(frame);

  constexpr int kWorkers = 4;
  std::atomic<int> passed{0};
  std::atomic<int> refused{0};
  std::atomic<bool> details_ok{true};
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; ++t) {
    workers.emplace_back([&] {
      budget::AdoptFrame adopt(frame);
      if (budget::current_frame() != frame || budget::budget_seed() != 42u ||
          budget::current_frame().start() != frame.start()) {
        details_ok = false;
      }
      for (int i = 0; i < 300; ++i) {
        auto r = budget::check();
        if (r) {
          passed.fetch_add(1);
        } else {
          // The kind is tested first: `||` stops there on a mismatch, so the pointer from `get_if`
          // is only followed for a Steps error.
          if (r.error().kind() != BudgetError::Kind::Steps ||
              r.error().get_if<BudgetError::Steps>()->limit != 1000) {
            details_ok = false;
          }
          refused.fetch_add(1);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_TRUE(details_ok);
  EXPECT_EQ(passed.load(), 1000) << "all workers count against one limit";
  // 1200 checks less 1000 passed gives 200 refused, however the threads interleave.
  EXPECT_EQ(refused.load(), kWorkers * 300 - 1000);
  // Refused checks are counted as steps too, so the total is 1200 and not 1000.
  EXPECT_EQ(frame.steps_taken(), static_cast<std::uint64_t>(kWorkers * 300));
  // This thread's own check is step 1201 on the same frame, and the error reports that count
  // beside the limit.
  EXPECT_EQ(budget::check().error(),
            BudgetError(BudgetError::Steps{1000, kWorkers * 300 + 1}));
}

TEST_F(ThreadsTest, AdoptedFrameSharesTheStartInstant) {
  budget::push_budget(Budget{.wall = 30ms});
  budget::FrameRef frame = budget::current_frame();
  // The 30ms are used up before the worker exists, so its refusal shows the clock runs from the
  // push and not from the adoption.
  std::this_thread::sleep_for(40ms);
  budget::CheckResult r;
  std::thread([&] {
    budget::AdoptFrame adopt(frame);
    r = budget::check_wall();
  }).join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), BudgetError::Kind::WallClock);
}

TEST_F(ThreadsTest, AdoptionScopeEndsCleanly) {
  budget::push_budget(Budget{.max_steps = 10});
  budget::FrameRef frame = budget::current_frame();
  bool inner_seen = false, adopted_kept = false, clean_after = false;
  std::thread([&] {
    budget::push_budget(Budget{.seed = 1});  // the worker's own frame
    budget::FrameRef own = budget::current_frame();
    {
      budget::AdoptFrame adopt(frame);
      budget::push_budget(Budget{.max_steps = 0});
      // The adopted frame allows 10 steps and has no wall limit, so a refusal here can only come
      // from the 0-step frame above it.
      inner_seen = !budget::check_wall();
      budget::pop_budget();
      budget::pop_budget();  // cannot pop the adopted frame
      adopted_kept = budget::current_frame() == frame;
      budget::push_budget(Budget{.seed = 2});  // left pushed: removed with the scope
    }
    // Had the frame with seed 2 outlived the scope, both the frame and the seed would differ here.
    clean_after = budget::current_frame() == own && budget::budget_seed() == 1u;
    budget::pop_budget();
    // One pop has to empty the worker's stack, which shows that the scope left nothing extra on
    // it.
    clean_after = clean_after && !budget::is_budget_active();
  }).join();
  EXPECT_TRUE(inner_seen);
  EXPECT_TRUE(adopted_kept);
  EXPECT_TRUE(clean_after);
  EXPECT_EQ(budget::current_frame(), frame) << "the caller's stack is untouched";
  EXPECT_EQ(budget::budget_seed(), std::nullopt);
  // The worker's one check ran under the inner frame, so the adopted one was never charged.
  EXPECT_EQ(frame.steps_taken(), 0u);
}

TEST_F(ThreadsTest, AdoptingNoFrameHidesTheThreadsOwn) {
  budget::FrameRef none = budget::current_frame();
  ASSERT_FALSE(none);
  budget::push_budget(Budget{.max_steps = 0});
  {
    // Adopting an empty reference is not a no-op: it puts "no frame" in front of the thread's
    // 0-step frame, so the check below passes.
    budget::AdoptFrame adopt(none);
    EXPECT_FALSE(budget::is_budget_active());
    EXPECT_TRUE(budget::check());
    budget::pop_budget();  // nothing to pop inside the scope
  }
  // The pop inside the scope did not reach through to the outer frame, which is back in force with
  // its limit of 0.
  EXPECT_TRUE(budget::is_budget_active());
  EXPECT_FALSE(budget::check());
}

// A thread-local object destroyed after the thread's frame stack: using the
// stack from its destructor is an internal failure, not a crash.
std::atomic<int> g_teardown_result{0};
// The result codes are 0 if the destructor never recorded anything, 1 if the push was accepted, 2
// if it threw with no frame active, and 3 if it threw while a frame still seemed active.
struct LateUser {
  bool armed = false;
  ~LateUser() {
    if (!armed) return;
    try {
      budget::push_budget(Budget{});
      g_teardown_result = 1;
    } catch (const tessaryn::InternalFailure&) {
      g_teardown_result = budget::is_budget_active() ? 3 : 2;
    }
  }
};

// A call's own token stops the checks of the thread it is installed on (and
// of workers adopting that thread's frame, with or without a frame), never
// those of another thread, and never touches the process-wide flag.
TEST_F(ThreadsTest, CancelTokenStopsOnlyItsOwnCall) {
  // The scope is given only a pointer, so the token is declared outside the block and outlives it.
  std::atomic<bool> token{false};
  std::atomic<bool> other_failed{false};
  std::atomic<bool> stop_other{false};
  // Polls during the whole life of the token without installing it; one refusal or cancelled state
  // is enough to fail the test.
  std::thread other([&] {
    while (!stop_other.load()) {
      if (!budget::check() || budget::is_cancelled()) other_failed.store(true);
    }
  });
  {
    budget::CancelScope scope(&token);
    EXPECT_TRUE(budget::check().has_value());
    token.store(true);
    // Each form of check must report the cancel, even a growth check from 0 to 0 that asks for
    // nothing.
    for (auto r : {budget::check(), budget::check_charging(5), budget::check_growth(0, 0)}) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), BudgetError::Kind::Cancelled);
    }
    EXPECT_TRUE(budget::is_cancelled());
    // A worker adopting this thread's (empty) frame sees the token too.
    budget::FrameRef frame = budget::current_frame();
    bool worker_cancelled = false;
    // The worker installs no CancelScope of its own, so the token can reach it only through the
    // adoption.
    std::thread([&] {
      budget::AdoptFrame adopt(frame);
      worker_cancelled = !budget::check().has_value();
    }).join();
    EXPECT_TRUE(worker_cancelled);
    {
      // A null token masks the outer one although that is still set; the refusal after this block
      // shows the outer token is back.
      budget::CancelScope inner(nullptr);  // nested scopes restore in order
      EXPECT_TRUE(budget::check().has_value());
    }
    EXPECT_FALSE(budget::check().has_value());
  }
  EXPECT_TRUE(budget::check().has_value());  // the scope has ended
  EXPECT_FALSE(budget::is_cancelled());
  std::this_thread::sleep_for(5ms);
  stop_other.store(true);
  other.join();
  EXPECT_FALSE(other_failed.load());
  // A request of the process-wide flag meanwhile is not cleared by a token.
  budget::request_cancel();
  {
    std::atomic<bool> clear_token{false};
    budget::CancelScope scope(&clear_token);
  }
  EXPECT_TRUE(budget::is_cancelled());
}

TEST_F(ThreadsTest, StackUseDuringTeardownIsAnInternalFailure) {
  std::thread([] {
    // Thread-locals are destroyed in reverse order of construction. The push below first needs the
    // stack, so the stack goes first and this destructor finds it gone; pushing before this line
    // would defeat the test.
    thread_local LateUser late;  // constructed before the frame stack
    late.armed = true;
    budget::push_budget(Budget{.max_steps = 5});  // left for thread exit to clean up
  }).join();
  // Joining waits for the thread's thread-local destructors, so the result is final here.
  EXPECT_EQ(g_teardown_result.load(), 2);
}

}  // namespace
