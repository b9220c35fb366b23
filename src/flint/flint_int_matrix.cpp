/*
 * Creates FLINT integer matrices and gives bounds-checked access to their entries, panicking on
 * bad sizes or indices.
 */
#include "flint/flint_int_matrix.h"

#include <limits>

#include "base/panic.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::flint {

FlintIntMatrix::FlintIntMatrix(std::size_t rows, std::size_t cols) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<slong>::max());
  // Checked before the casts below, which could otherwise turn a huge count negative.
  if (rows > kMax || cols > kMax) panic("FlintIntMatrix dimensions exceed FLINT's index range");
  register_thread_cleanup();
  fmpz_mat_init(m_, static_cast<slong>(rows), static_cast<slong>(cols));
}

fmpz* FlintIntMatrix::entry(std::size_t i, std::size_t j) {
  if (i >= rows() || j >= cols()) panic("FlintIntMatrix index out of range");
  return fmpz_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j));
}

const fmpz* FlintIntMatrix::entry(std::size_t i, std::size_t j) const {
  // Shares the bounds check; the non-const overload modifies nothing itself.
  return const_cast<FlintIntMatrix*>(this)->entry(i, j);
}

}  // namespace tessaryn::flint
