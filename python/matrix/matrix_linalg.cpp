// Matrix.det, Matrix.inverse and matrix_inverse_side_conditions: the
// determinant and the inverse of a matrix of expressions, and the
// hypotheses the calling thread's last successful inverse rests on.
#include <string>
#include <vector>

#include "derived/derived_result.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"
#include "matrix/det.h"
#include "matrix/inverse.h"
#include "matrix/matrix_class.h"

namespace tessaryn::lib {

namespace {

// The receiver check and a shared borrow of the matrix's pool.
bool borrow_pool(PyObject* self, Borrow& borrow) {
  // This test must come first, because value_of reads the object as a PyMatrix whatever its type
  // is. On false a Python error is pending, so callers return nullptr at once.
  if (!check_instance(self, kMatrixClass)) return false;
  return borrow.acquire(PyMatrix::value_of(self).pool, kExprPoolClass, Borrow::kShared);
}

PyObject* matrix_det(PyObject* self, PyObject*) {
  // Declared in the method's own scope so that the borrow covers the unlocked core call as well as
  // the wrapping of the result.
  Borrow borrow;
  if (!borrow_pool(self, borrow)) return nullptr;
  const MatrixValue& v = PyMatrix::value_of(self);
  ExprPool& pool = pool_of(v.pool);
  const Matrix& m = v.matrix;
  // The interpreter lock is released here, so the lambda may touch only the matrix and the pool
  // and must not use a Python object. The reference `m` stays valid because the caller of the
  // method holds `self`.
  auto r = without_gil([&] { return det::det(m, pool); });
  if (!r) return raise_matrix_error(Exc::MatrixError, r.error()), nullptr;
  return wrap_expr(v.pool, *r);
}

PyObject* matrix_inverse(PyObject* self, PyObject*) {
  Borrow borrow;
  if (!borrow_pool(self, borrow)) return nullptr;
  const MatrixValue& v = PyMatrix::value_of(self);
  ExprPool& pool = pool_of(v.pool);
  const Matrix& m = v.matrix;
  // Runs while the lock is still held, since a failure has to set a Python error, and before the
  // core walks the entries.
  if (!check_depth_all(pool, m.entries())) return nullptr;
  auto r = without_gil([&] { return inverse::inverse(m, pool); });
  if (!r) return raise_matrix_error(Exc::MatrixError, r.error()), nullptr;
  // Only a success replaces the thread's texts.
  std::vector<std::string> texts;
  texts.reserve(r->side_conditions.size());
  // The facts refer to expressions of the pool, so they become text while the borrow is held. With
  // no side condition the vector stays empty, and storing it below clears older texts: inverting
  // [[x, 1], [2, 3]] stores one text, and inverting [[1, 2], [3, 4]] (determinant -2) afterwards
  // stores none.
  for (const AssumptionFact& c : r->side_conditions) texts.push_back(format_step_value(pool, c));
  PyObject* out = wrap_matrix(v.pool, std::move(r->value));
  // Wrapping can still fail after the core has succeeded. The old texts are kept then, so the list
  // describes the last inverse the caller actually received.
  if (out != nullptr) replace_thread_notes(ThreadNotes::MatrixInverse, std::move(texts));
  return out;
}

// Takes nothing from its arguments: the texts belong to the calling thread, so an inverse computed
// on another thread does not show up here.
PyObject* py_matrix_inverse_side_conditions(PyObject*, PyObject*) {
  return thread_notes_to_list(ThreadNotes::MatrixInverse);
}

const PyMethodDef kLinalgMethods[] = {
    method_def<&matrix_det>("det",
                            "det($self)\n--\n\n"
                            "The determinant as an expression: exact for rational entries, otherwise a "
                            "cofactor expansion whose sub-determinants are simplified (1 for a 0x0 matrix). "
                            "MatrixError E-MAT-002 for a matrix that is not square.\n\n"
                            "Example:\n"
                            "    >>> import tessaryn\n"
                            "    >>> pool = tessaryn.ExprPool()\n"
                            "    >>> x = pool.symbol(\"x\")\n"
                            "    >>> M = tessaryn.Matrix([[x, 1], [2, 3]])\n"
                            "    >>> print(M.det())\n"
                            "    ((x * 3) + -2)\n"
                            "    >>> print(tessaryn.Matrix([[pool.integer(1), 2], [3, 4]]).det())\n"
                            "    -2\n"),
    method_def<&matrix_inverse>("inverse",
                                "inverse($self)\n--\n\n"
                                "The inverse. Rational matrices are inverted exactly; for symbolic entries the "
                                "adjugate over the determinant is returned once the determinant is proven not "
                                "to be the zero function, and that hypothesis is recorded for "
                                "matrix_inverse_side_conditions(). MatrixError E-MAT-002 (not square), "
                                "E-MAT-003 (singular) or E-MAT-004 (whether the determinant vanishes cannot be "
                                "decided)."),
};
// Only the method table is filled; this file adds no getters and no type slots to Matrix.
ItemTable kLinalgItems{kLinalgMethods, {}, {}, {}};

}  // namespace

// Adds the methods to the class object declared in matrix_class.h. Other files, such as
// matrix_spaces.cpp, extend the same class in the same way, each under its own registration name.
TESSARYN_PY_CLASS_ITEMS(matrix_linalg, kMatrixClass, kLinalgItems);

TESSARYN_PY_FUNCTION(matrix_inverse_side_conditions, py_matrix_inverse_side_conditions,
                     "matrix_inverse_side_conditions()\n--\n\n"
                     "The hypotheses the calling thread's most recent successful Matrix.inverse() rests on, as "
                     "strings: for a symbolic matrix exactly one, \"det(M) ≠ 0\" written out as the "
                     "determinant followed by \" ≠ 0\". An empty list means the determinant is a non-zero "
                     "rational constant and nothing was assumed. Every entry of that inverse carries the factor "
                     "det⁻¹, so evaluating it where the determinant vanishes fails instead of giving a number. "
                     "A failing inverse leaves the list as it was; reading it does not clear it.");

}  // namespace tessaryn::lib
