// Matrix.rational_canonical_form, Matrix.jordan_form, Matrix.matrix_exp and
// matrix_exp_side_conditions: the Frobenius form with its certified
// transform, the exponential with its numeric gate, and the hypotheses the
// calling thread's last successful exponential rests on; the Jordan form
// with its verified transform.
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "derived/derived_result.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"
#include "matrix/canonical_form.h"
#include "matrix/jordan.h"
#include "matrix/matrix_class.h"
#include "matrix/matrix_exp.h"
#include "matrix/matrix_method.h"

namespace tessaryn::lib {

namespace {

// Offers the rational canonical form, the Jordan form and the exponential as methods of Matrix.
// The two forms share matrix_method::run, which takes the computation, the exception class and a
// step that wraps the result, here as a pair of matrices from one pool. The exponential takes its
// own path because it must also store the hypotheses of its answer in per-thread notes, which
// matrix_exp_side_conditions reads back later. In the pair, PyTuple_Pack takes its own references,
// so the Refs release theirs on success and failure alike.
PyObject* matrix_pair(PyObject* pool_object, Matrix first, Matrix second) {
  Ref a = Ref::steal(wrap_matrix(pool_object, std::move(first)));
  if (!a) return nullptr;
  Ref b = Ref::steal(wrap_matrix(pool_object, std::move(second)));
  if (!b) return nullptr;
  return PyTuple_Pack(2, a.get(), b.get());
}

// The computation returns the form first and the transform second, while Python gets (P, C); the
// two members are swapped on purpose. Passing them in stored order would hand callers the form as
// P.
PyObject* matrix_rational_canonical_form(PyObject* self, PyObject*) {
  return matrix_method::run(
      self,
      [](const Matrix& m, ExprPool& pool) { return normal_form::rational_canonical_form(m, pool); },
      Exc::LinearAlgebraError,
      [](PyObject* pool_object, auto r) { return matrix_pair(pool_object, std::move(r.second), std::move(r.first)); });
}

// Here the result has named members, p for the transform and j for the form, so the order (P, J)
// can be read directly. For [[0, 1], [0, 0]] there is one chain of length 2, and J is a single 2 x
// 2 block with eigenvalue 0.
PyObject* matrix_jordan_form(PyObject* self, PyObject*) {
  return matrix_method::run(
      self,
      [](const Matrix& m, ExprPool& pool) { return tessaryn::jordan_form(m, pool); },
      Exc::LinearAlgebraError,
      [](PyObject* pool_object, auto r) { return matrix_pair(pool_object, std::move(r.p), std::move(r.j)); });
}

PyObject* matrix_matrix_exp(PyObject* self, PyObject*) {
  // The borrow is declared before prepare fills it and lives to the end of the function, so v and
  // the references taken from it stay usable while the lock is released below.
  Borrow borrow;
  const MatrixValue* v = matrix_method::prepare(self, borrow);
  if (v == nullptr) return nullptr;
  ExprPool& pool = pool_of(v->pool);
  const Matrix& m = v->matrix;
  // The lambda works on the matrix and the pool through C++ references and touches no Python
  // object; the error is raised after the lock is held again.
  auto r = without_gil([&] { return matrix_exp::exp(m, pool); });
  if (!r) return raise_matrix_error(Exc::LinearAlgebraError, r.error()), nullptr;
  // Only a success replaces the thread's texts.
  std::vector<std::string> texts;
  // The conditions are turned into text now, while the pool that owns their expressions is at
  // hand; the stored notes are plain strings and do not keep the pool alive.
  texts.reserve(r->side_conditions.size());
  for (const AssumptionFact& c : r->side_conditions) texts.push_back(format_step_value(pool, c));
  PyObject* out = wrap_matrix(v->pool, std::move(r->value));
  // The notes are replaced after the matrix has been wrapped. If the exponential or the wrapping
  // fails, the thread keeps the list from its previous success, so the notes match the last answer
  // it received.
  if (out != nullptr) replace_thread_notes(ThreadNotes::MatrixExp, std::move(texts));
  return out;
}

// Copies the calling thread's notes into a list. An exponential computed in another thread does
// not show up here.
PyObject* py_matrix_exp_side_conditions(PyObject*, PyObject*) { return thread_notes_to_list(ThreadNotes::MatrixExp); }

const PyMethodDef kCanonicalMethods[] = {
    method_def<&matrix_rational_canonical_form>(
        "rational_canonical_form",
        "rational_canonical_form($self)\n--\n\n"
        "The pair (P, C) for a square matrix of rational constants: C the rational canonical (Frobenius) form, "
        "the companion blocks of the invariant factors from the top left, and P the transform built from "
        "cyclic vectors. M·P = P·C is proved entry by entry and P is shown to have full rank before the answer "
        "is returned. LinearAlgebraError E-LINALG-001 (not square), E-LINALG-009 (an entry is not a rational "
        "constant), E-LINALG-007 (the 0x0 matrix), E-LINALG-002 or E-LINALG-008 (no certified transform)."),
    method_def<&matrix_jordan_form>(
        "jordan_form",
        "jordan_form($self)\n--\n\n"
        "The pair (P, J): J block diagonal with one Jordan block per chain (eigenvalues in the order of "
        "eigenvals(), larger blocks first), the columns of P the chains, eigenvector first. P is shown to have "
        "full rank and M·P = P·J is proved entry by entry before the answer is returned. LinearAlgebraError "
        "E-LINALG-001 (not square), E-LINALG-004/005/006 (no eigenvalues), E-LINALG-002 (no chain), "
        "E-LINALG-010 (an entry that cannot be decided) or E-LINALG-008 (the transform is not verified)."),
    method_def<&matrix_matrix_exp>(
        "matrix_exp",
        "matrix_exp($self)\n--\n\n"
        "e^M, exact for diagonalisable and for defective matrices (e^[[0, 1], [0, 0]] = [[1, 1], [0, 1]]). A "
        "diagonal matrix gives exp of each diagonal entry; a diagonalisable one P e^D P^-1; otherwise "
        "Putzer's expansion on the eigenvalue list confirmed by the spectrum check. Every closed form other "
        "than the diagonal one is compared with e^M computed independently (scaling and squaring) and is "
        "withheld with LinearAlgebraError E-LINALG-011 when the two disagree, when no sample point could be "
        "compared, or when nothing confirms the eigenvalue list. The hypotheses of the answer (eigenvalue "
        "gaps divided by, the transform's determinant and denominators) go to matrix_exp_side_conditions()."),
};
ItemTable kCanonicalItems{kCanonicalMethods, {}, {}, {}};

}  // namespace

// The Matrix type itself is defined elsewhere; this line adds the three methods to it, which is
// why no class registration follows.
TESSARYN_PY_CLASS_ITEMS(matrix_canonical, kMatrixClass, kCanonicalItems);

TESSARYN_PY_FUNCTION(matrix_exp_side_conditions, py_matrix_exp_side_conditions,
                     "matrix_exp_side_conditions()\n--\n\n"
                     "The hypotheses the calling thread's most recent successful Matrix.matrix_exp() rests on, as "
                     "strings \"<expression> ≠ 0\": each difference of two eigenvalues that Putzer's expansion "
                     "divided by without proving it non-zero (a gap with a symbol is always listed), or, on the "
                     "diagonalisable route, the determinant of the eigenvector matrix and the eigenvectors' "
                     "symbolic denominators. An empty list means nothing was assumed. A failing call leaves the "
                     "list as it was; reading it does not clear it.");

}  // namespace tessaryn::lib
