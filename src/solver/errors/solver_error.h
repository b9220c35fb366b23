// The error types of the equation solvers and the list of side conditions a
// solve collects.
//
// SolverError: the conversions of expressions into Gröbner polynomials fail
// with NotPolynomial ("E-SOLVE-001"), back-substitution with DegreeTooHigh
// ("E-SOLVE-002"), the numeric route with EquationCountMismatch
// ("E-SOLVE-003"); a computation the budget stopped is Budget, which carries
// the refusal with its own code and text (E-BUDGET-00n). The Gröbner
// conversion's refusal (a poly::ConversionError) converts to NotPolynomial
// with its detail, so a solver hands it on unchanged in code and text, and a
// stopped conversion to Budget with its refusal. UndefinedEquation: an
// equation that denotes no function ("E-SOLVE-005"), with its detail.
//
// SideConditions: the facts a solve assumed, in the order of first
// recording, without duplicates: expressions assumed non-zero, and values
// assumed to lie in the domain declared for their unknown (a membership the
// solve could not decide). One list belongs to one solve; the solve hands it
// back in its answer or its error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/assumption_fact.h"
#include "poly/errors.h"

namespace tessaryn {

// The kinds of a SolverError and their payloads, in kind order.
struct SolverErrorFields {
  // E-SOLVE-001 to E-SOLVE-003 in order; Budget is a budget stop
  // (E-BUDGET-00n), passed on unchanged.
  enum class Kind : uint8_t { NotPolynomial, DegreeTooHigh, EquationCountMismatch, Budget };

  // The text of what is not polynomial, without the "not a polynomial: "
  // prefix.
  using NotPolynomial = error_catalog::TextField<struct NotPolynomialTag>;
  // The degree of the univariate polynomial back-substitution met.
  struct DegreeTooHigh {
    uint64_t degree;
    auto fields() const { return std::tie(degree); }
    bool operator==(const DegreeTooHigh&) const = default;
  };
  struct EquationCountMismatch {
    bool operator==(const EquationCountMismatch&) const = default;
  };
  using Payload = std::variant<NotPolynomial, DegreeTooHigh, EquationCountMismatch, budget::BudgetError>;

  // The payload of a conversion's refusal: its stop, else NotPolynomial with
  // the detail of a NotPolynomial refusal or the refusal's message.
  static Payload of_conversion(const poly::ConversionError& e) {
    if (const budget::BudgetError* stop = e.budget_refusal()) return *stop;
    return NotPolynomial{e.kind() == poly::ConversionError::Kind::NotPolynomial ? e.name() : e.message()};
  }
};

// code() is "E-SOLVE-001" ... "E-SOLVE-003", for a budget stop its own
// "E-BUDGET-00n"; message() the display text (a stop's own):
//   NotPolynomial          "not a polynomial: " + text
//   DegreeTooHigh          "back-substitution requires solving a degree-<d> univariate polynomial (only
//                           degree ≤ 2 is currently supported)"
//   EquationCountMismatch  "number of equations must equal number of variables for zero-dimensional solving"
// remediation() the catalogue's raised text of the code.
class SolverError : public error_catalog::FieldedError<SolverErrorFields> {
 public:
  using FieldedError::FieldedError;
  // Budget with the refusal of a stopped conversion; otherwise NotPolynomial
  // with the detail of a NotPolynomial refusal, else with the refusal's
  // message.
  SolverError(const poly::ConversionError& e)  // NOLINT(implicit)
      : FieldedError(of_conversion(e)) {}

  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::SolverError::Kind> {
  static constexpr std::string_view codes[] = {"E-SOLVE-001", "E-SOLVE-002", "E-SOLVE-003", ""};
};

namespace tessaryn {

// The detail of an equation that denotes no function.
struct UndefinedEquation {
  std::string detail;
  // "equation is undefined everywhere: " + detail.
  std::string message() const;
  static constexpr std::string_view code() noexcept { return "E-SOLVE-005"; }
  friend bool operator==(const UndefinedEquation&, const UndefinedEquation&) = default;
};

// The side conditions of one solve.
class SideConditions {
 public:
  // Appends "id ≠ 0" unless it is already there.
  void record(ExprId id);
  // Appends "id ∈ d" unless it is already there.
  void record_in_domain(ExprId id, Domain d);
  // The subjects of the conditions, in recording order.
  std::vector<ExprId> ids() const;
  // The conditions, in recording order.
  const std::vector<AssumptionFact>& facts() const noexcept { return facts_; }

 private:
  void append(const AssumptionFact& f);
  std::vector<AssumptionFact> facts_;
};

}  // namespace tessaryn
