#include "flint/thread_cleanup.h"

#include <flint/flint.h>

#include "kernel/stack_guard.h"

namespace tessaryn::flint {

namespace {

thread_local ThreadCleanupState t_state = ThreadCleanupState::kNotRegistered;

// Constructed on a thread's first registration; its destructor runs among
// the thread's thread-local destructors when the thread ends.
struct ExitAction {
  ExitAction() = default;
  ExitAction(const ExitAction&) = delete;
  ExitAction& operator=(const ExitAction&) = delete;
  ~ExitAction() {
    if (t_state == ThreadCleanupState::kRegistered) {
      t_state = ThreadCleanupState::kDone;
      flint_cleanup();
    }
  }
};

}  // namespace

void register_thread_cleanup() noexcept {
  if (t_state != ThreadCleanupState::kNotRegistered) return;
  thread_local ExitAction action;
  static_cast<void>(action);
  t_state = ThreadCleanupState::kRegistered;
}

ThreadCleanupState thread_cleanup_state() noexcept { return t_state; }

void install_stack_segment_cleanup() noexcept {
  // Nothing to carry: the segment registers its own clean-up before the
  // work runs, and the clean-up runs as the segment's thread ends.
  stack::install_ambient_hook({[]() -> void* { return nullptr; },
                               [](void*, void (*fn)(void*), void* ctx) {
                                 register_thread_cleanup();
                                 fn(ctx);
                               },
                               [](void*) noexcept {}});
}

}  // namespace tessaryn::flint
