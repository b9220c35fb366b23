/*
 * Owns FLINT word-size modular matrices through a live flag, and reads a finite-field context's
 * modulus out as plain words.
 */
#include "flint/nmod_mat.h"

#include <flint/nmod_poly.h>

#include "flint/thread_cleanup.h"

namespace tessaryn::flint {

NmodMat::NmodMat(long rows, long cols, uint64_t modulus) {
  register_thread_cleanup();
  nmod_mat_init(m_, rows, cols, modulus);
}

NmodMat::NmodMat(const NmodMat& o) {
  register_thread_cleanup();
  nmod_mat_init_set(m_, o.m_);
}

NmodMat::NmodMat(NmodMat&& o) noexcept {
  *m_ = *o.m_;
  // Both structs now point at the same entries, so only the new owner may clear them.
  o.live_ = false;
}

NmodMat::~NmodMat() {
  if (live_) nmod_mat_clear(m_);
}

}  // namespace tessaryn::flint

namespace tessaryn::flint_fq {

std::vector<uint64_t> modulus_coefficients(const fq_nmod_ctx_t ctx) {
  const nmod_poly_struct* m = fq_nmod_ctx_modulus(ctx);
  const long d = nmod_poly_degree(m);
  std::vector<uint64_t> out;
  if (d < 0) return out;
  // x^2 + 2 gives {2, 0, 1}: d + 1 entries, inner zeros included.
  out.reserve(static_cast<std::size_t>(d) + 1);
  for (long i = 0; i <= d; ++i) out.push_back(nmod_poly_get_coeff_ui(m, i));
  return out;
}

}  // namespace tessaryn::flint_fq
