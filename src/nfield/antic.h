// Owners of antic's number-field context (nf) and elements (nf_elem), and
// the record behind a NumberField. Includes antic and FLINT: for the .cpp
// files of this folder only.
#pragma once

#include <antic/nf.h>
#include <antic/nf_elem.h>
#include <flint/fmpq_poly.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flint/fmpq_bridge.h"
#include "kernel/numbers.h"
#include "nfield/field.h"

namespace tessaryn::numfield {

// An antic context for the field defined by a non-constant rational
// polynomial, released (nf_clear) when its owner goes. Immutable after
// construction (antic's calls take it as a mutable pointer). Neither copied
// nor moved.
class ScopedNf {
 public:
  explicit ScopedNf(const fmpq_poly_t f) { nf_init(nf_, f); }
  ScopedNf(const ScopedNf&) = delete;
  ScopedNf& operator=(const ScopedNf&) = delete;
  ~ScopedNf() { nf_clear(nf_); }
  nf_struct* get() const noexcept { return nf_; }

 private:
  mutable nf_t nf_;
};

// An antic element of one context, zero unless given coordinates, released
// (nf_elem_clear) when its owner goes; the context must outlive it. Neither
// copied nor moved.
class ScopedNfElem {
 public:
  explicit ScopedNfElem(const ScopedNf& k) : k_(k.get()) { nf_elem_init(e_, k_); }
  // The element with these coordinates in the power basis (reduced by antic
  // when there are more than the degree).
  ScopedNfElem(const ScopedNf& k, std::span<const Rational> coords) : ScopedNfElem(k) {
    const flint::ScopedFmpqPoly p(coords);
    nf_elem_set_fmpq_poly(e_, p.get(), k_);
  }
  ScopedNfElem(const ScopedNfElem&) = delete;
  ScopedNfElem& operator=(const ScopedNfElem&) = delete;
  ~ScopedNfElem() { nf_elem_clear(e_, k_); }
  nf_elem_struct* get() noexcept { return e_; }
  const nf_elem_struct* get() const noexcept { return e_; }
  // The coordinates, constant term first, without trailing zeros.
  std::vector<Rational> coordinates() const {
    flint::ScopedFmpqPoly p;
    nf_elem_get_fmpq_poly(p.get(), e_, k_);
    return flint::rationals_from_fmpq_poly(p.get());
  }

 private:
  nf_elem_t e_;
  nf_struct* k_;
};

struct NumberField::Record {
  std::optional<uint64_t> cyclotomic;
  // The canonical defining polynomial, and the modulus of the coordinate
  // face: the same as rationals, or m as given in an unchecked field.
  std::vector<Integer> poly;
  std::vector<Rational> modulus;
  std::string variable;
  Integer discriminant;
  uint64_t degree = 0;
  uint64_t poly_bits = 0;  // the largest bit length of a coefficient of f
  // Absent exactly in an unchecked field.
  std::optional<ScopedNf> nf;
};

struct NumberFieldElement::Box : ScopedNfElem {
  using ScopedNfElem::ScopedNfElem;
};

}  // namespace tessaryn::numfield
