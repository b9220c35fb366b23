// The folder src/matrix holds dense matrices of expressions and exact linear algebra on them:
// determinants (cofactor expansion with a memo, FLINT for rational blocks, the fraction-free
// route), inverses and their side conditions, the matrix helpers, the four error families; the
// nullspace, characteristic polynomials, the spectrum check, eigenvalues, eigenvectors and
// diagonalisation, LU, QR and Cholesky; the Smith form over Q[x], rational canonical and Jordan
// forms, the matrix exponential (Putzer's method, the numeric gate), quaternions and rotations; the
// order of expressions by printed text.
//
// Dense matrices of expressions: the record, its constructors, and the
// structural and entry-wise operations.
//
// A Matrix is a row-major list of ExprIds of one pool with its two
// dimensions; the pool is not stored, every operation that reads or builds
// nodes takes it. Arithmetic builds sums and products through the pool and
// simplifies nothing: entries grow structurally until `simplify` is called.
// Every operation is a pure function of its arguments and the pool, so
// several threads may run them on a shared pool.
//
// Shapes with a zero dimension are valid (from_rows of no rows is 0x0, of
// empty rows r x 0). An index outside the entry list is a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "matrix/matrix_error.h"

namespace tessaryn {

class Matrix {
 public:
  Matrix() = default;
  // A rows x cols matrix of the given row-major entries; a length other
  // than rows * cols is a broken invariant.
  Matrix(std::vector<ExprId> entries, std::size_t rows, std::size_t cols);

  std::size_t rows() const noexcept { return rows_; }
  std::size_t cols() const noexcept { return cols_; }
  const std::vector<ExprId>& entries() const noexcept { return entries_; }
  // Entry (r, c); panics outside the matrix.
  ExprId at(std::size_t r, std::size_t c) const;
  bool is_square() const noexcept { return rows_ == cols_; }

  // --- construction and structure -------------------------------------------

  // The rows concatenated; cols is the first row's length, and the first row
  // of another length is refused: "expected <cols> columns, got <length>".
  static std::expected<Matrix, MatrixError> from_rows(std::vector<std::vector<ExprId>> rows);
  // Integer 1 on the diagonal, Integer 0 elsewhere.
  static Matrix identity(std::size_t n, ExprPool& pool);
  static Matrix transpose(const Matrix& m);
  // The square matrix without row i and column j.
  static Matrix minor(const Matrix& m, std::size_t i, std::size_t j);
  // Entries (k, k) for k in [from, to).
  static std::vector<ExprId> diagonal(const Matrix& m, std::size_t from, std::size_t to);
  // Entries (r, c) for c in [from, to).
  static std::vector<ExprId> row(const Matrix& m, std::size_t r, std::size_t from, std::size_t to);

  // --- arithmetic (nothing simplified) ---------------------------------------

  // Entry (i, j) = the sum node of a(i, k) * b(k, j) over k: Integer 0 for no
  // term, the single product for one term. Refused unless a.cols == b.rows:
  // "cannot multiply <r>×<c> by <r>×<c>". Polled once per row of the result;
  // a budget stop answers the stop (Kind::Budget, also recorded in the
  // thread's pending slot).
  static std::expected<Matrix, MatrixError> matmul(const Matrix& a, const Matrix& b, ExprPool& pool);
  // a(i, j) + b(i, j); shapes must agree: "<r>×<c> vs <r>×<c>".
  static std::expected<Matrix, MatrixError> add(const Matrix& a, const Matrix& b, ExprPool& pool);
  // a(i, j) + (-1) * b(i, j); the same check and text as add.
  static std::expected<Matrix, MatrixError> sub(const Matrix& a, const Matrix& b, ExprPool& pool);
  // s * m(i, j).
  static Matrix scalar_mul(const Matrix& m, ExprId s, ExprPool& pool);
  // The products a(r, c) * b(r, c) of one row.
  static std::vector<ExprId> hadamard_row(const Matrix& a, const Matrix& b, std::size_t r, ExprPool& pool);
  // The entry-wise product, row by row; shapes must agree: "cannot take
  // Hadamard product of <r>×<c> and <r>×<c>: shapes must match".
  static std::expected<Matrix, MatrixError> hadamard(const Matrix& a, const Matrix& b, ExprPool& pool);
  // m^n: the identity for n = 0; for a 1x1 matrix the single entry's
  // product by repeated squaring (the pool flattens products, so this is
  // the node n - 1 products would give); otherwise n - 1 products on the
  // right, accumulator first. Refused for a non-square m: "cannot raise a
  // non-square <r>×<c> matrix to a power". The size of what the products
  // will build is admitted first and every product polls the budget; a
  // refusal answers the stop (Kind::Budget, also recorded in the thread's
  // pending slot).
  static std::expected<Matrix, MatrixError> power(const Matrix& m, uint64_t n, ExprPool& pool);

  // --- simplification and per-entry routines ----------------------------------

  // Every entry through the default simplifier (logs dropped); a stop of
  // the simplifier (or one pending before it) is the error value.
  static std::expected<Matrix, budget::BudgetError> check_simplify(const Matrix& m, ExprPool& pool);
  // The simplified entries (r, c) for c in [from, to); a stop of the
  // simplifier as the error value.
  static std::expected<std::vector<ExprId>, budget::BudgetError> simplified_row(const Matrix& m, std::size_t r,
                                                                               std::size_t from, std::size_t to,
                                                                               ExprPool& pool);
  // The expanded simplifications of the entries (k, k) for k in [from, to);
  // a stop of the simplifier as the error value.
  static std::expected<std::vector<ExprId>, budget::BudgetError> expanded_diagonal(const Matrix& m, std::size_t from,
                                                                                  std::size_t to, ExprPool& pool);
  // The simplified products s * m(i, 0) for i in [from, to); a stop of the
  // simplifier as the error value.
  static std::expected<std::vector<ExprId>, budget::BudgetError> scaled_first_column_or_stop(
      const Matrix& m, ExprId s, std::size_t from, std::size_t to, ExprPool& pool);

  // --- text --------------------------------------------------------------------

  // "[[a, b], [c, d]]": rows in brackets joined by ", ", entries in plain
  // form joined by ", ".
  static std::string fmt(const Matrix& m, const ExprPool& pool);
  // "[a, b]": the plain texts of row r joined by ", " ("[]" for no columns).
  static std::string row_text(const Matrix& m, const ExprPool& pool, std::size_t r);
  // Column c as a one-column matrix.
  static Matrix column(const Matrix& m, std::size_t c);

 private:
  std::vector<ExprId> entries_;
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
};


}  // namespace tessaryn
