// The owner of a FLINT integer matrix (fmpz_mat). Includes FLINT: .cpp
// files only.
#pragma once

#include <flint/fmpz_mat.h>

#include <cstddef>

#include "kernel/numbers.h"

namespace tessaryn::flint {

// An fmpz_mat of a given shape, all entries zero at creation, released
// (fmpz_mat_clear) when its owner goes, on every path. Counts beyond the
// signed 64-bit range and an address outside the matrix are broken
// invariants. Move-only; a matrix moved from is 0 x 0.
class FlintIntMatrix {
 public:
  FlintIntMatrix(std::size_t rows, std::size_t cols);
  ~FlintIntMatrix() { fmpz_mat_clear(m_); }
  FlintIntMatrix(FlintIntMatrix&& o) noexcept {
    fmpz_mat_init(m_, 0, 0);
    fmpz_mat_swap(m_, o.m_);
  }
  FlintIntMatrix& operator=(FlintIntMatrix&& o) noexcept {
    fmpz_mat_swap(m_, o.m_);
    return *this;
  }
  FlintIntMatrix(const FlintIntMatrix&) = delete;
  FlintIntMatrix& operator=(const FlintIntMatrix&) = delete;

  std::size_t rows() const noexcept { return static_cast<std::size_t>(fmpz_mat_nrows(m_)); }
  std::size_t cols() const noexcept { return static_cast<std::size_t>(fmpz_mat_ncols(m_)); }
  fmpz_mat_struct* get() noexcept { return m_; }
  const fmpz_mat_struct* get() const noexcept { return m_; }

  // Entry (i, j).
  fmpz* entry(std::size_t i, std::size_t j);
  const fmpz* entry(std::size_t i, std::size_t j) const;
  void set(std::size_t i, std::size_t j, const Integer& v) { fmpz_set_mpz(entry(i, j), v.get()); }

 private:
  fmpz_mat_t m_;
};

}  // namespace tessaryn::flint
