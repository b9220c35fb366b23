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

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::dsolve {

inline constexpr std::string_view kQuadraturePrefix = "required quadrature did not close: ";
inline constexpr std::string_view kNoParticularPrefix = "no particular solution available: ";
inline constexpr std::string_view kIntegralPrefix = "required integral did not close: ";

class DsolveError {
 public:
  enum class Kind : std::uint8_t {
    Unsupported = 0,
    VerificationFailed = 1,
    Differentiation = 2,
    Stopped = 3,
    QuadratureOpen = 4,
    NoParticular = 5,
  };

  // A text under one of the two phrases is the kind the phrase names.
  static DsolveError unsupported(std::string message);
  // "required quadrature did not close: {detail}".
  static DsolveError quadrature_open(std::string detail) { return {Kind::QuadratureOpen, std::move(detail)}; }
  // "no particular solution available: {detail}".
  static DsolveError no_particular(std::string detail) { return {Kind::NoParticular, std::move(detail)}; }
  static DsolveError verification_failed(std::string message) {
    return {Kind::VerificationFailed, std::move(message)};
  }
  static DsolveError differentiation(std::string message) { return {Kind::Differentiation, std::move(message)}; }
  // Records `refusal` in the thread's pending slot (unless one is there).
  static DsolveError stopped(const budget::BudgetError& refusal);
  // The refusal already pending in the thread's slot; a broken invariant
  // when there is none.
  static DsolveError stopped_pending();

  Kind kind() const noexcept { return kind_; }
  // The text the error was made with: for QuadratureOpen and NoParticular
  // the phrase of the kind followed by the detail.
  std::string detail() const;
  bool is_stopped() const noexcept { return kind_ == Kind::Stopped; }

  // "E-ODE-010" … "E-ODE-014", or the budget code of a stop.
  std::string_view code() const noexcept;
  // The display text:
  //   Unsupported          "dsolve: unsupported ODE: {message}"
  //   QuadratureOpen       "dsolve: required quadrature did not close: {detail}"
  //   NoParticular         "dsolve: no particular solution available: {detail}"
  //   VerificationFailed   "dsolve: candidate failed verification: {message}"
  //   Differentiation      "dsolve: differentiation error: {message}"
  //   Stopped              the refusal's own text
  std::string message() const;

 private:
  DsolveError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
  std::optional<budget::BudgetError> refusal_;
};

}  // namespace tessaryn::dsolve

// The codes of the kinds, in the order of the kind enum; a stop reports its
// refusal's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::dsolve::DsolveError::Kind> {
  static constexpr std::string_view codes[] = {"E-ODE-010", "E-ODE-011", "E-ODE-012", "", "E-ODE-013", "E-ODE-014"};
};
