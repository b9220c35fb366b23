// Access to the value of an Assumptions object for other module functions
// (dsolve takes one as an optional argument).
#pragma once

#include <Python.h>

#include <optional>

#include "simplify/assumptions.h"

namespace tessaryn::lib {

struct AssumptionsCopy {
  assumptions::AssumptionContext context;  // a private copy
  PyObject* pool = nullptr;                // borrowed: the pool object the context belongs to
};

// The context and pool of an Assumptions object; nullopt with TypeError
// "'<type>' object cannot be converted to 'Assumptions'" pending for any
// other object.
std::optional<AssumptionsCopy> assumptions_copy(PyObject* obj);

}  // namespace tessaryn::lib
