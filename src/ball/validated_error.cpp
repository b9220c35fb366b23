// Display texts, codes and categories of ValidatedError.
#include "ball/validated_error.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn {

std::string ValidatedError::message() const { return error_catalog::format_message(code(), {text_}); }

std::string_view ValidatedError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

uint64_t ValidatedError::category() const noexcept { return error_catalog::find(code())->category; }

}  // namespace tessaryn
