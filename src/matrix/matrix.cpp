/*
 * Implements the dense matrix of expression ids, stored row by row in one flat list whose length
 * the constructor ties to the shape. Arithmetic builds new pool nodes without simplifying them, so
 * callers run the simplifying methods when they need reduced entries. Shape mismatches come back
 * as MatrixError, while bad indices and broken shapes panic. Matrix products and powers poll the
 * budget, and powers also have their estimated size admitted before any node is built.
 */
#include "matrix/matrix.h"

#include <fmt/format.h>

#include <cstring>
#include <span>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"

namespace tessaryn {

namespace {

// rows * cols, which must fit the entry list's size type.
std::size_t entry_count(std::size_t rows, std::size_t cols) {
  std::size_t n = 0;
  // A wrapped product could equal the length of a short entry list and let a false shape pass the
  // constructor's check.
  if (__builtin_mul_overflow(rows, cols, &n)) panic("Matrix: rows * cols overflows the entry count");
  return n;
}

std::string shape(const Matrix& m) { return fmt::format("{}\u00d7{}", m.rows(), m.cols()); }

bool same_shape(const Matrix& a, const Matrix& b) { return a.rows() == b.rows() && a.cols() == b.cols(); }

}  // namespace

// --- the record --------------------------------------------------------------------

Matrix::Matrix(std::vector<ExprId> entries, std::size_t rows, std::size_t cols)
    : entries_(std::move(entries)), rows_(rows), cols_(cols) {
  // The check reads the member because the parameter has already been moved from.
  if (entries_.size() != entry_count(rows, cols)) panic("Matrix: the entry list does not match the shape");
}

ExprId Matrix::at(std::size_t r, std::size_t c) const {
  // Both indices are tested, since a column past the end could still fall inside the flat list: in
  // a 2 x 3 matrix (0, 3) would read offset 3, which is entry (1, 0).
  if (r >= rows_ || c >= cols_) panic("Matrix: entry index out of range");
  return entries_[r * cols_ + c];
}

std::expected<Matrix, MatrixError> Matrix::from_rows(std::vector<std::vector<ExprId>> rows) {
  // With no rows there is no first row to take the column count from, so the default matrix is
  // returned.
  if (rows.empty()) return Matrix{};
  const std::size_t cols = rows.front().size();
  for (const auto& r : rows) {
    // The first row sets the width, and the first row that differs is reported. Rows that are all
    // empty are accepted and give a matrix with rows but no columns.
    if (r.size() != cols)
      return std::unexpected(
          MatrixError::DimensionMismatch{fmt::format("expected {} columns, got {}", cols, r.size())});
  }
  std::vector<ExprId> entries;
  entries.reserve(entry_count(rows.size(), cols));
  for (auto& r : rows) entries.insert(entries.end(), r.begin(), r.end());
  return Matrix(std::move(entries), rows.size(), cols);
}

Matrix Matrix::identity(std::size_t n, ExprPool& pool) {
  const ExprId one = pool.integer_i32(1);
  const ExprId zero = pool.integer_i32(0);
  std::vector<ExprId> entries(entry_count(n, n), zero);
  for (std::size_t k = 0; k < n; ++k) entries[k * n + k] = one;
  return Matrix(std::move(entries), n, n);
}

// Entry (i, j) moves to offset j * rows + i, because the result has rows_ columns. In a 2 x 3
// matrix, entry (0, 2) goes from offset 2 to offset 4.
Matrix Matrix::transpose(const Matrix& m) {
  std::vector<ExprId> entries(m.entries_.size());
  for (std::size_t i = 0; i < m.rows_; ++i)
    for (std::size_t j = 0; j < m.cols_; ++j) entries[j * m.rows_ + i] = m.entries_[i * m.cols_ + j];
  return Matrix(std::move(entries), m.cols_, m.rows_);
}

// Returns the submatrix without row i and column j, not its determinant. A 1 x 1 input gives the 0
// x 0 matrix, and an empty or non-square input panics.
Matrix Matrix::minor(const Matrix& m, std::size_t i, std::size_t j) {
  if (!m.is_square() || m.rows_ == 0 || i >= m.rows_ || j >= m.cols_) panic("Matrix::minor: index out of range");
  const std::size_t n = m.rows_ - 1;
  std::vector<ExprId> entries;
  entries.reserve(n * n);
  for (std::size_t r = 0; r < m.rows_; ++r) {
    if (r == i) continue;
    for (std::size_t c = 0; c < m.cols_; ++c)
      if (c != j) entries.push_back(m.entries_[r * m.cols_ + c]);
  }
  return Matrix(std::move(entries), n, n);
}

// The range is half open, so from >= to gives an empty list; an index beyond the shorter side
// panics in at.
std::vector<ExprId> Matrix::diagonal(const Matrix& m, std::size_t from, std::size_t to) {
  std::vector<ExprId> out;
  for (std::size_t k = from; k < to; ++k) out.push_back(m.at(k, k));
  return out;
}

std::vector<ExprId> Matrix::row(const Matrix& m, std::size_t r, std::size_t from, std::size_t to) {
  std::vector<ExprId> out;
  for (std::size_t c = from; c < to; ++c) out.push_back(m.at(r, c));
  return out;
}

// --- arithmetic ---------------------------------------------------------------------

std::expected<Matrix, MatrixError> Matrix::matmul(const Matrix& a, const Matrix& b, ExprPool& pool) {
  // Only the inner dimensions must agree.
  if (a.cols_ != b.rows_)
    return std::unexpected(MatrixError::DimensionMismatch{fmt::format("cannot multiply {} by {}", shape(a), shape(b))});
  std::vector<ExprId> entries;
  entries.reserve(entry_count(a.rows_, b.cols_));
  // An empty inner dimension makes every entry an empty sum, so the zero node is created only
  // then; otherwise the placeholder id is not read.
  const ExprId zero = a.cols_ == 0 ? pool.integer_i32(0) : ExprId{};
  std::vector<ExprId> terms;
  // A poll per row of the result, a step per product it forms: the products
  // of large numeric or symbolic entries take long on a large matrix.
  const uint64_t row_products = static_cast<uint64_t>(b.cols_) * a.cols_;
  for (std::size_t i = 0; i < a.rows_; ++i) {
    if (auto s = budget::poll(row_products); !s) return std::unexpected(MatrixError(s.error()));
    for (std::size_t j = 0; j < b.cols_; ++j) {
      terms.clear();
      for (std::size_t k = 0; k < a.cols_; ++k)
        terms.push_back(pool.mul({a.entries_[i * a.cols_ + k], b.entries_[k * b.cols_ + j]}));
      if (terms.empty()) {
        entries.push_back(zero);
      } else if (terms.size() == 1) {
        // A single product is stored as it is, without wrapping it in a one-term sum.
        entries.push_back(terms.front());
      } else {
        entries.push_back(pool.add(terms));
      }
    }
  }
  return Matrix(std::move(entries), a.rows_, b.cols_);
}

std::expected<Matrix, MatrixError> Matrix::add(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (!same_shape(a, b))
    return std::unexpected(MatrixError::DimensionMismatch{fmt::format("{} vs {}", shape(a), shape(b))});
  std::vector<ExprId> entries;
  entries.reserve(a.entries_.size());
  for (std::size_t k = 0; k < a.entries_.size(); ++k) entries.push_back(pool.add({a.entries_[k], b.entries_[k]}));
  return Matrix(std::move(entries), a.rows_, a.cols_);
}

std::expected<Matrix, MatrixError> Matrix::sub(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (!same_shape(a, b))
    return std::unexpected(MatrixError::DimensionMismatch{fmt::format("{} vs {}", shape(a), shape(b))});
  // Subtraction is written as a + (-1) * b, so the result contains only sum and product nodes.
  const ExprId minus_one = pool.integer_i32(-1);
  std::vector<ExprId> entries;
  entries.reserve(a.entries_.size());
  for (std::size_t k = 0; k < a.entries_.size(); ++k)
    entries.push_back(pool.add({a.entries_[k], pool.mul({minus_one, b.entries_[k]})}));
  return Matrix(std::move(entries), a.rows_, a.cols_);
}

// The scalar is placed before the entry in each product.
Matrix Matrix::scalar_mul(const Matrix& m, ExprId s, ExprPool& pool) {
  std::vector<ExprId> entries;
  entries.reserve(m.entries_.size());
  for (ExprId e : m.entries_) entries.push_back(pool.mul({s, e}));
  return Matrix(std::move(entries), m.rows_, m.cols_);
}

std::vector<ExprId> Matrix::hadamard_row(const Matrix& a, const Matrix& b, std::size_t r, ExprPool& pool) {
  std::vector<ExprId> out;
  out.reserve(a.cols_);
  for (std::size_t c = 0; c < a.cols_; ++c) out.push_back(pool.mul({a.at(r, c), b.at(r, c)}));
  return out;
}

std::expected<Matrix, MatrixError> Matrix::hadamard(const Matrix& a, const Matrix& b, ExprPool& pool) {
  if (!same_shape(a, b))
    return std::unexpected(MatrixError::DimensionMismatch{
        fmt::format("cannot take Hadamard product of {} and {}: shapes must match", shape(a), shape(b))});
  std::vector<std::vector<ExprId>> rows;
  rows.reserve(a.rows_);
  for (std::size_t r = 0; r < a.rows_; ++r) rows.push_back(hadamard_row(a, b, r, pool));
  // from_rows would return the default matrix for an empty list, so the column count of a matrix
  // without rows is kept here.
  if (a.rows_ == 0) return Matrix(std::vector<ExprId>{}, 0, a.cols_);
  return from_rows(std::move(rows));
}

namespace {

// Bytes counted per pool node that a power builds.
constexpr uint64_t kBytesPerNode = 96;

// Whether `bytes` may be allocated; the refusal (also recorded) otherwise.
budget::CheckResult admitted(double bytes) {
  // The cut-off lies just below 2^64, about 1.845e19. Converting a larger double to uint64_t is
  // undefined, so such sizes, infinity included, become the largest request instead.
  const uint64_t b = bytes >= 1.8e19 ? ~uint64_t{0} : static_cast<uint64_t>(bytes);
  budget::CheckResult r = budget::check_alloc_bytes(b);
  if (!r) budget::record_refusal(r.error());
  return r;
}

// e^n as one product node, by repeated squaring; the stop of a poll
// between squarings is the error value.
std::expected<ExprId, budget::BudgetError> entry_power(ExprId e, uint64_t n, ExprPool& pool) {
  // n must be at least 1, as the initial result is only a placeholder until have is set. For n =
  // 5, the first bit gives e, the second is clear, and the third multiplies by e^4, giving e *
  // e^4.
  ExprId result = 0;
  bool have = false;
  ExprId square = e;
  while (true) {
    if (n & 1) {
      result = have ? pool.mul({result, square}) : square;
      have = true;
    }
    n >>= 1;
    // Leaving before the next squaring avoids building a square that no remaining bit would use.
    if (n == 0) break;
    if (budget::CheckResult s = budget::poll(); !s) return std::unexpected(s.error());
    square = pool.mul({square, square});
  }
  return result;
}

}  // namespace

std::expected<Matrix, MatrixError> Matrix::power(const Matrix& m, uint64_t n, ExprPool& pool) {
  if (!m.is_square())
    return std::unexpected(
        MatrixError::DimensionMismatch{fmt::format("cannot raise a non-square {} matrix to a power", shape(m))});
  // The zero power is settled first, so it gives the identity for an empty matrix as well; the
  // later steps can then rely on n >= 1.
  if (n == 0) return identity(m.rows_, pool);
  // These cases return the input unchanged and unsimplified, with no admission or poll.
  if (m.rows_ == 0 || n == 1) return m;
  // A single entry needs no sums, so its power is built by squaring instead of n - 1 matrix
  // products.
  if (m.rows_ == 1) {
    // The product's operand list: n times the entry's factors.
    const ExprData& e = pool.node(m.entries_[0]);
    // An entry that is already a product contributes each of its factors: x * y * z to the power 4
    // is admitted at 2 * 4 * 3 ids plus one node.
    const double factors = e.kind() == Kind::Mul ? static_cast<double>(e.args().size()) : 1.0;
    if (auto a = admitted(2.0 * static_cast<double>(n) * factors * sizeof(ExprId) + kBytesPerNode); !a)
      return std::unexpected(MatrixError(a.error()));
    const auto p = entry_power(m.entries_[0], n, pool);
    if (!p) return std::unexpected(MatrixError(p.error()));
    return Matrix({*p}, 1, 1);
  }
  // Each product makes rows^2 sums of rows products.
  const double r = static_cast<double>(m.rows_);
  // Each result entry costs r products and one sum. For n = 3 and r = 2 that is 2 * 4 * 3 = 24
  // nodes, or 2304 bytes. The estimate is made in double so that a huge n cannot wrap it.
  if (auto a = admitted(static_cast<double>(n - 1) * r * r * (r + 1) * kBytesPerNode); !a)
    return std::unexpected(MatrixError(a.error()));
  // acc holds m^k at the start of step k, so n - 1 products are made. Nothing is simplified
  // between them, and entries keep their nested sums and products.
  Matrix acc = m;
  for (uint64_t k = 1; k < n; ++k) {
    if (auto s = budget::poll(); !s) return std::unexpected(MatrixError(s.error()));
    auto next = matmul(acc, m, pool);
    if (!next) return next;  // a stop: a square matrix always multiplies with itself
    acc = std::move(*next);
  }
  return acc;
}

// --- simplification ----------------------------------------------------------------------

namespace {

// The simplified values of `ids`, in order, or the stop of the batch: one
// batch with one memo, so sub-expressions shared between entries are
// rewritten once.
std::expected<std::vector<ExprId>, budget::BudgetError> simplified_or_stop(std::span<const ExprId> ids,
                                                                           ExprPool& pool) {
  auto batch = engine::simplify_batch_or_stop(ids, pool);
  if (!batch) return std::unexpected(std::move(batch.error()));
  std::vector<ExprId> out;
  out.reserve(batch->size());
  // Only the value of each derivation is kept; the rest of the record is dropped.
  for (Derived& d : *batch) out.push_back(d.value);
  return out;
}

}  // namespace

// The values come back in input order, so the old shape still fits them; m itself is left
// unchanged.
std::expected<Matrix, budget::BudgetError> Matrix::check_simplify(const Matrix& m, ExprPool& pool) {
  auto entries = simplified_or_stop(m.entries_, pool);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return Matrix(std::move(*entries), m.rows_, m.cols_);
}

std::expected<std::vector<ExprId>, budget::BudgetError> Matrix::simplified_row(const Matrix& m, std::size_t r,
                                                                              std::size_t from, std::size_t to,
                                                                              ExprPool& pool) {
  return simplified_or_stop(row(m, r, from, to), pool);
}

std::expected<std::vector<ExprId>, budget::BudgetError> Matrix::expanded_diagonal(const Matrix& m, std::size_t from,
                                                                                 std::size_t to, ExprPool& pool) {
  std::vector<ExprId> out;
  for (std::size_t k = from; k < to; ++k) {
    // Entries are expanded one at a time, unlike the batched simplifications, and the first stop
    // discards those already done.
    zero_test::CheckedExpr e = zero_test::check_expanded(pool, m.at(k, k));
    if (!e) return std::unexpected(std::move(e.error()));
    out.push_back(*e);
  }
  return out;
}

// Multiplies rows from to to - 1 of column 0 by s and simplifies the products as one batch, so
// nodes shared between them are rewritten once.
std::expected<std::vector<ExprId>, budget::BudgetError> Matrix::scaled_first_column_or_stop(
    const Matrix& m, ExprId s, std::size_t from, std::size_t to, ExprPool& pool) {
  std::vector<ExprId> products;
  for (std::size_t i = from; i < to; ++i) products.push_back(pool.mul({s, m.at(i, 0)}));
  return simplified_or_stop(products, pool);
}

// --- text -----------------------------------------------------------------------------------

std::string Matrix::fmt(const Matrix& m, const ExprPool& pool) {
  // A 2 x 2 matrix reads [[a, b], [c, d]]. Without rows the text is [], and a row without columns
  // also gives [].
  std::string out = "[";
  for (std::size_t r = 0; r < m.rows_; ++r) {
    if (r > 0) out += ", ";
    out += row_text(m, pool, r);
  }
  out += ']';
  return out;
}

std::string Matrix::row_text(const Matrix& m, const ExprPool& pool, std::size_t r) {
  std::string out = "[";
  for (std::size_t c = 0; c < m.cols_; ++c) {
    if (c > 0) out += ", ";
    // The entry's text is appended to out directly, so no separate string is built for each entry.
    display::fmt_plain(pool, m.at(r, c), out);
  }
  out += ']';
  return out;
}

// The column index is checked only through at, so a matrix without rows accepts any c and gives a
// 0 x 1 result.
Matrix Matrix::column(const Matrix& m, std::size_t c) {
  std::vector<ExprId> entries;
  entries.reserve(m.rows_);
  for (std::size_t r = 0; r < m.rows_; ++r) entries.push_back(m.at(r, c));
  return Matrix(std::move(entries), m.rows_, 1);
}

}  // namespace tessaryn
