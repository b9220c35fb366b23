// The errors of the matrix subsystem: MatrixError (shapes and singularity
// of the matrix core), LinearAlgebraError (decompositions and normal
// forms), EigenError (eigen data), QuaternionError, and the debugging-only
// error of polynomial matrices.
//
// Each variant has a stable code and a display text; the remediation its
// exception carries is the error catalogue's for the code. An error may
// also carry the record that names its cause more precisely, which is what
// the error reports to a caller (`reported()`) instead of the variant's own
// code and text:
//   - the zero test's record of an undecided expression (`undecided()`) on
//     the variant that cannot answer (SingularMatrix for a determinant,
//     FieldUnsupported and Eigenvectors for an entry): "E-MAT-004" or
//     "E-LINALG-010" with the record's text (zero_test/zero_test.h);
//   - the spectrum check's refusal (`spectrum_refusal()`) on MinpolyFactorDegree
//     and NoClosedForm: "E-EIGEN-008" with the refusal's text (matrix/spectrum.h);
//   - the matrix exponential's refusal (`exp_refusal()`) on FieldUnsupported:
//     "E-LINALG-011" with the refusal's text (matrix/exp_gate.h).
// The records travel with the error value, so every error names the cause
// of its own call and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "error_catalog/error_catalog.h"
#include "matrix/spectrum.h"
#include "poly/errors.h"
#include "zero_test/zero_test.h"

namespace tessaryn {

namespace exp_gate {

// The refusal of a matrix exponential: its text, and whether the numeric
// gate made it (false: the eigenvalue list could not be confirmed).
struct MatrixExpRefusal {
  std::string text;
  bool from_gate = false;
};

}  // namespace exp_gate

// An error as it is reported to a caller: a code and a display text.
class ReportedError {
 public:
  ReportedError(std::string_view code, std::string message) : code_(code), message_(std::move(message)) {}
  std::string_view code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string_view code_;  // a static text
  std::string message_;
};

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
  // SingularMatrix for a determinant that the zero test could not decide.
  static MatrixError undecided_determinant(zero_test::ZeroTestDetail detail) {
    MatrixError e{Kind::SingularMatrix, {}};
    e.undecided_ = std::move(detail);
    return e;
  }

  Kind kind() const noexcept { return kind_; }
  // The text inside a dimension mismatch ("expected 2 columns, got 1");
  // empty for the other variants.
  const std::string& detail() const noexcept { return detail_; }
  // The record of the undecided determinant; nullptr for every other error.
  const zero_test::ZeroTestDetail* undecided() const noexcept { return undecided_ ? &*undecided_ : nullptr; }

  // "E-MAT-001" ... "E-MAT-003".
  std::string_view code() const noexcept;
  // The display text.
  std::string message() const;
  // The undecided determinant's refusal when the error carries its record,
  // else the code and text above.
  ReportedError reported() const;
  // The debugging form: the variant name, with the detail as the named
  // field `msg` for a dimension mismatch.
  std::string debug() const;

  friend bool operator==(const MatrixError&, const MatrixError&) = default;

 private:
  MatrixError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  std::optional<zero_test::ZeroTestDetail> undecided_;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::MatrixError::Kind> {
  static constexpr std::string_view codes[] = {"E-MAT-001", "E-MAT-002", "E-MAT-003"};
};

namespace tessaryn {

class EigenError;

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
  // FieldUnsupported for an entry that the zero test could not decide.
  static LinearAlgebraError undecided_entry(zero_test::ZeroTestDetail detail) {
    LinearAlgebraError e(Kind::FieldUnsupported, std::monostate{});
    e.cause_ = std::move(detail);
    return e;
  }
  // MinpolyFactorDegree(d) for an eigenvalue list the spectrum check refused.
  static LinearAlgebraError spectrum_refused(uint64_t d, spectrum::SpectrumRefusal refusal) {
    LinearAlgebraError e(Kind::MinpolyFactorDegree, d);
    e.cause_ = std::move(refusal);
    return e;
  }
  // FieldUnsupported for a matrix exponential that was refused.
  static LinearAlgebraError exp_refused(exp_gate::MatrixExpRefusal refusal) {
    LinearAlgebraError e(Kind::FieldUnsupported, std::monostate{});
    e.cause_ = std::move(refusal);
    return e;
  }
  // An eigenvalue failure in this family: NotSquare, CharPoly and Factor
  // with their inner errors, NoClosedForm as MinpolyFactorDegree (its
  // degree, else n) with its spectrum refusal, anything else as
  // NullspaceFailed.
  static LinearAlgebraError from_eigen(const EigenError& e, uint64_t n);

  Kind kind() const noexcept { return kind_; }
  std::string_view code() const noexcept;
  std::string message() const;
  // The refusal of the record of the cause when the error carries one (see
  // the top of this file), else the code and text above.
  ReportedError reported() const;
  // The records of the cause; nullptr when the error carries none.
  const zero_test::ZeroTestDetail* undecided() const noexcept {
    return std::get_if<zero_test::ZeroTestDetail>(&cause_);
  }
  const spectrum::SpectrumRefusal* spectrum_refusal() const noexcept {
    return std::get_if<spectrum::SpectrumRefusal>(&cause_);
  }
  const exp_gate::MatrixExpRefusal* exp_refusal() const noexcept {
    return std::get_if<exp_gate::MatrixExpRefusal>(&cause_);
  }

 private:
  using Payload = std::variant<std::monostate, poly::ConversionError, poly::FactorError, uint64_t>;
  using Cause =
      std::variant<std::monostate, zero_test::ZeroTestDetail, spectrum::SpectrumRefusal, exp_gate::MatrixExpRefusal>;
  LinearAlgebraError(Kind k, Payload p) : kind_(k), payload_(std::move(p)) {}
  Kind kind_;
  Payload payload_;
  Cause cause_;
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
  // NoClosedForm(degree) for an eigenvalue list the spectrum check refused.
  static EigenError spectrum_refused(uint64_t degree, spectrum::SpectrumRefusal refusal) {
    EigenError e(Kind::NoClosedForm, degree);
    e.cause_ = std::move(refusal);
    return e;
  }
  // Eigenvectors for an entry that the zero test could not decide.
  static EigenError undecided_entry(zero_test::ZeroTestDetail detail) {
    EigenError e(Kind::Eigenvectors, std::monostate{});
    e.cause_ = std::move(detail);
    return e;
  }

  Kind kind() const noexcept { return kind_; }
  // The inner error of CharPoly and Factor, the degree of NoClosedForm;
  // nothing for the other variants.
  const poly::ConversionError* conversion() const noexcept { return std::get_if<poly::ConversionError>(&payload_); }
  const poly::FactorError* factor_error() const noexcept { return std::get_if<poly::FactorError>(&payload_); }
  std::optional<uint64_t> degree() const noexcept {
    if (const auto* d = std::get_if<uint64_t>(&payload_)) return *d;
    return std::nullopt;
  }
  // The records of the cause; nullptr when the error carries none.
  const zero_test::ZeroTestDetail* undecided() const noexcept {
    return std::get_if<zero_test::ZeroTestDetail>(&cause_);
  }
  const spectrum::SpectrumRefusal* spectrum_refusal() const noexcept {
    return std::get_if<spectrum::SpectrumRefusal>(&cause_);
  }
  std::string_view code() const noexcept;
  std::string message() const;
  // The refusal of the record of the cause when the error carries one (see
  // the top of this file), else the code and text above.
  ReportedError reported() const;

 private:
  using Payload = std::variant<std::monostate, poly::ConversionError, poly::FactorError, uint64_t>;
  using Cause = std::variant<std::monostate, zero_test::ZeroTestDetail, spectrum::SpectrumRefusal>;
  EigenError(Kind k, Payload p) : kind_(k), payload_(std::move(p)) {}
  Kind kind_;
  Payload payload_;
  Cause cause_;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enums.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::LinearAlgebraError::Kind> {
  static constexpr std::string_view codes[] = {"E-LINALG-001", "E-LINALG-002", "E-LINALG-003",
                                               "E-LINALG-004", "E-LINALG-005", "E-LINALG-006",
                                               "E-LINALG-007", "E-LINALG-008", "E-LINALG-009"};
};

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::EigenError::Kind> {
  static constexpr std::string_view codes[] = {"E-EIGEN-001", "E-EIGEN-002", "E-EIGEN-003", "E-EIGEN-004",
                                               "E-EIGEN-005", "E-EIGEN-006", "E-EIGEN-007"};
};

namespace tessaryn {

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

 private:
  QuaternionError(Kind k, std::string text, bool decided) : kind_(k), text_(std::move(text)), decided_(decided) {}
  Kind kind_;
  std::string text_;
  bool decided_;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::QuaternionError::Kind> {
  static constexpr std::string_view codes[] = {"E-QUAT-001", "E-QUAT-002", "E-QUAT-003"};
};

namespace tessaryn {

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
