// The folder src/ffield holds finite fields GF(p^k) on FLINT's nmod/fq_nmod (`FiniteField`,
// `GfElement`, `FiniteFieldError`), dense matrices over them with memory admission and their linear
// algebra (rank, rref with transform, determinant, characteristic polynomial, nullspace, solve,
// inverse).
//
// Finite fields GF(q), q = p^k with p a prime below 2^64 and k in 1..=64.
//
// `FiniteField` is a handle to a shared, immutable field record (defining
// polynomial, generator name "a", p, k, and FLINT's fq_nmod context when
// k > 1). Copies share the record through an atomic count, so handles may
// cross threads; the record goes with its last handle.
//
// `GfElement` is an element written in the power basis 1, a, a^2, … over
// GF(p): coefficients below p, lowest first, no trailing zeros (zero is the
// empty list), at most k of them. It carries no reference to its field.
//
// Two handles denote the same field when they share the record or when p, k
// and the defining polynomials are equal (`same_field`, `operator==`);
// fields of one order with different moduli are different fields.
//
// Arithmetic of elements happens inside matrices (ffield/matrix.h). This
// header includes no FLINT header; `flint_context()` is the fq_nmod context
// for .cpp files that include FLINT (cast to `const fq_nmod_ctx_struct*`).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ffield/errors.h"

namespace tessaryn::ffield {

using GfElement = std::vector<uint64_t>;

// The largest extension degree.
inline constexpr uint32_t kMaxExtensionDegree = 64;

class FiniteField {
 public:
  // GF(p); NotPrime (p in decimal) unless p > 1 is prime. The refusal of a
  // prime power r^e names the field meant, FiniteField(r, e).
  static std::expected<FiniteField, FiniteFieldError> prime(uint64_t p);
  // GF(p^k) with the default modulus: DegreeOutOfRange for k outside
  // 1..=64 (tested before p), then NotPrime (a prime power r^e named as
  // FiniteField(r, e * k)). The modulus is the Conway
  // polynomial where FLINT tabulates one for (p, k), otherwise FLINT's
  // deterministic choice of an irreducible polynomial; the same (p, k)
  // always gives the same modulus.
  static std::expected<FiniteField, FiniteFieldError> create(uint64_t p, uint32_t k);
  // GF(p^d) defined by `coeffs` (constant term first), checked in this
  // order: p prime; the coefficients reduced mod p and trimmed, degree d;
  // d <= 0 BadDefiningPolynomial; d > 64 DegreeOutOfRange; d = 1 gives GF(p)
  // whatever the leading coefficient; a leading coefficient other than 1 and
  // a reducible polynomial give BadDefiningPolynomial.
  static std::expected<FiniteField, FiniteFieldError> with_defining_polynomial(uint64_t p,
                                                                                std::span<const uint64_t> coeffs);

  uint64_t characteristic() const noexcept;
  uint32_t degree() const noexcept;
  bool is_prime_field() const noexcept { return degree() == 1; }
  // The monic modulus, constant term first, leading 1 included; empty for a
  // prime field.
  const std::vector<uint64_t>& defining_polynomial() const noexcept;
  // The generator's name, "a".
  std::string_view variable_name() const noexcept;
  // q = p^k, or none when it does not fit in 128 bits.
  std::optional<unsigned __int128> order() const noexcept;
  // None for a prime field; the element a ([0, 1]) otherwise.
  std::optional<GfElement> generator() const;
  // The normalised element of these coefficients (each reduced mod p,
  // trailing zeros dropped); MalformedElement for more than k of them.
  std::expected<GfElement, FiniteFieldError> element_from_coeffs(std::span<const uint64_t> coeffs) const;
  // Every entry reduced mod p, same length, nothing trimmed.
  std::vector<uint64_t> reduce_coeffs(std::span<const uint64_t> coeffs) const;
  // "5", "a + 1", "2*a^2 + 3", "0".
  std::string render_element(const GfElement& e) const;
  // The text of a coefficient list as a polynomial in `variable`: terms from
  // the highest degree down, zero terms skipped, joined by " + "; "0" when
  // none is left.
  static std::string format_polynomial(std::span<const uint64_t> coeffs, std::string_view variable);

  // Same record, or equal (p, k, defining polynomial).
  bool same_field(const FiniteField& other) const noexcept;
  friend bool operator==(const FiniteField& a, const FiniteField& b) noexcept { return a.same_field(b); }
  // "GF(7)" / "GF(2^8)".
  std::string text() const;

  // The fq_nmod context (a `const fq_nmod_ctx_struct*`), or nullptr for a
  // prime field.
  const void* flint_context() const noexcept;

  struct Record;  // defined with the constructors

 private:
  explicit FiniteField(std::shared_ptr<const Record> r) noexcept : r_(std::move(r)) {}
  std::shared_ptr<const Record> r_;
};

// Writes the field's text ("GF(7)", "GF(2^8)") to the sink.
void fmt_field(const FiniteField& field, std::string& sink);

// The element numbering shared by every algorithm that lists GF(q): element
// number t (0 <= t < q) has the base-p digits of t as its coefficients,
// lowest first, trailing zeros dropped. So 0 and 1 are numbers 0 and 1, and
// the generator a is number p.
GfElement element_of_number(const FiniteField& field, unsigned __int128 t);

}  // namespace tessaryn::ffield
