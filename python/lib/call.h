// The per-call path of a body: argument matching, argument conversion
// errors, the pool check, running long work without the interpreter lock and
// on a watched worker thread.
//
// The order inside every body is fixed: argument matching, receiver borrow,
// argument conversion, pool check, option parsing and range checks, depth
// check, pool borrow, core work (lock released for long work), error
// conversion, result wrapping.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/guard.h"
#include "lib/interrupt.h"
#include "lib/ref.h"

namespace tessaryn::lib {

// --- argument matching ----------------------------------------------------------

struct Param {
  const char* name;
  bool required = false;
  bool keyword_only = false;
  // The default is None: an explicit None counts as absent.
  bool none_is_absent = true;
};

// The argument description of one callable. Positional-or-keyword parameters
// come first, keyword-only ones after them.
struct ArgSpec {
  const char* display;  // "push_budget()" or "ExprPool.symbol()"
  std::span<const Param> params;
  bool varargs = false;  // extra positional arguments are collected
  bool varkw = false;    // extra keyword arguments are collected
};

inline constexpr std::size_t kMaxParams = 24;

struct Args {
  // One slot per parameter: a borrowed object, or nullptr when absent.
  std::array<PyObject*, kMaxParams> slot{};
  Ref extra_args;    // with varargs: the tuple of extra positionals
  Ref extra_kwargs;  // with varkw: the dict of extra keywords
  PyObject* operator[](std::size_t i) const noexcept { return slot[i]; }
};

// Matches the raw arguments of a call. false with TypeError pending on
// failure ("f() takes 2 positional arguments but 3 were given", "f() got an
// unexpected keyword argument 'k'", "f() got multiple values for argument
// 'k'", "f() missing 1 required positional argument: 'x'").
[[nodiscard]] bool extract_arguments(const ArgSpec& spec, PyObject* args, PyObject* kwargs, Args& out);

// The positional tuple and keyword dict of a vectorcall-convention call
// (kwnames: the tuple of keyword names whose values follow the nargs
// positional ones, or nullptr); kwargs is empty without keywords. Nothing
// with MemoryError pending when they cannot be made.
struct PackedArguments {
  Ref args;
  Ref kwargs;
};
std::optional<PackedArguments> pack_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// A conversion of argument `name` failed with the pending error: a TypeError
// becomes TypeError "argument '<name>': <message>" with the original as its
// cause; other errors are left as they are.
PyErrSet argument_error(const char* name);

// TypeError "'<type>' object cannot be converted to '<class_name>'": an
// object where an instance of another class was needed.
PyErrSet downcast_error(PyObject* obj, std::string_view class_name);

// Conversions of single arguments (the pending error already names the
// argument on failure).
std::optional<uint64_t> extract_u64(PyObject* obj, const char* name);
std::optional<double> extract_f64(PyObject* obj, const char* name);
std::optional<std::string_view> extract_str(PyObject* obj, const char* name);

// A switch argument: only the bool objects True and False are accepted; an
// int (1, 0), a numpy bool or any other object is the TypeError
// "'<type>' object cannot be converted to 'PyBool'", wrapped with the
// argument's name. An absent argument (nullptr) gives `absent`.
std::optional<bool> extract_bool(PyObject* obj, const char* name, bool absent);

// A Python int in 0 .. 2^64 - 1; anything else raises ValueError "argument
// must be a non-negative integer that fits in 64 bits (got <str(obj)>)".
std::optional<uint64_t> extract_u64_argument(PyObject* obj);

// The type's name as Python shows it ("int"), for messages.
std::string python_type_name(PyObject* obj);

// --- pool check ------------------------------------------------------------------

// "self" / "slf" -> "the pool it was called on"; "self.x" / "slf.x" -> "the
// receiver"; any other name, less a leading "r#", in backticks.
std::string describe_pool_argument(std::string_view name);

// Collects the pool objects that the expression-carrying arguments of a call
// bring, in argument order, and remembers the first mismatch:
//
//   lib::PoolCheck check("limit");
//   check.visit("expr", expr_pool);  check.visit("point", point_pool);
//   if (!check.finish()) return nullptr;  // PoolError E-POOL-001 pending
//
// Pools are compared by the identity of the pool object.
class PoolCheck {
 public:
  explicit PoolCheck(const char* function) noexcept : function_(function) {}
  void visit(const char* argument, PyObject* pool) noexcept {
    if (pool == nullptr) return;
    if (first_ == nullptr) {
      first_ = pool;
      first_name_ = argument;
    } else if (pool != first_ && mismatch_ == nullptr) {
      mismatch_ = argument;
    }
  }
  bool ok() const noexcept { return mismatch_ == nullptr; }
  // PyErr pending and false on a mismatch.
  [[nodiscard]] bool finish() const;
  PyObject* pool() const noexcept { return first_; }

 private:
  const char* function_;
  PyObject* first_ = nullptr;
  const char* first_name_ = nullptr;
  const char* mismatch_ = nullptr;
};

struct PoolArgument {
  const char* name;  // "expr", "self.pool", ...
  PyObject* pool;    // the pool object the argument brings, or nullptr
};
// The pool check over a fixed list of arguments (PoolCheck for lists whose
// length varies): nothing, or false with PoolError "E-POOL-001" pending.
[[nodiscard]] bool check_same_pool(const char* function, std::initializer_list<PoolArgument> arguments);

// --- releasing the interpreter lock ------------------------------------------------

// The lock released for the scope (held on construction and again on
// destruction), the main thread's section watched for SIGINT.
class ReleasedLock {
 public:
  ReleasedLock() noexcept;
  ~ReleasedLock();
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

 private:
  InterruptWatch watch_;  // before the release, after the lock is back
  PyThreadState* state_;
};

// The poll of a loop that converts Python values one by one, whose length
// the caller chooses (the items of a list or a dict): each call counts the
// work of the item it comes before, one unit for a small value and one more
// per 64-bit limb of a big integer (conversion_work), and every 65536 units
// comes the budget check, charged one step per unit (a stop leaves the
// refusal in the thread's slot, which the call's guard raises), the signal
// check and, once 20 ms have passed since the last time, a moment without
// the lock. Counting limbs, not items, keeps the polls a fraction of a
// millisecond apart when each item is an integer of many thousand bits. A
// thread waiting for the lock asks for it only after the interpreter's
// switch interval (5 ms) without being woken: releases more frequent than
// that would wake it each time and keep it waiting. False when the
// conversion must end (a stop, or a signal's exception pending).
bool conversion_may_go_on(std::uint64_t work = 1);

// Runs `work` with the interpreter lock released and takes it back afterwards,
// also when `work` throws; the releases other threads queued meanwhile are
// applied once the lock is back. The work must not touch any Python object;
// copy every value it needs out of Python objects first.
//
// On the main thread a SIGINT that arrives meanwhile sets the cancel token of
// this call (InterruptWatch, lib/interrupt.h): the work's budget checks fail
// with Cancelled, and the trampoline discards the call's result and raises
// the signal's exception once the lock is back.
template <class F>
decltype(auto) without_gil(F&& work) {
  ReleasedLock released;
  return std::forward<F>(work)();
}

// Runs `work` on a worker thread while the calling thread sleeps in 25 ms
// steps and checks for Python signals (validated-bounds work, long
// number-theory work). The calling thread holds the lock when it calls; the
// lock is released while the worker runs. The worker runs under the caller's
// innermost budget frame, with an empty refusal slot. Workers are kept for
// later calls (a few idle ones; a call that finds none starts another, so
// no call waits for another's work), and the call returns only once its
// work has ended: nothing runs on after it.
//
// A signal (Ctrl-C) asks the work to stop; afterwards the signal's exception
// is raised and the work's result discarded. The request goes to this call
// alone: a per-call token (`cancel_token`, or one of the call's own when it
// is null) is installed as the worker's cancel token (budget::CancelScope),
// so the work's budget checks fail with Cancelled while other threads' work
// goes on; the process-wide cancel flag is neither set nor cleared. On the
// main thread the token is also set by the signal itself, at once
// (InterruptWatch); the 25 ms poll catches interrupts that come without a
// signal (_thread.interrupt_main).
//
// Returns the work's result, or nullopt with an error pending: the signal's
// exception, or RuntimeError "the validated-bounds worker thread panicked"
// when the work failed internally.
template <class F>
auto run_on_worker(F&& work, std::atomic<bool>* cancel_token = nullptr) -> std::optional<std::invoke_result_t<F>>;

namespace detail {
// Runs `job` on the worker as described above; true when the job ran to its
// end, false with the error pending.
bool run_worker_job(const std::function<void()>& job, const bool& job_failed, std::atomic<bool>* cancel_token);
}  // namespace detail

template <class F>
auto run_on_worker(F&& work, std::atomic<bool>* cancel_token) -> std::optional<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  std::optional<R> result;
  bool failed = false;
  std::function<void()> job = [&]() {
    try {
      result.emplace(work());
    } catch (...) {
      failed = true;
    }
  };
  if (!detail::run_worker_job(job, failed, cancel_token)) return std::nullopt;
  return result;
}

}  // namespace tessaryn::lib
