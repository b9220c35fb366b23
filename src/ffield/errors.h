// FiniteFieldError: the refusals of finite fields and of matrices over them,
// codes "E-GFQ-001" to "E-GFQ-012" in variant order. The remediation of a
// code is the catalogue's raised text (error_catalog::remediation_for).
//
// A refused memory admission (E-GFQ-012) also leaves the budget's refusal in
// the calling thread's pending-refusal slot (budget::refusal_slot); the
// Python layer reports that refusal instead of the E-GFQ-012.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "error_catalog/error_catalog.h"

namespace tessaryn::ffield {

using Shape = std::pair<uint64_t, uint64_t>;  // (rows, cols)

class FiniteFieldError {
 public:
  enum class Kind : uint8_t {
    NotPrime = 1,               // text: the characteristic's decimal text; for a prime power
                                // root^exponent asked for in degree d: a root, b exponent, degree d
    ModulusTooLarge,            // text: the numeral
    DegreeOutOfRange,           // a: degree
    BadDefiningPolynomial,      // text: reason
    MalformedElement,           // a: coefficient count, b: field degree
    FieldMismatch,              // text: lhs field text, text2: rhs field text
    DimensionMismatch,          // text: operation word, lhs, rhs shapes
    NotSquare,                  // text: operation word, lhs: shape
    Singular,                   // lhs: shape
    Inconsistent,               // none
    IndexOutOfBounds,           // a: i, b: j, lhs: (rows, cols)
    DimensionTooLarge,          // lhs: (rows, cols)
  };

  static FiniteFieldError not_prime(std::string modulus);
  // NotPrime for a characteristic that is root^exponent (root prime,
  // exponent >= 2) asked for in extension degree `degree`: the message names
  // the field the caller meant, FiniteField(root, exponent * degree).
  static FiniteFieldError not_prime_power(uint64_t modulus, uint64_t root, uint64_t exponent, uint64_t degree);
  static FiniteFieldError modulus_too_large(std::string numeral);
  static FiniteFieldError degree_out_of_range(uint64_t degree);
  static FiniteFieldError bad_defining_polynomial(std::string reason);
  static FiniteFieldError malformed_element(uint64_t got, uint64_t degree);
  static FiniteFieldError field_mismatch(std::string lhs, std::string rhs);
  static FiniteFieldError dimension_mismatch(std::string_view op, Shape lhs, Shape rhs);
  static FiniteFieldError not_square(std::string_view op, Shape shape);
  static FiniteFieldError singular(Shape shape);
  static FiniteFieldError inconsistent();
  static FiniteFieldError index_out_of_bounds(uint64_t i, uint64_t j, uint64_t rows, uint64_t cols);
  static FiniteFieldError dimension_too_large(Shape shape);

  Kind kind() const noexcept { return kind_; }
  // A refused allocation (DimensionTooLarge) may be the consequence of a
  // budget stop that the admission left pending on the thread.
  bool may_follow_budget_stop() const noexcept { return kind_ == Kind::DimensionTooLarge; }
  // "E-GFQ-001" … "E-GFQ-012".
  std::string code() const;
  // The category of the code's catalogue row: 0 invalid input, 1
  // mathematical condition, 2 unsupported, 3 resource limit.
  int category() const noexcept;
  std::string message() const;

  uint64_t a() const noexcept { return a_; }
  uint64_t b() const noexcept { return b_; }
  uint64_t degree() const noexcept { return degree_; }
  const std::string& text() const noexcept { return text_; }
  Shape lhs() const noexcept { return lhs_; }
  Shape rhs() const noexcept { return rhs_; }

  friend bool operator==(const FiniteFieldError&, const FiniteFieldError&) = default;

 private:
  explicit FiniteFieldError(Kind k) noexcept : kind_(k) {}
  Kind kind_;
  uint64_t a_ = 0;
  uint64_t b_ = 0;
  uint64_t degree_ = 1;
  std::string text_;
  std::string text2_;
  Shape lhs_{0, 0};
  Shape rhs_{0, 0};
};

}  // namespace tessaryn::ffield

// The codes of the kinds, in the order of the kind enum (which starts at 1).
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::ffield::FiniteFieldError::Kind> {
  static constexpr std::string_view codes[] = {"",          "E-GFQ-001", "E-GFQ-002", "E-GFQ-003", "E-GFQ-004",
                                               "E-GFQ-005", "E-GFQ-006", "E-GFQ-007", "E-GFQ-008", "E-GFQ-009",
                                               "E-GFQ-010", "E-GFQ-011", "E-GFQ-012"};
};
