#include "matrix/matrix_error.h"

#include <fmt/format.h>

#include "error_catalog/error_catalog.h"

namespace tessaryn {

using error_catalog::format_message;
using error_catalog::format_message_form;

// --- MatrixError --------------------------------------------------------------------

std::string_view MatrixError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

std::string MatrixError::message() const {
  if (kind_ == Kind::DimensionMismatch) return format_message(code(), {detail_});
  return format_message(code());
}

ReportedError MatrixError::reported() const {
  if (undecided_ && kind_ == Kind::SingularMatrix) {
    return {zero_test::undecided_code(*undecided_), zero_test::fmt_undecided(*undecided_)};
  }
  return {code(), message()};
}

std::string MatrixError::debug() const {
  switch (kind_) {
    case Kind::DimensionMismatch: {
      // The detail as a quoted string field, with quotes and backslashes
      // escaped.
      std::string out = "DimensionMismatch { msg: \"";
      for (char ch : detail_) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
      }
      return out + "\" }";
    }
    case Kind::NotSquare: return "NotSquare";
    case Kind::SingularMatrix: return "SingularMatrix";
  }
  return {};
}

// --- LinearAlgebraError -----------------------------------------------------------------

std::string_view LinearAlgebraError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

std::string LinearAlgebraError::message() const {
  switch (kind_) {
    case Kind::CharPoly: return format_message(code(), {std::get<poly::ConversionError>(payload_).message()});
    case Kind::Factor: return format_message(code(), {std::get<poly::FactorError>(payload_).message()});
    case Kind::MinpolyFactorDegree: return format_message(code(), {std::get<uint64_t>(payload_)});
    case Kind::NotSquare:
    case Kind::NullspaceFailed:
    case Kind::NotPositiveDefinite:
    case Kind::FieldUnsupported:
    case Kind::SimilarityTransform:
    case Kind::NotRational: break;
  }
  return format_message(code());
}

ReportedError LinearAlgebraError::reported() const {
  if (const auto* refusal = spectrum_refusal(); refusal && kind_ == Kind::MinpolyFactorDegree) {
    return {refusal->code(), refusal->message()};
  }
  if (kind_ == Kind::FieldUnsupported) {
    if (const auto* detail = undecided()) return {zero_test::undecided_code(*detail), zero_test::fmt_undecided(*detail)};
    if (const auto* refusal = exp_refusal()) return {"E-LINALG-011", refusal->text};
  }
  return {code(), message()};
}

LinearAlgebraError LinearAlgebraError::from_eigen(const EigenError& e, uint64_t n) {
  switch (e.kind()) {
    case EigenError::Kind::NotSquare: return of(Kind::NotSquare);
    case EigenError::Kind::CharPoly:
      if (const auto* c = e.conversion()) return char_poly(*c);
      break;
    case EigenError::Kind::Factor:
      if (const auto* f = e.factor_error()) return factor(*f);
      break;
    case EigenError::Kind::NoClosedForm: {
      const uint64_t d = e.degree().value_or(n);
      if (const auto* r = e.spectrum_refusal()) return spectrum_refused(d, *r);
      return minpoly_factor_degree(d);
    }
    default: break;
  }
  return of(Kind::NullspaceFailed);
}

// --- EigenError -------------------------------------------------------------------------

std::string_view EigenError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

std::string EigenError::message() const {
  switch (kind_) {
    case Kind::CharPoly: return format_message(code(), {std::get<poly::ConversionError>(payload_).message()});
    case Kind::Factor: return format_message(code(), {std::get<poly::FactorError>(payload_).message()});
    case Kind::NoClosedForm: return format_message(code(), {std::get<uint64_t>(payload_)});
    case Kind::NotSquare:
    case Kind::NotDiagonalizable:
    case Kind::Eigenvectors:
    case Kind::SingularEigenbasis: break;
  }
  return format_message(code());
}

ReportedError EigenError::reported() const {
  if (const auto* refusal = spectrum_refusal(); refusal && kind_ == Kind::NoClosedForm) {
    return {refusal->code(), refusal->message()};
  }
  if (const auto* detail = undecided(); detail && kind_ == Kind::Eigenvectors) {
    return {zero_test::undecided_code(*detail), zero_test::fmt_undecided(*detail)};
  }
  return {code(), message()};
}

// --- QuaternionError ----------------------------------------------------------------------

std::string_view QuaternionError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

std::string QuaternionError::message() const {
  // A norm proved zero and one not shown non-zero say different things.
  if (kind_ == Kind::ZeroNorm && decided_) return format_message_form(code(), "zero", {text_});
  return format_message(code(), {text_});
}

// --- PolyMatrixError -----------------------------------------------------------------------

std::string PolyMatrixError::debug() const {
  if (kind == Kind::DimensionMismatch)
    return fmt::format("DimensionMismatch {{ row: {}, expected_cols: {}, got: {} }}", row, expected_cols, got);
  return fmt::format("IncompatibleMultiply {{ left_cols: {}, right_rows: {} }}", left_cols, right_rows);
}

}  // namespace tessaryn
