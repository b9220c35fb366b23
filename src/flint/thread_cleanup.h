// FLINT's per-thread caches and their release when a thread ends.
//
// FLINT keeps caches per thread (cleared integers, constants such as pi at
// the largest precision asked for); they are released only by
// flint_cleanup() on that thread. Code that creates FLINT objects calls
// register_thread_cleanup() first: the first call on a thread arranges for
// flint_cleanup() to run when the thread ends, later calls do nothing.
#pragma once

#include <cstdint>

namespace tessaryn::flint {

// Where the calling thread stands with its clean-up.
enum class ThreadCleanupState : uint8_t {
  kNotRegistered = 0,
  kRegistered = 1,
  kDone = 2,  // already ran (the thread is ending)
};

// Registers, once per thread, the thread-exit action that calls
// flint_cleanup(). Cheap after the first call on a thread.
void register_thread_cleanup() noexcept;

// The calling thread's state.
ThreadCleanupState thread_cleanup_state() noexcept;

// Installs the stack guard's hook (kernel/stack_guard.h) that registers the
// clean-up on every stack segment, so that the caches of a segment are
// released when it ends and the memory count stays right; called from
// install_layers.
void install_stack_segment_cleanup() noexcept;

}  // namespace tessaryn::flint
