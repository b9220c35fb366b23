#include "kernel/stack_guard.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::stack {

namespace {

thread_local uint64_t t_segments = 0;

std::array<AmbientHook, kMaxAmbientHooks> g_hooks{};
std::atomic<std::size_t> g_hook_count{0};

// The hooks' states, taken on the calling thread and released there when
// the segment is over (or could not start).
struct HookStates {
  std::size_t count = 0;
  std::array<void*, kMaxAmbientHooks> state{};

  HookStates() = default;
  HookStates(const HookStates&) = delete;
  HookStates& operator=(const HookStates&) = delete;
  ~HookStates() {
    for (std::size_t i = count; i-- > 0;) g_hooks[i].release(state[i]);
  }
  void capture() {
    const std::size_t n = g_hook_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
      state[i] = g_hooks[i].capture();
      count = i + 1;
    }
  }
};

struct SegmentTask {
  void (*fn)(void*);
  void* ctx;
  // The kernel's own per-thread state of the caller.
  budget::FrameRef frame;
  CreationGate* gate;
  IdBlockRun* id_blocks;
  const HookStates* hooks;
  std::size_t next_hook = 0;  // the hook whose adopt comes next
  std::exception_ptr error;
  // The pending budget refusal: the caller's goes in (so the work below sees
  // that its computation has stopped), the segment's comes back out (a stop
  // recorded deep in the recursion is the caller's stop, and the segment's
  // own slot ends with its thread).
  std::optional<budget::BudgetError> refusal;
};

// Adopts the hooks' states one inside the other, the first installed
// outermost, and runs the work innermost.
void adopt_hooks_and_run(void* p) {
  auto* task = static_cast<SegmentTask*>(p);
  if (task->next_hook == task->hooks->count) {
    task->fn(task->ctx);
    return;
  }
  const std::size_t i = task->next_hook++;
  g_hooks[i].adopt(task->hooks->state[i], &adopt_hooks_and_run, task);
}

// The body run on a new segment: the thread's guard record starts afresh
// (no base, 12 MiB, depth 1 for the hand-off, limit 768), the work adopts
// the caller's state and runs, and the depth is given back on the way out.
// One body serves every guarded recursion: the work reaches its steps and
// the run's records through the adopted state.
void* segment_entry(void* p) {
  auto* task = static_cast<SegmentTask*>(p);
  StackGuard& guard = current_guard();
  guard = StackGuard{0, kSegmentAllowedBytes, 1, kSegmentDepthLimit};
  try {
    budget::AdoptFrame frame(task->frame);
    CreationGateScope gate(task->gate);
    IdBlockScope id_blocks(task->id_blocks);
    budget::refusal_slot() = std::move(task->refusal);
    task->refusal.reset();
    adopt_hooks_and_run(task);
  } catch (...) {
    task->error = std::current_exception();
  }
  task->refusal = budget::take_refusal();
  guard.depth = guard.depth > 0 ? guard.depth - 1 : 0;
  return nullptr;
}

}  // namespace

namespace detail {
thread_local constinit StackGuard t_guard;
}  // namespace detail

uint64_t segments_started() noexcept { return t_segments; }

void install_ambient_hook(AmbientHook hook) noexcept {
  const std::size_t n = g_hook_count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i)
    if (g_hooks[i].capture == hook.capture && g_hooks[i].adopt == hook.adopt && g_hooks[i].release == hook.release)
      return;
  if (n >= kMaxAmbientHooks || hook.capture == nullptr || hook.adopt == nullptr || hook.release == nullptr) return;
  g_hooks[n] = hook;
  g_hook_count.store(n + 1, std::memory_order_release);
}

void run_on_new_segment(void (*fn)(void*), void* ctx) {
  HookStates hooks;
  hooks.capture();
  SegmentTask task{fn, ctx, budget::current_frame(), creation_gate(), id_block_run(), &hooks, 0, nullptr,
                   budget::refusal_slot()};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kSegmentStackBytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &segment_entry, &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic(std::string("failed to spawn stack segment for deep recursion: ") + std::strerror(rc));
  ++t_segments;
  pthread_join(thread, nullptr);
  if (task.refusal) budget::record_refusal(*task.refusal);
  if (task.error) std::rethrow_exception(task.error);
}

}  // namespace tessaryn::stack
