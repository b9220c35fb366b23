// ThetaError (E-THETA-001 ... E-THETA-012) as a Python exception.
#pragma once

#include "lib/errors.h"

namespace tessaryn {
class ThetaError;
}

namespace tessaryn::lib {

// ThetaError::to_py_exception: a coded instance of `cls` (normally the
// ThetaError class) whose text is "[code] message", followed by
// "\nRemediation: " and the error catalogue's text for the code when the
// catalogue has one; `remediation` is that text or None. Needs the lock.
PyErrSet theta_to_py_exception(PyObject* cls, const ThetaError& error);

}  // namespace tessaryn::lib
