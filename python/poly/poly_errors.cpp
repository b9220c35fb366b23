/*
 * Turns the polynomial layer's error values into raised Python exceptions, each function taking
 * the GIL itself. A refusal is raised with its own code, message and remediation unless a pending
 * budget refusal replaces it.
 */
#include "poly/poly_errors.h"

#include "lib/errors.h"
#include "lib/exceptions.h"

namespace tessaryn::lib {

PyErrSet poly_conversion_error_to_pyerr(const poly::ConversionError& error) {
  GilGuard gil;
  // A stop on a budget refusal is reported as that refusal.
  if (budget_error_to_pyerr()) return {};
  return raise_coded(Exc::ConversionError, error.code(), error.message(), family_remediation(error.code()));
}

PyErrSet factor_error_to_pyerr(const poly::FactorError& error) {
  GilGuard gil;
  // The kind is tested first, so other refusals never consult the pending budget.
  if (error.kind() == poly::FactorError::Kind::FlintFailure && budget_error_to_pyerr()) return {};
  return raise_coded(Exc::FactorError, error.code(), error.message(), family_remediation(error.code()));
}

PyErrSet resultant_error_to_pyerr(const poly::ResultantError& error) {
  GilGuard gil;
  if (budget_error_to_pyerr()) return {};
  return raise_coded(Exc::ResultantError, error.code(), error.message(), family_remediation(error.code()));
}

}  // namespace tessaryn::lib
