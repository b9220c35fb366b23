// The exact determinant of a square FLINT integer matrix. Includes FLINT:
// .cpp files only.
#pragma once

#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

#include <expected>

#include "budget/budget.h"

namespace tessaryn::flint {

// det(a) for a square fmpz_mat, always exact. Small matrices of the shapes
// below take FLINT's fmpz_mat_det, which is quick on them, or below 14 rows
// with longer entries the same fraction-free elimination, polled; the others
// a p-adic (Dixon) solve a x = b with b = (1, -1, 1, ...): the denominator d of
// x divides det(a) (Cramer's rule) and is usually almost all of it, so the
// cofactor det(a) / d needs only a few primes, whose number a Hadamard bound
// fixes. Residuals wider than a 128-bit word (entries above about 110 bits)
// are kept as base-2^50 digits. A matrix singular modulo the lifting primes
// takes its residues modulo enough primes for the Hadamard bound. Both paths
// poll the budget once per lifting step and per prime; a stop (or the
// budget's refusal of the p-adic path's digit planes) is the answer's
// refusal (det untouched), recorded nowhere: every path checks the budget
// without looking at or writing its slot.
[[nodiscard]] budget::CheckResult integer_det(fmpz_t det, const fmpz_mat_t a);

// The p-adic path whatever the shape: true with det set; false (det
// untouched) where it does not apply: a matrix of 2^16 rows or more, a
// matrix singular modulo each prime it tries; or the budget's stop, or its
// refusal of the digit planes. For tests and the crossover measurements.
std::expected<bool, budget::BudgetError> integer_det_dixon(fmpz_t det, const fmpz_mat_t a);

// det(a) from its residues modulo primes just below 2^59 until their product
// exceeds twice the Hadamard bound, polled per prime; a stop leaves det
// untouched. The path of singular matrices; for tests.
budget::CheckResult integer_det_multimodular(fmpz_t det, const fmpz_mat_t a);

// FLINT-free fraction-free (Bareiss) elimination, polled per row; a stop
// leaves det untouched. The path of small matrices of long entries; for
// tests.
budget::CheckResult integer_det_bareiss(fmpz_t det, const fmpz_mat_t a);

// Where the p-adic path pays (measured against fmpz_mat_det): from 25 rows
// on whatever the entries, from 14 rows when rows x the largest entry's bits
// reach 144; FLINT's elimination is faster on smaller matrices and on small
// matrices of small entries. Below 14 rows FLINT's call takes at most a few
// milliseconds while rows x bits stays within 2^15; beyond, the polled
// elimination (as fast) takes over.
inline constexpr long kIntDetDixonMinDim = 14;
inline constexpr long kIntDetDixonAnyEntriesDim = 25;
inline constexpr long kIntDetDixonMinRowBits = 144;
inline constexpr long kIntDetDirectRowBits = 32768;

}  // namespace tessaryn::flint
