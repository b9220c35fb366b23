/*
 * Builds the undefined-equation text from the error catalogue by code, and passes both kinds of
 * side condition through one duplicate check.
 */
#include "solver/errors/solver_error.h"

#include <algorithm>

#include "error_catalog/error_catalog.h"

namespace tessaryn {

std::string UndefinedEquation::message() const { return error_catalog::format_message(code(), {detail}); }

void SideConditions::append(const AssumptionFact& f) {
  // A linear search keeps first-recording order; a repeated fact leaves the list unchanged.
  if (std::find(facts_.begin(), facts_.end(), f) == facts_.end()) facts_.push_back(f);
}

void SideConditions::record(ExprId id) { append(AssumptionFact::non_zero(id)); }

void SideConditions::record_in_domain(ExprId id, Domain d) { append(AssumptionFact::in_domain(id, d)); }

std::vector<ExprId> SideConditions::ids() const {
  std::vector<ExprId> out;
  out.reserve(facts_.size());
  // Subjects are not deduplicated: an id recorded both as non-zero and in a domain appears twice.
  for (const AssumptionFact& f : facts_) out.push_back(f.subject);
  return out;
}

}  // namespace tessaryn
