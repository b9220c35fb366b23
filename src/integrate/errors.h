// The error of indefinite and definite integration.
//
// Four kinds say why no antiderivative was given: NotImplemented (E-INT-001,
// no method applies; the text says why), DivisionByZero (E-INT-002),
// UnsupportedExtension (E-INT-003, with the degree of the extension) and
// NonElementary (E-INT-004, with the reason). A fifth kind, Stopped, is a
// budget refusal met anywhere inside the integration: it reports the
// refusal's own code (any of the six budget kinds), its message is the
// integration's stop form "integrate: [E-BUDGET-00n] <refusal text>", and
// `budget_refusal()` gives the refusal, so a stop is never read as a method
// that does not apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::integrate {

// The kinds of an IntegrationError and their payloads, in kind order.
struct IntegrationErrorFields {
  enum class Kind : std::uint8_t {
    NotImplemented = 0,
    DivisionByZero = 1,
    UnsupportedExtension = 2,
    NonElementary = 3,
    Stopped = 4,
  };

  // No method applies; `text` says why. The texts are composed from the
  // refusals of inner methods, so the remediation is the catalogue variant
  // of E-INT-001 that a fixed phrase of the text names (several radicals, a
  // radicand that is not a polynomial, a symbolic exponent, a withheld
  // answer, an improper limit that was not established, ...), else the
  // code's raised text.
  struct NotImplemented {
    std::string text;
    auto fields() const { return std::tie(text); }
    std::optional<std::string> remediation_text(std::string_view code) const;
    bool operator==(const NotImplemented&) const = default;
  };
  struct DivisionByZero {
    bool operator==(const DivisionByZero&) const = default;
  };
  // The degree of the algebraic extension met.
  struct UnsupportedExtension {
    std::uint32_t degree = 0;
    auto fields() const { return std::tie(degree); }
    bool operator==(const UnsupportedExtension&) const = default;
  };
  // Why the integrand has no elementary antiderivative.
  struct NonElementary {
    std::string reason;
    auto fields() const { return std::tie(reason); }
    bool operator==(const NonElementary&) const = default;
  };
  // The budget refusal that stopped the integration, with its own code; its
  // message is E-INT-001's "budget" form around "[E-BUDGET-00n] <text>".
  struct Stopped {
    budget::BudgetError refusal;
    std::string_view code() const noexcept { return refusal.code(); }
    std::string message() const;
    bool operator==(const Stopped&) const = default;
  };

  using Payload = std::variant<NotImplemented, DivisionByZero, UnsupportedExtension, NonElementary, Stopped>;
};

// code() is "E-INT-001" ... "E-INT-004", or the budget code of a stop. The
// display text:
//   NotImplemented        "integrate: not implemented: {text}"
//   DivisionByZero        "integrate: division by zero"
//   UnsupportedExtension  "integrate: algebraic extension of degree {degree} is not supported ..."
//   NonElementary         "integrate: no elementary antiderivative exists: {reason}"
//   Stopped               "integrate: [{budget code}] {refusal text}"
class IntegrationError : public error_catalog::FieldedError<IntegrationErrorFields> {
 public:
  using FieldedError::FieldedError;

  static IntegrationError not_implemented(std::string text) { return NotImplemented{std::move(text)}; }
  static IntegrationError division_by_zero() { return DivisionByZero{}; }
  static IntegrationError unsupported_extension(std::uint32_t degree) { return UnsupportedExtension{degree}; }
  static IntegrationError non_elementary(std::string reason) { return NonElementary{std::move(reason)}; }
  // The stop of the integration by `refusal`.
  static IntegrationError stopped(const budget::BudgetError& refusal) { return Stopped{refusal}; }

  // The refusal of a stop; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept {
    const Stopped* s = get_if<Stopped>();
    return s != nullptr ? &s->refusal : nullptr;
  }
  // The text of a NotImplemented; nullptr for the other kinds.
  const std::string* not_implemented_text() const noexcept {
    const NotImplemented* n = get_if<NotImplemented>();
    return n != nullptr ? &n->text : nullptr;
  }
  // Whether this is a definite integral's refusal that states the integral
  // diverges: a pole of integer order inside the interval or at a bound on
  // the side the interval lies, or an antiderivative unbounded at a point of
  // the interval. The numeric blow-up detector's refusal (which an
  // integrable singularity can also raise) is not such a statement.
  bool states_divergence() const noexcept;
};

}  // namespace tessaryn::integrate

// The codes of the kinds, in the order of the kind enum; a stop reports its
// refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::integrate::IntegrationError::Kind> {
  static constexpr std::string_view codes[] = {"E-INT-001", "E-INT-002", "E-INT-003", "E-INT-004", ""};
};
