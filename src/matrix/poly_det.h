// The fraction-free determinant of a matrix of polynomial entries, with all
// its minors in the same pass, and the fraction-free rank.
//
// The entries are converted into multivariate integer polynomials over the
// commutative symbols of the matrix (each row scaled by the lcm of its
// denominators), and one fraction-free (Bareiss) Gauss-Jordan elimination
// of [B | I] yields det B on the diagonal and adj(B) in the right block;
// the results are turned back into expanded, simplified expressions.
//
// The route declines (nothing is returned, and the caller takes the
// cofactor expansion) for an entry that is no polynomial with rational
// coefficients in commutative symbols, a matrix without symbols, an
// expansion guard that predicts too many terms, a product whose term count
// or bytes the budget does not admit, an inexact division, a cancelled call
// or an elapsed wall clock. A stop of a polynomial operation or of the
// simplification, and a product refused by the frame's byte limit (it is
// not met again once the product is not formed), are the error value,
// recorded in the pending slot too. A cancel or an elapsed wall clock between pivot
// rows declines and records nothing: it is met again, and reported, by the
// caller's own polling.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"

namespace tessaryn::poly_det {

// The converted matrix. The FLINT polynomials stay inside poly_det.cpp.
struct PolyDetInput {
  struct Impl;
  std::vector<ExprId> variables;
  std::vector<Integer> row_scales;  // s_i: the lcm of row i's denominators
  std::size_t n = 0;     // the rows
  std::size_t cols = 0;  // the columns (n for a square matrix)
  std::shared_ptr<Impl> impl;
};

using CheckedInput = std::expected<std::optional<PolyDetInput>, budget::BudgetError>;
CheckedInput check_to_poly_matrix(const Matrix& m, ExprPool& pool);

// The determinant and, unless the matrix is singular, the n*n minors M(i, j)
// (the determinant of the input without row i and column j) at i*n + j.
struct DetAndMinors {
  ExprId det = 0;
  std::optional<std::vector<ExprId>> minors;
};
using CheckedDetAndMinors = std::expected<std::optional<DetAndMinors>, budget::BudgetError>;
CheckedDetAndMinors check_determinant_and_minors(const PolyDetInput& input, ExprPool& pool);

// The rank of a matrix (of any shape) over the rational functions of its
// symbols, by fraction-free row echelon elimination of the converted
// polynomials, whose zero tests are exact. Nothing where the route declines
// as the determinant's does (the conversion, without the expansion guard: the
// elimination multiplies expanded entries only; a product or the
// elimination's work not admitted, an inexact division), and where an entry
// holds the imaginary unit, which is no indeterminate (its square is -1).
// The elimination polls the budget per pivot and per row; a stop, of a
// poll, of a polynomial operation or a product refused by the frame's byte
// limit, is the error value.
using CheckedRank = std::expected<std::optional<std::size_t>, budget::BudgetError>;
CheckedRank check_rank(const Matrix& m, ExprPool& pool);

// The inner guard of to_poly_matrix, exposed for its tests: whether some sum
// of the entries would be raised to a power S >= 5 in a product of one
// entry per row with size^S above 4096 (the matrix's simplified sums are
// cached in `pool`'s nodes only); the refusal of a budget stop in a
// simplification or a walk of the guard, or of one pending at entry.
std::expected<bool, budget::BudgetError> expansion_guard_trips(const Matrix& m, ExprPool& pool);

}  // namespace tessaryn::poly_det
