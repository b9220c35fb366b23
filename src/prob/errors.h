// The probability subsystem's common frame: the error `ProbError` and the
// result `ProbResult` (a value, the derivation steps that justify it, and
// the hypotheses the query could not decide, collected from the steps).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "simplify/assumption_fact.h"
#include "simplify/rule.h"

namespace tessaryn::prob {

using SideCondition = AssumptionFact;

enum class WithheldReason : uint8_t { Disagrees = 0, NotEvaluable = 1, QuadratureDidNotConverge = 2, NoAdmissiblePoint = 3 };

// The kinds of a ProbError and their payloads, in kind order.
struct ProbErrorFields {
  // E-PROB-001 to E-PROB-006 in order, then Stopped: not a refusal of the
  // query, the caller's budget or cancellation stopped it; the value carries
  // that budget refusal (E-BUDGET-00n), passed on unchanged.
  enum class Kind : uint8_t {
    InvalidParameter, Unsupported, ReductionDidNotClose, NoClosedForm, Withheld, DoesNotExist, Stopped
  };

  // The parameter's name and constraint.
  struct InvalidParameter {
    std::string name, constraint;
    auto fields() const { return std::tie(name, constraint); }
    bool operator==(const InvalidParameter&) const = default;
  };
  using Unsupported = error_catalog::TextField<struct UnsupportedTag>;
  using ReductionDidNotClose = error_catalog::TextField<struct ReductionDidNotCloseTag>;
  // The quantity and what it requires. `remediation_key` names a remediation
  // variant of E-PROB-004 that replaces the catalogue's sentence
  // ("discrete": the distribution function of a discrete law).
  struct NoClosedForm {
    std::string quantity, requires_;
    std::string_view remediation_key = {};
    auto fields() const { return std::tie(quantity, requires_); }
    bool operator==(const NoClosedForm&) const = default;
  };
  // One form per reason the check gave no verdict; only a disagreement
  // carries a text (the comparison).
  struct Withheld {
    WithheldReason reason;
    std::string text = {};
    std::string message(std::string_view code) const;
    bool operator==(const Withheld&) const = default;
  };
  using DoesNotExist = error_catalog::TextField<struct DoesNotExistTag>;
  // The stop is the budget refusal itself, with its own code and message.
  using Payload = std::variant<InvalidParameter, Unsupported, ReductionDidNotClose, NoClosedForm, Withheld, DoesNotExist,
                               budget::BudgetError>;
};

// code() is "E-PROB-001" … "E-PROB-006", for Stopped the budget refusal's
// own code; remediation() the catalogue variant the error names, else the
// catalogue's raised text of its code.
class ProbError : public error_catalog::FieldedError<ProbErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The budget refusal, for Kind::Stopped; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::prob

// The codes of the kinds, in the order of the kind enum; a stop reports the
// budget's refusal.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::prob::ProbError::Kind> {
  static constexpr std::string_view codes[] = {"E-PROB-001", "E-PROB-002", "E-PROB-003", "E-PROB-004",
                                               "E-PROB-005", "E-PROB-006", ""};
};

namespace tessaryn::prob {

struct ProbResult {
  std::vector<RewriteStep> steps;
  ExprId value = 0;
  // collect_side_conditions(steps).
  std::vector<SideCondition> side_conditions;
};

// The result of a query: its steps, its value and the conditions collected
// from the steps.
ProbResult finish_query(std::vector<RewriteStep> steps, ExprId value);
// The conditions of the steps in order, each once; e ∈ NonNegative is
// dropped where e > 0 is also present.
std::vector<SideCondition> collect_side_conditions(const std::vector<RewriteStep>& steps);

// The default simplification of e (rules::simplified_or_stop), or the
// budget's stop that ended it, as a ProbError of kind Stopped.
std::expected<ExprId, ProbError> simplified_or_stop(ExprId e, ExprPool& pool);

}  // namespace tessaryn::prob
