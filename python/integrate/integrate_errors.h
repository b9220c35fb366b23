// The Python exception of an IntegrationError: a budget-marked error (or a
// stop of the budget) becomes BudgetExceededError through the thread's
// pending refusal, which the call guard raises; any other error becomes
// IntegrationError with its own code, message and remediation.
#pragma once

#include "integrate/errors.h"
#include "lib/errors.h"

namespace tessaryn::lib {

PyErrSet integrate_error_to_pyerr(const integrate::IntegrationError& e);

}  // namespace tessaryn::lib
