// The Smith normal form of a matrix over Q[x], by unimodular row and column
// operations that never leave Q[x].
//
// The result has the input's shape, is zero off the diagonal, and its
// diagonal entries are monic, each dividing the next, with the zero entries
// (if any) last. Only the form is produced, no transforming matrices.
//
// Budget. The elimination polls the budget once per clearing round (and so
// once per recursion step); on a refusal (also recorded in the thread's
// pending slot) it stops, and `check_smith_form` and `diagonalise` answer
// the refusal as their error value.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "budget/budget.h"
#include "matrix/matrix_error.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

class PolyMatrix {
 public:
  using Row = std::vector<RatUniPoly>;
  using Rows = std::vector<Row>;

  PolyMatrix() = default;

  // The rows concatenated; the width is row 0's, and a row of another width
  // is refused with its index, the expected and the found width. No rows
  // give 0x0; rows of width 0 give rows x 0.
  static std::expected<PolyMatrix, PolyMatrixError> from_rows(Rows rows);
  // Copies of the entries, row by row.
  static Rows to_rows(const PolyMatrix& m);

  std::size_t rows() const noexcept { return rows_; }
  std::size_t cols() const noexcept { return cols_; }
  // Entry (i, j) = element i * cols + j.
  const RatUniPoly& at(std::size_t i, std::size_t j) const;
  const std::vector<RatUniPoly>& entries() const noexcept { return entries_; }

 private:
  std::vector<RatUniPoly> entries_;
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
};

namespace smith_poly {

using Rows = PolyMatrix::Rows;
using Poly = RatUniPoly;

// The Smith form of m (the rows x cols matrix with no entries when a
// dimension is 0), or the stop.
std::expected<PolyMatrix, budget::BudgetError> check_smith_form(const PolyMatrix& m);
// As check_smith_form, the zero matrix of m's shape on a stop (the refusal
// pending).
PolyMatrix smith_form(const PolyMatrix& m);

// The diagonal entries the elimination produces, min(rows, cols) of them,
// for a list with at least one row and one column: pivot placement, the
// clearing rounds, a monic pivot, the minor's diagonal, then one pass that
// repairs divisibility from the left.
std::expected<std::vector<Poly>, budget::BudgetError> diagonalise(Rows rows);

// Row i <- a row_i + b row_j and row j <- c row_i + d row_j (old row i),
// column by column, every new entry trimmed. A list whose row 0 is empty is
// left unchanged.
void combine_rows(Rows& rows, std::size_t i, std::size_t j, const Poly& a, const Poly& b, const Poly& c,
                  const Poly& d);
// The same on columns i and j of every row.
void combine_columns(Rows& rows, std::size_t i, std::size_t j, const Poly& a, const Poly& b, const Poly& c,
                     const Poly& d);
// The ascending row indices r in [from, to) with rows[r][0] != 0.
std::vector<std::size_t> nonzero_in_first_column(const Rows& rows, std::size_t from, std::size_t to);
// The ascending column indices c in [from, to) with rows[0][c] != 0.
std::vector<std::size_t> nonzero_in_first_row(const Rows& rows, std::size_t from, std::size_t to);
// Rows 1, 2, ... each without its first entry (copies).
Rows minor(const Rows& rows);

}  // namespace smith_poly

}  // namespace tessaryn
