// The coverage table of the primitive registry as Python values.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "primitive/primitive.h"

namespace tessaryn::lib {

// One dict per row, in the order of the rows, with the keys "name" and then
// the eight capability names in bit order (bit 0 first), each a bool; the
// rows are consumed. A new list, or nullptr with the Python error set.
PyObject* coverage_rows(std::vector<PrimitiveRow> rows);

}  // namespace tessaryn::lib
