/*
 * Turns the matrix error families into what a caller or a log sees. Each `reported()` looks for a
 * record of the cause inside the payload first and falls back to the kind's catalogue code and
 * text. `from_eigen` carries an eigenvalue failure over to the linear-algebra family, and the
 * `debug()` forms build fixed diagnostic strings.
 */
#include "matrix/matrix_error.h"

#include <fmt/format.h>

#include "error_catalog/error_catalog.h"

namespace tessaryn {

// --- MatrixError --------------------------------------------------------------------

ReportedError MatrixError::reported() const {
  if (const zero_test::ZeroTestDetail* detail = undecided())
    return {zero_test::undecided_code(*detail), zero_test::fmt_undecided(*detail)};
  return {code(), message()};
}

std::string MatrixError::debug() const {
  if (const DimensionMismatch* d = get_if<DimensionMismatch>()) {
    // The detail as a quoted string field, with quotes and backslashes
    // escaped.
    std::string out = "DimensionMismatch { msg: \"";
    for (char ch : d->text) {
      // The backslash goes in before the character it escapes, so a detail of a"b prints as a\"b.
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    return out + "\" }";
  }
  if (budget_refusal() != nullptr) return "Budget";
  // Only two kinds are left here, so a kind added to the enum would print as SingularMatrix unless
  // it gets its own test above.
  return get_if<NotSquare>() ? "NotSquare" : "SingularMatrix";
}

// --- LinearAlgebraError -----------------------------------------------------------------

ReportedError LinearAlgebraError::reported() const {
  // The spectrum refusal sits on MinpolyFactorDegree and the other two records are alternatives of
  // one variant on FieldUnsupported, so at most one of these three tests succeeds.
  if (const spectrum::SpectrumRefusal* refusal = spectrum_refusal()) return {refusal->code(), refusal->message()};
  if (const zero_test::ZeroTestDetail* detail = undecided())
    return {zero_test::undecided_code(*detail), zero_test::fmt_undecided(*detail)};
  if (const exp_gate::MatrixExpRefusal* refusal = exp_refusal()) return {"E-LINALG-011", refusal->text};
  return {code(), message()};
}

LinearAlgebraError LinearAlgebraError::from_eigen(const EigenError& e) {
  if (e.get_if<EigenError::NotSquare>()) return NotSquare{};
  if (const auto* c = e.get_if<EigenError::CharPoly>()) return CharPoly{c->error};
  if (const auto* f = e.get_if<EigenError::Factor>()) return Factor{f->error};
  // The refusal moves with the degree, so `reported()` on the result still gives the spectrum
  // check's code and text.
  if (const auto* d = e.get_if<EigenError::NoClosedForm>()) return MinpolyFactorDegree{d->degree, d->refusal};
  if (const budget::BudgetError* stop = e.budget_refusal()) return *stop;
  // NotDiagonalizable, Eigenvectors and SingularEigenbasis end up here.
  return NullspaceFailed{};
}

// --- EigenError -------------------------------------------------------------------------

ReportedError EigenError::reported() const {
  if (const spectrum::SpectrumRefusal* refusal = spectrum_refusal()) return {refusal->code(), refusal->message()};
  if (const zero_test::ZeroTestDetail* detail = undecided())
    return {zero_test::undecided_code(*detail), zero_test::fmt_undecided(*detail)};
  return {code(), message()};
}

// --- PolyMatrixError -----------------------------------------------------------------------

std::string PolyMatrixError::debug() const {
  // Doubled braces are fmt's escape for literal ones; `kind` decides which group of fields is
  // meaningful.
  if (kind == Kind::DimensionMismatch)
    return fmt::format("DimensionMismatch {{ row: {}, expected_cols: {}, got: {} }}", row, expected_cols, got);
  return fmt::format("IncompatibleMultiply {{ left_cols: {}, right_rows: {} }}", left_cols, right_rows);
}

}  // namespace tessaryn
