/*
 * Converts errors of the field and permutation-group layers so that a budget stop surfaces as the
 * Budget kind whichever layer met it.
 */
#include "matgroup/errors.h"

#include <utility>

#include "error_catalog/error_catalog.h"

namespace tessaryn::matgroup {

namespace {

MatGroupErrorFields::Payload field_payload(ffield::FiniteFieldError e) {
  // `e` is moved on only once it is known to carry no budget error.
  if (const budget::BudgetError* b = e.budget_refusal()) return MatGroupErrorFields::Payload(*b);
  return MatGroupErrorFields::Payload(std::move(e));
}

}  // namespace

MatGroupError::MatGroupError(ffield::FiniteFieldError e) : FieldedError(field_payload(std::move(e))) {}

MatGroupError MatGroupError::group(group::GroupError e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return *b;
  return e;
}

}  // namespace tessaryn::matgroup
