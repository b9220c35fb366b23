/*
 * Raises a ThetaError in Python by passing its code, message and remediation to raise_coded.
 */
#include "lib/theta_errors.h"

#include "flint/acb/theta_error.h"

namespace tessaryn::lib {

PyErrSet theta_to_py_exception(PyObject* cls, const ThetaError& error) {
  return raise_coded(cls, error.code(), error.message(), error.remediation());
}

}  // namespace tessaryn::lib
