// The inverse of a square matrix of expressions, and the hypothesis it
// rests on.
//
// A matrix of rational constants is inverted exactly (no expression is
// built before the result). Any other matrix is inverted in adjugate form,
// adj(M)/det(M), and only once the zero test has proved that det(M) is not
// the zero function: an undecided determinant is refused (SingularMatrix
// carrying the zero test's record naming it, "E-MAT-004" at the Python
// boundary), a determinant proved zero is SingularMatrix with no record
// ("E-MAT-003"). The determinant and minors come from the fraction-free
// route for four rows or more, and from the memoised cofactor expansion
// (expanded and simplified) otherwise or when that route declines.
//
// Side conditions. An inverse comes with the hypotheses it rests on: the
// determinant as a non-zero fact after a symbolic inverse whose
// determinant is not a rational constant, nothing otherwise. The ids are
// ids of that call's pool.
//
// Budget. The determinant, the zero test and the entries poll the budget;
// the cofactor route first admits a bound on the size of the expanded
// determinant. On a refusal the result is the family's stop (MatrixError
// of Kind::Budget, also recorded in the thread's pending slot).
#pragma once

#include <expected>
#include <vector>

#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"
#include "simplify/assumption_fact.h"

namespace tessaryn::inverse {

struct InverseOutput {
  Matrix value;
  std::vector<AssumptionFact> side_conditions;
};

std::expected<InverseOutput, MatrixError> inverse(const Matrix& m, ExprPool& pool);

// A bound on the number of terms of the fully expanded determinant, from
// bounds computed once per DAG node (poly/expansion_bound.h): the smallest
// of the product over the rows of the summed term bounds of their entries,
// the box of the per-generator degree bounds and the simplex of the
// total-degree bound; infinity when the budget stops the walk.
double expanded_det_terms_bound(const Matrix& m, const ExprPool& pool);
// The bytes the cofactor route admits before it expands: the determinant
// and the n^2 minors, each at most the terms bound above, at 96 bytes per
// term plus a word per further 64 bits of the coefficient bound.
double expanded_result_bytes(const Matrix& m, const ExprPool& pool);

}  // namespace tessaryn::inverse
