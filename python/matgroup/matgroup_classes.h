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

// A new MatGroup object holding the group.
PyObject* wrap_mat_group(matgroup::MatGroup g);

}  // namespace tessaryn::lib
