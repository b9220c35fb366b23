// ProbError texts and the per-thread side-condition list.
#include "prob/errors.h"

#include <algorithm>
#include <utility>

#include "error_catalog/error_catalog.h"
#include "simplify/engine.h"

namespace tessaryn::prob {

// Picks the form of the catalogue entry by reason; `text` is passed on for a disagreement, the one
// form given an argument here.
std::string ProbErrorFields::Withheld::message(std::string_view code) const {
  using error_catalog::format_message_form;
  switch (reason) {
    case WithheldReason::Disagrees:
      return format_message_form(code, "disagrees", {text});
    case WithheldReason::NotEvaluable:
      return format_message_form(code, "unevaluable");
    case WithheldReason::QuadratureDidNotConverge:
      return format_message_form(code, "unconverged");
    case WithheldReason::NoAdmissiblePoint:
      return format_message_form(code, "nopoint");
  }
  // Each enumerator returns above, so this is reached just for a value outside the enumeration.
  return {};
}

std::vector<SideCondition> collect_side_conditions(const std::vector<RewriteStep>& steps) {
  std::vector<SideCondition> all;
  // A linear search of what is already kept drops duplicates, so a condition stays where its first
  // step put it.
  for (const RewriteStep& s : steps)
    for (const SideCondition& c : s.side_conditions)
      if (std::find(all.begin(), all.end(), c) == all.end()) all.push_back(c);
  // The positive subjects are gathered in a full pass first, so x > 0 stated by a later step still
  // counts for a condition stated earlier.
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
  // Collected before the return, because `steps` is moved from there.
  std::vector<SideCondition> conditions = collect_side_conditions(steps);
  return ProbResult{std::move(steps), value, std::move(conditions)};
}

std::expected<ExprId, ProbError> simplified_or_stop(ExprId e, ExprPool& pool) {
  // The `rules::` qualifier matters: an unqualified call would find this function again and
  // recurse.
  std::expected<ExprId, budget::BudgetError> r = rules::simplified_or_stop(e, pool);
  if (!r) return std::unexpected(ProbError(std::move(r.error())));
  return *r;
}

}  // namespace tessaryn::prob
