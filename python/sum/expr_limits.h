// Summation limits and box bounds given from Python: an Expr of the term's
// pool or a plain int.
#pragma once

#include <Python.h>

#include <optional>

#include "kernel/pool.h"

namespace tessaryn::lib {

// An Expr of `pool_object`, or a Python int that fits a signed 64-bit integer
// (interned). PoolError "[E-POOL-001] {name} belongs to a different ExprPool
// than the term" for an Expr of another pool; TypeError "{name} must be an
// tessaryn Expr or an int, got {type}" for anything else.
std::optional<ExprId> expr_or_int_in_pool(PyObject* obj, PyObject* pool_object, const char* name);

}  // namespace tessaryn::lib
