// The Python class RootInterval: a closed rational interval isolating one
// real root (needs the interpreter lock).
#pragma once

#include <Python.h>

#include "lib/errors.h"
#include "roots/real_roots.h"

namespace tessaryn::lib {

// A new RootInterval holding `interval` (nullptr with the error pending).
PyObject* wrap_root_interval(real_roots::RootInterval interval);

}  // namespace tessaryn::lib
