// The probability subsystem's common frame: the error `ProbError` and the
// result `ProbResult` (a value, the derivation steps that justify it, and
// the hypotheses the query could not decide, collected from the steps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "simplify/assumption_fact.h"
#include "simplify/rule.h"

namespace tessaryn::prob {

using SideCondition = AssumptionFact;

enum class WithheldReason : uint8_t { Disagrees = 0, NotEvaluable = 1, QuadratureDidNotConverge = 2, NoAdmissiblePoint = 3 };

class ProbError {
 public:
  enum class Kind : uint8_t {
    InvalidParameter = 0,
    Unsupported = 1,
    ReductionDidNotClose = 2,
    NoClosedForm = 3,
    Withheld = 4,
    DoesNotExist = 5,
    // Not a refusal of the query: the caller's budget or cancellation
    // stopped the check. The pending refusal is in budget::refusal_slot().
    Stopped = 6,
  };

  static ProbError invalid_parameter(std::string_view name, std::string_view constraint);
  static ProbError unsupported(std::string text);
  static ProbError reduction_did_not_close(std::string text);
  // `remediation_key` names a remediation variant of E-PROB-004 that
  // replaces the catalogue's sentence ("discrete": the distribution function
  // of a discrete law).
  static ProbError no_closed_form(std::string_view quantity, std::string_view requires_,
                                  std::string_view remediation_key = {});
  static ProbError withheld(WithheldReason reason, std::string text = {});
  static ProbError does_not_exist(std::string text);
  static ProbError stopped();

  Kind kind() const noexcept { return kind_; }
  WithheldReason reason() const noexcept { return reason_; }
  // InvalidParameter: the parameter's name and constraint; NoClosedForm:
  // the quantity and what it requires; otherwise the text (Disagrees: the
  // comparison) in `first`.
  const std::string& first() const noexcept { return first_; }
  const std::string& second() const noexcept { return second_; }

  // "E-PROB-001" … "E-PROB-006"; for Stopped the budget refusal's code.
  std::string code() const;
  // The display text.
  std::string message() const;
  // The remediation a raised exception carries: the catalogue variant the
  // error names, else the catalogue's raised text of its code.
  std::optional<std::string_view> remediation() const noexcept;

  friend bool operator==(const ProbError&, const ProbError&) = default;

 private:
  Kind kind_ = Kind::Unsupported;
  WithheldReason reason_ = WithheldReason::Disagrees;
  std::string first_;
  std::string second_;
  std::string_view remediation_key_;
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

}  // namespace tessaryn::prob
