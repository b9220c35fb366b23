#include "ffield/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::ffield {

static_assert(std::size(error_catalog::KindCodes<FiniteFieldError::Kind>::codes) ==
              static_cast<std::size_t>(FiniteFieldError::Kind::DimensionTooLarge) + 1);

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

std::string FiniteFieldError::code() const { return std::string(error_catalog::code_of(kind_)); }

int FiniteFieldError::category() const noexcept {
  return static_cast<int>(error_catalog::find(error_catalog::code_of(kind_))->category);
}

std::string FiniteFieldError::message() const {
  using error_catalog::format_message;
  using error_catalog::format_message_form;
  const std::string c = code();
  switch (kind_) {
    case Kind::NotPrime: {
      if (a_ == 0) return format_message(c, {text_});
      // A prime power: name the field GF(text^degree) = GF(a^(b*degree)).
      const uint64_t k = b_ * degree_;
      if (degree_ == 1) {
        if (k <= 64) return format_message_form(c, "power", {text_, text_, a_, b_, text_, a_, k});
        return format_message_form(c, "wide", {text_, text_, a_, b_, text_, k, a_});
      }
      if (k <= 64) return format_message_form(c, "powerdeg", {text_, text_, a_, b_, text_, degree_, a_, k});
      return format_message_form(c, "widedeg", {text_, text_, a_, b_, text_, degree_, k, a_});
    }
    case Kind::ModulusTooLarge:
    case Kind::BadDefiningPolynomial: return format_message(c, {text_});
    case Kind::DegreeOutOfRange: return format_message(c, {a_});
    case Kind::MalformedElement: return format_message(c, {a_, b_});
    case Kind::FieldMismatch: return format_message(c, {text_, text2_});
    case Kind::DimensionMismatch:
      return format_message(c, {text_, lhs_.first, lhs_.second, rhs_.first, rhs_.second});
    case Kind::NotSquare: return format_message(c, {text_, lhs_.first, lhs_.second});
    case Kind::Singular:
    case Kind::DimensionTooLarge: return format_message(c, {lhs_.first, lhs_.second});
    case Kind::Inconsistent: return format_message(c);
    case Kind::IndexOutOfBounds: return format_message(c, {a_, b_, lhs_.first, lhs_.second});
  }
  return {};
}

}  // namespace tessaryn::ffield
