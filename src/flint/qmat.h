// Dense exact linear algebra over ℚ on rows of GMP rationals: the reduced
// row echelon form with its pivot columns (so the rank), the particular
// solution of a linear system whose free variables are 0, the standard basis
// of the nullspace, and the inverse of a square matrix.
//
// The elimination is the one Gauss–Jordan sweep written over a field's
// entry arithmetic (`elim::gauss_jordan`, src/elim/elim.h): the pivot of
// a column is the first non-zero entry at or below the current row, never
// chosen by size, and the pivot row is scaled to 1 and cleared from every
// other row. Over ℚ sparse
// and small systems run it directly on mpq entries; the others go to
// FLINT's fraction-free reduced echelon form of the rows scaled to
// integers, which is faster there (the route is picked by the shape and
// the number of non-zero entries alone). The reduced row echelon form is
// unique, so both routes give the same rows, pivots, solutions and
// nullspace bases.
//
// Budget: the direct route polls the budget once per column; the FLINT
// route charges as many steps at once, then admits its size and polls
// before and after (see int_mat.h). A refusal is returned, never recorded
// here.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <gmp.h>

#include "budget/budget.h"
#include "elim/elim.h"
#include "kernel/numbers.h"

namespace tessaryn::qmat {

using Rows = std::vector<std::vector<Rational>>;
using Refusal = budget::BudgetError;

// ℚ as the entry arithmetic of elim::EntryRows on mpq in place, without
// stops: a caller with its own polls derives from it and adds
// stop_column() and stop_row() (or stops in invert()).
struct Arithmetic {
  using Entry = Rational;
  Rational t;

  static bool is_zero(const Rational& a) noexcept { return a.is_zero(); }
  static bool invert(const Rational& a, Rational& out) {
    mpq_inv(out.get(), a.get());
    return true;
  }
  static void scale(Rational& a, const Rational& inv) { mpq_mul(a.get(), a.get(), inv.get()); }
  void sub_mul(Rational& a, const Rational& f, const Rational& p) {
    mpq_mul(t.get(), f.get(), p.get());
    mpq_sub(a.get(), a.get(), t.get());
  }
};

// The reduced row echelon form: its non-zero rows (each as wide as the
// matrix) and the pivot column of each, ascending. The rank is the number
// of rows.
struct Echelon {
  Rows rows;
  std::vector<std::size_t> pivots;
  std::size_t rank() const noexcept { return pivots.size(); }
};

// The reduced row echelon form of the matrix whose row i holds rows[i] at
// columns 0 … cols − 1 (missing entries 0, entries beyond cols ignored). No
// rows or no columns give the empty form.
std::expected<Echelon, Refusal> rref(Rows rows, std::size_t cols);

// The x with Σ_j rows[i][j]·x_j = rhs[i] for every row whose free variables
// (columns without a pivot) are 0, or nothing when the system is
// inconsistent. Every row has at least n entries (only the first n are
// read) and rhs one entry per row. No rows give n zeros.
using Solve = std::expected<std::optional<std::vector<Rational>>, Refusal>;
Solve solve(Rows rows, std::vector<Rational> rhs, std::size_t n);

// The unique x with Σ_j rows[i][j]·x_j = rhs[i] of the n × n system (n =
// rows.size(), every row n long), or nothing when the matrix is singular:
// Gauss–Jordan on mpq entries in the reduced square sweep, which ends at
// the first column without a pivot, polling the budget once per column.
Solve solve_square(Rows rows, std::vector<Rational> rhs);

// The determinant of the n × n matrix (n = rows.size(), every row n long)
// by forward elimination (the forward square sweep, first non-zero pivot),
// without budget polls: for the small matrices of the callers. 0 × 0 gives 1.
Rational determinant(Rows rows);

// The standard nullspace basis (see elim::kernel_basis) of an echelon form
// over its first n columns.
Rows kernel_basis(const Echelon& e, std::size_t n);

// The standard basis of {v ∈ ℚⁿ : row · v = 0 for every row}, rows read as
// by rref; no rows give the n unit vectors.
std::expected<Rows, Refusal> nullspace(Rows rows, std::size_t n);

// The inverse of the n × n matrix (every row of length n) as one integer
// matrix over one positive denominator, not reduced: inverse = entries / den,
// entries row-major. Taken modulo word primes (enough for Hadamard's bound
// on the adjugate of the rows scaled to integers) and lifted by the Chinese
// remainder theorem, polled per prime and while it is lifted. Nothing when
// the matrix is singular, or on a budget stop (the refusal then left in the
// budget's slot). 0 × 0 gives 0 × 0 over 1.
struct ScaledInverse {
  std::vector<Integer> entries;
  Integer den;
};
std::optional<ScaledInverse> inverse_scaled(const Rows& rows);
// The same answering a budget stop as its refusal (also recorded in the
// budget's slot); nothing only when the matrix is singular.
std::expected<std::optional<ScaledInverse>, Refusal> inverse_scaled_or_stop(const Rows& rows);

// The inverse of the n × n matrix in lowest terms, from inverse_scaled;
// nothing when it is singular or on a budget stop (the refusal then left in
// the budget's slot). 0 × 0 gives 0 × 0.
std::optional<Rows> inverse(const Rows& rows);
// The same answering a budget stop as its refusal (also recorded in the
// budget's slot); nothing only when the matrix is singular.
std::expected<std::optional<Rows>, Refusal> inverse_or_stop(const Rows& rows);

}  // namespace tessaryn::qmat
