// The error of the symbolic solver of one scalar ODE.
//
// Three variants carry a message: Unsupported (the equation is outside the
// implemented classes, or a method it needs could not finish), Verification
// failed (a candidate did not pass the substitution check) and
// Differentiation (a derivative could not be formed; the message is the
// differentiator's own text). The code of an Unsupported error is chosen by
// the start of its message: "required quadrature did not close: " gives
// E-ODE-013, "no particular solution available: " E-ODE-014, anything else
// E-ODE-010; producers choose the code by choosing the prefix.
//
// A fourth variant, Stopped, is the budget: a refusal of budget::check met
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

namespace tessaryn::dsolve {

inline constexpr std::string_view kQuadraturePrefix = "required quadrature did not close: ";
inline constexpr std::string_view kNoParticularPrefix = "no particular solution available: ";
inline constexpr std::string_view kIntegralPrefix = "required integral did not close: ";

class DsolveError {
 public:
  enum class Kind : std::uint8_t { Unsupported = 0, VerificationFailed = 1, Differentiation = 2, Stopped = 3 };

  static DsolveError unsupported(std::string message) { return {Kind::Unsupported, std::move(message)}; }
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
  const std::string& detail() const noexcept { return message_; }
  bool is_stopped() const noexcept { return kind_ == Kind::Stopped; }

  // "E-ODE-010" … "E-ODE-014", or the budget code of a stop.
  std::string_view code() const noexcept;
  // The display text:
  //   Unsupported under one of the two prefixes   "dsolve: {message}"
  //   any other Unsupported                       "dsolve: unsupported ODE: {message}"
  //   VerificationFailed                          "dsolve: candidate failed verification: {message}"
  //   Differentiation                             "dsolve: differentiation error: {message}"
  //   Stopped                                     the refusal's own text
  std::string message() const;

 private:
  DsolveError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
  std::optional<budget::BudgetError> refusal_;
};

}  // namespace tessaryn::dsolve
