#include "poly/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::poly {

std::string_view ConversionError::code() const noexcept {
  return stop_ ? stop_->code() : error_catalog::code_of(kind_);
}

// The name or detail fills the form of a kind that has a field; the other
// kinds hold none.
std::string ConversionError::message() const {
  return stop_ ? stop_->message() : error_catalog::detail_message(code(), name_);
}

std::string_view ResultantError::code() const noexcept {
  return stop_ ? stop_->code() : error_catalog::code_of(kind());
}

std::string ResultantError::message() const {
  if (stop_) return stop_->message();
  return error_catalog::detail_message(code(), conversion_ ? conversion_->message() : std::string{});
}

}  // namespace tessaryn::poly
