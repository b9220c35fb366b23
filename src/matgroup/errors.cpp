#include "matgroup/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::matgroup {

MatGroupError MatGroupError::group(group::GroupError e) {
  if (const budget::BudgetError* b = e.budget_refusal()) return *b;
  return e;
}

}  // namespace tessaryn::matgroup
