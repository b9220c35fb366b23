// Conversions between our big integers (GMP mpz) and FLINT's fmpz, and the
// owners of an fmpz and of an fmpz_factor.
//
// This header includes FLINT: include it from .cpp files only.
#pragma once

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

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

}  // namespace tessaryn::flint
