#include "diff/diff_error.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn {

std::string_view DiffError::code() const noexcept {
  switch (kind_) {
    case Kind::UnknownFunction: return "E-DIFF-001";
    case Kind::NonIntegerExponent: return "E-DIFF-002";
    case Kind::ForwardUnknownFunction: return "E-DIFF-003";
    case Kind::ForwardNonIntegerExponent: return "E-DIFF-004";
  }
  return "E-DIFF-001";
}

std::string DiffError::message() const {
  switch (kind_) {
    case Kind::UnknownFunction: return "cannot differentiate unknown function '" + name_ + "'";
    case Kind::NonIntegerExponent: return "cannot differentiate power with non-integer exponent";
    case Kind::ForwardUnknownFunction: return "diff_forward: unknown function '" + name_ + "'";
    case Kind::ForwardNonIntegerExponent: return "diff_forward: non-integer exponent";
  }
  return {};
}

std::string_view DiffError::remediation() const noexcept {
  return error_catalog::remediation_for(code()).value_or(std::string_view{});
}

}  // namespace tessaryn
