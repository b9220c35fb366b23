#include "poly/errors.h"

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
    case Kind::Stopped: return stop_->code();
  }
  return "E-POLY-004";
}

ConversionError ConversionError::stopped() {
  const std::optional<budget::BudgetError>& slot = budget::refusal_slot();
  return stopped(slot ? *slot : budget::BudgetError(budget::BudgetError::Cancelled{}));
}

std::string ConversionError::message() const {
  switch (kind_) {
    case Kind::UnexpectedSymbol:
    case Kind::UnsupportedFunction: return error_catalog::format_message(code(), {name_});
    case Kind::NonIntegerCoefficient:
    case Kind::NegativeExponent:
    case Kind::ExponentOverflow:
    case Kind::NonConstantExponent:
    case Kind::ZeroDenominator: return error_catalog::format_message(code());
    case Kind::NotPolynomial: return error_catalog::format_message(code(), {name_});
    case Kind::Stopped: return stop_->message();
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

std::string FactorError::message() const { return error_catalog::format_message(code()); }

std::string_view ResultantError::code() const noexcept {
  return conversion_ ? "E-RES-001" : "E-RES-003";
}

std::string ResultantError::message() const {
  if (conversion_) return error_catalog::format_message(code(), {conversion_->message()});
  return error_catalog::format_message(code());
}

}  // namespace tessaryn::poly
