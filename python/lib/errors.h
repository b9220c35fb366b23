// Core errors as Python exceptions.
//
// Every coded exception is built the same way (`raise_coded`): the class is
// called with one text, "[" + code + "] " + the core error's display text,
// followed by "\nRemediation: " + the remediation when there is a non-empty
// one; then the attributes `code` (str), `remediation` (str or None) and
// `span` (always None) are assigned in that order, a failed assignment being
// ignored. The instance becomes the pending Python error.
//
// `raise_core_error` is the one path from a core error value to such an
// exception. The display text is the value's, made from its code's message
// form in the error catalogue; the remediation is the error value's own when
// its text depends on the payload (a `remediation()` member), and otherwise
// the catalogue's raised text for the code (error_catalog::remediation_for).
// A binding's own refusal with a code (`raise_catalogued`) fills the code's
// form with its fields the same way.
// It may be called with or without the interpreter lock (it takes the lock
// for its own work); a class-taking builder,
// `<error>_to_py_exception(cls, error)`, needs the lock.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "error_catalog/error_catalog.h"
#include "lib/exceptions.h"
#include "lib/ref.h"

namespace tessaryn {
struct DepthLimitError;
namespace budget {
class BudgetError;
}
namespace pool_persist {
class IoError;
}
}  // namespace tessaryn

namespace tessaryn::lib {

// Takes the interpreter lock for the lifetime of the guard when the calling
// thread does not hold it, and restores the previous state afterwards.
class GilGuard {
 public:
  GilGuard() noexcept : state_(PyGILState_Ensure()) {}
  ~GilGuard() { PyGILState_Release(state_); }
  GilGuard(const GilGuard&) = delete;
  GilGuard& operator=(const GilGuard&) = delete;

 private:
  PyGILState_STATE state_;
};

// The constructor text of a coded exception: "[code] message", plus
// "\nRemediation: remediation" when the remediation is present and non-empty.
std::string coded_message(std::string_view code, std::string_view message,
                          std::optional<std::string_view> remediation);

// Builds an instance of `cls` carrying `code`, `message` and `remediation`
// and sets it as the pending error (needs the lock). A class that cannot be
// called with the text is an internal failure.
PyErrSet raise_coded(PyObject* cls, std::string_view code, std::string_view message,
                     std::optional<std::string_view> remediation);
inline PyErrSet raise_coded(Exc cls, std::string_view code, std::string_view message,
                            std::optional<std::string_view> remediation) {
  return raise_coded(exception_class(cls), code, message, remediation);
}
// As raise_coded, but with the whole constructor text given by the caller;
// the attributes are set as usual.
PyErrSet raise_with_text(PyObject* cls, std::string_view text, std::string_view code,
                         std::optional<std::string_view> remediation);
// raise_with_text with the catalogue's raised remediation for `code` in the
// attribute (the text stays the caller's).
PyErrSet raise_text_of_code(Exc cls, std::string_view text, std::string_view code);

// Whether `raise_core_error` first reports a budget refusal pending on the
// calling thread: a computation that stopped on its budget and then failed
// in consequence is reported as the stop.
enum class PendingBudget : bool { Ignore, First };

// Raises `code` with `message` as an instance of `cls`, with the catalogue's
// raised remediation for the code, or with `remediation` when it is given.
PyErrSet raise_core_error(Exc cls, std::string_view code, std::string_view message,
                          PendingBudget pending = PendingBudget::Ignore);
PyErrSet raise_core_error_with(Exc cls, std::string_view code, std::string_view message,
                               std::optional<std::string_view> remediation,
                               PendingBudget pending = PendingBudget::Ignore);

// Raises `code` as raise_core_error does, with the message made from the
// code's catalogue form (`key`, or the main form) and `fields`.
PyErrSet raise_catalogued(Exc cls, std::string_view code, std::initializer_list<error_catalog::MessageField> fields,
                          PendingBudget pending = PendingBudget::Ignore);
PyErrSet raise_catalogued_form(Exc cls, std::string_view code, std::string_view key,
                               std::initializer_list<error_catalog::MessageField> fields,
                               PendingBudget pending = PendingBudget::Ignore);

namespace detail {
template <class T>
std::optional<std::string_view> as_remediation(const T& text) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(text);
  } else {
    if (!text) return std::nullopt;
    return std::string_view(*text);
  }
}
}  // namespace detail

// A budget stop that a core error carries, raised as BudgetExceededError
// with the stop's own code and message; the thread's pending refusal (the
// same stop) is taken.
PyErrSet raise_carried_budget_stop(const budget::BudgetError& stop);
// A budget stop raised as BudgetExceededError: the refusal already pending on
// the thread when there is one (the computation's first stop), else `stop`.
PyErrSet raise_budget_stop(const budget::BudgetError& stop);

// A core error value: its code and display text (message()), and its
// remediation when
// the value carries one that depends on its payload. A value that carries a
// budget stop (`budget_refusal()`) is raised as that stop; a value that may
// be the consequence of a stop left pending on the thread
// (`may_follow_budget_stop()`, a refused allocation for instance) reports the
// pending refusal first.
template <class E>
PyErrSet raise_core_error(Exc cls, const E& error, PendingBudget pending = PendingBudget::Ignore) {
  if constexpr (requires { { error.budget_refusal() } -> std::convertible_to<const budget::BudgetError*>; }) {
    if (const budget::BudgetError* stop = error.budget_refusal()) return raise_carried_budget_stop(*stop);
  }
  if constexpr (requires { { error.may_follow_budget_stop() } -> std::convertible_to<bool>; }) {
    if (error.may_follow_budget_stop()) pending = PendingBudget::First;
  }
  const auto& code = error.code();
  const auto& message = error.message();
  if constexpr (requires { error.remediation(); }) {
    const auto& remediation = error.remediation();
    return raise_core_error_with(cls, code, message, detail::as_remediation(remediation), pending);
  } else {
    return raise_core_error(cls, code, message, pending);
  }
}

// --- budget refusals --------------------------------------------------------

// BudgetError::to_py_exception: a coded instance of `cls` (normally
// BudgetExceededError) for any of the six refusals (needs the lock).
PyErrSet budget_to_py_exception(PyObject* cls, const budget::BudgetError& error);
// BudgetError::limit_to_py_exception: the same for a refusal recorded by a
// limit or series computation (wall clock, steps or cancelled).
PyErrSet budget_limit_to_py_exception(PyObject* cls, const budget::BudgetError& error);
// Takes the pending budget refusal of the calling thread; when there is one,
// raises it as BudgetExceededError and returns true (needs the lock).
bool budget_error_to_pyerr();

// --- pools and depths ---------------------------------------------------------

// PoolError "E-POOL-001" whose text is `message` exactly as given (the
// "[E-POOL-001] " prefix included, no remediation line), with the
// catalogue's remediation for the code.
// With a `variant`, the remediation is that variant of the code's row.
PyErrSet pool_mismatch_error(std::string_view message, std::string_view variant = {});
// The same with the text "[E-POOL-001] " and the code's message form `key`
// filled with `fields`; the main form (no key, no fields) is the fixed text
// of bodies that compare two pools directly.
PyErrSet raise_pool_mismatch(std::string_view key = {}, std::initializer_list<error_catalog::MessageField> fields = {},
                             std::string_view variant = {});
// DepthLimitError "E-DEPTH-001" for a refusal of the depth guard, through
// raise_core_error.
PyErrSet depth_error_to_pyerr(const DepthLimitError& error);

// --- pool files and DAG bytes -------------------------------------------------

// IoError with its E-IO code and the catalogue's raised remediation; an
// admission refusal of the budget carried inside the error is raised as
// BudgetExceededError with its own code.
PyErrSet io_error_to_pyerr(const pool_persist::IoError& error);

// --- batch calls of compiled functions ---------------------------------------

// Whether a batch call with these sizes may proceed; false with ValueError
// or BudgetExceededError pending otherwise (takes the lock itself).
bool check_batch_call(uint64_t inputs_len, uint64_t n_vars, uint64_t n_points, uint64_t expected_vars);

}  // namespace tessaryn::lib
