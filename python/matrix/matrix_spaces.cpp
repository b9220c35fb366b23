// Matrix.column_space and Matrix.minimal_polynomial: the pivot columns of
// the matrix itself, and the minimal polynomial in a fresh symbol.
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "lib/registry.h"
#include "matrix/charpoly.h"
#include "matrix/matrix_class.h"
#include "matrix/matrix_method.h"
#include "matrix/row_reduce.h"
#include "modular/minpoly.h"
#include "zero_test/zero_test.h"

namespace tessaryn::lib {

namespace {

// det(lambda I - M) in a fresh symbol, expanded, from the characteristic
// polynomial of the eigen code (FLINT for exact matrices), so that the
// minimal polynomial and the characteristic polynomial draw their symbols
// from the one process-wide counter. A stop of either is answered as its
// refusal.
modular::CheckedCharPoly charpoly(const Matrix& m, ExprPool& pool) {
  auto cp = eigen::characteristic_polynomial(m, pool);
  if (!cp) {
    if (const budget::BudgetError* stop = cp.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  const zero_test::CheckedExpr e = zero_test::check_expanded(pool, cp->first);
  if (!e) return std::unexpected(e.error());
  return std::pair{*e, cp->second};
}

// The zero test's verdict; a stop is answered as its refusal.
modular::CheckedVerdict decide(ExprPool& pool, ExprId e) {
  const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, e);
  if (!verdict) return std::unexpected(verdict.error());
  switch (*verdict) {
    case zero_test::ZeroVerdict::Zero: return modular::Verdict::Zero;
    case zero_test::ZeroVerdict::NonZero: return modular::Verdict::NonZero;
    case zero_test::ZeroVerdict::Undecided: break;
  }
  return modular::Verdict::Undecided;
}

// The minimal polynomial's refusals as linear-algebra errors; an undecided
// entry carries its text as the zero test's record, so the conversion
// reports it as E-LINALG-010.
LinearAlgebraError as_linalg_error(const modular::MinpolyError& e) {
  switch (e.kind()) {
    case modular::MinpolyError::Kind::NotSquare: return LinearAlgebraError::NotSquare{};
    case modular::MinpolyError::Kind::MatrixOperation: return LinearAlgebraError::NullspaceFailed{};
    case modular::MinpolyError::Kind::CharPoly:
      if (const budget::BudgetError* stop = e.conversion()->budget_refusal()) return *stop;
      return LinearAlgebraError::CharPoly{*e.conversion()};
    case modular::MinpolyError::Kind::Factor: return LinearAlgebraError::Factor{*e.factor_error()};
    case modular::MinpolyError::Kind::Undecided:
      return LinearAlgebraError::FieldUnsupported{zero_test::ZeroTestDetail{e.detail(), false}};
    case modular::MinpolyError::Kind::Stopped: return *e.budget_refusal();
  }
  return LinearAlgebraError::FieldUnsupported{};
}

PyObject* matrix_column_space(PyObject* self, PyObject*) {
  return matrix_method::run(
      self, [](const Matrix& m, ExprPool& pool) { return linalg::column_space(m, pool); }, Exc::LinearAlgebraError,
      matrix_method::matrix_list);
}

PyObject* matrix_minimal_polynomial(PyObject* self, PyObject*) {
  return matrix_method::run(
      self,
      [](const Matrix& m, ExprPool& pool) -> std::expected<ExprId, LinearAlgebraError> {
        auto p = modular::minimal_polynomial(m, pool, charpoly, decide);
        if (!p) return std::unexpected(as_linalg_error(p.error()));
        return p->first;
      },
      Exc::LinearAlgebraError, [](PyObject* pool_object, ExprId e) { return wrap_expr(pool_object, e); });
}

const PyMethodDef kSpaceMethods[] = {
    method_def<&matrix_column_space>(
        "column_space",
        "column_space($self)\n--\n\n"
        "The columns of the matrix itself at the pivot positions of its reduced row echelon form, left to "
        "right, each a rows x 1 Matrix (an empty list for a zero matrix). Pivots of symbolic entries are "
        "proved non-zero by the zero test; a column whose candidates cannot be decided raises "
        "LinearAlgebraError E-LINALG-010 naming the entry."),
    method_def<&matrix_minimal_polynomial>(
        "minimal_polynomial",
        "minimal_polynomial($self)\n--\n\n"
        "The minimal polynomial as an expression in a fresh symbol __eigen_lambda_<k>: the divisor of least "
        "degree of det(lambda I - M) that annihilates the matrix, every candidate's entries decided by the "
        "zero test. LinearAlgebraError E-LINALG-001 (not square), E-LINALG-004 (no characteristic "
        "polynomial), E-LINALG-005 (factorisation), E-LINALG-002 (no candidate annihilates) or E-LINALG-010 "
        "(an entry that cannot be decided)."),
};
ItemTable kSpaceItems{kSpaceMethods, {}, {}, {}};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(matrix_spaces, kMatrixClass, kSpaceItems);

}  // namespace tessaryn::lib
