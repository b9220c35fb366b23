#include "recurrence/errors.h"

#include <fmt/format.h>

namespace tessaryn::rsolve {

std::string_view RsolveError::code() const noexcept {
  switch (kind_) {
    case Kind::Invalid: return "E-RSOLVE-001";
    case Kind::NonLinear: return "E-RSOLVE-002";
    case Kind::NonPolynomialRhs: return "E-RSOLVE-003";
    case Kind::Unsupported: return "E-RSOLVE-004";
    case Kind::InitialValues: return "E-RSOLVE-005";
  }
  return "E-RSOLVE-001";
}

std::string RsolveError::message() const {
  switch (kind_) {
    case Kind::Invalid: return "rsolve: " + detail_;
    case Kind::NonLinear: return "rsolve: nonlinear term in sequence variable";
    case Kind::NonPolynomialRhs: return "rsolve: non-polynomial rhs: " + detail_;
    case Kind::Unsupported: return "rsolve: unsupported: " + detail_;
    case Kind::InitialValues: return "rsolve: initial values: " + detail_;
  }
  return {};
}

}  // namespace tessaryn::rsolve

namespace tessaryn::recurrence {

std::string_view LinearRecurrenceError::code() const noexcept {
  return kind_ == Kind::UnsupportedOrder ? "E-REC-001" : "E-REC-002";
}

std::string LinearRecurrenceError::message() const {
  if (kind_ == Kind::UnsupportedOrder) return fmt::format("recurrence order {} is not supported (max 2)", a_);
  return fmt::format("expected {} initial value(s), got {}", a_, b_);
}

}  // namespace tessaryn::recurrence
