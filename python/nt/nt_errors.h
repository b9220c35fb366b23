// The number-theory refusals as Python exceptions: NumberTheoryError
// ("E-NT-001" to "E-NT-005"), ArithmeticError (a subclass of it; the work
// caps "E-NT-006", and every refusal of the integer functions), and a budget
// refusal as BudgetExceededError.
#pragma once

#include <optional>
#include <string>

#include "lib/exceptions.h"
#include "lib/ref.h"
#include "nt/errors.h"

namespace tessaryn::lib {

// `cls` is the class of the argument refusals: Exc::NumberTheoryError for
// the nt_ functions and DirichletChi, Exc::ArithmeticError for the integer
// functions. A work cap is always ArithmeticError, and a budget stop the
// BudgetExceededError of the stop the error carries. (A NumberTheoryError
// alone is raised with raise_core_error(cls, error).)
PyErrSet arithmetic_error_to_pyerr(const nt::ArithmeticError& error, Exc cls);

// An argument of the nt_ functions and DirichletChi: the decimal text of an
// int (any size), or a str as it is; any other object is the argument error
// naming the parameter.
std::optional<std::string> integer_text_argument(PyObject* obj, const char* name);

}  // namespace tessaryn::lib
