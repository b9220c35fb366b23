// Eigenvalues in closed form, eigenvectors and diagonalisation of square
// matrices of expressions.
//
// Eigenvalues. The exact route factors the characteristic polynomial over
// the integers (matrices of exact rationals take FLINT's characteristic
// polynomial directly) and solves each irreducible factor by a formula:
// degree 1 directly, degree 2 by the quadratic formula, degree 3 by the
// trigonometric form (three real roots) or by Cardano's formula with real
// cube roots; a factor of degree 4 or more has no formula here and is
// refused with "E-EIGEN-004". A characteristic polynomial whose
// coefficients are not rational numbers takes the symbolic route, which
// exists for 2x2 (trace and discriminant) and 3x3 (Cardano on the
// simplified coefficients) matrices only. Every list passes the spectrum
// check (matrix/spectrum.h) before it is returned; a refusal there is
// "E-EIGEN-004" carrying the spectrum refusal, which the Python
// conversion raises as "E-EIGEN-008" with the refusal's text. Eigenvalues
// are listed by ascending plain text (expr_order::printed_less, stable).
//
// Eigenvectors: for each eigenvalue, in that order, a basis of the
// nullspace of A - lambda I (matrix/nullspace.h). A defective eigenvalue
// yields fewer vectors than its multiplicity. An eigenvalue whose
// nullspace stays undecided fails the whole call with "E-EIGEN-006"
// carrying the zero test's record naming the entry ("E-LINALG-010" in
// Python).
//
// Diagonalisation: P from the eigenvectors, D from the eigenvalues, and
// M*P = P*D proved entry by entry (`linalg::settle`, then the zero test)
// before (P, D) is returned; a defective matrix, or an identity that cannot
// be proved, is refused with "E-EIGEN-005".
//
// Budget. The routines poll the budget through the determinant, the
// simplifier and the elimination; on a refusal they answer the family's
// stop (EigenError of Kind::Budget, also recorded in the thread's pending
// slot), which the Python entry point raises as BudgetExceededError.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "matrix/charpoly.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"
#include "matrix/nullspace.h"
#include "simplify/engine.h"

namespace tessaryn {

// (eigenvalue, algebraic multiplicity) in the order of the list.
using EigenPairs = std::vector<std::pair<ExprId, uint64_t>>;

struct EigenTriple {
  ExprId value = 0;
  uint64_t multiplicity = 0;
  std::vector<Matrix> basis;  // n x 1 columns
};

struct DiagonalizeResult {
  Matrix p;  // eigenvectors as columns
  Matrix d;  // eigenvalues on the diagonal
};

namespace eigen {

// The eigenvalues with multiplicities, confirmed by the spectrum check.
std::expected<EigenPairs, EigenError> eigenvalues(const Matrix& m, ExprPool& pool);
// The same before the spectrum check.
std::expected<EigenPairs, EigenError> eigenvalues_with_multiplicity(const Matrix& m, ExprPool& pool);
// One triple per eigenvalue, in the order of `eigenvalues`.
std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, ExprPool& pool);
// (P, D) with M*P = P*D proved.
std::expected<DiagonalizeResult, EigenError> diagonalize(const Matrix& m, ExprPool& pool);

// --- the formulas ---------------------------------------------------------------

// Q(r): an Integer node when the denominator is 1, else a Rational node.
ExprId rational_node(const Rational& r, ExprPool& pool);
// Q(-c0 / c1).
ExprId linear_root(const Integer& c0, const Integer& c1, ExprPool& pool);
// The roots of a*x^3 + b*x^2 + c*x + d (coefficients constant term first:
// {d, c, b, a}, a non-zero): three real roots by the trigonometric form
// when the discriminant quantity is negative, else Cardano's formula with
// real cube roots; in a fixed order.
std::array<ExprId, 3> cubic_roots(const std::array<Integer, 4>& coeffs, ExprPool& pool);
// The real cube root of g + sqrt(delta) (minus_sqrt false) or g - sqrt(delta)
// (true), delta >= 0, as a principal power of a non-negative base (negated
// when the radicand is negative).
ExprId real_cube_root(const Rational& g, const Rational& delta, bool minus_sqrt, ExprPool& pool);
// cubic_roots and real_cube_root through the simplifier `S`, which keeps the
// first stop of their simplifications (the values are then meaningless).
std::array<ExprId, 3> cubic_roots_with(const std::array<Integer, 4>& coeffs, rules::CheckedSimplifier& S,
                                       ExprPool& pool);
ExprId real_cube_root_with(const Rational& g, const Rational& delta, bool minus_sqrt, rules::CheckedSimplifier& S,
                           ExprPool& pool);
// (a, b) unless b's text sorts before a's, then (b, a).
std::pair<ExprId, ExprId> ordered_pair(ExprId a, ExprId b, const ExprPool& pool);
// Stable ascending order of the eigenvalues' plain texts.
void sort_by_display(EigenPairs& pairs, const ExprPool& pool);

// --- reading a polynomial in lambda ------------------------------------------------

std::optional<int64_t> degree_in(ExprId x, ExprId lambda, const ExprPool& pool);
// (degree, coefficient) of one monomial term.
std::optional<std::pair<int64_t, ExprId>> split_monomial(ExprId t, ExprId lambda, ExprPool& pool);
// Adds the coefficients of x's terms into the slots by degree; false when
// a term is not a monomial in lambda or its degree has no slot.
bool collect_coefficients(ExprId x, ExprId lambda, std::vector<ExprId>& slots, ExprPool& pool);

}  // namespace eigen

namespace linalg {

// Every square of sqrt(-1) replaced by -1, and every even power
// sqrt(r)^(2k) by r^k (true of the principal square root for every r and
// every integer k), through sums, products and powers.
ExprId fold_sqrt_squares(ExprId x, ExprPool& pool);
// fold_sqrt_squares, then up to 12 rounds of the simplified expanded
// simplification (each folded again) until a round changes nothing; a stop
// of the simplifications being the error value.
std::expected<ExprId, budget::BudgetError> check_settle(ExprId x, ExprPool& pool);

}  // namespace linalg

}  // namespace tessaryn
