// LU, QR and Cholesky factorisations of matrices of expressions, and the
// vector operations QR shares with other routines.
//
// Each factorisation has an exact route over GMP rationals when every entry
// is a rational constant (LU and Cholesky) and a symbolic route in which
// pivots and norms are settled by the zero test; an undecided pivot or
// norm is refused (FieldUnsupported carrying the zero test's record of it,
// "E-LINALG-010" in Python), never assumed non-zero.
//
// - `lu`: (L, U, perm) with L unit lower triangular (r x r), U upper
//   trapezoidal (r x c) and row i of L*U equal to row perm[i] of the input.
//   The rational route pivots on the entry of largest absolute value (ties
//   to the lowest row); the symbolic route on the first entry proved
//   non-zero.
// - `qr`: (Q, R) by modified Gram-Schmidt, Q r x c with orthonormal or zero
//   columns, R c x c upper triangular, Q*R the input column by column. A
//   zero residual takes, while Q has fewer than r columns, the first unit
//   vector whose residual against Q is proved non-zero. Entries that are
//   rational functions (of symbols, or of other atoms such as calls) are
//   orthogonalised as reduced fractions, so that no square root enters a
//   later column: Q[:, j] = w_j / sqrt(w_j . w_j) with w_j the fraction
//   residual, and the expressions stay small where the nested roots of
//   Gram-Schmidt on expressions would swell past memory.
// - `cholesky`: L lower triangular with L*L^T the input, for a symmetric
//   matrix (the symmetry proved entry by entry). The rational route is an
//   exact LDL^T with every pivot d_j > 0 required; the symbolic route tests
//   every radicand of the diagonal with the zero test (zero: not positive
//   definite; undecided: refused naming it) and a radicand with a rational
//   value must be positive.
//
// Budget. The symbolic routes simplify every entry they write (each run
// polls the budget) and poll once per column; the rational routes poll once
// per column. On a refusal the result is the family's stop
// (LinearAlgebraError of Kind::Budget, also recorded in the thread's
// pending slot).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn::linalg {

struct LuResult {
  Matrix l;
  Matrix u;
  std::vector<std::size_t> perm;
};

struct QrResult {
  Matrix q;
  Matrix r;
};

std::expected<LuResult, LinearAlgebraError> lu(const Matrix& m, ExprPool& pool);
std::expected<QrResult, LinearAlgebraError> qr(const Matrix& m, ExprPool& pool);
std::expected<Matrix, LinearAlgebraError> cholesky(const Matrix& m, ExprPool& pool);

// The simplification of the sum of the simplified products u_i * v_i
// (Integer 0 for empty vectors), or the stop of a simplification; the
// lengths must agree.
std::expected<ExprId, budget::BudgetError> dot(const std::vector<ExprId>& u, const std::vector<ExprId>& v,
                                               ExprPool& pool);
// sqrt of the expanded sum of the simplified squares, with integer powers
// of square roots of rational constants folded, simplified; or the stop of
// a simplification or an expansion.
std::expected<ExprId, budget::BudgetError> norm(const std::vector<ExprId>& v, ExprPool& pool);
// The non-negative square root of a perfect square (0 for 0); nothing for
// a negative integer or a non-square.
std::optional<Integer> exact_isqrt(const Integer& n);
// The m x 1 column with the Integer 1 in row k and 0 elsewhere.
Matrix unit_column(std::size_t k, std::size_t m, ExprPool& pool);

}  // namespace tessaryn::linalg
