// The Python class Series: a truncated series expansion, an expression that
// ends in a Landau remainder term (a BigO node). Series objects are made by
// the library's series functions through wrap_series.
#pragma once

#include "kernel/pool.h"
#include "lib/types.h"

namespace tessaryn::lib {

// The value of a Series object: a strong reference to the pool object of the
// expansion and the expansion's id.
struct SeriesValue {
  PyObject* pool;
  ExprId id;
  SeriesValue(PyObject* pool_object, ExprId expr_id) noexcept : pool(pool_object), id(expr_id) { Py_INCREF(pool); }
  SeriesValue(const SeriesValue&) = delete;
  SeriesValue& operator=(const SeriesValue&) = delete;
  ~SeriesValue() { Py_DECREF(pool); }
};

using PySeries = Instance<SeriesValue>;
extern constinit ClassSpec kSeriesClass;

// A new Series for the expansion `id` of the pool object.
PyObject* wrap_series(PyObject* pool_object, ExprId id);

}  // namespace tessaryn::lib
