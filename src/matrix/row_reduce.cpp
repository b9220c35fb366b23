/*
 * Reduces a matrix to reduced row echelon form and reads rank, row space and column space from the
 * result. rref takes the FLINT route when the whole matrix reads as rationals; otherwise it
 * eliminates on expressions, with find_pivot choosing each pivot. On that second route one
 * simplifier serves the whole reduction, and its stop is queried after groups of calls rather than
 * after each one. A budget stop or an undecided pivot column ends the reduction with an error,
 * never with a partial result.
 */
#include "matrix/row_reduce.h"

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/qmat.h"
#include "matrix/poly_det.h"
#include "matrix/rational.h"
#include "simplify/engine.h"
#include "zero_test/zero_test.h"

namespace tessaryn::linalg {

namespace {

// A refusal of the budget: the family's stop.
std::unexpected<LinearAlgebraError> stopped(const budget::BudgetError& stop) {
  return std::unexpected(LinearAlgebraError(stop));
}

std::expected<RrefResult, LinearAlgebraError> rational_rref(const RationalRows& rows, std::size_t r,
                                                            std::size_t c, ExprPool& pool) {
  RrefResult out;
  out.pivot_rows.assign(r, false);
  // Empty shapes do not go through qmat::rref. The result keeps the shape r x c, with no pivots
  // and all row flags false.
  if (r == 0 || c == 0) {
    auto reduced = matrix::check_from_rational_rows(rows, c, pool);
    if (!reduced) return stopped(reduced.error());
    out.reduced = *std::move(reduced);
    return out;
  }
  auto red = qmat::rref(rows, c);
  if (!red) {
    // This refusal is put in the pending slot here, whereas check_from_rational_rows records its
    // own stops.
    budget::record_refusal(red.error());
    return stopped(red.error());
  }
  // The non-zero rows first, then zero rows up to r.
  RationalRows reduced = std::move(red->rows);
  // At this point the grid holds just the non-zero rows, so its size is the rank. The flags must
  // be set before the resize below, after which the size is r.
  for (std::size_t i = 0; i < reduced.size(); ++i) out.pivot_rows[i] = true;
  out.pivot_columns = std::move(red->pivots);
  reduced.resize(r, std::vector<Rational>(c));
  auto grid = matrix::check_from_rational_rows(reduced, c, pool);
  if (!grid) return stopped(grid.error());
  out.reduced = *std::move(grid);
  return out;
}

}  // namespace

std::expected<std::optional<std::pair<std::size_t, ExprId>>, LinearAlgebraError> find_pivot(
    std::vector<std::vector<ExprId>>& rows, std::size_t first, std::size_t end, std::size_t j, ExprPool& pool) {
  // An undecided entry does not end the scan, because a later row may still hold a provable pivot.
  // For a column with an undecided entry, a zero and then 5, the row of the 5 is returned; the
  // undecided entry matters only if no such row turns up.
  std::optional<ExprId> undecided;
  for (std::size_t i = first; i < end; ++i) {
    auto simplified = rules::simplified_or_stop(rows[i][j], pool);
    if (!simplified) return stopped(simplified.error());
    const ExprId v = *simplified;
    const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, v);
    if (!verdict) return stopped(verdict.error());
    switch (*verdict) {
      case zero_test::ZeroVerdict::Zero: rows[i][j] = pool.integer_i32(0); break;
      // The simplified value goes back to the caller, while rows[i][j] keeps its unsimplified
      // form.
      case zero_test::ZeroVerdict::NonZero: return std::pair{i, v};
      case zero_test::ZeroVerdict::Undecided:
        if (!undecided) undecided = v;
        break;
    }
  }
  if (undecided)
    return std::unexpected(LinearAlgebraError::FieldUnsupported{zero_test::undecided_detail(pool, *undecided, false)});
  return std::nullopt;
}

std::expected<RrefResult, LinearAlgebraError> rref(const Matrix& m, ExprPool& pool) {
  const std::size_t r = m.rows(), c = m.cols();
  if (auto rows = matrix::to_rational_rows(m, pool)) return rational_rref(*rows, r, c, pool);

  std::vector<std::vector<ExprId>> rows(r);
  for (std::size_t i = 0; i < r; ++i) rows[i] = Matrix::row(m, i, 0, c);
  const ExprId minus_one = pool.integer_i32(-1);
  rules::CheckedSimplifier simplified(pool);
  RrefResult out;
  out.pivot_rows.assign(r, false);
  // Counts the pivots found so far and is also the row the next pivot moves to; rows before it are
  // already pivot rows.
  std::size_t current = 0;
  for (std::size_t j = 0; j < c && current < r; ++j) {
    if (auto s = budget::poll(); !s) return stopped(s.error());
    auto found = find_pivot(rows, current, r, j, pool);
    if (!found) return std::unexpected(found.error());
    // A column without a pivot leaves current unchanged, so the next column searches the same
    // rows.
    if (!*found) continue;
    auto [at, value] = **found;
    if (at != current) std::swap(rows[at], rows[current]);
    const ExprId inv = simplified(pool.pow(value, minus_one));
    for (ExprId& x : rows[current]) x = simplified(pool.mul({inv, x}));
    // Clears the column above the pivot as well as below it, which makes the form reduced and not
    // merely echelon.
    for (std::size_t k = 0; k < r; ++k) {
      if (k == current) continue;
      // The factor is saved before the row changes, since the loop below overwrites rows[k][j]
      // itself. With pivot row (1, 2) and row (3, 7), e is 3 and the row becomes (0, 1).
      const ExprId e = simplified(rows[k][j]);
      if (simplified.stop()) return stopped(*simplified.stop());
      const zero_test::CheckedVerdict verdict = zero_test::check_zero(pool, e);
      if (!verdict) return stopped(verdict.error());
      // Only a proven zero skips the row. An undecided factor is eliminated like a non-zero one,
      // because subtracting a multiple of the pivot row is a valid row operation whatever the
      // factor is.
      if (*verdict == zero_test::ZeroVerdict::Zero) continue;
      for (std::size_t l = 0; l < c; ++l) {
        const ExprId product = simplified(pool.mul({e, rows[current][l]}));
        const ExprId scaled = simplified(pool.mul({minus_one, product}));
        rows[k][l] = simplified(pool.add({rows[k][l], scaled}));
      }
      if (simplified.stop()) return stopped(*simplified.stop());
    }
    out.pivot_columns.push_back(j);
    // The flag belongs to the position after the swap, so it marks a row of the reduced matrix and
    // not of the input.
    out.pivot_rows[current] = true;
    ++current;
  }
  // Needed for a matrix with a single row, where the checks inside the elimination loop never run
  // after the pivot row is scaled.
  if (simplified.stop()) return stopped(*simplified.stop());
  auto reduced = Matrix::from_rows(std::move(rows));
  if (!reduced) panic("row echelon grid");
  // from_rows of no rows is 0x0: keep the input's column count.
  out.reduced = r == 0 ? Matrix({}, 0, c) : std::move(*reduced);
  return out;
}

std::expected<std::size_t, LinearAlgebraError> rank(const Matrix& m, ExprPool& pool) {
  // Polynomial entries: the fraction-free elimination, whose zero tests are
  // exact, where the expression route may meet entries the zero test leaves
  // undecided.
  auto fraction_free = poly_det::check_rank(m, pool);
  if (!fraction_free) return stopped(fraction_free.error());
  // An empty inner value means the fraction-free route declined the matrix, and rref decides
  // instead.
  if (*fraction_free) return **fraction_free;
  auto red = rref(m, pool);
  if (!red) return std::unexpected(red.error());
  return red->pivot_columns.size();
}

std::expected<std::vector<Matrix>, LinearAlgebraError> row_space(const Matrix& m, ExprPool& pool) {
  auto red = rref(m, pool);
  if (!red) return std::unexpected(red.error());
  std::vector<Matrix> out;
  for (std::size_t i = 0; i < m.rows(); ++i) {
    if (!red->pivot_rows[i]) continue;
    auto row = Matrix::from_rows({Matrix::row(red->reduced, i, 0, m.cols())});
    if (!row) panic("row vector");
    out.push_back(std::move(*row));
  }
  return out;
}

std::vector<Matrix> column_vectors(const Matrix& m, const std::vector<std::size_t>& columns) {
  std::vector<Matrix> out;
  out.reserve(columns.size());
  for (std::size_t c : columns) {
    std::vector<std::vector<ExprId>> rows;
    rows.reserve(m.rows());
    for (std::size_t i = 0; i < m.rows(); ++i) rows.push_back({m.at(i, c)});
    auto col = Matrix::from_rows(std::move(rows));
    if (!col) panic("column vector");
    out.push_back(std::move(*col));
  }
  return out;
}

// Row operations keep the linear relations between columns but change the space they span, so
// reduction only selects the indices and the columns come from m. For rows (1, 2) and (2, 4) the
// pivot is column 0 and the result is the column (1, 2), not the reduced (1, 0).
std::expected<std::vector<Matrix>, LinearAlgebraError> column_space(const Matrix& m, ExprPool& pool) {
  auto red = rref(m, pool);
  if (!red) return std::unexpected(red.error());
  return column_vectors(m, red->pivot_columns);
}

// An empty range gives an empty list; end must not exceed the number of rows.
std::vector<ExprId> column_entries(const Matrix& m, std::size_t c, std::size_t first, std::size_t end) {
  std::vector<ExprId> out;
  for (std::size_t i = first; i < end; ++i) out.push_back(m.at(i, c));
  return out;
}

}  // namespace tessaryn::linalg
