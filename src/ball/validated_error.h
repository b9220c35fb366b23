// ValidatedError: the one error type of validated numerics (ball division,
// Taylor models, their function rules, the expression-to-model evaluator and
// the bounding entry points), codes E-VALIDATED-001 ... E-VALIDATED-005.
//
// Each value is a kind and one text; the display form puts the text into the
// kind's template ("no rigorous Taylor model rule for <text>", ...). Code
// and category follow from the kind; the remediation is the error
// catalogue's for the code. A caller that adds context
// chooses the text; errors are never wrapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "error_catalog/error_catalog.h"

namespace tessaryn {

class ValidatedError {
 public:
  // In code order: the index is the code's number minus one.
  enum class Kind : uint8_t {
    Unsupported,      // E-VALIDATED-001: a construct without a rigorous rule
    NoInterval,       // E-VALIDATED-002: a symbol the box does not bound (text: its name)
    DomainViolation,  // E-VALIDATED-003: the box leaves a function's domain
    NotFinite,        // E-VALIDATED-004: an enclosure overflowed
    InvalidRequest,   // E-VALIDATED-005: the request itself is malformed
  };

  ValidatedError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static ValidatedError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static ValidatedError no_interval(std::string symbol) { return {Kind::NoInterval, std::move(symbol)}; }
  static ValidatedError domain(std::string text) { return {Kind::DomainViolation, std::move(text)}; }
  static ValidatedError not_finite(std::string text) { return {Kind::NotFinite, std::move(text)}; }
  static ValidatedError invalid(std::string text) { return {Kind::InvalidRequest, std::move(text)}; }

  Kind kind() const noexcept { return kind_; }
  // The payload: the text, or the symbol's name for NoInterval.
  const std::string& text() const noexcept { return text_; }
  // "no rigorous Taylor model rule for <text>", "symbol `<name>` has no
  // interval in the box", "domain violation on the box: <text>",
  // "enclosure is not finite: <text>", "invalid request: <text>".
  std::string message() const;
  // "E-VALIDATED-001" ... "E-VALIDATED-005".
  std::string_view code() const noexcept;
  // The category of the code's catalogue row: 2 unsupported, 0 invalid
  // input, 1 mathematical condition (domain, overflow), 0 invalid input.
  uint64_t category() const noexcept;

  friend bool operator==(const ValidatedError&, const ValidatedError&) = default;

 private:
  Kind kind_;
  std::string text_;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::ValidatedError::Kind> {
  static constexpr std::string_view codes[] = {"E-VALIDATED-001", "E-VALIDATED-002", "E-VALIDATED-003",
                                               "E-VALIDATED-004", "E-VALIDATED-005"};
};
