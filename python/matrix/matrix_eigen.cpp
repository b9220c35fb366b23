// The Matrix methods of row reduction, factorisation and eigen data: rank,
// rref, row_space, nullspace, lu, qr, cholesky,
// characteristic_polynomial_lambda_minus_m, eigenvals, eigenvects and
// diagonalize.
//
// Every body checks the depth of every entry first, then runs the core
// routine without the interpreter lock and wraps its answer;
// a budget stop the core answers is raised as BudgetExceededError, any
// other refusal through the conversion of its family, which reads the
// zero-test and spectrum records the error carries.
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "lib/registry.h"
#include "matrix/eigen.h"
#include "matrix/factor_lu_qr.h"
#include "matrix/matrix_class.h"
#include "matrix/matrix_method.h"
#include "matrix/nullspace.h"
#include "matrix/row_reduce.h"

namespace tessaryn::lib {

namespace {

using matrix_method::matrix_list;

// A tuple that steals the given new references (nullptr in any: nothing).
PyObject* tuple_of(std::initializer_list<PyObject*> items) {
  // Each item is adopted before any is tested, so ownership passes to this function whether it
  // succeeds or fails. With a good first item and a null second, the first is still released on
  // return.
  std::vector<Ref> refs;
  for (PyObject* o : items) refs.push_back(Ref::steal(o));
  // A null here is a constructor that failed in the caller's argument list, with its Python error
  // already set. The test stays out of the loop above, where an early return would leak the items
  // not yet adopted.
  for (const Ref& r : refs)
    if (!r) return nullptr;
  Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(refs.size())));
  if (!t) return nullptr;
  // PyTuple_SET_ITEM takes over the reference without counting it, so release() must give it up;
  // keeping it in refs as well would drop it twice. The macro also frees no previous item, which
  // is fine for a tuple just created.
  for (std::size_t i = 0; i < refs.size(); ++i) PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(i), refs[i].release());
  return t.release();
}

// The core call of a linear-algebra method: `work` runs without the lock
// (unless `hold_gil`), its refusals become LinearAlgebraError.
template <class Work, class Wrap>
PyObject* linalg_method(PyObject* self, Work work, Wrap wrap, bool hold_gil = false) {
  // On success the value that work returns goes to wrap together with the pool object. Python
  // objects are therefore made in wrap; work may run without the interpreter lock and must stay
  // with the core Matrix and ExprPool.
  return matrix_method::run(self, std::move(work), Exc::LinearAlgebraError, std::move(wrap), hold_gil);
}

// Takes the same path as linalg_method, but a refusal is raised as EigenError. There is no
// hold_gil parameter, so the default of matrix_method::run decides.
template <class Work, class Wrap>
PyObject* eigen_method(PyObject* self, Work work, Wrap wrap) {
  return matrix_method::run(self, std::move(work), Exc::EigenError, std::move(wrap));
}

PyObject* matrix_rank(PyObject* self, PyObject*) {
  // The answer is a plain count that belongs to no pool, so the wrapper ignores the pool object.
  return linalg_method(
      self, [](const Matrix& m, ExprPool& pool) { return linalg::rank(m, pool); },
      [](PyObject*, std::size_t k) { return PyLong_FromSize_t(k); });
}

PyObject* matrix_rref(PyObject* self, PyObject*) {
  // Only the reduced matrix is moved out for Python; whatever else the result holds is dropped
  // with it.
  return linalg_method(
      self, [](const Matrix& m, ExprPool& pool) { return linalg::rref(m, pool); },
      [](PyObject* pool, linalg::RrefResult r) { return wrap_matrix(pool, std::move(r.reduced)); });
}

PyObject* matrix_row_space(PyObject* self, PyObject*) {
  return linalg_method(
      self, [](const Matrix& m, ExprPool& pool) { return linalg::row_space(m, pool); }, matrix_list);
}

PyObject* matrix_nullspace(PyObject* self, PyObject*) {
  return linalg_method(
      self, [](const Matrix& m, ExprPool& pool) { return linalg::nullspace(m, pool); }, matrix_list);
}

PyObject* matrix_lu(PyObject* self, PyObject*) {
  return linalg_method(
      self, [](const Matrix& m, ExprPool& pool) { return linalg::lu(m, pool); },
      [](PyObject* pool, linalg::LuResult r) -> PyObject* {
        // The permutation list is built before the two factors are wrapped, so the early returns
        // below have no matrix objects to release. Held in a Ref, the list itself is freed on
        // those returns.
        Ref perm = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r.perm.size())));
        if (!perm) return nullptr;
        for (std::size_t i = 0; i < r.perm.size(); ++i) {
          PyObject* k = PyLong_FromSize_t(r.perm[i]);
          // The slots from i onward are still null at this point. List deallocation accepts null
          // slots, so dropping the half-filled list is allowed, but it must not reach Python code
          // in this state.
          if (k == nullptr) return nullptr;
          PyList_SET_ITEM(perm.get(), static_cast<Py_ssize_t>(i), k);
        }
        // For a perm of {1, 0} the third item is the list [1, 0]: row 0 of L*U is row 1 of the
        // matrix. release() hands the list to tuple_of, which frees it if either factor could not
        // be wrapped.
        return tuple_of({wrap_matrix(pool, std::move(r.l)), wrap_matrix(pool, std::move(r.u)), perm.release()});
      });
}

PyObject* matrix_qr(PyObject* self, PyObject*) {
  return linalg_method(
      self, [](const Matrix& m, ExprPool& pool) { return linalg::qr(m, pool); },
      [](PyObject* pool, linalg::QrResult r) {
        // The two factors are separate members, so moving one leaves the other intact. The tuple
        // order, Q and then R, is what callers unpack.
        return tuple_of({wrap_matrix(pool, std::move(r.q)), wrap_matrix(pool, std::move(r.r))});
      });
}

PyObject* matrix_cholesky(PyObject* self, PyObject*) {
  return linalg_method(
      self, [](const Matrix& m, ExprPool& pool) { return linalg::cholesky(m, pool); },
      [](PyObject* pool, Matrix l) { return wrap_matrix(pool, std::move(l)); });
}

PyObject* matrix_charpoly(PyObject* self, PyObject*) {
  return eigen_method(
      self, [](const Matrix& m, ExprPool& pool) { return eigen::characteristic_polynomial(m, pool); },
      [](PyObject* pool, std::pair<ExprId, ExprId> r) {
        // The polynomial comes first and its symbol second, both as expressions of the matrix's
        // own pool. The symbol is made afresh for the call, so a caller needs this second item to
        // substitute into the polynomial or solve it.
        return tuple_of({wrap_expr(pool, r.first), wrap_expr(pool, r.second)});
      });
}

PyObject* matrix_eigenvals(PyObject* self, PyObject*) {
  return eigen_method(
      self, [](const Matrix& m, ExprPool& pool) { return eigen::eigenvalues(m, pool); },
      [](PyObject* pool, EigenPairs pairs) -> PyObject* {
        Ref dict = Ref::steal(PyDict_New());
        if (!dict) return nullptr;
        // The dictionary keeps insertion order, so iterating it follows the order of the core's
        // pairs. A double eigenvalue 3 arrives as one pair and becomes {3: 2}. A value occurring
        // in two pairs would keep only the last count, since setting a key replaces its entry.
        for (const auto& [value, k] : pairs) {
          Ref key = Ref::steal(wrap_expr(pool, value));
          Ref count = Ref::steal(PyLong_FromUnsignedLongLong(k));
          // Unlike the tuple and list macros, PyDict_SetItem takes its own references, so key and
          // count stay in their Refs and are released on each pass. The null tests must come
          // first, because the call needs real objects.
          if (!key || !count || PyDict_SetItem(dict.get(), key.get(), count.get()) < 0) return nullptr;
        }
        return dict.release();
      });
}

PyObject* matrix_eigenvects(PyObject* self, PyObject*) {
  return eigen_method(
      self, [](const Matrix& m, ExprPool& pool) { return eigen::eigenvects(m, pool); },
      [](PyObject* pool, std::vector<EigenTriple> triples) -> PyObject* {
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(triples.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < triples.size(); ++i) {
          // The reference is not const because the basis is moved out of the triple below.
          EigenTriple& t = triples[i];
          // The multiplicity is reported as the core gives it, not as the length of the basis. For
          // the rows (1, 1) and (0, 1) the triple has eigenvalue 1, multiplicity 2 and a list of
          // one vector.
          PyObject* item = tuple_of({wrap_expr(pool, t.value), PyLong_FromUnsignedLongLong(t.multiplicity),
                                     matrix_list(pool, std::move(t.basis))});
          if (item == nullptr) return nullptr;
          PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
        }
        return list.release();
      });
}

PyObject* matrix_diagonalize(PyObject* self, PyObject*) {
  return eigen_method(
      self, [](const Matrix& m, ExprPool& pool) { return eigen::diagonalize(m, pool); },
      [](PyObject* pool, DiagonalizeResult r) {
        // Column j of P belongs to entry j on the diagonal of D, since M·P = P·D holds column by
        // column. Reordering one without the other would break that pairing.
        return tuple_of({wrap_matrix(pool, std::move(r.p)), wrap_matrix(pool, std::move(r.d))});
      });
}

// CPython reads the part of each text before the "--" line as the signature shown by help() and
// inspect. That works only while the text starts with the method's exact name, so a renamed method
// needs both strings changed.
const PyMethodDef kEigenMethods[] = {
    method_def<&matrix_rank>("rank",
                             "rank($self)\n--\n\n"
                             "The number of pivots of the reduced row echelon form. Pivots of symbolic entries are "
                             "proved non-zero by the zero test; a column whose candidates cannot be decided raises "
                             "LinearAlgebraError E-LINALG-010 naming the entry."),
    method_def<&matrix_rref>("rref",
                             "rref($self)\n--\n\n"
                             "The reduced row echelon form, same shape: exact over the rationals for rational "
                             "entries, otherwise Gauss-Jordan with every pivot proved non-zero (E-LINALG-010 for an "
                             "entry that cannot be decided)."),
    method_def<&matrix_row_space>("row_space",
                                  "row_space($self)\n--\n\n"
                                  "The non-zero rows of the reduced row echelon form, top to bottom, each a 1 x cols "
                                  "Matrix."),
    method_def<&matrix_nullspace>("nullspace",
                                  "nullspace($self)\n--\n\n"
                                  "A basis of the right nullspace: a list of cols x 1 Matrix columns, one per free "
                                  "column of the echelon form (an empty list for a trivial nullspace). Eliminates over "
                                  "the rationals, the Gaussian rationals or general expressions; E-LINALG-010 for a "
                                  "pivot that cannot be decided."),
    method_def<&matrix_lu>("lu",
                           "lu($self)\n--\n\n"
                           "The tuple (L, U, perm): L unit lower triangular (rows x rows), U upper trapezoidal "
                           "(rows x cols), and row i of L*U equal to row perm[i] of the matrix. Rational matrices "
                           "pivot on the largest absolute value."),
    method_def<&matrix_qr>("qr",
                           "qr($self)\n--\n\n"
                           "The tuple (Q, R) by modified Gram-Schmidt: Q rows x cols with orthonormal (or zero) "
                           "columns, R cols x cols upper triangular, Q*R the matrix. Entries that are rational "
                           "functions (of symbols, or of atoms such as sin(x)) are orthogonalised as reduced "
                           "fractions, so each column of Q is its residual over one square root. E-LINALG-010 for a "
                           "residual norm that cannot be decided."),
    method_def<&matrix_cholesky>("cholesky",
                                 "cholesky($self)\n--\n\n"
                                 "The lower triangular L with L*L^T equal to the matrix. LinearAlgebraError "
                                 "E-LINALG-001 (not square), E-LINALG-003 (not proved symmetric, or a pivot that is "
                                 "zero or, for a rational pivot, not positive) or E-LINALG-010 (a pivot that cannot "
                                 "be decided)."),
    method_def<&matrix_charpoly>("characteristic_polynomial_lambda_minus_m",
                                 "characteristic_polynomial_lambda_minus_m($self)\n--\n\n"
                                 "`det(λI − M)` and the fresh λ symbol (`Expr`) used in that polynomial. The symbol "
                                 "is __eigen_lambda_<k>, k from a process-wide counter, never a name that occurs in "
                                 "the matrix. EigenError E-EIGEN-001 for a matrix that is not square."),
    method_def<&matrix_eigenvals>("eigenvals",
                                  "eigenvals($self)\n--\n\n"
                                  "Dictionary mapping each eigenvalue expression to its algebraic multiplicity."),
    method_def<&matrix_eigenvects>("eigenvects",
                                   "eigenvects($self)\n--\n\n"
                                   "A list of triples (eigenvalue, algebraic multiplicity, list of column "
                                   "eigenvectors), in the order of eigenvals(); a defective eigenvalue has fewer "
                                   "vectors than its multiplicity."),
    method_def<&matrix_diagonalize>("diagonalize",
                                    "diagonalize($self)\n--\n\n"
                                    "The pair (P, D) with M·P = P·D (proved entry by entry) and D diagonal, when the "
                                    "matrix is diagonalizable; EigenError E-EIGEN-005 otherwise."),
};
// This table adds methods alone; the getters and type slots of the class are in kMatrixItems.
ItemTable kEigenItems{kEigenMethods, {}, {}, {}};

}  // namespace

// The items are attached to the existing kMatrixClass under a tag of their own, so Python sees
// these methods on the same Matrix type as those of matrix_class.cpp, where the class itself is
// registered.
TESSARYN_PY_CLASS_ITEMS(matrix_eigen, kMatrixClass, kEigenItems);

}  // namespace tessaryn::lib
