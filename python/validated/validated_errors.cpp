// ValidatedError as a Python exception.
#include "validated/validated_errors.h"

#include "lib/errors.h"

namespace tessaryn::lib {

PyErrSet validated_error_to_pyerr(const ValidatedError& error) {
  return raise_coded(Exc::ValidatedError, error.code(), error.display(), error.remediation());
}

}  // namespace tessaryn::lib
