// The right nullspace of a matrix of expressions, by Gauss-Jordan
// elimination over the smallest coefficient field that holds every entry.
//
// `eigen::nullspace_basis` tries, in this order: the closed form of a 2x2
// matrix; exact rationals (every entry has a rational value); Gaussian
// rationals p + q*i, where i is the node sqrt(-1); the quadratic field
// Q(sqrt(D)) when every entry is built by sums, products and small integer
// powers from rationals and the square root of one non-square integer D
// (the entries of A - lambda I for a quadratic eigenvalue); general
// expressions, each pivot candidate decided by the zero test. The first path that applies
// gives the basis: one n x 1 column per free column of the echelon form, in
// increasing order of the free column (1 at its own position, 0 at the other
// free positions, minus the reduced entry at each pivot position). A column
// whose only pivot candidates are undecided fails the whole operation with
// that candidate's simplified value.
//
// Budget. The symbolic path simplifies every entry it writes (each run
// polls the budget) and polls once per column; the rational value of a
// power admits the size of the power before it is formed. On a refusal the
// operation fails with the refusal itself (also recorded in the thread's
// pending slot, for enclosing code without an error channel).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn::rules {
class CheckedSimplifier;
}  // namespace tessaryn::rules

namespace tessaryn {

namespace eigen {

// The exact value of an expression built from Integer and Rational nodes by
// sums, products and powers with an Integer exponent from 0 to 2^31 - 1
// (exponent 0 gives 1, also for a zero base); nothing for anything else.
// The bit size of a power is admitted by the budget before it is formed; a
// size past the process's ceilings has no value, and a refusal by the
// frame's byte limit is the stop, the error value (also recorded in the
// pending slot: the caller reports it instead of taking its next route).
using CheckedRational = std::expected<std::optional<Rational>, budget::BudgetError>;
CheckedRational check_rational_value(ExprId expr, const ExprPool& pool);

struct GaussianRational {
  Rational re;
  Rational im;
  bool is_zero() const noexcept { return re.is_zero() && im.is_zero(); }
};

GaussianRational gaussian_mul(const GaussianRational& a, const GaussianRational& b);
// The interned imaginary unit of these routines: the function application
// "sqrt" of the Integer -1, not simplified.
ExprId imaginary_unit(ExprPool& pool);
// The Integer or Rational node of re; when im is not zero, the sum of it and
// the product of im's node and `i`, each through `simplify` (which keeps a
// stop it meets).
ExprId gaussian_to_expr(const GaussianRational& g, ExprId i, ExprPool& pool, rules::CheckedSimplifier& simplify);
// An entry as a Gaussian rational: a rational value, the unit itself, a
// product of the unit and factors with a rational value, or a sum of such
// terms; nothing otherwise; the stop of a rational value's size admission
// (check_rational_value) as the error.
std::expected<std::optional<GaussianRational>, budget::BudgetError> gaussian_value(ExprId expr, ExprId i,
                                                                                  const ExprPool& pool);

// Basis vectors (each of length n) as n x 1 matrices.
std::vector<Matrix> columns_from_exprs(const std::vector<std::vector<ExprId>>& vectors);
std::vector<Matrix> columns_from_rationals(const std::vector<std::vector<Rational>>& vectors, ExprPool& pool);
// The Gaussian columns through gaussian_to_expr, or the first stop of their
// simplifications.
std::expected<std::vector<Matrix>, budget::BudgetError> columns_from_gaussians(
    const std::vector<std::vector<GaussianRational>>& vectors, ExprId i, ExprPool& pool);

// Why a nullspace basis has no answer: the simplified entry whose zero test
// stayed undecided when it was the only pivot candidate of its column, or
// the budget stop.
using NullspaceFailure = std::variant<ExprId, budget::BudgetError>;

// A basis of the right nullspace of m (n = m.cols()), or why there is none.
// `check_determinant` lets the 2x2 closed form answer "trivial" for a
// determinant proved non-zero; callers whose matrix is singular by
// construction pass false.
std::expected<std::vector<Matrix>, NullspaceFailure> nullspace_basis(const Matrix& m, ExprPool& pool,
                                                                     bool check_determinant);

}  // namespace eigen

namespace linalg {

// The nullspace request: nullspace_basis with the determinant check. An
// undecided entry is FieldUnsupported carrying the zero test's record of
// it (an entry, not a determinant; "E-LINALG-010" at the Python boundary);
// a budget stop is the family's stop (Kind::Budget).
std::expected<std::vector<Matrix>, LinearAlgebraError> nullspace(const Matrix& m, ExprPool& pool);

}  // namespace linalg

}  // namespace tessaryn
