// The rational canonical (Frobenius) form of a square matrix of rational
// constants, with a transform P such that A P = P C, and the block-diagonal
// assembly it shares with the Jordan form.
//
// The invariant factors come from the Smith form of xI - A over Q[x]; the
// transform is built from cyclic vectors (Krylov sequences of q(A) w for
// the cofactor q of each factor in the minimal polynomial) and certified
// before it is returned: every entry of A P - P C proved zero and P of full
// rank. Nothing is approximated.
//
// Budget: the Smith form and the row reductions poll; on a refusal the
// result is the family's stop (LinearAlgebraError of Kind::Budget, also
// recorded in the thread's pending slot).
#pragma once

#include <expected>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"
#include "poly/ratunipoly.h"

namespace tessaryn::normal_form {

// The value of an expression built from Integer and Rational nodes by sums
// and products, as a constant polynomial; NotRational ("E-LINALG-009") for
// any other node in it.
std::expected<RatUniPoly, LinearAlgebraError> from_constant_expr(const ExprPool& pool, ExprId id);

// (C, P) with A P = P C. NotSquare; NotRational for an entry that is no
// rational constant; FieldUnsupported (with no record) for the 0x0 matrix;
// NullspaceFailed when no candidate vector extends the basis;
// SimilarityTransform when the certification fails; a refusal of the rank
// computation as it is.
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_canonical_form(const Matrix& a, ExprPool& pool);

// The invariant factors of a square rational matrix: the diagonal entries of
// the Smith form of xI - A of degree at least 1, in order (each divides the
// next; the last is the minimal polynomial).
std::expected<std::vector<RatUniPoly>, LinearAlgebraError> invariant_factors(const Matrix& a,
                                                                                   const ExprPool& pool);

// The companion block of f = c0 + c1 x + ... + cd x^d (d >= 1): ones on the
// subdiagonal, -c_r / c_d at (r, d - 1), zeros elsewhere; the stop of the
// entries' simplification as the error value.
std::expected<Matrix, budget::BudgetError> companion_block(const RatUniPoly& f, ExprPool& pool);

// N x N with every block's entries on the diagonal, the Integer 0 elsewhere
// (0x0 for no blocks).
Matrix block_diag(const std::vector<Matrix>& blocks, ExprPool& pool);

// Whether the basis vectors followed by the new ones are linearly
// independent (as many pivot columns as vectors); false when the columns
// cannot be stacked or the row reduction refuses; the row reduction's stop
// is the error value.
std::expected<bool, budget::BudgetError> extends_basis(const std::vector<Matrix>& basis,
                                                       const std::vector<Matrix>& added, ExprPool& pool);

// The Integer node of r when its denominator is 1, otherwise its Rational
// node.
ExprId rational_node(const Rational& r, ExprPool& pool);

}  // namespace tessaryn::normal_form
