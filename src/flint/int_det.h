// The exact determinant of a square FLINT integer matrix. Includes FLINT:
// .cpp files only.
#pragma once

#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

namespace tessaryn::flint {

// det(a) for a square fmpz_mat, always exact. Matrices of the shapes below
// whose entries have at most about 120 bits take a p-adic (Dixon) solve
// a x = b with b = (1, -1, 1, ...): the denominator d of x divides det(a)
// (Cramer's rule) and is usually almost all of it, so the cofactor
// det(a) / d needs only a few primes, whose number a Hadamard bound fixes.
// Everything else, and any matrix singular modulo the lifting primes, takes
// FLINT's fmpz_mat_det. The p-adic path polls the budget once per lifting
// step and per prime; false (det untouched) when it stopped, the refusal then
// in the budget's slot (budget::stop_requested).
[[nodiscard]] bool integer_det(fmpz_t det, const fmpz_mat_t a);

// The p-adic path whatever the shape; false (det untouched) where it does
// not apply: entries too large for its fixed-width residuals, a matrix
// singular modulo each prime it tries, or a budget stop (budget::stopped()
// tells). For tests and the crossover measurements.
bool integer_det_dixon(fmpz_t det, const fmpz_mat_t a);

// Where the p-adic path pays (measured against fmpz_mat_det): from 25 rows
// on whatever the entries, from 14 rows when rows x the largest entry's bits
// reach 144; FLINT's Bareiss elimination is faster on smaller matrices and
// on small matrices of small entries.
inline constexpr long kIntDetDixonMinDim = 14;
inline constexpr long kIntDetDixonAnyEntriesDim = 25;
inline constexpr long kIntDetDixonMinRowBits = 144;

}  // namespace tessaryn::flint
