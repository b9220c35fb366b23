/*
 * Turns core refusals into pending Python exceptions and reads integer arguments as text for the
 * number-theory bindings. A refusal is sorted in a fixed order: budget stop, then work cap, then
 * the caller's class.
 */
#include "nt/nt_errors.h"

#include "budget/budget.h"
#include "lib/call.h"
#include "lib/convert.h"
#include "lib/errors.h"

namespace tessaryn::lib {

PyErrSet arithmetic_error_to_pyerr(const nt::ArithmeticError& error, Exc cls) {
  if (const budget::BudgetError* b = error.budget()) return raise_carried_budget_stop(*b);
  return raise_core_error(error.work_cap() != nullptr ? Exc::ArithmeticError : cls, error);
}

std::optional<std::string> integer_text_argument(PyObject* obj, const char* name) {
  if (PyLong_Check(obj)) {
    auto text = extract_integer_text(obj);
    if (!text) return std::nullopt;
    return std::move(*text);
  }
  if (PyUnicode_Check(obj)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    // Null for a str with no UTF-8 form, such as a lone surrogate; the codec's exception is
    // already pending.
    if (data == nullptr) return argument_error(name), std::nullopt;
    return std::string(data, static_cast<std::size_t>(size));
  }
  PyErr_Format(PyExc_TypeError, "expected an int or a decimal str, got %s", python_type_name(obj).c_str());
  argument_error(name);
  return std::nullopt;
}

}  // namespace tessaryn::lib
