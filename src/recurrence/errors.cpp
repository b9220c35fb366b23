#include "recurrence/errors.h"

#include "error_catalog/error_catalog.h"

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
  if (kind_ == Kind::NonLinear && detail_.empty()) return error_catalog::format_message(code());
  if (kind_ == Kind::NonLinear) return error_catalog::format_message_form(code(), "detail", {detail_});
  return error_catalog::format_message(code(), {detail_});
}

}  // namespace tessaryn::rsolve

namespace tessaryn::recurrence {

std::string_view LinearRecurrenceError::code() const noexcept {
  return kind_ == Kind::UnsupportedOrder ? "E-REC-001" : "E-REC-002";
}

std::string LinearRecurrenceError::message() const {
  using error_catalog::format_message_form;
  if (kind_ == Kind::InitialCount) return error_catalog::format_message(code(), {a_, b_});
  switch (why_) {
    case Reason::OrderRange: return error_catalog::format_message(code(), {a_});
    // The order fills both fields: the sentence's and the one of u(n+order).
    case Reason::ZeroLeading: return format_message_form(code(), "leading", {a_, a_});
    case Reason::ComplexRoots: return format_message_form(code(), "complex", {a_, detail_});
    case Reason::ZeroDoubleRoot: return format_message_form(code(), "double", {a_});
  }
  return {};
}

}  // namespace tessaryn::recurrence
