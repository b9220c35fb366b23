// Algebraic function fields ℚ(x)[y]/(q(y)) with the derivation d/dx
// extended to y by y' = −q_x/q_y.
//
// An element is the vector of its ℚ(x) coefficients of y⁰, y¹, … (constant
// term first), reduced modulo q and trimmed: at most n = deg q coefficients,
// zero is the empty vector. The ring arithmetic is the radical field's of
// exp_fields.h (products reduced modulo the monic q, inverses through the
// multiplication matrix); this class adds the derivation, trimmed elements
// and the conversions the Risch equation solvers use.
//
// q must be separable in y (q_y invertible modulo q); `make` answers nothing
// otherwise. Irreducibility is not tested here: with a reducible q the ring
// is not a field, some inverses do not exist, and a Risch equation without a
// solution proves nothing (see alg_rde.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "integrate/risch/exp_fields.h"
#include "poly/ratfn.h"

namespace tessaryn {

class AlgField {
 public:
  using Elem = std::vector<RatFn>;

  // The largest |k| that pow accepts; the largest degree n of q.
  static constexpr std::int64_t kMaxPower = exp_case::kMaxRadicalPower;
  static constexpr std::uint32_t kMaxDegree = 64;

  // q from its coefficients of y⁰ … yⁿ (polynomials in x, n ≥ 1 after
  // trimming); q is made monic. Nothing when q is constant, of degree above
  // kMaxDegree, or not separable.
  static std::optional<AlgField> make(std::span<const RatUniPoly> q);
  static std::optional<AlgField> make_ratfn(std::vector<RatFn> q);
  // y^n = a: nothing for a = 0, n = 0 or n > kMaxDegree.
  static std::optional<AlgField> for_radical(std::uint32_t n, const RatUniPoly& a);

  std::uint32_t degree() const { return ring_.degree(); }
  // The monic defining polynomial, n + 1 coefficients.
  const std::vector<RatFn>& modulus() const { return q_; }
  // The radicand of a field made by for_radical; empty otherwise.
  const RatUniPoly& radicand() const { return ring_.radicand(); }
  bool is_pure_radical() const { return !ring_.radicand().empty(); }
  const exp_case::RadicalField& ring() const { return ring_; }
  const Elem& generator_derivative() const { return dy_; }

  static Elem generator() { return Elem{RatFn::from_i64(0), RatFn::from_i64(1)}; }
  Elem from_i64(std::int64_t k) const;
  Elem from_base(RatFn r) const;
  // Any coefficient vector reduced modulo q and trimmed.
  Elem reduce(std::span<const RatFn> e) const;
  // An element of the radical field ring() (n coefficients), trimmed.
  static Elem from_ring(const exp_case::RadicalField::Elem& e);
  exp_case::RadicalField::Elem to_ring(const Elem& e) const;

  Elem add(const Elem& a, const Elem& b) const;
  Elem neg(const Elem& a) const;
  Elem sub(const Elem& a, const Elem& b) const;
  Elem mul(const Elem& a, const Elem& b) const;
  Elem scale(const Elem& a, const RatFn& c) const;
  // Nothing for zero and for zero divisors.
  std::optional<Elem> inverse(const Elem& a) const;
  // a^k; nothing for |k| > kMaxPower or a missing inverse (k < 0).
  std::optional<Elem> pow(const Elem& a, std::int64_t k) const;
  // y^i for 0 ≤ i (reduced).
  Elem gen_power(std::uint32_t i) const;
  Elem derivative(const Elem& a) const;
  // Structural equality after trimming.
  static bool eq(const Elem& a, const Elem& b);
  static bool is_zero(const Elem& a);
  static Elem trimmed(Elem a);

 private:
  AlgField(std::vector<RatFn> q, exp_case::RadicalField ring) : q_(std::move(q)), ring_(std::move(ring)) {}
  std::vector<RatFn> q_;
  exp_case::RadicalField ring_;
  Elem dy_;
};

}  // namespace tessaryn
