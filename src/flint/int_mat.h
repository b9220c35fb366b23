// Integer matrices on FLINT: Hermite and Smith normal forms, the
// fraction-free reduced row echelon form, exact determinants of integer
// matrices and of expression matrices whose entries are all rational
// numbers.
//
// A matrix crosses this interface as its row-major entries with its shape
// (the fields of the integer-matrix record of the linear-algebra code), so
// this header needs neither FLINT nor the matrix types. FLINT's normal forms
// cannot be interrupted, so every operation first admits its size: the
// entry count (at most 2^26) and the bit size of the result entries (by the
// Hadamard bound) go through the budget's memory admission, and a refusal is
// returned before FLINT starts. The budget is polled before and after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::flint_mat {

// Row-major entries of a rows x cols matrix; an entry count other than
// rows * cols is a broken invariant.
struct IntMat {
  std::vector<Integer> entries;
  std::size_t rows = 0;
  std::size_t cols = 0;
};

using Refusal = budget::BudgetError;

// The Hermite normal form (row echelon, positive pivots, entries above a
// pivot reduced, zero rows last), FLINT's fmpz_mat_hnf. A matrix with no
// rows or columns comes back as it is.
std::expected<IntMat, Refusal> hnf(std::span<const Integer> entries, std::size_t rows, std::size_t cols);

// (H, U) with U square (rows x rows), unimodular, and U * A = H; for no rows
// or no columns H is the empty matrix of A's shape and U the identity.
std::expected<std::pair<IntMat, IntMat>, Refusal> hnf_transform(std::span<const Integer> entries, std::size_t rows,
                                                                std::size_t cols);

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
  IntMat r;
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
// of the size admission is left in the pending slot and answers nothing.
std::optional<ExprId> det_rational(std::span<const ExprId> entries, std::size_t n, ExprPool& pool);

// The characteristic polynomial det(x I - M) of an n x n matrix of rationals,
// coefficients constant term first (n + 1 of them, monic); FLINT's
// fmpq_mat_charpoly.
std::expected<std::vector<Rational>, Refusal> charpoly_rational(std::span<const Rational> entries, std::size_t n);

}  // namespace tessaryn::flint_mat
