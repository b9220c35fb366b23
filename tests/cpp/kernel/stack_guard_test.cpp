// The stack guard's install point: the per-thread state of a higher layer,
// installed as an ambient hook, follows guarded work onto every segment and
// is put back when the segment's work is over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <string>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/stack_guard.h"

namespace tessaryn {
namespace {

// The fake layer's per-thread word, and what its hook did.
thread_local int64_t t_word = 0;
std::atomic<int> g_captured{0};
std::atomic<int> g_released{0};
std::atomic<int> g_live{0};                // captured states not yet released
std::atomic<int64_t> g_after_restore{-1};  // the segment's word once its work ended

void* capture_word() {
  ++g_captured;
  ++g_live;
  return new int64_t(t_word);
}

void adopt_word(void* state, void (*fn)(void*), void* ctx) {
  struct Restore {
    int64_t saved = t_word;
    ~Restore() {
      t_word = saved;
      g_after_restore = t_word;
    }
  } restore;
  t_word = *static_cast<const int64_t*>(state);
  fn(ctx);
}

void release_word(void* state) noexcept {
  --g_live;
  ++g_released;
  delete static_cast<int64_t*>(state);
}

void install_fake_layer() { stack::install_ambient_hook({&capture_word, &adopt_word, &release_word}); }

// A guarded recursion `depth` levels deep that checks the word at every
// level; returns the number of levels that saw `want`.
int levels_seeing(int depth, int64_t want) {
  if (depth == 0) return 0;
  int below = 0;
  stack::rewrite_guarded([&](bool) { below = levels_seeing(depth - 1, want); });
  return below + (t_word == want ? 1 : 0);
}

TEST(StackGuardAmbient, InstalledStateReachesTheSegmentAndIsRestored) {
  install_fake_layer();
  install_fake_layer();  // a second install is ignored: one capture per segment
  const int captured = g_captured.load();
  const int released = g_released.load();
  t_word = 41;
  g_after_restore = -1;
  struct Seen {
    int64_t word = 0;
    pthread_t thread{};
  } seen;
  stack::run_on_new_segment(
      [](void* p) {
        auto* s = static_cast<Seen*>(p);
        s->word = t_word;
        s->thread = pthread_self();
        t_word = 7;  // the segment changes its own word only
      },
      &seen);
  EXPECT_EQ(seen.word, 41);
  EXPECT_FALSE(pthread_equal(seen.thread, pthread_self()));
  EXPECT_EQ(g_after_restore.load(), 0);  // the segment thread's own word is back
  EXPECT_EQ(t_word, 41);                 // the caller's word is untouched
  EXPECT_EQ(g_captured.load() - captured, 1);
  EXPECT_EQ(g_released.load() - released, 1);
  EXPECT_EQ(g_live.load(), 0);
}

TEST(StackGuardAmbient, StateFollowsAcrossNestedSegments) {
  install_fake_layer();
  // A chain that needs several nested segments: each later segment captures
  // the word from the segment before it, which adopted it.
  for (int64_t word : {5, -3}) {
    t_word = word;
    const uint64_t before = stack::segments_started();
    const int captured = g_captured.load();
    const int depth = 4 * static_cast<int>(stack::kSegmentDepthLimit);
    EXPECT_EQ(levels_seeing(depth, word), depth) << word;
    EXPECT_GT(stack::segments_started(), before) << word;
    EXPECT_GE(g_captured.load() - captured, 4) << word;  // at least one per segment
    EXPECT_EQ(g_live.load(), 0) << word;
    EXPECT_EQ(t_word, word);
  }
}

// A guarded recursion `depth` levels deep that records a cancel refusal at
// its bottom (on whatever segment that is) and answers, at every level on the
// way back, whether the level's thread sees the computation as stopped.
int levels_seeing_the_stop(int depth) {
  if (depth == 0) {
    budget::record_refusal(budget::BudgetError::Cancelled{});
    return 0;
  }
  int below = 0;
  stack::rewrite_guarded([&](bool) { below = levels_seeing_the_stop(depth - 1); });
  return below + (budget::stopped() ? 1 : 0);
}

// A budget stop recorded deep in a recursion that moved to segments is the
// caller's stop: it comes back to every waiting thread, and a refusal the
// caller already holds is seen on the segments below.
TEST(StackGuardBudget, RefusalOnASegmentReachesTheCaller) {
  (void)budget::take_refusal();
  const uint64_t before = stack::segments_started();
  const int depth = 3 * static_cast<int>(stack::kSegmentDepthLimit);
  EXPECT_EQ(levels_seeing_the_stop(depth), depth);
  EXPECT_GT(stack::segments_started(), before);
  std::optional<budget::BudgetError> got = budget::take_refusal();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->code(), "E-BUDGET-003");

  budget::record_refusal(budget::BudgetError::Cancelled{});
  bool seen_below = false;
  stack::run_on_new_segment([](void* p) { *static_cast<bool*>(p) = budget::stopped(); }, &seen_below);
  EXPECT_TRUE(seen_below);
  EXPECT_TRUE(budget::take_refusal().has_value());
  EXPECT_FALSE(budget::stopped());
}

TEST(StackGuardAmbient, PanicOnSegmentRestoresAndReleases) {
  install_fake_layer();
  t_word = 9;
  g_after_restore = -1;
  const int released = g_released.load();
  try {
    stack::run_on_new_segment(
        [](void*) {
          t_word = 11;
          panic("boom on segment");
        },
        nullptr);
    ADD_FAILURE() << "the panic did not reach the caller";
  } catch (const InternalFailure& e) {
    EXPECT_EQ(e.message(), "boom on segment");
  }
  EXPECT_EQ(g_after_restore.load(), 0);
  EXPECT_EQ(g_released.load() - released, 1);
  EXPECT_EQ(g_live.load(), 0);
  EXPECT_EQ(t_word, 9);
}

}  // namespace
}  // namespace tessaryn
