/*
 * Maps each product error kind to its catalogue code, then formats the message found under that
 * code.
 */
#include "sum/errors.h"

#include "error_catalog/error_catalog.h"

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
    // Only these two kinds are built with a message, so only they pass detail_ on; the other two
    // use fixed text.
    case Kind::BoundSubstitution: return error_catalog::format_message(code(), {detail_});
    case Kind::FactorisationFailed:
    case Kind::NonLinearFactor: return error_catalog::format_message(code());
  }
  return {};
}

}  // namespace tessaryn::product
