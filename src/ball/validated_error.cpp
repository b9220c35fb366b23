// Display texts, codes and categories of ValidatedError.
#include "ball/validated_error.h"

namespace tessaryn {

std::string ValidatedError::display() const {
  switch (kind_) {
    case Kind::Unsupported:
      return "no rigorous Taylor model rule for " + text_;
    case Kind::NoInterval:
      return "symbol `" + text_ + "` has no interval in the box";
    case Kind::DomainViolation:
      return "domain violation on the box: " + text_;
    case Kind::NotFinite:
      return "enclosure is not finite: " + text_;
    case Kind::InvalidRequest:
      return "invalid request: " + text_;
  }
  return text_;
}

std::string_view ValidatedError::code() const noexcept {
  switch (kind_) {
    case Kind::Unsupported: return "E-VALIDATED-001";
    case Kind::NoInterval: return "E-VALIDATED-002";
    case Kind::DomainViolation: return "E-VALIDATED-003";
    case Kind::NotFinite: return "E-VALIDATED-004";
    case Kind::InvalidRequest: return "E-VALIDATED-005";
  }
  return "E-VALIDATED-005";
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
