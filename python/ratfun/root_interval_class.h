// The Python class RootInterval: a closed rational interval isolating one
// real root (needs the interpreter lock).
#pragma once

#include <Python.h>

#include "lib/errors.h"
#include "roots/real_roots.h"

namespace tessaryn::lib {

// A new RootInterval holding `interval` (nullptr with the error pending).
PyObject* wrap_root_interval(real_roots::RootInterval interval);
// The Python exception of a real-root isolation error: the pending budget
// refusal of a stopped search, else RealRootError with its code.
PyErrSet real_root_error_to_pyerr(const real_roots::RealRootError& e);

}  // namespace tessaryn::lib
