// The matrix exponential e^A of a square matrix of expressions, exact for
// diagonalisable and defective matrices alike.
//
// Routes, in order: a matrix whose off-diagonal entries are all proved zero
// gives exp of each diagonal entry; a triangular matrix (one triangle
// proved zero) gives Putzer's expansion on its diagonal; a diagonalisable
// matrix gives P e^D P^-1; otherwise Putzer's expansion on the closed-form
// eigenvalues with their multiplicities. Every eigenvalue list is confirmed
// by the spectrum check. Every closed
// form that is not the diagonal one passes the numeric gate
// (matrix/exp_gate.h), which refuses on a disagreement and also when it
// could compare nothing.
//
// Side conditions. A result carries the expressions its answer assumed
// non-zero, as non-zero facts: on Putzer's route the eigenvalue gaps it
// divided by (a gap with a symbol is always listed, a number or a
// symbol-free gap proved non-zero is not); on the diagonalisable route the
// determinant of P that the inverse assumed non-zero and the symbolic
// denominators of the eigenvectors; nothing for a diagonal matrix.
//
// Budget: the routines poll through the simplifier, the determinant and
// the elimination, and Putzer's method once per function; on a refusal
// the result is the family's stop (LinearAlgebraError of Kind::Budget,
// also recorded in the thread's pending slot).
#pragma once

#include <expected>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"
#include "matrix/putzer.h"
#include "simplify/assumption_fact.h"

namespace tessaryn::matrix_exp {

struct MatrixExpOutput {
  Matrix value;
  std::vector<AssumptionFact> side_conditions;
};

// e^A, or NotSquare; an eigenvalue failure converted to this family; the
// spectrum check's refusal as MinpolyFactorDegree(n) carrying it;
// SimilarityTransform when the diagonalising P cannot be inverted;
// FieldUnsupported carrying the refusal ("E-LINALG-011" in Python) for an
// unconfirmed eigenvalue list or a refused closed form.
std::expected<MatrixExpOutput, LinearAlgebraError> exp(const Matrix& a, ExprPool& pool);

// Integer 0 off the diagonal and the simplified exp(D(i, i)) on it; the
// simplification's budget stop as the error value.
std::expected<Matrix, budget::BudgetError> exp_of_diagonal(const Matrix& d, ExprPool& pool);
// The simplified diagonal entries, in order; the simplification's budget
// stop as the error value.
std::expected<std::vector<ExprId>, budget::BudgetError> diagonal_eigenvalues(const Matrix& a, ExprPool& pool);

// The gap decision of the matrix exponential: the simplified difference
// mu - lambda; confluent for the same id or a difference proved zero;
// otherwise distinct, recording the gap unless it is a non-zero number or
// a symbol-free expression proved non-zero (each gap once, in order of
// first recording).
class MatrixExpGapDecider : public putzer::GapDecider {
 public:
  std::expected<std::pair<bool, ExprId>, budget::BudgetError> decide(ExprId mu, ExprId lambda,
                                                                     ExprPool& pool) override;
  const std::vector<ExprId>& conditions() const noexcept { return conditions_; }

 private:
  std::vector<ExprId> conditions_;
};

// The denominators of `expr` that contain a symbol: the bases of powers with
// a negative Integer exponent, found through sums and products, each once,
// appended to `out` in order of first occurrence; the walk's budget stop as
// the error value.
budget::CheckResult symbolic_denominators(const ExprPool& pool, ExprId expr, std::vector<ExprId>& out);

}  // namespace tessaryn::matrix_exp
