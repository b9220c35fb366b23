#include "matrix/matrix_error.h"

#include <fmt/format.h>

namespace tessaryn {

// --- MatrixError --------------------------------------------------------------------

std::string_view MatrixError::code() const noexcept {
  switch (kind_) {
    case Kind::DimensionMismatch: return "E-MAT-001";
    case Kind::NotSquare: return "E-MAT-002";
    case Kind::SingularMatrix: return "E-MAT-003";
  }
  return "E-MAT-001";
}

std::string MatrixError::message() const {
  switch (kind_) {
    case Kind::DimensionMismatch: return "dimension mismatch: " + detail_;
    case Kind::NotSquare: return "matrix is not square";
    case Kind::SingularMatrix: return "matrix is singular, or its determinant could not be proven non-zero";
  }
  return {};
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
  static constexpr std::string_view codes[] = {"E-LINALG-001", "E-LINALG-002", "E-LINALG-003",
                                               "E-LINALG-004", "E-LINALG-005", "E-LINALG-006",
                                               "E-LINALG-007", "E-LINALG-008", "E-LINALG-009"};
  return codes[static_cast<std::size_t>(kind_)];
}

std::string LinearAlgebraError::message() const {
  switch (kind_) {
    case Kind::NotSquare: return "operation requires a square matrix";
    case Kind::NullspaceFailed: return "could not compute nullspace basis";
    case Kind::NotPositiveDefinite: return "matrix is not symmetric positive definite";
    case Kind::CharPoly: return "characteristic polynomial: " + std::get<poly::ConversionError>(payload_).message();
    case Kind::Factor: return "factorization failed: " + std::get<poly::FactorError>(payload_).message();
    case Kind::MinpolyFactorDegree:
      return fmt::format("irreducible factor of degree {} in minimal polynomial", std::get<uint64_t>(payload_));
    case Kind::FieldUnsupported:
      return "this routine could not answer over the field the entries live in: a Smith-based decomposition "
             "needs rational constants, elimination needs entries whose vanishing it can decide, and the matrix "
             "exponential needs a confirmed spectrum whose eigenvalue gaps are settled";
    case Kind::SimilarityTransform:
      return "the similarity transform could not be produced: the computed transform is singular, or it does "
             "not conjugate the matrix to the canonical form that was computed for it";
    case Kind::NotRational: return "matrix entry is not a rational constant";
  }
  return {};
}

ReportedError LinearAlgebraError::reported() const {
  if (const auto* refusal = spectrum_refusal(); refusal && kind_ == Kind::MinpolyFactorDegree) {
    return {"E-EIGEN-008", refusal->fmt()};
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
  static constexpr std::string_view codes[] = {"E-EIGEN-001", "E-EIGEN-002", "E-EIGEN-003", "E-EIGEN-004",
                                               "E-EIGEN-005", "E-EIGEN-006", "E-EIGEN-007"};
  return codes[static_cast<std::size_t>(kind_)];
}

std::string EigenError::message() const {
  switch (kind_) {
    case Kind::NotSquare: return "eigen decomposition requires a square matrix";
    case Kind::CharPoly: return "characteristic polynomial: " + std::get<poly::ConversionError>(payload_).message();
    case Kind::Factor: return "factorization failed: " + std::get<poly::FactorError>(payload_).message();
    case Kind::NoClosedForm:
      return fmt::format(
          "no usable closed form for a characteristic factor of degree {}: either the factor is irreducible of "
          "degree > 3, for which there is no formula here, or its radicals did not check out as the spectrum",
          std::get<uint64_t>(payload_));
    case Kind::NotDiagonalizable:
      return "no diagonalization is available: either an eigenvalue's geometric multiplicity is smaller than its "
             "algebraic one, or M·P = P·D could not be proven for the eigenbasis that was computed";
    case Kind::Eigenvectors: return "could not compute eigenvectors (nullspace) for this coefficient field";
    case Kind::SingularEigenbasis: return "eigenvector matrix is singular — no diagonal decomposition";
  }
  return {};
}

ReportedError EigenError::reported() const {
  if (const auto* refusal = spectrum_refusal(); refusal && kind_ == Kind::NoClosedForm) {
    return {"E-EIGEN-008", refusal->fmt()};
  }
  if (const auto* detail = undecided(); detail && kind_ == Kind::Eigenvectors) {
    return {zero_test::undecided_code(*detail), zero_test::fmt_undecided(*detail)};
  }
  return {code(), message()};
}

// --- QuaternionError ----------------------------------------------------------------------

std::string_view QuaternionError::code() const noexcept {
  switch (kind_) {
    case Kind::ZeroNorm: return "E-QUAT-001";
    case Kind::IdentityRotation: return "E-QUAT-002";
    case Kind::NotARotation: return "E-QUAT-003";
  }
  return "E-QUAT-001";
}

std::string QuaternionError::message() const {
  switch (kind_) {
    case Kind::ZeroNorm:
      if (decided_) return "quaternion has zero norm (|q|² = `" + text_ + "`); it has no inverse";
      return "|q|² = `" + text_ + "` could not be shown to be non-zero, and this operation divides by it";
    case Kind::IdentityRotation:
      return "`" + text_ + "` has zero vector part: it is the identity rotation, and every unit vector is an axis "
             "for it";
    case Kind::NotARotation: return "not a proper rotation matrix: " + text_;
  }
  return {};
}

// --- PolyMatrixError -----------------------------------------------------------------------

std::string PolyMatrixError::debug() const {
  if (kind == Kind::DimensionMismatch)
    return fmt::format("DimensionMismatch {{ row: {}, expected_cols: {}, got: {} }}", row, expected_cols, got);
  return fmt::format("IncompatibleMultiply {{ left_cols: {}, right_rows: {} }}", left_cols, right_rows);
}

}  // namespace tessaryn
