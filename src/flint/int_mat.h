// Integer matrices on FLINT: the dense integer-matrix record of the
// linear-algebra code (`IntegerMatrix`, with its construction error), and
// on it Hermite and Smith normal forms, the fraction-free reduced row
// echelon form, exact determinants of integer matrices and of expression
// matrices whose entries are all rational numbers.
//
// A matrix goes into these operations as its row-major entries with its
// shape (the fields of `IntegerMatrix`) and comes back as an
// `IntegerMatrix`, so this header needs neither FLINT nor the expression
// matrix types. FLINT's normal forms cannot be interrupted, so every
// operation first admits its size: the entry count (at most 2^26) and the
// bit size of the result entries (by the Hadamard bound) go through the
// budget's memory admission, and a refusal is returned before FLINT starts.
// The budget is polled before and after. Apart from det_rational, which
// also records it, a refusal is returned and recorded nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn {

// The refusal of integer-matrix construction and products.
class NormalFormError {
 public:
  enum class Kind : uint8_t { RaggedRows, ShapeMismatch };

  // Row `row` has `found` entries where `expected` were due.
  static NormalFormError ragged_rows(std::size_t row, std::size_t expected, std::size_t found) {
    return NormalFormError(Kind::RaggedRows, row, expected, found);
  }
  static NormalFormError shape_mismatch(std::size_t left_cols, std::size_t right_rows) {
    return NormalFormError(Kind::ShapeMismatch, 0, left_cols, right_rows);
  }

  Kind kind() const noexcept { return kind_; }
  // "E-NFM-001", "E-NFM-002", from the family's table.
  std::string_view code() const noexcept;
  // "row <i> has <found> columns, expected <expected>" and
  // "cannot multiply <left_cols>-wide matrix by matrix with <right_rows> rows".
  std::string message() const;

 private:
  NormalFormError(Kind k, std::size_t row, std::size_t a, std::size_t b) : kind_(k), row_(row), a_(a), b_(b) {}
  Kind kind_;
  std::size_t row_, a_, b_;
};

// A dense matrix of big integers; an entry count other than rows * cols is
// a broken invariant.
struct IntegerMatrix {
  std::vector<Integer> entries;  // row-major: (i, j) at i * cols + j
  std::size_t rows = 0;
  std::size_t cols = 0;

  // n x n with 1 on the diagonal; 0 x 0 for n = 0.
  static IntegerMatrix identity(std::size_t n);
  // The rows concatenated: no rows is 0 x 0, the first row gives the width,
  // and the first row of another width is refused.
  static std::expected<IntegerMatrix, NormalFormError> from_nested(std::vector<std::vector<Integer>> rows);
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::NormalFormError::Kind> {
  static constexpr std::string_view codes[] = {"E-NFM-001", "E-NFM-002"};
};

namespace tessaryn::flint_mat {

using Refusal = budget::BudgetError;

// The Hermite normal form (row echelon, positive pivots, entries above a
// pivot reduced, zero rows last), FLINT's fmpz_mat_hnf. A matrix with no
// rows or columns comes back as it is.
std::expected<IntegerMatrix, Refusal> hnf(std::span<const Integer> entries, std::size_t rows, std::size_t cols);

// (H, U) with U square (rows x rows), unimodular, and U * A = H; for no rows
// or no columns H is the empty matrix of A's shape and U the identity.
std::expected<std::pair<IntegerMatrix, IntegerMatrix>, Refusal> hnf_transform(std::span<const Integer> entries,
                                                                              std::size_t rows, std::size_t cols);

// The min(rows, cols) diagonal entries of the Smith normal form:
// non-negative, each dividing the next, zeros last; empty for no rows or no
// columns. Computed from the Hermite form: its non-zero rows (transposed and
// reduced once more when they do not form a square block) give a
// non-singular triangular block whose Smith form is taken modulo its
// determinant.
std::expected<std::vector<Integer>, Refusal> snf_diagonal(std::span<const Integer> entries, std::size_t rows,
                                                          std::size_t cols);

// R = den * (the reduced row echelon form of A), FLINT's fmpz_mat_rref.
struct Rref {
  uint64_t rank = 0;
  Integer den;
  IntegerMatrix r;
};
std::expected<Rref, Refusal> rref(std::span<const Integer> entries, std::size_t rows, std::size_t cols);

// The determinant of the n x n integer matrix (1 for n = 0).
std::expected<Integer, Refusal> det(std::span<const Integer> entries, std::size_t n);

// The exact determinant of the n x n expression matrix with these row-major
// entries when every entry is an Integer or Rational node: each row is
// scaled to integers by the lcm of its denominators, FLINT takes the
// determinant, and the quotient by the scale factors is interned as an
// Integer or Rational node. Nothing when an entry is another node (the
// caller then uses a symbolic method). n = 0 gives the Integer 1. A refusal
// of the size admission or a stop is the error (also recorded, as a poll
// records it).
std::expected<std::optional<ExprId>, Refusal> det_rational(std::span<const ExprId> entries, std::size_t n,
                                                           ExprPool& pool);

// The characteristic polynomial det(x I - M) of an n x n matrix of rationals,
// coefficients constant term first (n + 1 of them, monic): the matrix scaled
// to integers, its characteristic polynomial modulo word primes (enough for
// the bound 2^n times Hadamard's on every coefficient) lifted by the Chinese
// remainder theorem, polled per prime and while it is lifted.
std::expected<std::vector<Rational>, Refusal> charpoly_rational(std::span<const Rational> entries, std::size_t n);

// Whether q(M) = 0 for the n x n matrix M of rationals and the integer
// polynomial q (coefficients constant term first), in exact arithmetic:
// M = M' / d with M' integral, and d^k q(M) = sum c_j d^(k - j) M'^j by
// Horner's rule, polled per product. A budget stop answers its refusal.
std::expected<bool, Refusal> annihilates_rational(std::span<const Rational> entries, std::size_t n,
                                                  std::span<const Integer> coeffs);

}  // namespace tessaryn::flint_mat
