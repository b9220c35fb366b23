#include "coding/errors.h"

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::coding {

CodingError CodingError::from_field_error(std::string_view op, const ffield::FiniteFieldError& error) {
  // A budget stop of the GF(q) layer (a stop of its work or a refused
  // admission) is passed on as this family's stop.
  if (const budget::BudgetError* stop = error.budget_refusal()) return CodingError(*stop);
  return FieldBackend{std::string(error.code()) + ": " + error.message(), op};
}

}  // namespace tessaryn::coding
