// The homotopy route shared by solve_numerical and solve.
#pragma once

#include "lib/errors.h"
#include "solver/homotopy/homotopy.h"

namespace tessaryn::lib {

// SolverError for a solver failure, HomotopyError E-HOMOTOPY-002 to 004,
// both through raise_core_error, BudgetExceededError for a budget
// stop (the thread's first refusal).
PyErrSet homotopy_error_to_pyerr(const homotopy::HomotopyError& e);

}  // namespace tessaryn::lib
