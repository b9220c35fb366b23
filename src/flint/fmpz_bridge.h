// Conversions between our big integers (GMP mpz) and FLINT's fmpz, and the
// owners of an fmpz, of a vector of fmpz and of an fmpz_factor.
//
// This header includes FLINT: include it from .cpp files only.
#pragma once

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::flint {

// Sets `out` (an initialised fmpz) to the value of `z`.
inline void set_fmpz(fmpz_t out, const Integer& z) { fmpz_set_mpz(out, z.get()); }

// A new big integer with the value of `f`.
inline Integer integer_from_fmpz(const fmpz_t f) {
  Integer z;
  fmpz_get_mpz(z.get(), f);
  return z;
}
inline void get_integer(Integer& out, const fmpz_t f) { fmpz_get_mpz(out.get(), f); }

// The decimal text of `f` ("<err>" when FLINT returns no text).
std::string to_decimal_string(const fmpz_t f);

// An owned fmpz, 0 unless given a value, released (fmpz_clear) when its
// owner goes. Move-only; an fmpz moved from is 0.
class ScopedFmpz {
 public:
  ScopedFmpz() noexcept { fmpz_init(v_); }
  explicit ScopedFmpz(slong x) noexcept { fmpz_init_set_si(v_, x); }
  explicit ScopedFmpz(const Integer& z) {
    fmpz_init(v_);
    fmpz_set_mpz(v_, z.get());
  }
  ScopedFmpz(ScopedFmpz&& o) noexcept {
    fmpz_init(v_);
    fmpz_swap(v_, o.v_);
  }
  ScopedFmpz& operator=(ScopedFmpz&& o) noexcept {
    fmpz_swap(v_, o.v_);
    return *this;
  }
  ScopedFmpz(const ScopedFmpz&) = delete;
  ScopedFmpz& operator=(const ScopedFmpz&) = delete;
  ~ScopedFmpz() { fmpz_clear(v_); }
  fmpz* get() noexcept { return v_; }
  const fmpz* get() const noexcept { return v_; }

 private:
  fmpz_t v_;
};

// An owned fmpz_factor (a sign and a list of prime powers), sign +1 and no
// powers unless given some, released (fmpz_factor_clear) when its owner
// goes. Neither copied nor moved.
class ScopedFmpzFactor {
 public:
  ScopedFmpzFactor() noexcept { fmpz_factor_init(f_); }
  // The powers p^e in the order given.
  explicit ScopedFmpzFactor(std::span<const std::pair<Integer, uint64_t>> powers);
  ScopedFmpzFactor(const ScopedFmpzFactor&) = delete;
  ScopedFmpzFactor& operator=(const ScopedFmpzFactor&) = delete;
  ~ScopedFmpzFactor() { fmpz_factor_clear(f_); }
  fmpz_factor_struct* get() noexcept { return f_; }
  const fmpz_factor_struct* get() const noexcept { return f_; }

 private:
  fmpz_factor_t f_;
};

// A vector of fmpz that owns its entries: zeros unless set, each released
// (fmpz_clear) when it is dropped. Copyable and movable.
class FmpzVec {
 public:
  FmpzVec() = default;
  // n zeros (a zero fmpz needs no initialisation beyond its value 0).
  explicit FmpzVec(std::size_t n) : v_(n, 0) {}
  FmpzVec(const FmpzVec& o) { *this = o; }
  FmpzVec(FmpzVec&& o) noexcept : v_(std::move(o.v_)) {}
  FmpzVec& operator=(const FmpzVec& o) {
    if (this == &o) return *this;
    clear();
    v_.resize(o.v_.size());
    for (std::size_t i = 0; i < v_.size(); ++i) {
      fmpz_init(&v_[i]);
      fmpz_set(&v_[i], &o.v_[i]);
    }
    return *this;
  }
  FmpzVec& operator=(FmpzVec&& o) noexcept {
    if (this != &o) {
      clear();
      v_ = std::move(o.v_);
    }
    return *this;
  }
  ~FmpzVec() { clear(); }

  std::size_t size() const noexcept { return v_.size(); }
  bool empty() const noexcept { return v_.empty(); }
  fmpz* data() noexcept { return v_.data(); }
  const fmpz* data() const noexcept { return v_.data(); }
  fmpz* operator[](std::size_t i) noexcept { return &v_[i]; }
  const fmpz* operator[](std::size_t i) const noexcept { return &v_[i]; }
  void reserve(std::size_t n) { v_.reserve(n); }
  // Appends a copy of x.
  void push_copy(const fmpz_t x) {
    v_.emplace_back();
    fmpz_init(&v_.back());
    fmpz_set(&v_.back(), x);
  }
  // Appends x, leaving x zero.
  void push_take(fmpz_t x) {
    v_.emplace_back();
    fmpz_init(&v_.back());
    fmpz_swap(&v_.back(), x);
  }
  void clear() noexcept {
    for (fmpz& x : v_) fmpz_clear(&x);
    v_.clear();
  }
  void truncate(std::size_t n) noexcept {
    for (std::size_t i = n; i < v_.size(); ++i) fmpz_clear(&v_[i]);
    v_.resize(n);
  }

 private:
  std::vector<fmpz> v_;
};

}  // namespace tessaryn::flint
