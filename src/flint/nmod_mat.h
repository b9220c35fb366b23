// Owned word-size modular matrices (FLINT nmod_mat) for the finite-field
// matrices, and the defining polynomial of a finite-field context. Includes
// FLINT: .cpp files only.
#pragma once

#include <flint/fq_nmod.h>
#include <flint/nmod_mat.h>

#include <cstdint>
#include <vector>

namespace tessaryn::flint {

// An nmod_mat initialised by its maker and cleared (nmod_mat_clear) when the
// owner goes.
class NmodMat {
 public:
  NmodMat(long rows, long cols, uint64_t modulus);
  NmodMat(const NmodMat& o);
  NmodMat& operator=(const NmodMat&) = delete;
  NmodMat(NmodMat&& o) noexcept;
  ~NmodMat();

  nmod_mat_struct* get() noexcept { return m_; }
  const nmod_mat_struct* get() const noexcept { return m_; }

 private:
  nmod_mat_t m_;
  bool live_ = true;
};

}  // namespace tessaryn::flint

namespace tessaryn::flint_fq {

// The coefficients of the context's defining polynomial, constant term
// first; empty for a negative degree.
std::vector<uint64_t> modulus_coefficients(const fq_nmod_ctx_t ctx);

}  // namespace tessaryn::flint_fq
