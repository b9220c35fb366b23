// Owners of FLINT's elements of GF(p^k) over word-size primes (fq_nmod):
// one element, an array of elements, and a polynomial over the field, each
// tied to a context that outlives it. Includes FLINT: .cpp files only.
#pragma once

#include <flint/fq_nmod.h>
#include <flint/fq_nmod_poly.h>

#include <cstddef>
#include <vector>

namespace tessaryn::flint {

// An owned fq_nmod of the field `ctx`, zero until set, released
// (fq_nmod_clear) when its owner goes. Neither copied nor moved.
class ScopedFqNmod {
 public:
  explicit ScopedFqNmod(const fq_nmod_ctx_struct* ctx) : ctx_(ctx) { fq_nmod_init(v_, ctx_); }
  ScopedFqNmod(const ScopedFqNmod&) = delete;
  ScopedFqNmod& operator=(const ScopedFqNmod&) = delete;
  ~ScopedFqNmod() { fq_nmod_clear(v_, ctx_); }
  fq_nmod_struct* get() noexcept { return v_; }
  const fq_nmod_struct* get() const noexcept { return v_; }

 private:
  const fq_nmod_ctx_struct* ctx_;
  fq_nmod_t v_;
};

// `n` owned fq_nmods of the field `ctx`, zero until set, released together.
// Neither copied nor moved.
class FqNmodArray {
 public:
  // An element allocates when it is made (the space is reserved first): a
  // failure part way releases the ones made before it.
  FqNmodArray(std::size_t n, const fq_nmod_ctx_struct* ctx) : ctx_(ctx) {
    v_.reserve(n);
    try {
      for (std::size_t i = 0; i < n; ++i) {
        fq_nmod_init(&v_.emplace_back(), ctx_);
      }
    } catch (...) {
      v_.pop_back();  // the element whose making failed
      release();
      throw;
    }
  }
  FqNmodArray(const FqNmodArray&) = delete;
  FqNmodArray& operator=(const FqNmodArray&) = delete;
  ~FqNmodArray() { release(); }
  std::size_t size() const noexcept { return v_.size(); }
  fq_nmod_struct* operator[](std::size_t i) noexcept { return &v_[i]; }
  const fq_nmod_struct* operator[](std::size_t i) const noexcept { return &v_[i]; }

 private:
  void release() noexcept {
    for (fq_nmod_struct& e : v_) fq_nmod_clear(&e, ctx_);
    v_.clear();
  }

  const fq_nmod_ctx_struct* ctx_;
  std::vector<fq_nmod_struct> v_;
};

// An owned fq_nmod_poly over the field `ctx`, zero until set, released
// (fq_nmod_poly_clear) when its owner goes. Neither copied nor moved.
class ScopedFqNmodPoly {
 public:
  explicit ScopedFqNmodPoly(const fq_nmod_ctx_struct* ctx) : ctx_(ctx) { fq_nmod_poly_init(v_, ctx_); }
  ScopedFqNmodPoly(const ScopedFqNmodPoly&) = delete;
  ScopedFqNmodPoly& operator=(const ScopedFqNmodPoly&) = delete;
  ~ScopedFqNmodPoly() { fq_nmod_poly_clear(v_, ctx_); }
  fq_nmod_poly_struct* get() noexcept { return v_; }
  const fq_nmod_poly_struct* get() const noexcept { return v_; }

 private:
  const fq_nmod_ctx_struct* ctx_;
  fq_nmod_poly_t v_;
};

}  // namespace tessaryn::flint
