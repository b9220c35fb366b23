// The error of indefinite integration.
//
// Four variants: NotImplemented (E-INT-001), DivisionByZero (E-INT-002),
// UnsupportedExtension (E-INT-003) and NonElementary (E-INT-004). A budget
// refusal met anywhere inside an integration travels as a NotImplemented
// whose message starts with the ten-byte marker "[[budget]]" followed by the
// bracketed budget code and the refusal's text; the refusal itself is kept
// beside the message, so every one of the six budget kinds (not only the wall
// clock, step and cancel kinds the text form can name) reaches the caller
// with its own code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::integrate {

inline constexpr std::string_view kBudgetMarker = "[[budget]]";

class IntegrationError {
 public:
  enum class Kind : std::uint8_t { NotImplemented = 0, DivisionByZero = 1, UnsupportedExtension = 2, NonElementary = 3 };

  static IntegrationError not_implemented(std::string message);
  static IntegrationError division_by_zero();
  static IntegrationError unsupported_extension(std::uint32_t degree);
  static IntegrationError non_elementary(std::string reason);
  // NotImplemented "[[budget]][<code>] <refusal text>", carrying the refusal.
  static IntegrationError from_budget(const budget::BudgetError& refusal);

  Kind kind() const noexcept { return kind_; }
  // The message (NotImplemented) or the reason (NonElementary); empty otherwise.
  const std::string& text() const noexcept { return text_; }
  std::uint32_t degree() const noexcept { return degree_; }
  // The refusal of a budget-marked error made by from_budget.
  const std::optional<budget::BudgetError>& refusal() const noexcept { return refusal_; }

  // NotImplemented whose message starts with the marker.
  bool is_budget_marked() const noexcept;
  // "E-INT-00n", or the budget code of a budget-marked error.
  std::string code() const;
  // "integrate: ..." display text.
  std::string message() const;
  // The remediation the exception carries: the catalogue's raised text for
  // the code, and for a NotImplemented refusal with E-INT-001 the catalogue
  // variant of its reason (several radicals, a radicand that is not a
  // polynomial, a symbolic exponent, a withheld answer, an improper limit
  // that was not established, ...), recognised by a fixed phrase of the
  // message.
  std::optional<std::string_view> remediation() const;

 private:
  IntegrationError(Kind k, std::string text, std::uint32_t degree) : kind_(k), text_(std::move(text)), degree_(degree) {}
  Kind kind_;
  std::string text_;
  std::uint32_t degree_ = 0;
  std::optional<budget::BudgetError> refusal_;
};

}  // namespace tessaryn::integrate

// The codes of the kinds, in the order of the kind enum; a budget refusal
// carried by a NotImplemented has its own code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::integrate::IntegrationError::Kind> {
  static constexpr std::string_view codes[] = {"E-INT-001", "E-INT-002", "E-INT-003", "E-INT-004"};
};
