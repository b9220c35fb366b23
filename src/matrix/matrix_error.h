// The error of the matrix core: shapes and singularity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  // The debugging form: the variant name, with the detail as the named
  // field `msg` for a dimension mismatch.
  std::string debug() const;

  friend bool operator==(const MatrixError&, const MatrixError&) = default;

 private:
  MatrixError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace tessaryn
