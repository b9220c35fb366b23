// Algebraic number fields K = ℚ[t]/(m(t)) and polynomials in x over them.
//
// An element of K is a rational coefficient vector in the power basis
// 1, t, …, t^(n−1) (a RatUniPoly, zero empty); every field operation
// returns it reduced modulo m and trimmed. A field built by `make` has a
// defining polynomial proved irreducible over ℚ (by factoring it), so it is
// a field; products and inverses then run on antic. `unchecked` keeps m as
// given (a reducible m shows as inverses that do not exist) and computes
// with the generic routines only.
//
// Polynomials over K (NfPoly, coefficient of x^i at position i) are
// handled by the NfPoly functions; division and gcd poll the budget before
// every division step and answer nothing when stopped (the refusal is then
// in the thread's refusal slot).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "poly/qpoly.h"

namespace tessaryn {

// Why a defining polynomial does not give a field.
struct NotAFieldError {
  RatUniPoly modulus;
  // The monic irreducible factors (with multiplicities); empty for a
  // constant modulus.
  std::vector<std::pair<RatUniPoly, uint32_t>> factors;
  std::string message() const;
};

class AlgNumField {
 public:
  using Elem = RatUniPoly;

  // A field: m must be irreducible over ℚ.
  static std::expected<AlgNumField, NotAFieldError> make(RatUniPoly m);
  // m as given (degree ≥ 1), without the irreducibility test.
  static AlgNumField unchecked(RatUniPoly m);

  const RatUniPoly& modulus() const { return m_; }
  int64_t degree() const { return qpoly::degree(m_); }
  bool is_proved_field() const { return impl_ != nullptr; }

  Elem reduce(std::span<const Rational> a) const;
  Elem add(std::span<const Rational> a, std::span<const Rational> b) const;
  Elem sub(std::span<const Rational> a, std::span<const Rational> b) const;
  Elem mul(std::span<const Rational> a, std::span<const Rational> b) const;
  Elem neg(std::span<const Rational> a) const;
  Elem from_i64(int64_t n) const;
  Elem from_rational(const Rational& c) const;
  static bool is_zero(std::span<const Rational> a);
  // Nothing for zero (and, with an unchecked modulus, for zero divisors).
  std::optional<Elem> inverse(std::span<const Rational> a) const;
  // Row k, column v: the t^k-coordinate of x·t^v.
  std::vector<std::vector<Rational>> mul_matrix(std::span<const Rational> x) const;
  Rational trace(std::span<const Rational> x) const;
  // The monic minimal polynomial of x over ℚ (linear dependence of its
  // powers); defined on a proved field.
  RatUniPoly minimal_polynomial(std::span<const Rational> x) const;

  // A square root of x in K (the other is its negation), or the proof that
  // x is not a square in K, by factoring the norm of (y + s·t)² − x for the
  // first shift s whose norm is squarefree (Trager). Refused (with the
  // budget stop recorded, or when no shift up to kMaxSqrtShift gives a
  // squarefree norm) and on a field not proved irreducible.
  struct SqrtOutcome {
    enum class Kind : uint8_t { Root, NotASquare, Refused };
    Kind kind = Kind::Refused;
    Elem root;
  };
  static constexpr int kMaxSqrtShift = 16;
  SqrtOutcome sqrt(std::span<const Rational> x) const;

  // The monic irreducible factors over K of a squarefree p of degree ≥ 1, by
  // Trager's algorithm: for the first shift s = 0 … kMaxSqrtShift whose norm
  // Res_t(m, p(y + s·t)) is squarefree, the gcds of p(y + s·t) with the
  // factors of the norm over ℚ, shifted back. Nothing when p is not
  // squarefree, no shift gives a squarefree norm, deg p·[K:ℚ] exceeds
  // kMaxFactorNormDegree, the field is not proved irreducible, or the budget
  // stops it (the stop is then recorded).
  static constexpr uint64_t kMaxFactorNormDegree = 96;
  std::optional<std::vector<std::vector<Elem>>> factor_squarefree(const std::vector<Elem>& p) const;

  struct Impl;

 private:
  AlgNumField(RatUniPoly m, std::shared_ptr<const Impl> impl) : m_(std::move(m)), impl_(std::move(impl)) {}
  RatUniPoly m_;
  std::shared_ptr<const Impl> impl_;
};

using NfElem = RatUniPoly;
using NfPoly = std::vector<NfElem>;

namespace nf_poly {

NfPoly trim(NfPoly p);
void trim_in_place(NfPoly& p);
int64_t degree(const NfPoly& p);
bool eq(const NfPoly& a, const NfPoly& b);
NfPoly add(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
NfPoly sub(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
NfPoly mul(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
NfPoly scale(const AlgNumField& k, const NfPoly& a, const NfElem& c);
// p^e, or nothing when max(deg p, 1)·e exceeds the power cap or the budget
// refuses (polled before every product).
std::optional<NfPoly> pow(const AlgNumField& k, const NfPoly& p, uint64_t e);
std::optional<std::vector<NfPoly>> factor_powers(const AlgNumField& k,
                                                 std::span<const std::pair<NfPoly, uint64_t>> factors);
NfPoly derivative(const AlgNumField& k, const NfPoly& p);
NfPoly integral(const AlgNumField& k, const NfPoly& p);
std::optional<NfPoly> monic(const AlgNumField& k, const NfPoly& p);
std::optional<std::pair<NfPoly, NfPoly>> div_rem(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
std::optional<NfPoly> rem(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
std::optional<NfPoly> div_exact(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
std::optional<NfPoly> gcd(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
std::optional<std::tuple<NfPoly, NfPoly, NfPoly>> ext_gcd(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
std::optional<NfPoly> inverse_mod(const AlgNumField& k, const NfPoly& a, const NfPoly& b);
NfPoly from_rational_coeffs(const AlgNumField& k, std::span<const Rational> p);
// S(x) − t·Q(x).
NfPoly s_minus_t_q(const AlgNumField& k, std::span<const Rational> s, std::span<const Rational> q);

}  // namespace nf_poly
}  // namespace tessaryn
