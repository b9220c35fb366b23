#include "sum/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::sum {

std::string_view SumError::code() const noexcept {
  switch (kind_) {
    case Kind::NotHypergeometric: return "E-SUM-001";
    case Kind::NotGosperSummable: return "E-SUM-002";
    case Kind::BoundSubstitution: return "E-SUM-003";
  }
  return "E-SUM-001";
}

std::string SumError::message() const {
  if (kind_ == Kind::NotGosperSummable && detail_.empty()) return error_catalog::format_message(code());
  if (kind_ == Kind::NotGosperSummable) return error_catalog::format_message_form(code(), "detail", {detail_});
  return error_catalog::format_message(code(), {detail_});
}

}  // namespace tessaryn::sum

namespace tessaryn::product {

std::string_view ProductError::code() const noexcept {
  switch (kind_) {
    case Kind::UnsupportedTermShape: return "E-PROD-001";
    case Kind::FactorisationFailed: return "E-PROD-002";
    case Kind::NonLinearFactor: return "E-PROD-003";
    case Kind::BoundSubstitution: return "E-PROD-004";
  }
  return "E-PROD-001";
}

std::string ProductError::message() const {
  switch (kind_) {
    case Kind::UnsupportedTermShape:
    case Kind::BoundSubstitution: return error_catalog::format_message(code(), {detail_});
    case Kind::FactorisationFailed:
    case Kind::NonLinearFactor: return error_catalog::format_message(code());
  }
  return {};
}

}  // namespace tessaryn::product
