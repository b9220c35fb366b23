// The Python exception of an IntegrationError: a stop (or
// any error met while a budget refusal is pending on the thread) becomes
// BudgetExceededError with the budget code and the integration's display,
// "integrate: [E-BUDGET-00n] <refusal text>", and the pending refusal is
// taken; any other error becomes IntegrationError with its own code, message
// and its texts from the catalogue. Takes the interpreter lock itself.
#pragma once

#include "integrate/errors.h"
#include "lib/errors.h"

namespace tessaryn::lib {

PyErrSet integrate_error_to_pyerr(const integrate::IntegrationError& e);

}  // namespace tessaryn::lib
