// Exact rational readings of matrices and the small helpers the inverse,
// the row reduction and the decompositions share: the value of a rational
// constant expression, the rational rows of a matrix, the right half of an
// augmented array, columns side by side, M - lambda I, and the exact
// determinant of a matrix of Integer and Rational nodes through FLINT.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"

namespace tessaryn {

using RationalRows = std::vector<std::vector<Rational>>;

namespace matrix {

// The exact value of a constant built from Integer and Rational nodes with
// sums (the empty sum 0) and products (the empty product 1); nothing when
// anything else occurs anywhere in it.
std::optional<Rational> eval_rational(ExprId expr, const ExprPool& pool);

// The rows of m with every entry read by eval_rational, row by row; nothing
// at the first entry that has no rational value.
std::optional<RationalRows> to_rational_rows(const Matrix& m, const ExprPool& pool);

// The matrix of rational rows as Integer and Rational nodes; the rows must
// all have the same length (`cols` gives it for a matrix without rows).
// Polled per row: a budget stop is the error value (also recorded in the
// pending slot).
std::expected<Matrix, budget::BudgetError> check_from_rational_rows(const RationalRows& rows, std::size_t cols,
                                                                    ExprPool& pool);
// As check_from_rational_rows, a matrix of zeros on a stop (the refusal
// pending).
Matrix from_rational_rows(const RationalRows& rows, std::size_t cols, ExprPool& pool);

}  // namespace matrix

namespace linalg {

// The matrix whose j-th column is the j-th one-column matrix of `columns`;
// nothing for an empty list, a vector with more than one column, or one of
// another height than the first.
std::optional<Matrix> hstack_columns(const std::vector<Matrix>& columns);
// M with each diagonal entry (i, i) replaced by the sum node of M(i, i) and
// (-1) * lambda, not simplified.
Matrix shift_diagonal(const Matrix& m, ExprId lambda, ExprPool& pool);

}  // namespace linalg

namespace flint_mat {

// The exact determinant of a square matrix whose entries are all Integer or
// Rational nodes, as an Integer or Rational node: each row scaled by the
// lcm of its denominators, FLINT's integer determinant, divided by the
// product of the scale factors. Nothing when another node occurs. The
// budget's stop of FLINT's determinant is the error value (also recorded in
// the pending slot). A matrix that is not square stops with "det of a
// non-square matrix".
std::expected<std::optional<ExprId>, budget::BudgetError> check_det_rational(const Matrix& m, ExprPool& pool);

}  // namespace flint_mat

}  // namespace tessaryn
