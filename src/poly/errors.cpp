#include "poly/errors.h"

#include <fmt/format.h>

#include "error_catalog/error_catalog.h"

namespace tessaryn::poly {

std::string_view ConversionError::code() const noexcept {
  switch (kind_) {
    case Kind::UnexpectedSymbol: return "E-POLY-001";
    case Kind::NonIntegerCoefficient: return "E-POLY-002";
    case Kind::NegativeExponent: return "E-POLY-003";
    case Kind::ExponentOverflow: return "E-POLY-004";
    case Kind::NonConstantExponent: return "E-POLY-005";
    case Kind::UnsupportedFunction: return "E-POLY-006";
    case Kind::ZeroDenominator: return "E-POLY-007";
    case Kind::NotPolynomial: return "E-SOLVE-001";
  }
  return "E-POLY-004";
}

std::string ConversionError::message() const {
  switch (kind_) {
    case Kind::UnexpectedSymbol:
      return fmt::format("unexpected free symbol '{}' in polynomial expression", name_);
    case Kind::NonIntegerCoefficient: return "non-integer coefficient (rational or float) in polynomial";
    case Kind::NegativeExponent: return "negative exponent yields a rational function, not a polynomial";
    case Kind::ExponentOverflow:
      return "exponent or degree too large to represent exactly (an exponent or total degree above 2^32 − 1 = "
             "4294967295, or a dense univariate degree above the memory ceiling)";
    case Kind::NonConstantExponent: return "exponent is not a constant integer";
    case Kind::UnsupportedFunction: return fmt::format("function '{}' cannot appear in a polynomial", name_);
    case Kind::ZeroDenominator: return "denominator is zero";
    case Kind::NotPolynomial: return error_catalog::format_message(code(), {name_});
  }
  return {};
}

std::string_view FactorError::code() const noexcept {
  switch (kind_) {
    case Kind::ZeroPolynomial: return "E-POLY-008";
    case Kind::NonPrimeModulus: return "E-POLY-009";
    case Kind::FlintFailure: return "E-POLY-010";
  }
  return "E-POLY-010";
}

std::string FactorError::message() const {
  switch (kind_) {
    case Kind::ZeroPolynomial: return "cannot factor the zero polynomial";
    case Kind::NonPrimeModulus: return "modulus must be a prime p ≥ 2";
    case Kind::FlintFailure: return "polynomial factorization failed internally (FLINT)";
  }
  return {};
}

std::string_view ResultantError::code() const noexcept {
  return conversion_ ? "E-RES-001" : "E-RES-003";
}

std::string ResultantError::message() const {
  if (conversion_) return error_catalog::format_message(code(), {conversion_->message()});
  return error_catalog::format_message(code());
}

}  // namespace tessaryn::poly
