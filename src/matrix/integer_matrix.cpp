#include "matrix/integer_matrix.h"

#include <fmt/format.h>

#include "base/panic.h"

namespace tessaryn {

std::string NormalFormError::message() const {
  if (kind_ == Kind::RaggedRows) return fmt::format("row {} has {} columns, expected {}", row_, b_, a_);
  return fmt::format("cannot multiply {}-wide matrix by matrix with {} rows", a_, b_);
}

IntegerMatrix IntegerMatrix::identity(std::size_t n) {
  IntegerMatrix m;
  m.rows = m.cols = n;
  m.entries.resize(n * n);
  for (std::size_t i = 0; i < n; ++i) m.entries[i * (n + 1)] = Integer(1);
  return m;
}

std::expected<IntegerMatrix, NormalFormError> IntegerMatrix::from_nested(std::vector<std::vector<Integer>> rows) {
  IntegerMatrix m;
  if (rows.empty()) return m;
  m.cols = rows.front().size();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != m.cols) return std::unexpected(NormalFormError::ragged_rows(i, m.cols, rows[i].size()));
  m.rows = rows.size();
  m.entries.reserve(m.rows * m.cols);
  for (auto& row : rows)
    for (Integer& z : row) m.entries.push_back(std::move(z));
  return m;
}

namespace normal_form {

std::vector<Integer> row_segment(const IntegerMatrix& m, std::size_t row, std::size_t from, std::size_t to) {
  std::vector<Integer> out;
  for (std::size_t c = from; c < to; ++c) {
    const std::size_t k = row * m.cols + c;
    if (k >= m.entries.size()) panic("index out of bounds");
    out.push_back(m.entries[k]);
  }
  return out;
}

}  // namespace normal_form

}  // namespace tessaryn
