/*
 * Turns codes, messages and core error values into pending Python exceptions. The coded builders
 * converge on raise_instance, which constructs the object, attaches its attributes and makes it
 * the pending error; the functions in front of it differ in where the text and remediation come
 * from and in whether they take the interpreter lock. Budget stops wait in a per-thread slot and
 * are taken out of it before being raised, so that one stop is reported once. check_batch_call
 * uses the same machinery to refuse impossible or oversized batches.
 */
#include "lib/errors.h"

#include <fmt/format.h>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/dag_format.h"
#include "base/panic.h"
#include "kernel/pool.h"

namespace tessaryn::lib {

namespace {

// Invalid UTF-8 becomes replacement characters instead of a decoding error, so a malformed message
// still yields an exception. The caller owns the returned reference and need not test it for null,
// since a failed creation panics.
PyObject* new_str(std::string_view s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (o == nullptr) panic("could not create a str for an exception attribute");
  return o;
}

// Assigns one attribute; a failure is discarded and the next one is made.
void set_attr_quietly(PyObject* obj, const char* name, PyObject* value) {
  // Clearing keeps a stray AttributeError from being pending during the interpreter calls that
  // follow.
  if (PyObject_SetAttrString(obj, name, value) < 0) PyErr_Clear();
}

PyErrSet raise_instance(PyObject* cls, std::string_view text, std::string_view code,
                        std::optional<std::string_view> remediation) {
  Ref arg = Ref::steal(new_str(text));
  Ref inst = Ref::steal(PyObject_CallOneArg(cls, arg.get()));
  if (!inst) {
    PyErr_Clear();
    panic(fmt::format("could not construct the exception for {}", code));
  }
  Ref code_str = Ref::steal(new_str(code));
  set_attr_quietly(inst.get(), "code", code_str.get());
  if (remediation) {
    Ref rem = Ref::steal(new_str(*remediation));
    set_attr_quietly(inst.get(), "remediation", rem.get());
  } else {
    set_attr_quietly(inst.get(), "remediation", Py_None);
  }
  set_attr_quietly(inst.get(), "span", Py_None);
  // The type is read from the instance, not from cls, so type and value agree even if calling cls
  // produced an instance of another class. PyErr_SetObject takes its own references, so inst can
  // be released on return.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(inst.get())), inst.get());
  return {};
}

}  // namespace

std::string coded_message(std::string_view code, std::string_view message,
                          std::optional<std::string_view> remediation) {
  std::string text;
  // The 3 covers "[" and "] ", and the 16 covers the 14 characters of the remediation label with
  // its newline. A code of 10, a message of 20 and a remediation of 30 characters reserve 79 and
  // use 77.
  text.reserve(code.size() + message.size() + (remediation ? remediation->size() + 16 : 0) + 3);
  text += '[';
  text += code;
  text += "] ";
  text += message;
  if (remediation && !remediation->empty()) {
    text += "\nRemediation: ";
    text += *remediation;
  }
  return text;
}

// The remediation is used twice, in the text and as the attribute. An empty one adds no line to
// the text but is still assigned as an empty str, whereas nullopt gives None.
PyErrSet raise_coded(PyObject* cls, std::string_view code, std::string_view message,
                     std::optional<std::string_view> remediation) {
  return raise_instance(cls, coded_message(code, message, remediation), code, remediation);
}

PyErrSet raise_with_text(PyObject* cls, std::string_view text, std::string_view code,
                         std::optional<std::string_view> remediation) {
  return raise_instance(cls, text, code, remediation);
}

PyErrSet raise_text_of_code(Exc cls, std::string_view text, std::string_view code) {
  return raise_instance(exception_class(cls), text, code, error_catalog::remediation_for(code));
}

PyErrSet raise_core_error(Exc cls, std::string_view code, std::string_view message, PendingBudget pending) {
  return raise_core_error_with(cls, code, message, error_catalog::remediation_for(code), pending);
}

PyErrSet raise_catalogued(Exc cls, std::string_view code, std::initializer_list<error_catalog::MessageField> fields,
                          PendingBudget pending) {
  return raise_core_error(cls, code, error_catalog::format_message(code, fields), pending);
}

PyErrSet raise_catalogued_form(Exc cls, std::string_view code, std::string_view key,
                               std::initializer_list<error_catalog::MessageField> fields, PendingBudget pending) {
  return raise_core_error(cls, code, error_catalog::format_message_form(code, key, fields), pending);
}

PyErrSet raise_core_error_with(Exc cls, std::string_view code, std::string_view message,
                               std::optional<std::string_view> remediation, PendingBudget pending) {
  // The lock must come before both branches, since even looking up the class may create it in the
  // interpreter.
  GilGuard gil;
  // A pending refusal replaces the caller's class, code and message altogether. When there is
  // none, nothing has been raised yet and the caller's own error goes ahead.
  if (pending == PendingBudget::First && budget_error_to_pyerr()) return {};
  return raise_coded(cls, code, message, remediation);
}

// --- budget -------------------------------------------------------------------

PyErrSet budget_to_py_exception(PyObject* cls, const budget::BudgetError& error) {
  std::string_view code = error.code();
  return raise_coded(cls, code, error.message(), error_catalog::remediation_for(code));
}

PyErrSet budget_limit_to_py_exception(PyObject* cls, const budget::BudgetError& error) {
  return budget_to_py_exception(cls, error);
}

// The thread's pending refusal is dropped because `stop` already describes it; left in place, it
// could be reported again by a later, unrelated check on this thread.
PyErrSet raise_carried_budget_stop(const budget::BudgetError& stop) {
  GilGuard gil;
  (void)budget::take_refusal();
  return budget_to_py_exception(exception_class(Exc::BudgetExceededError), stop);
}

PyErrSet raise_budget_stop(const budget::BudgetError& stop) {
  GilGuard gil;
  // Recording first and then taking gives one path for both cases: whatever the slot holds after
  // the recording is raised. That an earlier stop wins therefore rests on record_refusal.
  budget::record_refusal(stop);
  (void)budget_error_to_pyerr();
  return {};
}

bool budget_error_to_pyerr() {
  // Taking empties the slot, so a second call returns false until another refusal is recorded.
  std::optional<budget::BudgetError> refusal = budget::take_refusal();
  if (!refusal) return false;
  budget_to_py_exception(exception_class(Exc::BudgetExceededError), *refusal);
  return true;
}

// --- pools and depths ---------------------------------------------------------

PyErrSet pool_mismatch_error(std::string_view message, std::string_view variant) {
  GilGuard gil;
  constexpr std::string_view kCode = "E-POOL-001";
  // Both branches leave the text as it is; the variant only selects which remediation goes into
  // the attribute.
  if (variant.empty()) return raise_text_of_code(Exc::PoolError, message, kCode);
  return raise_with_text(exception_class(Exc::PoolError), message, kCode, error_catalog::raised_variant(kCode, variant));
}

PyErrSet raise_pool_mismatch(std::string_view key, std::initializer_list<error_catalog::MessageField> fields,
                             std::string_view variant) {
  constexpr std::string_view kCode = "E-POOL-001";
  // Passing nullopt keeps the remediation line out of the text, while the code prefix is added
  // here because pool_mismatch_error expects it to be present already.
  return pool_mismatch_error(coded_message(kCode, error_catalog::format_message_form(kCode, key, fields), std::nullopt),
                             variant);
}

PyErrSet depth_error_to_pyerr(const DepthLimitError& error) { return raise_core_error(Exc::DepthLimitError, error); }

// --- pool files and DAG bytes -------------------------------------------------

PyErrSet io_error_to_pyerr(const pool_persist::IoError& error) {
  // A carried refusal is raised with its own code and message, so the caller sees the budget stop
  // and not an input/output failure.
  if (const budget::BudgetError* refusal = error.budget_refusal())
    return raise_core_error(Exc::BudgetExceededError, *refusal);
  return raise_core_error(Exc::IoError, error);
}

// --- batch calls ----------------------------------------------------------------

bool check_batch_call(uint64_t inputs_len, uint64_t n_vars, uint64_t n_points, uint64_t expected_vars) {
  uint64_t product = 0;
  // Overflow counts as a mismatch. Without that test, 2^33 variables times 2^31 points would wrap
  // to 0 and match an empty input.
  if (__builtin_mul_overflow(n_vars, n_points, &product) || product != inputs_len) {
    GilGuard gil;
    PyErr_SetString(PyExc_ValueError,
                    fmt::format("inputs_flat length {} != n_vars({}) * n_points({})", inputs_len, n_vars, n_points)
                        .c_str());
    return false;
  }
  if (n_vars != expected_vars) {
    GilGuard gil;
    PyErr_SetString(PyExc_ValueError, fmt::format("expected {} variables, got {}", expected_vars, n_vars).c_str());
    return false;
  }
  // Up to 65536 points, 512 KiB of output at 8 bytes each, the budget is not consulted. Beyond
  // that the check matters even after the length test: with zero variables the product is 0 for
  // every n_points, so an empty input could ask for any output size.
  if (n_points <= 65536) return true;
  constexpr uint64_t kBatchCeiling = uint64_t{1} << 38;  // 256 GiB of output
  // From 2^61 points on, multiplying by 8 would reach 2^64 and wrap to a small number, so the size
  // saturates at the largest value instead.
  const uint64_t bytes = n_points >= (uint64_t{1} << 61) ? ~uint64_t{0} : n_points * 8;
  budget::CheckResult verdict;
  // The fixed ceiling applies only while no result cap is enabled; otherwise check_alloc_bytes
  // alone decides. The ceiling itself passes this test: 2^35 points make exactly 2^38 bytes, and
  // one point more is refused.
  if (!budget::result_cap().enabled && bytes > kBatchCeiling) {
    verdict = std::unexpected(budget::BudgetError(budget::BudgetError::ResultTooLarge{bytes, kBatchCeiling}));
  } else {
    verdict = budget::check_alloc_bytes(bytes);
  }
  if (verdict) return true;
  GilGuard gil;
  budget_to_py_exception(exception_class(Exc::BudgetExceededError), verdict.error());
  return false;
}

}  // namespace tessaryn::lib
