// Core errors as Python exceptions.
//
// Every coded exception is built the same way (`raise_coded`): the class is
// called with one text, "[" + code + "] " + the core error's display text,
// followed by "\nRemediation: " + the remediation when there is a non-empty
// one; then the attributes `code` (str), `remediation` (str or None) and
// `span` (always None) are assigned in that order, a failed assignment being
// ignored. The instance becomes the pending Python error.
//
// Where the remediation comes from depends on the family:
//   - finite fields, theta functions, stabilizer codes, classical codes and
//     number fields: the error catalogue, by code
//     (error_catalog::remediation_for);
//   - integration, Laplace and Fourier transforms, matrix groups and
//     character tables: the core error type's own remediation();
//   - every other family: the fixed per-code texts of `family_remediation`
//     (a code that is not listed there has no remediation).
// A family conversion, `<family>_error_to_pyerr(error)`, may be called with
// or without the interpreter lock (it takes the lock for its own work); a
// class-taking builder, `<error>_to_py_exception(cls, error)`, needs the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The remediation that the conversions of the families without a
// remediation operation of their own attach to a code (for example
// "E-BUDGET-002", "E-SOS-001"); nothing for a code those conversions carry
// without one.
std::optional<std::string_view> family_remediation(std::string_view code) noexcept;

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

inline constexpr std::string_view kPoolMismatchRemediation =
    "build every argument from one ExprPool; an expression's id only has meaning inside the pool that "
    "interned it";
// The fixed text of bodies that compare two pools directly.
inline constexpr std::string_view kPoolMismatchFixedMessage =
    "[E-POOL-001] expressions belong to different ExprPool instances; combine only symbols and values "
    "created from the same pool";
// PoolError "E-POOL-001" whose text is `message` exactly as given (callers
// write the "[E-POOL-001] " prefix themselves).
PyErrSet pool_mismatch_error(std::string_view message);
// DepthLimitError "E-DEPTH-001" for a refusal of the depth guard.
PyErrSet depth_error_to_pyerr(const DepthLimitError& error);

// --- pool files and DAG bytes -------------------------------------------------

// IoError with its E-IO code; an admission refusal of the budget carried
// inside the error is raised as BudgetExceededError with its own code.
PyErrSet io_error_to_pyerr(const pool_persist::IoError& error);

// --- batch calls of compiled functions ---------------------------------------

// Whether a batch call with these sizes may proceed; false with ValueError
// or BudgetExceededError pending otherwise (takes the lock itself).
bool check_batch_call(uint64_t inputs_len, uint64_t n_vars, uint64_t n_points, uint64_t expected_vars);

}  // namespace tessaryn::lib
