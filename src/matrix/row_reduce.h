// Reduced row echelon form of a matrix of expressions, and what the
// column space, the rank and the row space read from it.
//
// A matrix of rational constants is reduced over Q with FLINT (each row
// scaled to integers by the lcm of its denominators, which changes neither
// the echelon form nor the pivots). Any other matrix is reduced by
// Gauss-Jordan elimination in which every pivot candidate is settled by the
// zero test: the first entry of the column proved non-zero is the pivot,
// entries proved zero become the Integer 0, and a column whose only
// candidates are undecided ends the reduction with FieldUnsupported
// carrying the zero test's record of the first of them ("E-LINALG-010" at
// the Python boundary). No rank or echelon form ever rests on an undecided
// entry.
//
// Budget. The symbolic route polls the budget once per column and the
// rational route admits its size through FLINT's wrapper; on a refusal the
// result is the family's stop (LinearAlgebraError of Kind::Budget, also
// recorded in the thread's pending slot).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn::linalg {

struct RrefResult {
  std::vector<std::size_t> pivot_columns;  // increasing; the rank is its length
  std::vector<bool> pivot_rows;            // one flag per row: the first rank rows
  Matrix reduced;                          // the input's shape
};

std::expected<RrefResult, LinearAlgebraError> rref(const Matrix& m, ExprPool& pool);

// The first row in [first, end) whose simplified entry in column j is
// proved non-zero, with that value; entries proved zero are overwritten
// with the Integer 0 on the way. Nothing when the column has no pivot there;
// FieldUnsupported (carrying the record of the first undecided entry) when
// the only candidates are undecided.
std::expected<std::optional<std::pair<std::size_t, ExprId>>, LinearAlgebraError> find_pivot(
    std::vector<std::vector<ExprId>>& rows, std::size_t first, std::size_t end, std::size_t j, ExprPool& pool);

// The rank: for polynomial entries in commutative symbols the fraction-free
// elimination of poly_det::check_rank, otherwise (or where that route
// declines) the pivots of rref.
std::expected<std::size_t, LinearAlgebraError> rank(const Matrix& m, ExprPool& pool);
// The rows of the reduced matrix that hold a pivot, each as a 1 x cols matrix.
std::expected<std::vector<Matrix>, LinearAlgebraError> row_space(const Matrix& m, ExprPool& pool);
// The columns of m (as given, not reduced) at the listed indices, in order,
// each as a rows x 1 matrix.
std::vector<Matrix> column_vectors(const Matrix& m, const std::vector<std::size_t>& columns);
// The pivot columns of m itself: column_vectors of m at rref's pivots.
std::expected<std::vector<Matrix>, LinearAlgebraError> column_space(const Matrix& m, ExprPool& pool);
// The entries of column c in rows [first, end).
std::vector<ExprId> column_entries(const Matrix& m, std::size_t c, std::size_t first, std::size_t end);

}  // namespace tessaryn::linalg
