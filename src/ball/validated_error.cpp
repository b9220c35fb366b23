// Display texts, codes and categories of ValidatedError.
#include "ball/validated_error.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn {

std::string ValidatedError::message() const { return error_catalog::format_message(code(), {text_}); }

std::string_view ValidatedError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

uint64_t ValidatedError::category() const noexcept {
  switch (kind_) {
    case Kind::Unsupported: return 2;
    case Kind::NoInterval: return 0;
    case Kind::DomainViolation: return 1;
    case Kind::NotFinite: return 1;
    case Kind::InvalidRequest: return 0;
  }
  return 0;
}

}  // namespace tessaryn
