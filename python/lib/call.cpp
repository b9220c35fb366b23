#include "lib/call.h"

#include <flint/flint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include <fmt/format.h>

#include "budget/budget.h"
#include "base/panic.h"
#include "lib/convert.h"
#include "lib/errors.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

// --- argument matching ----------------------------------------------------------

namespace {

std::string quoted_list(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

PyErrSet type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return {};
}

}  // namespace

std::optional<PackedArguments> pack_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PackedArguments packed;
  packed.args = Ref::steal(PyTuple_New(nargs));
  if (!packed.args) return std::nullopt;
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    Py_INCREF(args[i]);
    PyTuple_SET_ITEM(packed.args.get(), i, args[i]);
  }
  const Py_ssize_t n_keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  if (n_keywords == 0) return packed;
  packed.kwargs = Ref::steal(PyDict_New());
  if (!packed.kwargs) return std::nullopt;
  for (Py_ssize_t i = 0; i < n_keywords; ++i) {
    if (PyDict_SetItem(packed.kwargs.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) return std::nullopt;
  }
  return packed;
}

bool extract_arguments(const ArgSpec& spec, PyObject* args, PyObject* kwargs, Args& out) {
  const std::size_t n_params = spec.params.size();
  if (n_params > kMaxParams) panic("argument description has too many parameters");
  std::size_t n_positional = 0;
  std::size_t n_required_positional = 0;
  for (const Param& p : spec.params) {
    if (p.keyword_only) continue;
    ++n_positional;
    if (p.required) n_required_positional = n_positional;
  }
  out.slot.fill(nullptr);

  const Py_ssize_t given = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
  if (static_cast<std::size_t>(given) > n_positional && !spec.varargs) {
    const char* verb = given == 1 ? "was" : "were";
    if (n_required_positional == n_positional) {
      type_error(fmt::format("{} takes {} positional arguments but {} {} given", spec.display, n_positional, given,
                             verb));
    } else {
      type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given", spec.display,
                             n_required_positional, n_positional, given, verb));
    }
    return false;
  }
  const std::size_t taken = std::min(static_cast<std::size_t>(given), n_positional);
  for (std::size_t i = 0; i < taken; ++i) out.slot[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i));
  if (spec.varargs) {
    out.extra_args = Ref::steal(args != nullptr ? PyTuple_GetSlice(args, static_cast<Py_ssize_t>(taken), given)
                                                : PyTuple_New(0));
    if (!out.extra_args) return false;
  }

  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
      if (k == nullptr) {
        PyErr_Clear();
        type_error(fmt::format("{} keywords must be strings", spec.display));
        return false;
      }
      std::size_t i = 0;
      while (i < n_params && std::string_view(spec.params[i].name) != k) ++i;
      if (i == n_params) {
        if (spec.varkw) {
          if (!out.extra_kwargs) {
            out.extra_kwargs = Ref::steal(PyDict_New());
            if (!out.extra_kwargs) return false;
          }
          if (PyDict_SetItem(out.extra_kwargs.get(), key, value) < 0) return false;
          continue;
        }
        type_error(fmt::format("{} got an unexpected keyword argument '{}'", spec.display, k));
        return false;
      }
      if (out.slot[i] != nullptr) {
        type_error(fmt::format("{} got multiple values for argument '{}'", spec.display, k));
        return false;
      }
      out.slot[i] = value;
    }
  }

  std::vector<const char*> missing_positional, missing_keyword;
  for (std::size_t i = 0; i < n_params; ++i) {
    const Param& p = spec.params[i];
    if (out.slot[i] == nullptr && p.required) (p.keyword_only ? missing_keyword : missing_positional).push_back(p.name);
  }
  if (!missing_positional.empty() || !missing_keyword.empty()) {
    const bool positional = !missing_positional.empty();
    const auto& names = positional ? missing_positional : missing_keyword;
    type_error(fmt::format("{} missing {} required {} argument{}: {}", spec.display, names.size(),
                           positional ? "positional" : "keyword", names.size() == 1 ? "" : "s", quoted_list(names)));
    return false;
  }
  for (std::size_t i = 0; i < n_params; ++i) {
    if (out.slot[i] == Py_None && spec.params[i].none_is_absent && !spec.params[i].required) out.slot[i] = nullptr;
  }
  return true;
}

PyErrSet argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return {};
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr) PyException_SetTraceback(value, tb);
  const std::string text = str_or(value, "");
  Py_XDECREF(type);
  Py_XDECREF(tb);
  PyErr_SetString(PyExc_TypeError, fmt::format("argument '{}': {}", name, text).c_str());
  PyObject *t2, *v2, *tb2;
  PyErr_Fetch(&t2, &v2, &tb2);
  PyErr_NormalizeException(&t2, &v2, &tb2);
  PyException_SetCause(v2, value);  // steals the reference to value
  PyErr_Restore(t2, v2, tb2);
  return {};
}

std::string python_type_name(PyObject* obj) {
  PyObject* name = PyType_GetName(Py_TYPE(obj));
  std::string out = "<unknown>";
  if (name != nullptr) {
    if (const char* u = PyUnicode_AsUTF8(name)) out = u;
    Py_DECREF(name);
  }
  PyErr_Clear();
  return out;
}

PyErrSet downcast_error(PyObject* obj, std::string_view class_name) {
  return type_error(fmt::format("'{}' object cannot be converted to '{}'", python_type_name(obj), class_name));
}

std::optional<uint64_t> extract_u64(PyObject* obj, const char* name) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) {
    argument_error(name);
    return std::nullopt;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    argument_error(name);
    return std::nullopt;
  }
  return static_cast<uint64_t>(v);
}

std::optional<uint64_t> extract_u64_argument(PyObject* obj) {
  if (PyLong_Check(obj)) {
    unsigned long long v = PyLong_AsUnsignedLongLong(obj);
    if (!(v == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return static_cast<uint64_t>(v);
    PyErr_Clear();
  }
  const std::string shown = str_or(obj, "<unprintable>");
  PyErr_SetString(PyExc_ValueError,
                  fmt::format("argument must be a non-negative integer that fits in 64 bits (got {})", shown).c_str());
  return std::nullopt;
}

std::optional<double> extract_f64(PyObject* obj, const char* name) {
  double v = PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) {
    argument_error(name);
    return std::nullopt;
  }
  return v;
}

std::optional<std::string_view> extract_str(PyObject* obj, const char* name) {
  if (!PyUnicode_Check(obj)) {
    type_error(fmt::format("expected str, got {}", python_type_name(obj)));
    argument_error(name);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
  if (data == nullptr) {
    argument_error(name);
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<bool> extract_bool(PyObject* obj, const char* name, bool absent) {
  if (obj == nullptr) return absent;
  if (obj == Py_True) return true;
  if (obj == Py_False) return false;
  downcast_error(obj, "PyBool");
  argument_error(name);
  return std::nullopt;
}

// --- pool check ------------------------------------------------------------------

std::string describe_pool_argument(std::string_view name) {
  constexpr std::string_view kCode = "E-POOL-001";
  if (name == "self" || name == "slf") return error_catalog::format_message_form(kCode, "self");
  if (name.starts_with("self.") || name.starts_with("slf.")) {
    return error_catalog::format_message_form(kCode, "receiver");
  }
  if (name.starts_with("r#")) name.remove_prefix(2);
  return error_catalog::format_message_form(kCode, "named", {name});
}

bool PoolCheck::finish() const {
  if (mismatch_ == nullptr) return true;
  const std::string first = describe_pool_argument(first_name_);
  const std::string current = describe_pool_argument(mismatch_);
  if (first == current) {
    raise_pool_mismatch("elements", {function_, current});
  } else {
    raise_pool_mismatch("mismatch", {function_, current, first});
  }
  return false;
}

bool check_same_pool(const char* function, std::initializer_list<PoolArgument> arguments) {
  PoolCheck check(function);
  for (const PoolArgument& a : arguments) {
    check.visit(a.name, a.pool);
    if (!check.ok()) break;
  }
  return check.finish();
}

// --- releasing the interpreter lock ------------------------------------------------

namespace {
thread_local std::uint64_t t_converted = 0;
thread_local std::chrono::steady_clock::time_point t_last_release{};
}  // namespace

bool conversion_may_go_on(std::uint64_t work) {
  const std::uint64_t before = t_converted;
  t_converted += work;
  const std::uint64_t blocks = (t_converted >> 16) - (before >> 16);
  if (blocks == 0) return true;
  if (budget::stop_requested(blocks << 16)) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - t_last_release >= std::chrono::milliseconds(20)) {
    { ReleasedLock let_others_run; }
    t_last_release = std::chrono::steady_clock::now();
  }
  return PyErr_CheckSignals() == 0;
}

ReleasedLock::ReleasedLock() noexcept : state_(PyEval_SaveThread()) {}

ReleasedLock::~ReleasedLock() {
  PyEval_RestoreThread(state_);
  apply_pending_releases();
}

// --- the validated-bounds worker -----------------------------------------------------

namespace {

// One call's job as the worker sees it. It lives on the calling thread's
// stack; the worker touches it only between taking it and setting `done`.
struct WorkerCall {
  const std::function<void()>* job;
  budget::FrameRef frame;
  std::atomic<bool>* token;
  bool scope_failed = false;  // the worker failed outside the job itself
};

// A persistent worker thread. A caller owns it from taking it out of the
// idle list until it puts it back, and is the only one to hand it a call.
struct Worker {
  std::mutex mutex;
  std::condition_variable cv;  // a new call or quit (to the worker), done (to the caller)
  WorkerCall* call = nullptr;
  bool done = false;
  bool quit = false;
};

// The idle workers. Calls that find none start a new worker, so a call
// never waits for another call's work (there is no queue); at most
// kMaxIdleWorkers are kept, the rest end when their call is done.
struct WorkerPool {
  std::mutex mutex;
  std::vector<Worker*> idle;
};
constexpr std::size_t kMaxIdleWorkers = 4;

// Never destroyed: idle workers wait on their own condition variable until
// the process ends, and nothing of theirs is torn down under them at exit.
WorkerPool* g_pool = nullptr;

void forget_workers_in_child() noexcept {
  // After fork() the child has none of the parent's threads; the old list
  // (and its mutex, which another thread may have held) is left alone.
  g_pool = new WorkerPool;
}

WorkerPool& worker_pool() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_pool = new WorkerPool;
    pthread_atfork(nullptr, nullptr, &forget_workers_in_child);
  });
  return *g_pool;
}

void run_call(WorkerCall& call) noexcept {
  // Nothing may escape the thread (that would end the process), and the
  // calling thread waits for `done` whatever happens here.
  try {
    // A fresh thread starts with no pending refusal; so does every call on a
    // reused one.
    budget::refusal_slot().reset();
    budget::AdoptFrame adopt(call.frame);
    budget::CancelScope cancel_scope(call.token);
    (*call.job)();  // catches everything itself
  } catch (...) {
    call.scope_failed = true;
  }
  budget::refusal_slot().reset();
}

// FLINT keeps freed integers in a per-thread cache (counted as live GMP
// bytes). Emptying it after every call would cost more than the call itself
// for cheap work (the next call allocates a fresh block of integers), so a
// worker keeps it while calls follow each other and empties it once it has
// been idle for kCacheHoldTime, and before it ends.
constexpr auto kCacheHoldTime = std::chrono::seconds(1);

void worker_main(Worker* w) {
  std::unique_lock lock(w->mutex);
  bool cache_used = false;
  auto has_work = [&] { return w->call != nullptr || w->quit; };
  for (;;) {
    if (cache_used && !w->cv.wait_for(lock, kCacheHoldTime, has_work)) {
      lock.unlock();
      flint_cleanup();
      cache_used = false;
      lock.lock();
      continue;
    }
    w->cv.wait(lock, has_work);
    if (w->call == nullptr) break;  // quit
    WorkerCall* call = w->call;
    lock.unlock();
    run_call(*call);
    cache_used = true;
    lock.lock();
    w->call = nullptr;
    w->done = true;
    w->cv.notify_all();
  }
  lock.unlock();
  delete w;
  flint_cleanup();
}

// An idle worker, or a new one; panics when no thread can be started.
Worker* take_worker() {
  WorkerPool& pool = worker_pool();
  {
    std::lock_guard lock(pool.mutex);
    if (!pool.idle.empty()) {
      Worker* w = pool.idle.back();
      pool.idle.pop_back();
      return w;
    }
  }
  auto* w = new Worker;
  try {
    std::thread(worker_main, w).detach();
  } catch (...) {
    delete w;
    throw;
  }
  return w;
}

// Back to the idle list after its call is done, or ended when enough wait.
void give_back_worker(Worker* w) {
  WorkerPool& pool = worker_pool();
  {
    std::lock_guard lock(pool.mutex);
    if (pool.idle.size() < kMaxIdleWorkers) {
      pool.idle.push_back(w);
      return;
    }
  }
  std::lock_guard lock(w->mutex);
  w->quit = true;
  w->cv.notify_all();
}

}  // namespace

bool detail::run_worker_job(const std::function<void()>& job, const bool& job_failed,
                            std::atomic<bool>* cancel_token) {
  std::atomic<bool> own_token{false};
  WorkerCall call{&job, budget::current_frame(), cancel_token != nullptr ? cancel_token : &own_token};
  Ref pending_type, pending_value, pending_tb;
  // Destroyed last, with the lock held again.
  InterruptWatch watch(call.token);

  PyThreadState* state = PyEval_SaveThread();
  Worker* worker = nullptr;
  try {
    worker = take_worker();
  } catch (...) {
    PyEval_RestoreThread(state);
    panic("failed to spawn thread");
  }
  {
    std::lock_guard lock(worker->mutex);
    worker->done = false;
    worker->call = &call;
    worker->cv.notify_all();
  }

  for (;;) {
    {
      std::unique_lock lock(worker->mutex);
      if (worker->cv.wait_for(lock, std::chrono::nanoseconds(25'000'000), [&] { return worker->done; })) break;
    }
    if (pending_type) continue;  // one interrupt is enough
    PyEval_RestoreThread(state);
    if (PyErr_CheckSignals() < 0) {
      PyObject *t, *v, *tb;
      PyErr_Fetch(&t, &v, &tb);
      pending_type = Ref::steal(t);
      pending_value = Ref::steal(v);
      pending_tb = Ref::steal(tb);
      // Stop this call's work at its next budget check (or its own poll of
      // the token); nothing other calls read is touched.
      call.token->store(true, std::memory_order_release);
    }
    state = PyEval_SaveThread();
  }
  give_back_worker(worker);
  PyEval_RestoreThread(state);
  apply_pending_releases();

  if (call.scope_failed) panic("a scoped thread panicked");
  if (pending_type) {
    PyErr_Restore(pending_type.release(), pending_value.release(), pending_tb.release());
    detail::t_interrupt = detail::kInterruptRaised;
    return false;
  }
  if (job_failed) {
    PyErr_SetString(PyExc_RuntimeError, "the validated-bounds worker thread panicked");
    return false;
  }
  return true;
}

bool pause_between_list_blocks() {
  if (auto r = budget::check(); !r) return raise_budget_stop(r.error()), false;
  if (PyErr_CheckSignals() < 0) return false;
  { ReleasedLock pause; }
  return true;
}

}  // namespace tessaryn::lib
