#include "simplify/stack.h"

#include <flint/flint.h>
#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

#include "base/panic.h"
#include "simplify/ambient.h"

namespace tessaryn::stack {

namespace {

thread_local uint64_t t_segments = 0;

struct SegmentTask {
  void (*fn)(void*);
  void* ctx;
  ambient::Snapshot state;
  std::exception_ptr error;
};

// The body run on a new segment: the thread's guard record starts afresh
// (no base, 12 MiB, depth 1 for the hand-off, limit 768), the work adopts
// the caller's run state and runs, and the depth is given back on the way
// out. One body serves the engine and the fork-join simplifier alike: the
// work is the node rewrite of either, with its steps and the run's
// expansion-limit sink reached through the caller's state.
void* segment_entry(void* p) {
  auto* task = static_cast<SegmentTask*>(p);
  StackGuard& guard = current_guard();
  guard = StackGuard{0, kSegmentAllowedBytes, 1, kSegmentDepthLimit};
  try {
    ambient::Adopt adopt(task->state);
    task->fn(task->ctx);
  } catch (...) {
    task->error = std::current_exception();
  }
  guard.depth = guard.depth > 0 ? guard.depth - 1 : 0;
  // FLINT caches cleared integers per thread; release them before the
  // thread ends so that the memory count stays right.
  flint_cleanup();
  return nullptr;
}

}  // namespace

namespace detail {
thread_local constinit StackGuard t_guard;
}  // namespace detail

uint64_t segments_started() noexcept { return t_segments; }

void run_on_new_segment(void (*fn)(void*), void* ctx) {
  SegmentTask task{fn, ctx, ambient::capture(), nullptr};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kSegmentStackBytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &segment_entry, &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic(std::string("failed to spawn stack segment for deep recursion: ") + std::strerror(rc));
  ++t_segments;
  pthread_join(thread, nullptr);
  if (task.error) std::rethrow_exception(task.error);
}

}  // namespace tessaryn::stack
