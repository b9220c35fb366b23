// The characteristic polynomial det(lambda I - M) of a square matrix of
// expressions, in a symbol lambda that nothing else uses.
//
// The symbol is named "__eigen_lambda_" followed by the value of one
// process-wide counter (an atomic fetch-and-add per request, never reset),
// with the domain Complex. A counter value whose name already occurs among
// the matrix's own symbols is skipped, so the polynomial never confuses the
// fresh variable with an entry.
//
// Matrices whose entries all have exact rational values take FLINT's
// characteristic polynomial (fmpq_mat_charpoly; its size is admitted by the
// budget first) and the expression is the simplified sum of the terms
// c_k * lambda^k. Any other matrix gives the determinant of lambda I - M
// (the determinant code polls the budget per sub-determinant and admits its
// memo), simplified. On a budget refusal the result is the family's stop
// (EigenError of Kind::Budget, also recorded in the thread's pending slot).
#pragma once

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn::eigen {

// The next fresh lambda for m: the counter is advanced until the name does
// not occur among m's symbols.
ExprId fresh_lambda(const Matrix& m, ExprPool& pool);

// Rationals, nothing, or the budget refusal that stopped their computation
// (also recorded in the pending slot).
using CheckedRationals = std::expected<std::optional<std::vector<Rational>>, budget::BudgetError>;

// The exact rational values of the entries, row-major, or nothing when one
// has none (check_rational_value); a stop is the error value.
CheckedRationals rational_entries(const Matrix& m, const ExprPool& pool);

// The coefficients of det(x I - M) (constant term first, n + 1 of them) of
// a square matrix of exact rationals; nothing when an entry has no rational
// value; the budget's refusal of an entry's or FLINT's size is the error
// value.
CheckedRationals rational_charpoly_coefficients(const Matrix& m, const ExprPool& pool);

// The simplified sum of c_k * var^k (Integer 0 for no non-zero term); a
// stop of the simplifier is the error value.
std::expected<ExprId, budget::BudgetError> polynomial_expr(const std::vector<Rational>& coeffs, ExprId var,
                                                          ExprPool& pool);

// (det(lambda I - M), lambda). NotSquare ("E-EIGEN-001") for a matrix that
// is not square, before the counter moves.
std::expected<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial(const Matrix& m, ExprPool& pool);

}  // namespace tessaryn::eigen
