// Dense matrices of big integers: the record that the FLINT integer-matrix
// bridge, the Hermite and Smith normal forms and the abelian invariants of
// finitely presented groups work on, with its construction error.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn {

// The refusal of integer-matrix construction and products.
class NormalFormError {
 public:
  enum class Kind : uint8_t { RaggedRows, ShapeMismatch };

  // Row `row` has `found` entries where `expected` were due.
  static NormalFormError ragged_rows(std::size_t row, std::size_t expected, std::size_t found) {
    return NormalFormError(Kind::RaggedRows, row, expected, found);
  }
  static NormalFormError shape_mismatch(std::size_t left_cols, std::size_t right_rows) {
    return NormalFormError(Kind::ShapeMismatch, 0, left_cols, right_rows);
  }

  Kind kind() const noexcept { return kind_; }
  // "E-NFM-001", "E-NFM-002".
  std::string_view code() const noexcept { return kind_ == Kind::RaggedRows ? "E-NFM-001" : "E-NFM-002"; }
  // "row <i> has <found> columns, expected <expected>" and
  // "cannot multiply <left_cols>-wide matrix by matrix with <right_rows> rows".
  std::string message() const;

 private:
  NormalFormError(Kind k, std::size_t row, std::size_t a, std::size_t b) : kind_(k), row_(row), a_(a), b_(b) {}
  Kind kind_;
  std::size_t row_, a_, b_;
};

struct IntegerMatrix {
  std::vector<Integer> entries;  // row-major: (i, j) at i * cols + j
  std::size_t rows = 0;
  std::size_t cols = 0;

  // n x n with 1 on the diagonal; 0 x 0 for n = 0.
  static IntegerMatrix identity(std::size_t n);
  // The rows concatenated: no rows is 0 x 0, the first row gives the width,
  // and the first row of another width is refused.
  static std::expected<IntegerMatrix, NormalFormError> from_nested(std::vector<std::vector<Integer>> rows);
};

namespace normal_form {

// Copies of the entries (row, from) ... (row, to - 1); empty when to <= from.
// An index outside the entries is a broken invariant.
std::vector<Integer> row_segment(const IntegerMatrix& m, std::size_t row, std::size_t from, std::size_t to);

}  // namespace normal_form

}  // namespace tessaryn
