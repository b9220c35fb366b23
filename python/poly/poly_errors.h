// The Python exceptions of the polynomial errors: ConversionError
// (E-POLY-001 .. 007), FactorError (E-POLY-008 .. 010, or the pending budget
// refusal when the factoriser's admission refused) and ResultantError
// (E-RES-001, E-RES-003).
#pragma once

#include "lib/ref.h"
#include "poly/errors.h"

namespace tessaryn::lib {

PyErrSet poly_conversion_error_to_pyerr(const poly::ConversionError& error);
PyErrSet factor_error_to_pyerr(const poly::FactorError& error);
PyErrSet resultant_error_to_pyerr(const poly::ResultantError& error);

}  // namespace tessaryn::lib
