// Gaussian elimination written once over a matrix and the arithmetic of its
// field, for every exact field in the system: ℚ on GMP rationals
// (src/flint's qmat), ℚ(n) and fields of expressions (rows of entries),
// GF(p) and GF(q) on flat arrays of words (src/gfp). It includes nothing of
// the system (the matrix brings the arithmetic and the budget polls), so it
// is a ground folder of its own, below src/flint and src/gfp alike.
//
// The pivot rule is the same everywhere: the pivot of a column is its first
// non-zero entry at or below the current row, never chosen by size, so the
// outcome is the reduced row echelon form (unique) or, in the forward
// sweep, the echelon form of the textbook procedure. The matrix `M` keeps
// the entries and the arithmetic on whole rows:
//   std::size_t rows() const;
//   bool is_zero(std::size_t i, std::size_t l);          // entry (i, l) is zero
//   void swap_rows(std::size_t p, std::size_t r, std::size_t l);
//                      // rows p and r, both zero left of column l outside
//                      // the pivot columns already used
//   bool pivot(std::size_t r, std::size_t l);            // the pivot at (r, l) is
//                      // chosen: the reduced sweep scales row r from l on by
//                      // its inverse; false: stop
//   void clear(std::size_t b, std::size_t r, std::size_t l);
//                      // row b ← row b − c·row r from column l on, c the
//                      // multiple that makes entry (b, l) zero
//   bool stop_column();   // polled once per column; true: stop
//   bool stop_row();      // polled before each row update; true: stop
// A field whose rows need their own loop for speed (the word fields of
// src/gfp) brings them in its `M`; the sweep itself is this one.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tessaryn::elim {

// Which rows a pivot clears and what a column without a pivot does.
enum class Sweep : unsigned char {
  // Every other row, and a column without a pivot is passed over: the
  // reduced row echelon form of any matrix.
  reduce,
  // Every other row, and a column without a pivot ends the sweep: the
  // Gauss–Jordan solve of a square system.
  reduce_square,
  // The rows below only, and a column without a pivot ends the sweep: the
  // forward elimination of a determinant.
  forward_square,
  // The rows below only, and a column without a pivot is passed over: a
  // row echelon form of any matrix (its rank, or its determinant).
  forward,
};

enum class Outcome : unsigned char { done, singular, stopped };

// The sweep on columns 0 … pivot_cols − 1 of `m`. On `done` row i < rank is
// the pivot row of column pivots[i] (ascending; `pivots` may be null) and
// the rows from the rank on are zero in the pivot columns (all of them
// after a reducing sweep). `singular` after a square sweep met a column
// without a pivot, `stopped` when M stopped (rows then unspecified).
template <class M>
Outcome eliminate(M& m, std::size_t pivot_cols, Sweep sweep, std::vector<std::size_t>* pivots = nullptr) {
  const std::size_t rows = m.rows();
  if (pivots) pivots->clear();
  std::size_t r = 0;
  for (std::size_t l = 0; l < pivot_cols && r < rows; ++l) {
    if (m.stop_column()) return Outcome::stopped;
    std::size_t p = r;
    while (p < rows && m.is_zero(p, l)) ++p;
    if (p == rows) {
      if (sweep == Sweep::reduce || sweep == Sweep::forward) continue;
      return Outcome::singular;
    }
    if (p != r) m.swap_rows(p, r, l);
    if (!m.pivot(r, l)) return Outcome::stopped;
    const bool below = sweep == Sweep::forward_square || sweep == Sweep::forward;
    for (std::size_t b = below ? r + 1 : 0; b < rows; ++b) {
      if (b == r || m.is_zero(b, l)) continue;
      if (m.stop_row()) return Outcome::stopped;
      m.clear(b, r, l);
    }
    if (pivots) pivots->push_back(l);
    ++r;
  }
  return Outcome::done;
}

// Rows of entries (each row a vector, at least `width` long) as the matrix
// of the reduced sweep, over the entry arithmetic of `F`, which provides
//   using Entry = …;
//   bool is_zero(const Entry&) const;
//   bool invert(const Entry& a, Entry& out);          // false: stop
//   void scale(Entry& a, const Entry& inv);           // a ← a·inv
//   void sub_mul(Entry& a, const Entry& f, const Entry& p);  // a ← a − f·p
//   bool stop_column();  bool stop_row();             // as M's
// Entries 0 … width − 1 are eliminated (the columns from the pivot columns
// on are carried along as right-hand sides); zero entries of the pivot row
// are skipped, which over big entries saves the most.
template <class F>
struct EntryRows {
  using Entry = typename F::Entry;
  F& f;
  std::vector<std::vector<Entry>>& rows_;
  std::size_t width;
  Entry inv{};

  std::size_t rows() const { return rows_.size(); }
  bool is_zero(std::size_t i, std::size_t l) { return f.is_zero(rows_[i][l]); }
  void swap_rows(std::size_t p, std::size_t r, std::size_t) { std::swap(rows_[p], rows_[r]); }
  bool pivot(std::size_t r, std::size_t l) {
    if (!f.invert(rows_[r][l], inv)) return false;
    std::vector<Entry>& prow = rows_[r];
    for (std::size_t j = l; j < width; ++j)
      if (!f.is_zero(prow[j])) f.scale(prow[j], inv);
    return true;
  }
  void clear(std::size_t b, std::size_t r, std::size_t l) {
    const std::vector<Entry>& prow = rows_[r];
    std::vector<Entry>& row = rows_[b];
    const Entry t = row[l];
    for (std::size_t j = l; j < width; ++j)
      if (!f.is_zero(prow[j])) f.sub_mul(row[j], t, prow[j]);
  }
  bool stop_column() { return f.stop_column(); }
  bool stop_row() { return f.stop_row(); }
};

// The reduced sweep in place on `rows` over the entry arithmetic of `F`
// (see EntryRows): columns 0 … pivot_cols − 1 may hold pivots, entries
// pivot_cols … width − 1 (right-hand sides) are carried along, entries
// beyond are left alone. On return row i < rank is the pivot row of column
// pivots[i] (pivots ascending) and the rows from rank on are zero in the
// pivot columns. False when F stopped (rows then unspecified).
template <class F>
bool gauss_jordan(F& f, std::vector<std::vector<typename F::Entry>>& rows, std::size_t pivot_cols,
                  std::size_t width, std::vector<std::size_t>& pivots) {
  EntryRows<F> m{f, rows, width};
  return eliminate(m, pivot_cols, Sweep::reduce, &pivots) == Outcome::done;
}

// The standard basis of the nullspace of a reduced row echelon form with
// these rows and pivot columns, over its first n columns (the pivots below
// n): for each free column c (ascending) the vector with 1 at c, minus the
// entry of column c of each pivot row at that row's pivot column, and 0
// elsewhere. `zero`, `one` and `neg` give the field's constants and negation.
template <class T, class Neg>
std::vector<std::vector<T>> kernel_basis(const std::vector<std::vector<T>>& rows, std::span<const std::size_t> pivots,
                                         std::size_t n, const T& zero, const T& one, Neg neg) {
  std::vector<bool> is_pivot(n, false);
  for (std::size_t p : pivots) is_pivot[p] = true;
  std::vector<std::vector<T>> out;
  for (std::size_t c = 0; c < n; ++c) {
    if (is_pivot[c]) continue;
    std::vector<T> v(n, zero);
    v[c] = one;
    for (std::size_t i = 0; i < pivots.size(); ++i) v[pivots[i]] = neg(rows[i][c]);
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace tessaryn::elim
