// ProbError texts and the per-thread side-condition list.
#include "prob/errors.h"

#include <algorithm>
#include <utility>

#include "error_catalog/error_catalog.h"

namespace tessaryn::prob {

ProbError ProbError::invalid_parameter(std::string_view name, std::string_view constraint) {
  ProbError e;
  e.kind_ = Kind::InvalidParameter;
  e.first_ = name;
  e.second_ = constraint;
  return e;
}

ProbError ProbError::unsupported(std::string text) {
  ProbError e;
  e.kind_ = Kind::Unsupported;
  e.first_ = std::move(text);
  return e;
}

ProbError ProbError::reduction_did_not_close(std::string text) {
  ProbError e;
  e.kind_ = Kind::ReductionDidNotClose;
  e.first_ = std::move(text);
  return e;
}

ProbError ProbError::no_closed_form(std::string_view quantity, std::string_view requires_,
                                    std::string_view remediation_key) {
  ProbError e;
  e.kind_ = Kind::NoClosedForm;
  e.first_ = quantity;
  e.second_ = requires_;
  e.remediation_key_ = remediation_key;
  return e;
}

std::optional<std::string_view> ProbError::remediation() const noexcept {
  if (!remediation_key_.empty())
    if (auto text = error_catalog::raised_variant(code(), remediation_key_)) return text;
  return error_catalog::remediation_for(code());
}

ProbError ProbError::withheld(WithheldReason reason, std::string text) {
  ProbError e;
  e.kind_ = Kind::Withheld;
  e.reason_ = reason;
  e.first_ = std::move(text);
  return e;
}

ProbError ProbError::does_not_exist(std::string text) {
  ProbError e;
  e.kind_ = Kind::DoesNotExist;
  e.first_ = std::move(text);
  return e;
}

ProbError ProbError::stopped() {
  ProbError e;
  e.kind_ = Kind::Stopped;
  return e;
}

std::string ProbError::code() const {
  if (kind_ == Kind::Stopped) {
    const auto& slot = budget::refusal_slot();
    return std::string(slot ? slot->code() : budget::BudgetError(budget::BudgetError::Cancelled{}).code());
  }
  return std::string(error_catalog::code_of(kind_));
}

std::string ProbError::message() const {
  using error_catalog::format_message;
  using error_catalog::format_message_form;
  // The stop carries the budget refusal's code, not one of this family. Its
  // text is never shown: a stop is made with the refusal pending on the
  // thread, and the raising entry reports that refusal instead.
  if (kind_ == Kind::Stopped) return "prob: the check was stopped by the budget";
  if (kind_ == Kind::InvalidParameter || kind_ == Kind::NoClosedForm) return format_message(code(), {first_, second_});
  if (kind_ != Kind::Withheld) return format_message(code(), {first_});
  // One form per reason the check gave no verdict; only a disagreement
  // carries a text (the comparison).
  switch (reason_) {
    case WithheldReason::Disagrees: return format_message_form(code(), "disagrees", {first_});
    case WithheldReason::NotEvaluable: return format_message_form(code(), "unevaluable");
    case WithheldReason::QuadratureDidNotConverge: return format_message_form(code(), "unconverged");
    case WithheldReason::NoAdmissiblePoint: return format_message_form(code(), "nopoint");
  }
  return {};
}

std::vector<SideCondition> collect_side_conditions(const std::vector<RewriteStep>& steps) {
  std::vector<SideCondition> all;
  for (const RewriteStep& s : steps)
    for (const SideCondition& c : s.side_conditions)
      if (std::find(all.begin(), all.end(), c) == all.end()) all.push_back(c);
  std::vector<ExprId> positive;
  for (const SideCondition& c : all)
    if (c.kind == AssumptionFact::Positive) positive.push_back(c.subject);
  std::vector<SideCondition> out;
  for (const SideCondition& c : all) {
    const bool redundant = c.kind > 1 && c.domain == Domain::NonNegative &&
                           std::find(positive.begin(), positive.end(), c.subject) != positive.end();
    if (!redundant) out.push_back(c);
  }
  return out;
}

ProbResult finish_query(std::vector<RewriteStep> steps, ExprId value) {
  std::vector<SideCondition> conditions = collect_side_conditions(steps);
  return ProbResult{std::move(steps), value, std::move(conditions)};
}

}  // namespace tessaryn::prob
