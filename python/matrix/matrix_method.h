// The shared steps of the Matrix methods that run one core routine on the
// receiver: the receiver check with a shared borrow of its pool and the
// depth test of every entry, the core call without the interpreter lock,
// the raising of the core's error (a budget stop included), and the wrapping
// of a list of matrices. Only the files of this folder include it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "lib/registry.h"
#include "matrix/matrix_class.h"

namespace tessaryn::lib::matrix_method {

// The receiver check, a shared borrow of the pool and the depth test of
// every entry; nullptr with the Python error set when one fails.
inline const MatrixValue* prepare(PyObject* self, Borrow& borrow) {
  if (!check_instance(self, kMatrixClass)) return nullptr;
  const MatrixValue& v = PyMatrix::value_of(self);
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  if (!check_depth_all(pool_of(v.pool), v.matrix.entries())) return nullptr;
  return &v;
}

// A new list of new Matrix objects of the pool object.
inline PyObject* matrix_list(PyObject* pool_object, std::vector<Matrix> ms) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(ms.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    PyObject* m = wrap_matrix(pool_object, std::move(ms[i]));
    if (m == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), m);
  }
  return list.release();
}

// The body of a method: prepare, then `work(matrix, pool)` without the lock
// (with it when `hold_gil`), a refusal through raise_matrix_error in class
// `cls` (the budget stop the core answers as BudgetExceededError), the
// answer through `wrap(pool_object, value)`. A stop left pending behind any
// other answer is raised by the call guard.
template <class Work, class Wrap>
PyObject* run(PyObject* self, Work work, Exc cls, Wrap wrap, bool hold_gil = false) {
  Borrow borrow;
  const MatrixValue* v = prepare(self, borrow);
  if (v == nullptr) return nullptr;
  ExprPool& pool = pool_of(v->pool);
  const Matrix& m = v->matrix;
  auto call = [&] { return work(m, pool); };
  auto r = hold_gil ? call() : without_gil(call);
  if (!r) return raise_matrix_error(cls, r.error()), nullptr;
  return wrap(v->pool, std::move(*r));
}

}  // namespace tessaryn::lib::matrix_method
