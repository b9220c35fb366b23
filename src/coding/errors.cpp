#include "coding/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::coding {

CodingError CodingError::from_field_error(std::string_view op, const ffield::FiniteFieldError& error) {
  return FieldBackend{std::string(error.code()) + ": " + error.message(), op, error.may_follow_budget_stop()};
}

}  // namespace tessaryn::coding
