// The error of the symbolic solver of one scalar ODE.
//
// Five kinds carry a message: Unsupported (the equation is outside the
// implemented classes, or a method it needs could not finish), QuadratureOpen
// (a quadrature a method needs did not close), NoParticular (no particular
// solution was found), VerificationFailed (a candidate did not pass the
// substitution check) and Differentiation (a derivative could not be formed;
// the message is the differentiator's own text). Each has its code
// (E-ODE-010 .. E-ODE-014); `unsupported` of a text that begins with
// "required quadrature did not close: " or "no particular solution
// available: " is the kind that phrase names, holding the rest of the text.
//
// A sixth kind, Stopped, is the budget: a refusal of budget::check met
// anywhere inside the solver ends the call with it. Making one records the
// refusal in the thread's pending slot, so the Python boundary raises
// BudgetExceededError with the refusal's own code; a stop is never reported
// as an unsupported equation or as a failed verification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::dsolve {

inline constexpr std::string_view kQuadraturePrefix = "required quadrature did not close: ";
inline constexpr std::string_view kNoParticularPrefix = "no particular solution available: ";
inline constexpr std::string_view kIntegralPrefix = "required integral did not close: ";

// The kinds of a DsolveError and their payloads, in kind order.
struct DsolveErrorFields {
  enum class Kind : std::uint8_t {
    Unsupported = 0,
    VerificationFailed = 1,
    Differentiation = 2,
    Stopped = 3,
    QuadratureOpen = 4,
    NoParticular = 5,
  };

  using Unsupported = error_catalog::TextField<struct UnsupportedTag>;
  using VerificationFailed = error_catalog::TextField<struct VerificationFailedTag>;
  using Differentiation = error_catalog::TextField<struct DifferentiationTag>;
  // The text after the phrase of the kind.
  using QuadratureOpen = error_catalog::TextField<struct QuadratureOpenTag>;
  using NoParticular = error_catalog::TextField<struct NoParticularTag>;
  // Stopped is the budget refusal, passed on with its own code and text.
  using Payload = std::variant<Unsupported, VerificationFailed, Differentiation, budget::BudgetError, QuadratureOpen,
                               NoParticular>;
};

// code() is "E-ODE-010" … "E-ODE-014", or the budget code of a stop. The
// display text:
//   Unsupported          "dsolve: unsupported ODE: {message}"
//   QuadratureOpen       "dsolve: required quadrature did not close: {detail}"
//   NoParticular         "dsolve: no particular solution available: {detail}"
//   VerificationFailed   "dsolve: candidate failed verification: {message}"
//   Differentiation      "dsolve: differentiation error: {message}"
//   Stopped              the refusal's own text
class DsolveError : public error_catalog::FieldedError<DsolveErrorFields> {
 public:
  using FieldedError::FieldedError;

  // A text under one of the two phrases is the kind the phrase names.
  static DsolveError unsupported(std::string message);
  // "required quadrature did not close: {detail}".
  static DsolveError quadrature_open(std::string detail) { return QuadratureOpen{std::move(detail)}; }
  // "no particular solution available: {detail}".
  static DsolveError no_particular(std::string detail) { return NoParticular{std::move(detail)}; }
  static DsolveError verification_failed(std::string message) { return VerificationFailed{std::move(message)}; }
  static DsolveError differentiation(std::string message) { return Differentiation{std::move(message)}; }
  // The stop `refusal`, also recorded in the thread's pending slot (unless
  // one is there), so enclosing code without an error channel stops too.
  static DsolveError stopped(const budget::BudgetError& refusal);

  // The text the error was made with: for QuadratureOpen and NoParticular
  // the phrase of the kind followed by the detail; empty for a stop.
  std::string detail() const;
  bool is_stopped() const noexcept { return kind() == Kind::Stopped; }
  // The refusal of Stopped; nullptr for every other kind.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::dsolve

// The codes of the kinds, in the order of the kind enum; a stop reports its
// refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::dsolve::DsolveError::Kind> {
  static constexpr std::string_view codes[] = {"E-ODE-010", "E-ODE-011", "E-ODE-012", "", "E-ODE-013", "E-ODE-014"};
};
