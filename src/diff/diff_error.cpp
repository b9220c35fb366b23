#include "diff/diff_error.h"

#include <fmt/format.h>

#include "error_catalog/error_catalog.h"

namespace tessaryn {

std::string_view DiffError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

std::string DiffError::message() const {
  switch (kind_) {
    case Kind::UnknownFunction:
      if (builtin_) return error_catalog::format_message_form(code(), "builtin", {name_});
      return error_catalog::format_message(code(), {name_});
    case Kind::ForwardUnknownFunction: return error_catalog::format_message(code(), {name_});
    case Kind::NonIntegerExponent:
    case Kind::ForwardNonIntegerExponent: return error_catalog::format_message(code());
  }
  return {};
}

std::string DiffError::remediation() const {
  if (builtin_) {
    if (auto text = error_catalog::raised_variant(code(), "builtin")) return fmt::format(fmt::runtime(*text), name_);
  }
  return std::string(error_catalog::remediation_for(code()).value_or(std::string_view{}));
}

}  // namespace tessaryn
