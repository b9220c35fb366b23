// The homotopy route shared by solve_numerical and solve.
#pragma once

#include <cstdint>
#include <string>

#include "lib/errors.h"
#include "solver/homotopy/homotopy.h"

namespace tessaryn::lib {

// SolverError for a solver failure, HomotopyError E-HOMOTOPY-002 to 004,
// both through raise_core_error, BudgetExceededError for a budget
// stop (the thread's first refusal).
PyErrSet homotopy_error_to_pyerr(const homotopy::HomotopyError& e);

// The warning text for HomotopyStats::merged endpoints: close roots may have
// been answered as one.
std::string homotopy_merged_text(uint64_t merged);

}  // namespace tessaryn::lib
