// The Python class Matrix: a dense matrix of expressions of one ExprPool.
//
// The object holds the core Matrix and a strong reference to the pool
// object its entries live in; it never changes after construction, so it
// compares and hashes by its shape and entries (same nodes of the same pool).
// Arithmetic builds nodes without simplifying; only simplify() runs the
// simplifier. Python code may subclass the class.
#pragma once

#include "kernel/pool.h"
#include "lib/errors.h"
#include "lib/expr_object.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn::lib {

struct MatrixValue : PoolHold {
  Matrix matrix;

  MatrixValue(PyObject* pool_object, Matrix m) noexcept : PoolHold(pool_object), matrix(std::move(m)) {}
};

using PyMatrix = Instance<MatrixValue, kSubclassable>;
extern constinit ClassSpec kMatrixClass;

// A new Matrix of the pool object (which gains a reference).
PyObject* wrap_matrix(PyObject* pool_object, Matrix m);

// The entries as a new list of rows, first to last, each a list of Expr in
// column order holding its own reference to the matrix's pool object; nullptr
// with the Python error set.
PyObject* rows_for_python(const MatrixValue& v);

// An error of the matrix families (MatrixError, LinearAlgebraError,
// EigenError) raised in class `cls`: the budget stop it carries as
// BudgetExceededError with the stop's own code and message, any other
// refusal as it reports itself (`reported()`).
template <class E>
PyErrSet raise_matrix_error(Exc cls, const E& error) {
  if (error.budget_refusal() != nullptr) return raise_core_error(cls, error);
  return raise_core_error(cls, error.reported());
}


}  // namespace tessaryn::lib
