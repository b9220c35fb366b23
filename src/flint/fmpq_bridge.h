// Owners of FLINT's rationals (fmpq), rational polynomials (fmpq_poly) and
// rational matrices (fmpq_mat), and their conversions from and to our
// rationals. Includes FLINT: .cpp
// files only.
#pragma once

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>

#include <span>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::flint {

// Sets `out` (an initialised fmpq) to the value of `q`.
inline void set_fmpq(fmpq_t out, const Rational& q) { fmpq_set_mpq(out, q.get()); }

// A new rational with the value of `q`.
inline Rational rational_from_fmpq(const fmpq_t q) {
  Rational r;
  fmpq_get_mpq(r.get(), q);
  return r;
}

// An owned fmpq, 0 until set, released (fmpq_clear) when its owner goes.
// Neither copied nor moved.
class ScopedFmpq {
 public:
  ScopedFmpq() noexcept { fmpq_init(v_); }
  ScopedFmpq(const ScopedFmpq&) = delete;
  ScopedFmpq& operator=(const ScopedFmpq&) = delete;
  ~ScopedFmpq() { fmpq_clear(v_); }
  fmpq* get() noexcept { return v_; }
  const fmpq* get() const noexcept { return v_; }

 private:
  fmpq_t v_;
};

// Sets `out` (an initialised fmpq_poly) to the polynomial with these
// coefficients, constant term first (trailing zeros allowed).
void set_fmpq_poly(fmpq_poly_t out, std::span<const Rational> coeffs);

// The coefficients of `p`, constant term first: exactly its length, so no
// trailing zero (the zero polynomial is empty).
std::vector<Rational> rationals_from_fmpq_poly(const fmpq_poly_t p);

// An owned fmpq_poly, zero unless given coefficients, released
// (fmpq_poly_clear) when its owner goes. Neither copied nor moved.
class ScopedFmpqPoly {
 public:
  ScopedFmpqPoly() noexcept { fmpq_poly_init(v_); }
  // The polynomial with these coefficients, constant term first.
  explicit ScopedFmpqPoly(std::span<const Rational> coeffs) {
    fmpq_poly_init(v_);
    set_fmpq_poly(v_, coeffs);
  }
  ScopedFmpqPoly(const ScopedFmpqPoly&) = delete;
  ScopedFmpqPoly& operator=(const ScopedFmpqPoly&) = delete;
  ~ScopedFmpqPoly() { fmpq_poly_clear(v_); }
  fmpq_poly_struct* get() noexcept { return v_; }
  const fmpq_poly_struct* get() const noexcept { return v_; }

 private:
  fmpq_poly_t v_;
};

// An owned r x c fmpq_mat, entries 0 until set, released (fmpq_mat_clear)
// when its owner goes. Neither copied nor moved.
class ScopedFmpqMat {
 public:
  ScopedFmpqMat(slong r, slong c) { fmpq_mat_init(m_, r, c); }
  ScopedFmpqMat(const ScopedFmpqMat&) = delete;
  ScopedFmpqMat& operator=(const ScopedFmpqMat&) = delete;
  ~ScopedFmpqMat() { fmpq_mat_clear(m_); }
  fmpq_mat_struct* get() noexcept { return m_; }
  const fmpq_mat_struct* get() const noexcept { return m_; }

 private:
  fmpq_mat_t m_;
};

}  // namespace tessaryn::flint
