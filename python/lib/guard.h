// The call guard between the interpreter and the library.
//
// Every Python-visible entry point of the module (module function, method,
// type slot) is a trampoline made by `lib::guarded<&body>`. The trampoline
// runs the body and guarantees that no C++ exception ever unwinds into the
// interpreter:
//   - tessaryn::InternalFailure (a panic, base/panic.h) and any other
//     std::exception become an instance of the internal-failure exception
//     `tessaryn.InternalFailure`, which derives from BaseException (so an
//     `except Exception:` handler does not swallow a broken invariant);
//   - std::bad_alloc becomes MemoryError.
// A body returns what its slot returns: a new reference, or the slot's
// failure value (nullptr, or -1 for integer slots) with the Python error
// indicator set.
//
// Budgets. Core work that a budget refusal stops (steps, wall clock, memory,
// cancellation) leaves the refusal in the thread's pending slot
// (budget::refusal_slot) and returns whatever it had. The trampoline starts
// every call with an empty slot and, when the body leaves a refusal there,
// discards the body's result and raises BudgetExceededError with the
// refusal's code instead: no call hands back a value that was cut short. A
// pending KeyboardInterrupt (or other signal exception) is kept as it is.
// The slot of an enclosing call (a body that runs Python code which calls
// back into the module) is set aside for the inner call and restored.
//
// Interrupts. A SIGINT that stops one of the body's lock-released sections
// (lib/interrupt.h) marks the call; the trampoline then discards whatever the
// body answered (a value or an error, typically Cancelled) and raises the
// exception of the Python-level SIGINT handler, or Cancelled when the
// handler raises nothing. The mark of an enclosing call is set aside and
// restored like its slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "budget/budget.h"
#include "lib/interrupt.h"
#include "lib/ref.h"

namespace tessaryn::lib {

// The internal-failure exception class (a borrowed reference; created on
// first use, never released). Raises nothing; returns nullptr only when the
// interpreter cannot create the class.
PyObject* internal_failure_class() noexcept;

// Sets the internal-failure exception with `message` as the pending error.
void raise_internal_failure(std::string_view message) noexcept;

// Turns the C++ exception currently being handled into the pending Python
// error. Call only from inside a catch block.
void set_error_from_current_exception() noexcept;

// References released where the interpreter lock was not held (for example
// by a thread-exit destructor) wait in a process-wide queue; they are
// released at the next guarded call on any thread.
void release_later(PyObject* obj) noexcept;
namespace detail {
extern std::atomic<bool> g_pending_releases;
void drain_pending_releases() noexcept;
}  // namespace detail
inline void apply_pending_releases() noexcept {
  if (detail::g_pending_releases.load(std::memory_order_relaxed)) [[unlikely]]
    detail::drain_pending_releases();
}

namespace detail {
// The body left a refusal in the slot, or an interrupt stopped one of its
// lock-released sections: drops `result` (a new reference or nullptr) and the
// refusal, and raises instead
//   - after an interrupt: the exception of the Python-level signal handler
//     (run now unless its exception is already pending), or, when the handler
//     raises nothing, BudgetExceededError for Cancelled;
//   - otherwise the refusal, unless a signal exception is already pending.
// Always leaves an error pending.
void finish_stopped_call(PyObject* result) noexcept;

template <class R>
constexpr R failure_value() noexcept {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

template <class Sig>
struct Trampoline;
template <class R, class... A>
struct Trampoline<R (*)(A...)> {
  template <R (*Body)(A...)>
  static R call(A... a) noexcept {
    apply_pending_releases();
    std::optional<budget::BudgetError> outer = budget::take_refusal();
    const std::uint8_t outer_interrupt = std::exchange(t_interrupt, kNoInterrupt);
    R result;
    try {
      result = Body(a...);
    } catch (...) {
      set_error_from_current_exception();
      result = failure_value<R>();
    }
    if (budget::stopped() || t_interrupt != kNoInterrupt) [[unlikely]] {
      if constexpr (std::is_pointer_v<R>) {
        finish_stopped_call(reinterpret_cast<PyObject*>(result));
      } else {
        finish_stopped_call(nullptr);
      }
      result = failure_value<R>();
    }
    t_interrupt = outer_interrupt;
    if (outer) [[unlikely]] budget::refusal_slot() = std::move(outer);
    return result;
  }
};
}  // namespace detail

// The trampoline of `Body`: a function of the same signature that runs Body
// under the call guard.
template <auto Body>
inline constexpr auto guarded = &detail::Trampoline<decltype(Body)>::template call<Body>;

}  // namespace tessaryn::lib
