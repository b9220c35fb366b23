// Shared FLINT-level helpers of the theta folder: integer matrices as
// vectors of Integer, the imaginary part of a ball matrix, rational
// midpoints for the exact LLL, and the symplectic action on ball matrices.
// Includes FLINT's ball headers: for the .cpp files of this folder only.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "flint/acb/bridge.h"
#include "kernel/numbers.h"

namespace tessaryn::theta::detail {

// A square integer matrix, row-major.
struct IntSquare {
  std::size_t n = 0;
  std::vector<Integer> e;
  static IntSquare identity(std::size_t n);
  Integer& at(std::size_t i, std::size_t j) { return e[i * n + j]; }
  const Integer& at(std::size_t i, std::size_t j) const { return e[i * n + j]; }
  IntSquare mul(const IntSquare& o) const;
  IntSquare transpose() const;
  // The inverse of a unimodular matrix; nothing when it is not unimodular.
  std::optional<IntSquare> unimodular_inverse() const;
};

// Im(T) (acb_mat_get_imag is not in this arb).
void imag_part(acb::ArbMat& out, const acb_mat_struct* t);
// The midpoints of a real symmetric matrix as exact rationals (each entry
// rounded to a double first), from the upper triangle; nothing when an
// entry is not finite.
std::optional<std::vector<std::vector<Rational>>> rational_midpoints(const arb_mat_struct* y);
// T' = U T U^T.
void congruence(acb_mat_struct* out, const IntSquare& u, const acb_mat_struct* t, slong prec);
// The action (A T + B)(C T + D)^-1 of a 2g x 2g integer matrix; false when
// C T + D cannot be inverted at this precision.
bool symplectic_action(acb_mat_struct* out, const IntSquare& m, const acb_mat_struct* t, slong prec);
// Copies the upper triangle onto the lower one (the entries are enclosures
// of a symmetric matrix).
void symmetrize_upper(acb_mat_struct* t);

}  // namespace tessaryn::theta::detail
