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
    case Kind::NonLinear:
      return detail_.empty() ? std::string("rsolve: nonlinear term in sequence variable")
                             : "rsolve: nonlinear term in sequence variable — " + detail_;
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
  if (kind_ == Kind::InitialCount) return fmt::format("expected {} initial value(s), got {}", a_, b_);
  switch (why_) {
    case Reason::OrderRange: return fmt::format("recurrence order {} is not supported: the order must be 1 or 2", a_);
    case Reason::ZeroLeading:
      return fmt::format(
          "recurrence order {0} is not supported with a zero leading coefficient: the coefficient of u(n+{0}) "
          "must not be 0",
          a_);
    case Reason::ComplexRoots:
      return fmt::format(
          "recurrence order {} is not supported with complex characteristic roots (the discriminant {} is "
          "negative): only real roots have a closed form here",
          a_, detail_);
    case Reason::ZeroDoubleRoot:
      return fmt::format(
          "recurrence order {} is not supported with the double characteristic root 0 (the coefficients of u(n) "
          "and u(n+1) are both 0): the closed form (u(0) + n*t)*r^n needs a root r other than 0",
          a_);
  }
  return {};
}

}  // namespace tessaryn::recurrence
