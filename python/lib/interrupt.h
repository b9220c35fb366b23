// Ctrl-C during work that runs with the interpreter lock released.
//
// CPython's own SIGINT handler only notes the signal; the Python-level handler
// (KeyboardInterrupt by default) runs once the main thread is back in the
// interpreter. Work that runs without the lock would not see it until it
// returned. So the module's SIGINT handler first calls the interpreter's
// own, so that the signal is noted for Python, and then, while the main
// thread runs such work, sets that call's cancel token, which the work's
// budget checks read (budget::CancelScope).
//
// - Only the main thread's calls are watched: it is the thread Python runs
//   signal handlers on. Other threads' calls go on; the process-wide cancel
//   flag is neither set nor cleared.
// - The handler is (re)installed when a watched section starts after a quiet
//   spell, and by a watcher thread every few milliseconds while sections
//   run, whenever the interpreter's own handler is found in place (for
//   example after signal.signal): ours wraps it. SIG_IGN and SIG_DFL mean no
//   interception; the handler of another library is never replaced (when it
//   calls the handler it replaced, ours among them, the signal still
//   arrives). A section itself makes no system call.
// - The signal handler touches lock-free atomics only.
// - A call whose section saw the token set is finished by the trampoline
//   (guard.h): its result or error is discarded and the Python-level handler
//   runs; when that raises, its exception is the call's error, otherwise the
//   call fails with the budget's Cancelled error.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "budget/budget.h"

namespace tessaryn::lib {

namespace detail {
// Per thread, for the call that is running: 0 no interrupt, 1 a watched
// section saw its token set, 2 the signal's exception is already pending
// (raised by the worker's own signal poll). The trampoline saves it on
// entry, acts on it on exit and restores the enclosing call's state.
enum : std::uint8_t { kNoInterrupt = 0, kInterrupted = 1, kInterruptRaised = 2 };
inline thread_local constinit std::uint8_t t_interrupt = kNoInterrupt;
}  // namespace detail

// Watches one lock-released section for SIGINT. Construct with the lock
// held, before releasing it; destroy after taking it back.
class InterruptWatch {
 public:
  // The section's own token, installed as the calling thread's cancel token
  // for the watch's lifetime (the work runs on this thread).
  InterruptWatch() noexcept;
  // `token` is set on a signal; the caller installs it where the work runs
  // (a worker thread's CancelScope).
  explicit InterruptWatch(std::atomic<bool>* token) noexcept;
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  void start(std::atomic<bool>* token) noexcept;

  std::atomic<bool> own_{false};
  std::atomic<bool>* published_ = nullptr;
  std::optional<budget::CancelScope> scope_;
};

}  // namespace tessaryn::lib
