// The errors of the matrix subsystem: MatrixError (shapes and singularity
// of the matrix core), LinearAlgebraError (decompositions and normal
// forms), EigenError (eigen data), QuaternionError, and the debugging-only
// error of polynomial matrices.
//
// Each variant has a stable code, a display text and the remediation the
// Python exception carries when it is raised (`remediation()`, absent for
// the two factorisation refusals). An undecided zero test is reported as
// the variant that cannot answer (SingularMatrix, FieldUnsupported,
// NullspaceFailed) with the zero test's record of the expression left in
// its per-thread slot; the conversion at the Python boundary turns that
// pair into "E-MAT-004" or "E-LINALG-010" (zero_test/zero_test.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "poly/errors.h"

namespace tessaryn {

class MatrixError {
 public:
  // Variants in code order: E-MAT-001 ... E-MAT-003.
  enum class Kind : uint8_t {
    DimensionMismatch,  // "dimension mismatch: <detail>"
    NotSquare,          // "matrix is not square"
    SingularMatrix,     // "matrix is singular, or its determinant could not be proven non-zero"
  };

  static MatrixError dimension_mismatch(std::string detail) { return {Kind::DimensionMismatch, std::move(detail)}; }
  static MatrixError not_square() { return {Kind::NotSquare, {}}; }
  static MatrixError singular() { return {Kind::SingularMatrix, {}}; }

  Kind kind() const noexcept { return kind_; }
  // The text inside a dimension mismatch ("expected 2 columns, got 1");
  // empty for the other variants.
  const std::string& detail() const noexcept { return detail_; }

  // "E-MAT-001" ... "E-MAT-003".
  std::string_view code() const noexcept;
  // The display text.
  std::string message() const;
  std::string_view remediation() const noexcept;
  // The debugging form: the variant name, with the detail as the named
  // field `msg` for a dimension mismatch.
  std::string debug() const;

  friend bool operator==(const MatrixError&, const MatrixError&) = default;

 private:
  MatrixError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

class LinearAlgebraError {
 public:
  // Variants in code order: E-LINALG-001 ... E-LINALG-009.
  enum class Kind : uint8_t {
    NotSquare,             // "operation requires a square matrix"
    NullspaceFailed,       // "could not compute nullspace basis"
    NotPositiveDefinite,   // "matrix is not symmetric positive definite"
    CharPoly,              // "characteristic polynomial: <conversion error>"
    Factor,                // "factorization failed: <factor error>"
    MinpolyFactorDegree,   // "irreducible factor of degree <d> in minimal polynomial"
    FieldUnsupported,      // "this routine could not answer over the field the entries live in: ..."
    SimilarityTransform,   // "the similarity transform could not be produced: ..."
    NotRational,           // "matrix entry is not a rational constant"
  };

  static LinearAlgebraError of(Kind k) { return LinearAlgebraError(k, std::monostate{}); }
  static LinearAlgebraError char_poly(poly::ConversionError e) { return LinearAlgebraError(Kind::CharPoly, e); }
  static LinearAlgebraError factor(poly::FactorError e) { return LinearAlgebraError(Kind::Factor, e); }
  static LinearAlgebraError minpoly_factor_degree(uint64_t d) {
    return LinearAlgebraError(Kind::MinpolyFactorDegree, d);
  }

  Kind kind() const noexcept { return kind_; }
  std::string_view code() const noexcept;
  std::string message() const;
  // Absent for Factor.
  std::optional<std::string_view> remediation() const noexcept;

 private:
  using Payload = std::variant<std::monostate, poly::ConversionError, poly::FactorError, uint64_t>;
  LinearAlgebraError(Kind k, Payload p) : kind_(k), payload_(std::move(p)) {}
  Kind kind_;
  Payload payload_;
};

class EigenError {
 public:
  // Variants in code order: E-EIGEN-001 ... E-EIGEN-007.
  enum class Kind : uint8_t {
    NotSquare,          // "eigen decomposition requires a square matrix"
    CharPoly,           // "characteristic polynomial: <conversion error>"
    Factor,             // "factorization failed: <factor error>"
    NoClosedForm,       // "no usable closed form for a characteristic factor of degree <d>: ..."
    NotDiagonalizable,  // "no diagonalization is available: ..."
    Eigenvectors,       // "could not compute eigenvectors (nullspace) for this coefficient field"
    SingularEigenbasis, // "eigenvector matrix is singular — no diagonal decomposition"
  };

  static EigenError of(Kind k) { return EigenError(k, std::monostate{}); }
  static EigenError char_poly(poly::ConversionError e) { return EigenError(Kind::CharPoly, e); }
  static EigenError factor(poly::FactorError e) { return EigenError(Kind::Factor, e); }
  static EigenError no_closed_form(uint64_t degree) { return EigenError(Kind::NoClosedForm, degree); }

  Kind kind() const noexcept { return kind_; }
  // The inner error of CharPoly and Factor, the degree of NoClosedForm;
  // nothing for the other variants.
  const poly::ConversionError* conversion() const noexcept { return std::get_if<poly::ConversionError>(&payload_); }
  const poly::FactorError* factor_error() const noexcept { return std::get_if<poly::FactorError>(&payload_); }
  std::optional<uint64_t> degree() const noexcept {
    if (const auto* d = std::get_if<uint64_t>(&payload_)) return *d;
    return std::nullopt;
  }
  std::string_view code() const noexcept;
  std::string message() const;
  // Absent for Factor.
  std::optional<std::string_view> remediation() const noexcept;

 private:
  using Payload = std::variant<std::monostate, poly::ConversionError, poly::FactorError, uint64_t>;
  EigenError(Kind k, Payload p) : kind_(k), payload_(std::move(p)) {}
  Kind kind_;
  Payload payload_;
};

class QuaternionError {
 public:
  // Variants in code order: E-QUAT-001 ... E-QUAT-003.
  enum class Kind : uint8_t { ZeroNorm, IdentityRotation, NotARotation };

  // |q|^2 proved zero (decided) or not shown non-zero.
  static QuaternionError zero_norm(std::string norm_text, bool decided) {
    return QuaternionError(Kind::ZeroNorm, std::move(norm_text), decided);
  }
  static QuaternionError identity_rotation(std::string quaternion_text) {
    return QuaternionError(Kind::IdentityRotation, std::move(quaternion_text), false);
  }
  static QuaternionError not_a_rotation(std::string detail) {
    return QuaternionError(Kind::NotARotation, std::move(detail), false);
  }

  Kind kind() const noexcept { return kind_; }
  std::string_view code() const noexcept;
  std::string message() const;
  std::string_view remediation() const noexcept;

 private:
  QuaternionError(Kind k, std::string text, bool decided) : kind_(k), text_(std::move(text)), decided_(decided) {}
  Kind kind_;
  std::string text_;
  bool decided_;
};

// The error of polynomial matrices (Smith form); only its debugging form is
// ever printed, inside the message of a broken invariant.
struct PolyMatrixError {
  enum class Kind : uint8_t { DimensionMismatch, IncompatibleMultiply };
  Kind kind = Kind::DimensionMismatch;
  // DimensionMismatch: a ragged row list.
  std::size_t row = 0, expected_cols = 0, got = 0;
  // IncompatibleMultiply.
  std::size_t left_cols = 0, right_rows = 0;

  static PolyMatrixError dimension_mismatch(std::size_t row, std::size_t expected_cols, std::size_t got) {
    PolyMatrixError e;
    e.kind = Kind::DimensionMismatch;
    e.row = row;
    e.expected_cols = expected_cols;
    e.got = got;
    return e;
  }
  static PolyMatrixError incompatible_multiply(std::size_t left_cols, std::size_t right_rows) {
    PolyMatrixError e;
    e.kind = Kind::IncompatibleMultiply;
    e.left_cols = left_cols;
    e.right_rows = right_rows;
    return e;
  }
  // "DimensionMismatch { row: 1, expected_cols: 2, got: 3 }",
  // "IncompatibleMultiply { left_cols: 2, right_rows: 3 }".
  std::string debug() const;
};

}  // namespace tessaryn
