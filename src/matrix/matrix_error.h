// The errors of the matrix subsystem: MatrixError (shapes and singularity
// of the matrix core), LinearAlgebraError (decompositions and normal
// forms), EigenError (eigen data), QuaternionError, and the debugging-only
// error of polynomial matrices.
//
// Each kind has a stable code and a display text, its payload's fields in
// the code's catalogue form; the remediation its exception carries is the
// error catalogue's for the code. An error may also carry, in its payload,
// the record that names its cause more precisely, which is what the error
// reports to a caller (`reported()`) instead of the kind's own code and
// text:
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
#include <tuple>
#include <utility>
#include <variant>

#include "budget/budget.h"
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

// The kinds of a MatrixError and their payloads, E-MAT-001 to E-MAT-003 in
// order; Budget is a budget stop (E-BUDGET-00n), passed on unchanged.
struct MatrixErrorFields {
  enum class Kind : uint8_t {
    DimensionMismatch,  // "dimension mismatch: <detail>"
    NotSquare,          // "matrix is not square"
    SingularMatrix,     // "matrix is singular, or its determinant could not be proven non-zero"
    Budget,             // the budget stop, with its own code and message
  };

  // The text inside a dimension mismatch ("expected 2 columns, got 1").
  using DimensionMismatch = error_catalog::TextField<struct DimensionMismatchTag>;
  struct NotSquare {
    bool operator==(const NotSquare&) const = default;
  };
  // `undecided`: the record of a determinant that the zero test could not
  // decide.
  struct SingularMatrix {
    std::optional<zero_test::ZeroTestDetail> undecided = {};
    bool operator==(const SingularMatrix&) const = default;
  };
  using Payload = std::variant<DimensionMismatch, NotSquare, SingularMatrix, budget::BudgetError>;
};

class MatrixError : public error_catalog::FieldedError<MatrixErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The record of the undecided determinant; nullptr for every other error.
  const zero_test::ZeroTestDetail* undecided() const noexcept {
    const SingularMatrix* s = get_if<SingularMatrix>();
    return s && s->undecided ? &*s->undecided : nullptr;
  }
  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
  // The undecided determinant's refusal when the error carries its record,
  // else code() and message().
  ReportedError reported() const;
  // The debugging form: the kind's name, with the detail as the named field
  // `msg` for a dimension mismatch ("Budget" for a stop).
  std::string debug() const;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::MatrixError::Kind> {
  static constexpr std::string_view codes[] = {"E-MAT-001", "E-MAT-002", "E-MAT-003", ""};
};

namespace tessaryn {

class EigenError;

// Payloads that the linear-algebra and eigen families share: the
// characteristic polynomial could not be formed, or not factored, and an
// irreducible characteristic factor whose degree has no usable closed form
// (`refusal`: the spectrum check's refusal of an eigenvalue list).
struct CharPolyRefused {
  poly::ConversionError error;
  auto fields() const { return std::tuple(error.message()); }
};
struct FactorRefused {
  poly::FactorError error;
  auto fields() const { return std::tuple(error.message()); }
};
struct FactorWithoutClosedForm {
  uint64_t degree;
  std::optional<spectrum::SpectrumRefusal> refusal = {};
  auto fields() const { return std::tie(degree); }
};

// The kinds of a LinearAlgebraError and their payloads, E-LINALG-001 to
// E-LINALG-009 in order; Budget is a budget stop (E-BUDGET-00n), passed on
// unchanged.
struct LinearAlgebraErrorFields {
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
    Budget,                // the budget stop, with its own code and message
  };

  struct NotSquare {};
  struct NullspaceFailed {};
  struct NotPositiveDefinite {};
  using CharPoly = CharPolyRefused;
  using Factor = FactorRefused;
  using MinpolyFactorDegree = FactorWithoutClosedForm;
  // `cause`: the record of an entry that the zero test could not decide, or
  // the refusal of a matrix exponential.
  struct FieldUnsupported {
    std::variant<std::monostate, zero_test::ZeroTestDetail, exp_gate::MatrixExpRefusal> cause = {};
  };
  struct SimilarityTransform {};
  struct NotRational {};
  using Payload = std::variant<NotSquare, NullspaceFailed, NotPositiveDefinite, CharPoly, Factor, MinpolyFactorDegree,
                               FieldUnsupported, SimilarityTransform, NotRational, budget::BudgetError>;
};

class LinearAlgebraError : public error_catalog::FieldedError<LinearAlgebraErrorFields> {
 public:
  using FieldedError::FieldedError;

  // An eigenvalue failure in this family: NotSquare, CharPoly and Factor
  // with their inner errors, NoClosedForm as MinpolyFactorDegree with its
  // degree and spectrum refusal, a budget stop as the same stop, anything
  // else as NullspaceFailed.
  static LinearAlgebraError from_eigen(const EigenError& e);

  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }

  // The refusal of the record of the cause when the error carries one (see
  // the top of this file), else code() and message().
  ReportedError reported() const;
  // The records of the cause; nullptr when the error carries none.
  const zero_test::ZeroTestDetail* undecided() const noexcept {
    const FieldUnsupported* f = get_if<FieldUnsupported>();
    return f ? std::get_if<zero_test::ZeroTestDetail>(&f->cause) : nullptr;
  }
  const spectrum::SpectrumRefusal* spectrum_refusal() const noexcept {
    const MinpolyFactorDegree* m = get_if<MinpolyFactorDegree>();
    return m && m->refusal ? &*m->refusal : nullptr;
  }
  const exp_gate::MatrixExpRefusal* exp_refusal() const noexcept {
    const FieldUnsupported* f = get_if<FieldUnsupported>();
    return f ? std::get_if<exp_gate::MatrixExpRefusal>(&f->cause) : nullptr;
  }
};

// The kinds of an EigenError and their payloads, E-EIGEN-001 to E-EIGEN-007
// in order; Budget is a budget stop (E-BUDGET-00n), passed on unchanged.
struct EigenErrorFields {
  enum class Kind : uint8_t {
    NotSquare,          // "eigen decomposition requires a square matrix"
    CharPoly,           // "characteristic polynomial: <conversion error>"
    Factor,             // "factorization failed: <factor error>"
    NoClosedForm,       // "no usable closed form for a characteristic factor of degree <d>: ..."
    NotDiagonalizable,  // "no diagonalization is available: ..."
    Eigenvectors,       // "could not compute eigenvectors (nullspace) for this coefficient field"
    SingularEigenbasis, // "eigenvector matrix is singular — no diagonal decomposition"
    Budget,             // the budget stop, with its own code and message
  };

  struct NotSquare {};
  using CharPoly = CharPolyRefused;
  using Factor = FactorRefused;
  using NoClosedForm = FactorWithoutClosedForm;
  struct NotDiagonalizable {};
  // `undecided`: the record of an entry that the zero test could not decide.
  struct Eigenvectors {
    std::optional<zero_test::ZeroTestDetail> undecided = {};
  };
  struct SingularEigenbasis {};
  using Payload =
      std::variant<NotSquare, CharPoly, Factor, NoClosedForm, NotDiagonalizable, Eigenvectors, SingularEigenbasis,
                   budget::BudgetError>;
};

class EigenError : public error_catalog::FieldedError<EigenErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The records of the cause; nullptr when the error carries none.
  const zero_test::ZeroTestDetail* undecided() const noexcept {
    const Eigenvectors* e = get_if<Eigenvectors>();
    return e && e->undecided ? &*e->undecided : nullptr;
  }
  const spectrum::SpectrumRefusal* spectrum_refusal() const noexcept {
    const NoClosedForm* n = get_if<NoClosedForm>();
    return n && n->refusal ? &*n->refusal : nullptr;
  }
  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
  // The refusal of the record of the cause when the error carries one (see
  // the top of this file), else code() and message().
  ReportedError reported() const;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enums.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::LinearAlgebraError::Kind> {
  static constexpr std::string_view codes[] = {"E-LINALG-001", "E-LINALG-002", "E-LINALG-003",
                                               "E-LINALG-004", "E-LINALG-005", "E-LINALG-006",
                                               "E-LINALG-007", "E-LINALG-008", "E-LINALG-009", ""};
};

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::EigenError::Kind> {
  static constexpr std::string_view codes[] = {"E-EIGEN-001", "E-EIGEN-002", "E-EIGEN-003", "E-EIGEN-004",
                                               "E-EIGEN-005", "E-EIGEN-006", "E-EIGEN-007", ""};
};

namespace tessaryn {

// The kinds of a QuaternionError and their payloads, E-QUAT-001 to
// E-QUAT-003 in order; Budget is a budget stop (E-BUDGET-00n), passed on
// unchanged.
struct QuaternionErrorFields {
  enum class Kind : uint8_t { ZeroNorm, IdentityRotation, NotARotation, Budget };

  // |q|^2 proved zero (`decided`, with its own sentence) or not shown
  // non-zero.
  struct ZeroNorm {
    std::string norm;
    bool decided;
    std::string_view form_key() const { return decided ? "zero" : ""; }
    auto fields() const { return std::tie(norm); }
  };
  // The quaternion's text.
  using IdentityRotation = error_catalog::TextField<struct IdentityRotationTag>;
  // What is wrong with the matrix.
  using NotARotation = error_catalog::TextField<struct NotARotationTag>;
  using Payload = std::variant<ZeroNorm, IdentityRotation, NotARotation, budget::BudgetError>;
};

class QuaternionError : public error_catalog::FieldedError<QuaternionErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::QuaternionError::Kind> {
  static constexpr std::string_view codes[] = {"E-QUAT-001", "E-QUAT-002", "E-QUAT-003", ""};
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
