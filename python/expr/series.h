// The Python class Series: a truncated series expansion, an expression that
// ends in a Landau remainder term (a BigO node). Series objects are made by
// the library's series functions through wrap_series.
#pragma once

#include "kernel/pool.h"
#include "lib/expr_object.h"

namespace tessaryn::lib {

// The value of a Series object: a strong reference to the pool object of the
// expansion and the expansion's id.
using PySeries = Instance<ExprHandle>;
extern constinit ClassSpec kSeriesClass;

// A new Series for the expansion `id` of the pool object.
PyObject* wrap_series(PyObject* pool_object, ExprId id);

}  // namespace tessaryn::lib
