#include "lib/guard.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/panic.h"
#include "lib/errors.h"
#include "lib/exceptions.h"

namespace tessaryn::lib {

namespace {
PyObject* g_internal_failure = nullptr;  // created once, kept for the process

std::mutex g_release_mutex;
std::vector<PyObject*>* g_release_queue = nullptr;  // never destroyed
}  // namespace

std::atomic<bool> detail::g_pending_releases{false};

PyObject* internal_failure_class() noexcept {
  if (g_internal_failure == nullptr) {
    PyObject* cls = PyErr_NewExceptionWithDoc(
        "tessaryn.InternalFailure",
        "A broken invariant inside the library (a bug to report, never a property of the "
        "input). It derives from BaseException, so that handlers for Exception do not "
        "hide it.",
        PyExc_BaseException, nullptr);
    if (cls == nullptr) return nullptr;
    // The lock may have been given up while the class was built.
    if (g_internal_failure == nullptr) {
      g_internal_failure = cls;
    } else {
      Py_DECREF(cls);
    }
  }
  return g_internal_failure;
}

void raise_internal_failure(std::string_view message) noexcept {
  PyObject* cls = internal_failure_class();
  if (cls == nullptr) {
    PyErr_Clear();
    cls = PyExc_SystemError;
  }
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return;  // MemoryError is pending
  PyErr_SetObject(cls, text);
  Py_DECREF(text);
}

void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const InternalFailure& e) {
    raise_internal_failure(e.message());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal_failure(e.what());
  } catch (...) {
    raise_internal_failure("unknown C++ exception");
  }
}

namespace {

void raise_budget_error(const budget::BudgetError& refusal) noexcept {
  PyObject* cls = exception_class(Exc::BudgetExceededError);
  if (cls == nullptr) return;
  try {
    budget_to_py_exception(cls, refusal);
  } catch (...) {
    set_error_from_current_exception();
  }
}

}  // namespace

void detail::finish_stopped_call(PyObject* result) noexcept {
  Py_XDECREF(result);
  std::optional<budget::BudgetError> refusal = budget::take_refusal();
  const std::uint8_t interrupt = t_interrupt;
  if (interrupt == kInterruptRaised && PyErr_Occurred() != nullptr) return;
  // A signal exception already pending (Ctrl-C seen by the body itself), or
  // a broken invariant, stays the error: neither derives from Exception.
  if (PyErr_Occurred() != nullptr && !PyErr_ExceptionMatches(PyExc_Exception)) return;
  if (interrupt != kNoInterrupt) {
    PyErr_Clear();
    if (PyErr_CheckSignals() < 0) return;
    // The handler raised nothing, but the work was stopped: no cut-short
    // value is handed back.
    raise_budget_error(budget::BudgetError::Cancelled{});
    return;
  }
  if (!refusal) return;
  PyErr_Clear();
  raise_budget_error(*refusal);
}

void release_later(PyObject* obj) noexcept {
  if (obj == nullptr) return;
  try {
    std::lock_guard lock(g_release_mutex);
    if (g_release_queue == nullptr) g_release_queue = new std::vector<PyObject*>();
    g_release_queue->push_back(obj);
  } catch (...) {
    return;  // out of memory: the reference leaks, which is safe
  }
  detail::g_pending_releases.store(true, std::memory_order_release);
}

void detail::drain_pending_releases() noexcept {
  std::vector<PyObject*> batch;
  {
    std::lock_guard lock(g_release_mutex);
    if (g_release_queue != nullptr) batch.swap(*g_release_queue);
    g_pending_releases.store(false, std::memory_order_relaxed);
  }
  for (PyObject* obj : batch) Py_DECREF(obj);
}

}  // namespace tessaryn::lib
