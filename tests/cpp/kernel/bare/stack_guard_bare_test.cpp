// The stack guard before any layer is installed: deep guarded recursion
// moves to segments and comes back, and a segment still adopts the kernel's
// own per-thread state (the budget frame with its step count and cancel
// token, the creation gate).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/pool.h"
#include "kernel/stack_guard.h"

namespace tessaryn {
namespace {

struct NoGate final : CreationGate {
  void before_create() override {}
};

// A guarded chain of `depth` levels, each reading its guard record before
// its guarded call; returns the number of levels and keeps the largest depth
// limit seen in `max_limit` (a segment's once a level ran on one).
int chain(int depth, uint32_t& max_limit) {
  if (depth == 0) return 0;
  max_limit = std::max(max_limit, stack::current_guard().depth_limit);
  int below = 0;
  stack::rewrite_guarded([&](bool) { below = chain(depth - 1, max_limit); });
  return below + 1;
}

TEST(StackGuardBare, DeepChainsMoveToSegmentsAndReturn) {
  struct Case {
    int depth;
    bool on_segments;
  };
  for (const Case c : {Case{10, false}, Case{static_cast<int>(stack::kThreadDepthLimit) + 2, true}, Case{3000, true}}) {
    uint32_t max_limit = 0;
    const uint64_t before = stack::segments_started();
    EXPECT_EQ(chain(c.depth, max_limit), c.depth);
    EXPECT_EQ(stack::segments_started() > before, c.on_segments) << c.depth;
    EXPECT_EQ(max_limit, c.on_segments ? stack::kSegmentDepthLimit : stack::kThreadDepthLimit) << c.depth;
    EXPECT_EQ(stack::current_guard().depth, 0u) << c.depth;
  }
}

TEST(StackGuardBare, SegmentAdoptsTheKernelsState) {
  budget::push_budget(budget::Budget{.max_steps = 1000});
  NoGate gate;
  CreationGateScope gate_scope(&gate);
  struct Seen {
    budget::FrameRef frame;
    CreationGate* gate = nullptr;
    bool checks_passed = true;
    pthread_t thread{};
  } seen;
  const budget::FrameRef caller = budget::current_frame();
  const uint64_t steps = caller.steps_taken();
  stack::run_on_new_segment(
      [](void* p) {
        auto* s = static_cast<Seen*>(p);
        s->frame = budget::current_frame();
        s->gate = creation_gate();
        s->thread = pthread_self();
        for (int i = 0; i < 10; ++i) s->checks_passed = s->checks_passed && budget::check().has_value();
      },
      &seen);
  EXPECT_FALSE(pthread_equal(seen.thread, pthread_self()));
  EXPECT_TRUE(seen.frame == caller);
  EXPECT_EQ(seen.gate, &gate);
  EXPECT_TRUE(seen.checks_passed);
  EXPECT_GE(caller.steps_taken() - steps, 10u);  // the segment's steps count in the caller's frame
  budget::pop_budget();
}

TEST(StackGuardBare, StepLimitAndPanicOnSegmentReachTheCaller) {
  budget::push_budget(budget::Budget{.max_steps = 5});
  bool refused = false;
  stack::run_on_new_segment(
      [](void* p) {
        for (int i = 0; i < 50 && !*static_cast<bool*>(p); ++i) *static_cast<bool*>(p) = !budget::check().has_value();
      },
      &refused);
  EXPECT_TRUE(refused);
  budget::pop_budget();
  try {
    stack::run_on_new_segment([](void*) { panic("boom on segment"); }, nullptr);
    ADD_FAILURE() << "the panic did not reach the caller";
  } catch (const InternalFailure& e) {
    EXPECT_EQ(e.message(), "boom on segment");
  }
}

}  // namespace
}  // namespace tessaryn
