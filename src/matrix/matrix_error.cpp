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

std::string_view MatrixError::remediation() const noexcept {
  switch (kind_) {
    case Kind::DimensionMismatch: return "ensure all rows have the same column count and operand dimensions match";
    case Kind::NotSquare:
      return "determinant and inverse require a square matrix; use the pseudo-inverse for rectangular matrices";
    case Kind::SingularMatrix:
      return "check your system of equations for linear dependence; if the entries are symbolic, substitute "
             "concrete values for the parameters";
  }
  return {};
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

std::optional<std::string_view> LinearAlgebraError::remediation() const noexcept {
  switch (kind_) {
    case Kind::NotSquare: return "pass a square matrix";
    case Kind::NullspaceFailed: return "try a matrix with rational entries or a ℚ-splitting spectrum";
    case Kind::NotPositiveDefinite: return "Cholesky requires a symmetric positive definite matrix";
    case Kind::CharPoly: return "entries must simplify to rationals so det(λI−M) is a polynomial in λ";
    case Kind::Factor: return std::nullopt;
    case Kind::MinpolyFactorDegree: return "minimal polynomial has an irreducible factor of degree > 2";
    case Kind::FieldUnsupported:
      return "use entries this routine can work over: rational or integer entries for Smith-based "
             "decompositions, and entries whose vanishing is decidable for elimination";
    case Kind::SimilarityTransform:
      return "no verified similarity transform is available for this matrix; substitute concrete values for any "
             "parameters";
    case Kind::NotRational: return "convert symbolic entries to rationals before calling this routine";
  }
  return std::nullopt;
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

std::optional<std::string_view> EigenError::remediation() const noexcept {
  switch (kind_) {
    case Kind::NotSquare: return "pass a square n×n matrix";
    case Kind::CharPoly: return "entries must simplify to rationals/constants so det(λI−M) is a polynomial in λ";
    case Kind::Factor: return std::nullopt;
    case Kind::NoClosedForm:
      return "degree-4+ irreducible characteristic factors require a CAS / algebraic-numbers extension; for a "
             "spectrum that did not verify, substitute concrete entries or use numeric root finding";
    case Kind::NotDiagonalizable: return "use Jordan-form tooling or restrict to diagonalizable matrices";
    case Kind::Eigenvectors: return "try a purely rational spectrum or a matrix with quadratic splitting only over ℚ";
    case Kind::SingularEigenbasis:
      return "the computed eigenvectors are linearly dependent; check multiplicities or input";
  }
  return std::nullopt;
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

std::string_view QuaternionError::remediation() const noexcept {
  switch (kind_) {
    case Kind::ZeroNorm:
      return "use a non-zero quaternion; if the components are symbolic, substitute concrete values or declare the "
             "parameters so the norm can be decided";
    case Kind::IdentityRotation:
      return "the rotation is the identity — report the angle as 0 and pick whatever axis your convention "
             "prefers, explicitly, at the call site";
    case Kind::NotARotation:
      return "pass a 3×3 matrix of numbers with RᵀR = I and det R = +1; a reflection (det = −1) is not a rotation "
             "and has no quaternion";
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
