// The errors of the lattice code: LllError (basis validation and LLL
// reduction, codes E-LAT-001 to 004) and LatticeGeometryError (every other
// lattice operation, E-LAT-005 to 014), whose first kind wraps an LllError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"

namespace tessaryn {

class LllError {
 public:
  enum class Kind : uint8_t { EmptyBasis, RaggedBasis, InvalidDelta, IterationLimit };

  static LllError empty_basis() { return LllError(Kind::EmptyBasis); }
  // Row `row` has `got` entries where row 0 has `expected_cols`.
  static LllError ragged_basis(uint64_t row, uint64_t expected_cols, uint64_t got) {
    LllError e(Kind::RaggedBasis);
    e.row_ = row;
    e.expected_cols_ = expected_cols;
    e.got_ = got;
    return e;
  }
  static LllError invalid_delta(Rational delta) {
    LllError e(Kind::InvalidDelta);
    e.delta_ = std::move(delta);
    return e;
  }
  static LllError iteration_limit(uint64_t iterations) {
    LllError e(Kind::IterationLimit);
    e.iterations_ = iterations;
    return e;
  }

  Kind kind() const noexcept { return kind_; }
  uint64_t row() const noexcept { return row_; }
  uint64_t expected_cols() const noexcept { return expected_cols_; }
  uint64_t got() const noexcept { return got_; }
  uint64_t iterations() const noexcept { return iterations_; }
  const Rational& delta() const noexcept { return delta_; }

  // "E-LAT-001" ... "E-LAT-004".
  std::string_view code() const noexcept;
  // The message, e.g. "row 1 has length 1; expected ambient dimension 2".
  std::string message() const;
  // The debugging rendering: "EmptyBasis", "RaggedBasis { row: 1,
  // expected_cols: 2, got: 1 }", "InvalidDelta(1/4)", "IterationLimit {
  // iterations: 5 }".
  std::string fmt_debug() const;

 private:
  explicit LllError(Kind k) : kind_(k) {}
  Kind kind_;
  uint64_t row_ = 0, expected_cols_ = 0, got_ = 0, iterations_ = 0;
  Rational delta_;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::LllError::Kind> {
  static constexpr std::string_view codes[] = {"E-LAT-001", "E-LAT-002", "E-LAT-003", "E-LAT-004"};
};

namespace tessaryn {

class LatticeGeometryError {
 public:
  enum class Kind : uint8_t {
    Reduction,
    NonSquareGram,
    AsymmetricGram,
    NotPositiveDefinite,
    RankTooLarge,
    EnumerationBudget,
    NonIntegralGram,
    DimensionMismatch,
    InvalidParameter,
    NoBasis,
    Internal,
  };

  LatticeGeometryError(LllError e) : kind_(Kind::Reduction), reduction_(std::move(e)) {}  // NOLINT(implicit)
  static LatticeGeometryError non_square_gram(uint64_t rows, uint64_t cols) { return {Kind::NonSquareGram, rows, cols}; }
  static LatticeGeometryError asymmetric_gram(uint64_t row, uint64_t col) { return {Kind::AsymmetricGram, row, col}; }
  // `pivot` counts from 1.
  static LatticeGeometryError not_positive_definite(uint64_t pivot) { return {Kind::NotPositiveDefinite, pivot, 0}; }
  static LatticeGeometryError rank_too_large(uint64_t rank, uint64_t max) { return {Kind::RankTooLarge, rank, max}; }
  static LatticeGeometryError enumeration_budget(uint64_t budget) { return {Kind::EnumerationBudget, budget, 0}; }
  static LatticeGeometryError non_integral_gram(uint64_t row, uint64_t col) { return {Kind::NonIntegralGram, row, col}; }
  static LatticeGeometryError dimension_mismatch(uint64_t expected, uint64_t got) {
    return {Kind::DimensionMismatch, expected, got};
  }
  static LatticeGeometryError invalid_parameter(const char* detail) { return {Kind::InvalidParameter, detail}; }
  static LatticeGeometryError no_basis() { return {Kind::NoBasis, 0, 0}; }
  static LatticeGeometryError internal(const char* detail) { return {Kind::Internal, detail}; }

  Kind kind() const noexcept { return kind_; }
  // The wrapped reduction error of the Reduction kind, else nullptr.
  const LllError* reduction() const noexcept { return reduction_ ? &*reduction_ : nullptr; }
  // The two numeric fields in the order of the kind's table (rows/cols,
  // row/col, pivot, rank/max, budget, expected/got).
  uint64_t first() const noexcept { return a_; }
  uint64_t second() const noexcept { return b_; }
  std::string_view detail() const noexcept { return detail_ ? detail_ : ""; }

  // "E-LAT-001" ... "E-LAT-014" (Reduction: the wrapped error's code).
  std::string_view code() const noexcept;
  std::string message() const;
  // The debugging rendering used by broken-invariant messages, e.g.
  // "NonSquareGram { rows: 1, cols: 2 }", "Reduction(EmptyBasis)", "NoBasis".
  std::string fmt_debug() const;

 private:
  LatticeGeometryError(Kind k, uint64_t a, uint64_t b) : kind_(k), a_(a), b_(b) {}
  LatticeGeometryError(Kind k, const char* detail) : kind_(k), detail_(detail) {}
  Kind kind_;
  uint64_t a_ = 0, b_ = 0;
  const char* detail_ = nullptr;
  std::optional<LllError> reduction_;
};

}  // namespace tessaryn

// The codes of the kinds, in the order of the kind enum; a reduction error
// reports the wrapped LllError's code.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::LatticeGeometryError::Kind> {
  static constexpr std::string_view codes[] = {"",          "E-LAT-005", "E-LAT-006", "E-LAT-007",
                                               "E-LAT-008", "E-LAT-009", "E-LAT-010", "E-LAT-011",
                                               "E-LAT-012", "E-LAT-013", "E-LAT-014"};
};
