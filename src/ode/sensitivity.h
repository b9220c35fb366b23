// Derivative matrices of systems of expressions.
#pragma once

#include <expected>
#include <span>

#include "diff/diff_error.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"

namespace tessaryn::sensitivity {

// The Jacobian matrix: one row per function, one column per variable, entry
// (i, j) the simplified derivative of function i with respect to variable j
// (derivation logs dropped). The first differentiation failure, row by row
// and column by column, is returned instead. No functions give the 0x0
// matrix; no variables give a matrix of empty rows.
std::expected<Matrix, DiffError> jacobian(std::span<const ExprId> functions, std::span<const ExprId> variables,
                                          ExprPool& pool);

}  // namespace tessaryn::sensitivity
