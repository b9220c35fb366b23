#include "ffield/errors.h"

#include <fmt/format.h>

namespace tessaryn::ffield {

FiniteFieldError FiniteFieldError::not_prime(std::string modulus) {
  FiniteFieldError e(Kind::NotPrime);
  e.text_ = std::move(modulus);
  return e;
}
FiniteFieldError FiniteFieldError::not_prime_power(uint64_t modulus, uint64_t root, uint64_t exponent,
                                                   uint64_t degree) {
  FiniteFieldError e(Kind::NotPrime);
  e.text_ = std::to_string(modulus);
  e.a_ = root;
  e.b_ = exponent;
  e.degree_ = degree;
  return e;
}
FiniteFieldError FiniteFieldError::modulus_too_large(std::string numeral) {
  FiniteFieldError e(Kind::ModulusTooLarge);
  e.text_ = std::move(numeral);
  return e;
}
FiniteFieldError FiniteFieldError::degree_out_of_range(uint64_t degree) {
  FiniteFieldError e(Kind::DegreeOutOfRange);
  e.a_ = degree;
  return e;
}
FiniteFieldError FiniteFieldError::bad_defining_polynomial(std::string reason) {
  FiniteFieldError e(Kind::BadDefiningPolynomial);
  e.text_ = std::move(reason);
  return e;
}
FiniteFieldError FiniteFieldError::malformed_element(uint64_t got, uint64_t degree) {
  FiniteFieldError e(Kind::MalformedElement);
  e.a_ = got;
  e.b_ = degree;
  return e;
}
FiniteFieldError FiniteFieldError::field_mismatch(std::string lhs, std::string rhs) {
  FiniteFieldError e(Kind::FieldMismatch);
  e.text_ = std::move(lhs);
  e.text2_ = std::move(rhs);
  return e;
}
FiniteFieldError FiniteFieldError::dimension_mismatch(std::string_view op, Shape lhs, Shape rhs) {
  FiniteFieldError e(Kind::DimensionMismatch);
  e.text_ = std::string(op);
  e.lhs_ = lhs;
  e.rhs_ = rhs;
  return e;
}
FiniteFieldError FiniteFieldError::not_square(std::string_view op, Shape shape) {
  FiniteFieldError e(Kind::NotSquare);
  e.text_ = std::string(op);
  e.lhs_ = shape;
  return e;
}
FiniteFieldError FiniteFieldError::singular(Shape shape) {
  FiniteFieldError e(Kind::Singular);
  e.lhs_ = shape;
  return e;
}
FiniteFieldError FiniteFieldError::inconsistent() { return FiniteFieldError(Kind::Inconsistent); }
FiniteFieldError FiniteFieldError::index_out_of_bounds(uint64_t i, uint64_t j, uint64_t rows, uint64_t cols) {
  FiniteFieldError e(Kind::IndexOutOfBounds);
  e.a_ = i;
  e.b_ = j;
  e.lhs_ = {rows, cols};
  return e;
}
FiniteFieldError FiniteFieldError::dimension_too_large(Shape shape) {
  FiniteFieldError e(Kind::DimensionTooLarge);
  e.lhs_ = shape;
  return e;
}

std::string FiniteFieldError::code() const { return fmt::format("E-GFQ-{:03}", static_cast<int>(kind_)); }

int FiniteFieldError::category() const noexcept {
  switch (kind_) {
    case Kind::ModulusTooLarge: return 2;
    case Kind::Singular:
    case Kind::Inconsistent: return 1;
    case Kind::DimensionTooLarge: return 3;
    default: return 0;
  }
}

std::string FiniteFieldError::message() const {
  switch (kind_) {
    case Kind::NotPrime: {
      std::string s = fmt::format("{} is not prime: GF(q) requires a prime characteristic", text_);
      if (a_ == 0) return s;
      // A prime power: name the field GF(text^degree) = GF(a^(b*degree)).
      const std::string field = degree_ == 1 ? "GF(" + text_ + ")" : fmt::format("GF({}^{})", text_, degree_);
      const uint64_t k = b_ * degree_;
      if (k <= 64) return s + fmt::format("; {} = {}^{}, so {} is FiniteField({}, {})", text_, a_, b_, field, a_, k);
      return s + fmt::format("; {} = {}^{}, so {} has degree {} over GF({}), above the limit of 64", text_, a_, b_,
                             field, k, a_);
    }
    case Kind::ModulusTooLarge: return fmt::format("characteristic {} does not fit in a 64-bit machine word", text_);
    case Kind::DegreeOutOfRange: return fmt::format("extension degree {} is outside 1..={}", a_, 64);
    case Kind::BadDefiningPolynomial: return fmt::format("unusable defining polynomial: {}", text_);
    case Kind::MalformedElement:
      return fmt::format(
          "element has {} coefficients but the field has degree {}; an element of GF(p^k) is a polynomial of "
          "degree < k",
          a_, b_);
    case Kind::FieldMismatch: return fmt::format("operands live over different fields: {} and {}", text_, text2_);
    case Kind::DimensionMismatch:
      return fmt::format("cannot {} a {}x{} matrix with a {}x{} matrix", text_, lhs_.first, lhs_.second, rhs_.first,
                         rhs_.second);
    case Kind::NotSquare:
      return fmt::format("{} requires a square matrix; this one is {}x{}", text_, lhs_.first, lhs_.second);
    case Kind::Singular:
      return fmt::format("the {}x{} matrix is singular over this field and has no inverse", lhs_.first, lhs_.second);
    case Kind::Inconsistent:
      return "the linear system has no solution: the right-hand side is outside the column space";
    case Kind::IndexOutOfBounds:
      return fmt::format("index ({}, {}) is outside a {}x{} matrix", a_, b_, lhs_.first, lhs_.second);
    case Kind::DimensionTooLarge:
      return fmt::format("a {}x{} matrix exceeds what the FLINT backend can address", lhs_.first, lhs_.second);
  }
  return {};
}

}  // namespace tessaryn::ffield
