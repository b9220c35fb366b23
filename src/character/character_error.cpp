/*
 * Wraps an error of a lower layer as a CharacterError, first looking for a budget refusal inside
 * it, so that a stop gets the kind Budget whichever layer reported it.
 */
#include "character/character_error.h"

#include <utility>

#include "error_catalog/error_catalog.h"

namespace tessaryn::character {

CharacterError CharacterError::group(group::GroupError e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return *b;
  return e;
}

CharacterError CharacterError::number_field(numfield::NumberFieldError e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return *b;
  return e;
}

CharacterError CharacterError::finite_field(ffield::FiniteFieldError e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return *b;
  return e;
}

}  // namespace tessaryn::character
