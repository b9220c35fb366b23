// Owners of FLINT's polynomials over word-size prime fields (nmod_poly):
// one polynomial, or an array of polynomials of one modulus. Includes
// FLINT: .cpp files only.
#pragma once

#include <flint/nmod_poly.h>

#include <cstddef>
#include <vector>

namespace tessaryn::flint {

// An owned nmod_poly modulo `p`, zero until set, released (nmod_poly_clear)
// when its owner goes. Neither copied nor moved.
class ScopedNmodPoly {
 public:
  explicit ScopedNmodPoly(mp_limb_t p) noexcept { nmod_poly_init(v_, p); }
  ScopedNmodPoly(const ScopedNmodPoly&) = delete;
  ScopedNmodPoly& operator=(const ScopedNmodPoly&) = delete;
  ~ScopedNmodPoly() { nmod_poly_clear(v_); }
  nmod_poly_struct* get() noexcept { return v_; }
  const nmod_poly_struct* get() const noexcept { return v_; }

 private:
  nmod_poly_t v_;
};

// `n` owned nmod_polys modulo `p`, zero until set, released together.
// Neither copied nor moved.
class NmodPolyArray {
 public:
  NmodPolyArray(std::size_t n, mp_limb_t p) : v_(n) {
    for (nmod_poly_struct& q : v_) nmod_poly_init(&q, p);
  }
  NmodPolyArray(const NmodPolyArray&) = delete;
  NmodPolyArray& operator=(const NmodPolyArray&) = delete;
  ~NmodPolyArray() {
    for (nmod_poly_struct& q : v_) nmod_poly_clear(&q);
  }
  nmod_poly_struct* operator[](std::size_t i) noexcept { return &v_[i]; }
  const nmod_poly_struct* operator[](std::size_t i) const noexcept { return &v_[i]; }

 private:
  std::vector<nmod_poly_struct> v_;
};

}  // namespace tessaryn::flint
