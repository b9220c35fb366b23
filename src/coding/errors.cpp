#include "coding/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::coding {

CodingError CodingError::from_field_error(std::string_view op, const ffield::FiniteFieldError& error) {
  return FieldBackend{std::string(error.code()) + ": " + error.message(), op, error.may_follow_budget_stop()};
}

std::string_view CodingError::code() const noexcept { return error_catalog::code_of(kind()); }

std::string CodingError::message() const {
  using error_catalog::format_message;
  const std::string_view c = code();
  struct Visit {
    std::string_view c;
    std::string operator()(const NonPositiveLength& e) const { return format_message(c, {e.n}); }
    std::string operator()(const DistanceOutOfRange& e) const { return format_message(c, {e.n, e.d}); }
    std::string operator()(const FieldBackend& e) const { return format_message(c, {e.op, e.message}); }
    std::string operator()(const EnumerationTooLarge& e) const { return format_message(c, {e.count, e.n, e.cap}); }
    std::string operator()(const LpTooLong& e) const { return format_message(c, {e.max, e.n}); }
    std::string operator()(const NotAWeightDistribution& e) const { return format_message(c, {e.detail}); }
    std::string operator()(const SimplexUncertified& e) const { return format_message(c, {e.detail}); }
    std::string operator()(const UnusableAlphabet& e) const { return format_message(c, {e.q, e.reason}); }
  };
  return std::visit(Visit{c}, v_);
}

}  // namespace tessaryn::coding
