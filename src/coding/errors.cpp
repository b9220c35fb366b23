#include "coding/errors.h"

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::coding {

CodingError CodingError::from_field_error(std::string_view op, const ffield::FiniteFieldError& error) {
  // The GF(q) layer answers a budget stop, and a refused admission, with
  // DimensionTooLarge and the refusal pending: that refusal is the stop.
  if (error.may_follow_budget_stop())
    if (const std::optional<budget::BudgetError>& stop = budget::refusal_slot()) return CodingError(*stop);
  return FieldBackend{std::string(error.code()) + ": " + error.message(), op, error.may_follow_budget_stop()};
}

}  // namespace tessaryn::coding
