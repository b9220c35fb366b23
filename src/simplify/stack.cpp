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

thread_local StackGuard t_guard;
thread_local uint64_t t_segments = 0;

struct SegmentTask {
  void (*fn)(void*);
  void* ctx;
  ambient::Snapshot state;
  std::exception_ptr error;
};

void* segment_main(void* p) {
  auto* task = static_cast<SegmentTask*>(p);
  t_guard = StackGuard{0, kSegmentAllowedBytes, 1, kSegmentDepthLimit};
  try {
    ambient::Adopt adopt(task->state);
    task->fn(task->ctx);
  } catch (...) {
    task->error = std::current_exception();
  }
  t_guard.depth = t_guard.depth > 0 ? t_guard.depth - 1 : 0;
  // FLINT caches cleared integers per thread; release them before the
  // thread ends so that the memory count stays right.
  flint_cleanup();
  return nullptr;
}

}  // namespace

StackGuard& current_guard() noexcept { return t_guard; }
uint64_t segments_started() noexcept { return t_segments; }

namespace detail {
bool enter(StackGuard& g, uintptr_t here) noexcept {
  const std::size_t used = (g.base != 0 && g.base > here) ? g.base - here : 0;
  if (g.base == 0 || here > g.base) g.base = here;
  if (g.depth < g.depth_limit && used < g.allowed_bytes) {
    ++g.depth;
    return true;
  }
  return false;
}
}  // namespace detail

void run_on_new_segment(void (*fn)(void*), void* ctx) {
  SegmentTask task{fn, ctx, ambient::capture(), nullptr};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kSegmentStackBytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &segment_main, &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic(std::string("failed to spawn stack segment for deep recursion: ") + std::strerror(rc));
  ++t_segments;
  pthread_join(thread, nullptr);
  if (task.error) std::rethrow_exception(task.error);
}

}  // namespace tessaryn::stack
