// The errors of recurrence solving: RsolveError (E-RSOLVE-001 .. 005) of
// rsolve, and LinearRecurrenceError (E-REC-001, E-REC-002) of the order-1/2
// homogeneous closed forms. Each also answers a stop of the budget as its own
// value (the kind Stopped), which carries the refusal and shows its code and
// message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::rsolve {

// In code order E-RSOLVE-001 .. E-RSOLVE-005, then the budget's stop.
enum class RsolveErrorKind : uint8_t { Invalid, NonLinear, NonPolynomialRhs, Unsupported, InitialValues, Stopped };

}  // namespace tessaryn::rsolve

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::rsolve::RsolveErrorKind> {
  static constexpr std::string_view codes[] = {"E-RSOLVE-001", "E-RSOLVE-002", "E-RSOLVE-003", "E-RSOLVE-004",
                                               "E-RSOLVE-005", ""};
};

namespace tessaryn::rsolve {

class RsolveError : public error_catalog::StopCodedError<RsolveErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  // "rsolve: {detail}" (E-RSOLVE-001).
  static RsolveError invalid(std::string detail) { return RsolveError(Kind::Invalid, std::move(detail)); }
  // "rsolve: nonlinear term in sequence variable" (E-RSOLVE-002); a
  // non-empty `detail` (what the addend holds: two applications of the
  // sequence, or a coefficient that is not a rational number, such as one
  // that depends on n) follows the fixed text after " — ".
  static RsolveError non_linear(std::string detail = {}) { return RsolveError(Kind::NonLinear, std::move(detail)); }
  // "rsolve: non-polynomial rhs: {detail}" (E-RSOLVE-003).
  static RsolveError non_polynomial_rhs(std::string detail) {
    return RsolveError(Kind::NonPolynomialRhs, std::move(detail));
  }
  // "rsolve: unsupported: {detail}" (E-RSOLVE-004).
  static RsolveError unsupported(std::string detail) { return RsolveError(Kind::Unsupported, std::move(detail)); }
  // "rsolve: initial values: {detail}" (E-RSOLVE-005).
  static RsolveError initial_values(std::string detail) { return RsolveError(Kind::InitialValues, std::move(detail)); }
  // The budget stopped the call (Stopped): the refusal's own code and text.
  static RsolveError stopped(budget::BudgetError stop) { return RsolveError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }

  friend bool operator==(const RsolveError&, const RsolveError&) = default;
};

}  // namespace tessaryn::rsolve

namespace tessaryn::recurrence {

class LinearRecurrenceError {
 public:
  enum class Kind : uint8_t { UnsupportedOrder, InitialCount, Stopped };
  // Why an order is refused (E-REC-001): it is not 1 or 2, its leading
  // coefficient is 0, its characteristic roots are complex, or both lower
  // coefficients of order 2 are 0 (the double root 0).
  enum class Reason : uint8_t { OrderRange, ZeroLeading, ComplexRoots, ZeroDoubleRoot };

  // "recurrence order {order} is not supported", followed by the condition
  // that fails (E-REC-001); `discriminant` is the text of the characteristic
  // discriminant for ComplexRoots.
  static LinearRecurrenceError unsupported_order(uint64_t order, Reason why = Reason::OrderRange,
                                                 std::string discriminant = {}) {
    return {Kind::UnsupportedOrder, order, 0, why, std::move(discriminant)};
  }
  // "expected {expected} initial value(s), got {got}" (E-REC-002).
  static LinearRecurrenceError initial_count(uint64_t expected, uint64_t got) {
    return {Kind::InitialCount, expected, got, Reason::OrderRange, {}};
  }
  // The budget stopped the call (Stopped): the refusal's own code and text.
  static LinearRecurrenceError stopped(budget::BudgetError stop) {
    LinearRecurrenceError e{Kind::Stopped, 0, 0, Reason::OrderRange, {}};
    e.stop_ = std::move(stop);
    return e;
  }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

  Kind kind() const noexcept { return kind_; }
  Reason reason() const noexcept { return why_; }
  uint64_t order() const noexcept { return a_; }
  std::string_view code() const noexcept;
  std::string message() const;

  friend bool operator==(const LinearRecurrenceError&, const LinearRecurrenceError&) = default;

 private:
  LinearRecurrenceError(Kind k, uint64_t a, uint64_t b, Reason why, std::string detail)
      : kind_(k), a_(a), b_(b), why_(why), detail_(std::move(detail)) {}
  Kind kind_;
  uint64_t a_;
  uint64_t b_;
  Reason why_;
  std::string detail_;
  std::optional<budget::BudgetError> stop_;
};

}  // namespace tessaryn::recurrence

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::recurrence::LinearRecurrenceError::Kind> {
  static constexpr std::string_view codes[] = {"E-REC-001", "E-REC-002", ""};
};
