// The conversion of a core ValidatedError into the Python exception
// ValidatedError.
#pragma once

#include "ball/validated_error.h"
#include "lib/ref.h"

namespace tessaryn::lib {

// ValidatedError with the message "[<code>] <display text>\nRemediation:
// <remediation>" and the attributes code, remediation and span (None).
PyErrSet validated_error_to_pyerr(const ValidatedError& error);

}  // namespace tessaryn::lib
