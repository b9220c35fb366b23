// The matrix-group area of the module: the classes MatGroup and
// MatSiftResult, the order functions, and the raise path of MatGroupError.
// Other areas that hand matrix groups to Python use these conversions.
#pragma once

#include "lib/ref.h"
#include "lib/types.h"
#include "matgroup/errors.h"
#include "matgroup/group.h"

namespace tessaryn::lib {

using PyMatGroup = Instance<matgroup::MatGroup>;
extern ClassSpec kMatGroupClass;

// Raises a core MatGroupError: a budget stop (also one left pending by a
// refused memory admission of the GF(q) layer) as BudgetExceededError,
// everything else as MatGroupError with its code (E-MATGRP, or the wrapped
// E-GFQ / E-GRP code), message and the catalogue's texts.
PyErrSet raise_matgroup_error(const matgroup::MatGroupError& error);

// A new MatGroup object holding the group.
PyObject* wrap_mat_group(matgroup::MatGroup g);

}  // namespace tessaryn::lib
