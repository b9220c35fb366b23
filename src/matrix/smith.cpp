/*
 * Reduces a matrix of rational polynomials to diagonal form one level at a time. Each level turns
 * row 0 and column 0 into a single monic pivot, then drops both and goes on with the smaller list,
 * keeping only the pivot. The diagonal is then built from the last pivot back to the first, so a
 * new one is put in front of entries that already divide each other in order. A budget refusal at
 * any level discards the pivots found so far, and smith_form answers it with a zero matrix.
 */
#include "matrix/smith.h"

#include <utility>

#include "base/panic.h"
#include "budget/budget.h"

namespace tessaryn {

std::expected<PolyMatrix, PolyMatrixError> PolyMatrix::from_rows(Rows rows) {
  PolyMatrix m;
  m.rows_ = rows.size();
  m.cols_ = rows.empty() ? 0 : rows[0].size();
  m.entries_.reserve(m.rows_ * m.cols_);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() != m.cols_) return std::unexpected(PolyMatrixError::dimension_mismatch(i, m.cols_, rows[i].size()));
    for (auto& e : rows[i]) m.entries_.push_back(std::move(e));
  }
  return m;
}

PolyMatrix::Rows PolyMatrix::to_rows(const PolyMatrix& m) {
  Rows out(m.rows_);
  for (std::size_t i = 0; i < m.rows_; ++i)
    out[i].assign(m.entries_.begin() + static_cast<std::ptrdiff_t>(i * m.cols_),
                  m.entries_.begin() + static_cast<std::ptrdiff_t>((i + 1) * m.cols_));
  return out;
}

const RatUniPoly& PolyMatrix::at(std::size_t i, std::size_t j) const {
  // Both indices are tested because a column past the width would still land on a stored entry: in
  // a 2x3 matrix (0, 3) is element 3, which belongs to (1, 0).
  if (i >= rows_ || j >= cols_) panic("PolyMatrix::at: index outside the matrix");
  return entries_[i * cols_ + j];
}

namespace smith_poly {

namespace {


Poly combine(const Poly& a, const Poly& x, const Poly& b, const Poly& y) {
  return qgcd::trimmed(qgcd::add(qgcd::mul(a, x), qgcd::mul(b, y)));
}

// One elimination step on row 0 and column 0 (pivot placement, the clearing
// rounds, the monic pivot); the pivot, zero when row 0 and column 0 are
// entirely zero. The refusal (also recorded) when the budget stopped the
// rounds.
budget::CheckResult eliminate(Rows& rows, Poly& pivot) {
  const std::size_t R = rows.size();
  const std::size_t C = rows[0].size();
  if (qgcd::is_zero(rows[0][0])) {
    const auto in_col = nonzero_in_first_column(rows, 0, R);
    if (!in_col.empty()) {
      std::swap(rows[0], rows[in_col[0]]);
    } else {
      const auto in_row = nonzero_in_first_row(rows, 0, C);
      if (!in_row.empty())
        for (auto& row : rows) std::swap(row[0], row[in_row[0]]);
    }
  }
  const Poly one = qgcd::from_constant(Rational(1, 1));
  const Poly zero;
  auto clear = [&](bool by_rows, std::size_t k) {
    const Poly e = by_rows ? rows[k][0] : rows[0][k];
    const Poly p = rows[0][0];
    auto [q, rem] = qgcd::div_rem(e, p);
    auto apply = [&](const Poly& a, const Poly& b, const Poly& c, const Poly& d) {
      if (by_rows) combine_rows(rows, 0, k, a, b, c, d);
      else combine_columns(rows, 0, k, a, b, c, d);
    };
    if (rem.empty()) {
      apply(one, zero, qgcd::neg(q), one);
      return;
    }
    // Otherwise s p + t e = g becomes the pivot and line k gets (e/g) p - (p/g) e = 0. The 2x2
    // determinant is -(s p + t e)/g = -1, so the step is invertible over Q[x]. With p = x^2 and e
    // = x, g is x up to a constant and the pivot's degree falls from 2 to 1.
    auto [s, t, g] = qgcd::xgcd(p, e);
    apply(s, t, qgcd::exquo(e, g), qgcd::neg(qgcd::exquo(p, g)));
  };
  // Clearing row 0 through a gcd step mixes another column into column 0 and can fill it again,
  // hence the repeated rounds. They end because each gcd step lowers the pivot's degree, and once
  // the pivot divides everything left, one round of plain subtractions finishes.
  for (;;) {
    const bool row_open = !nonzero_in_first_row(rows, 1, C).empty();
    const bool col_open = !nonzero_in_first_column(rows, 1, R).empty();
    if (!row_open && !col_open) break;
    if (qgcd::is_zero(rows[0][0])) break;
    if (budget::CheckResult s = budget::poll(); !s) return s;
    // Each clearing combines two whole rows (columns) of polynomials that
    // grow from level to level: a poll before each, charging a step per
    // entry it rewrites.
    for (std::size_t r = 1; r < R; ++r) {
      if (qgcd::is_zero(rows[r][0])) continue;
      if (budget::CheckResult s = budget::poll(C); !s) return s;
      clear(true, r);
    }
    if (C >= 2)
      for (std::size_t c = 1; c < C; ++c) {
        if (qgcd::is_zero(rows[0][c])) continue;
        if (budget::CheckResult s = budget::poll(R); !s) return s;
        clear(false, c);
      }
  }
  pivot = qgcd::trimmed(rows[0][0]);
  // Scaling by a nonzero constant is itself unimodular: 2x + 4 becomes x + 2. Only the returned
  // copy is scaled; row 0 is dropped with the next minor.
  if (!pivot.empty() && pivot.back() != Rational(1, 1)) {
    Rational inv = Rational(1, 1) / pivot.back();
    pivot = qgcd::mul(pivot, qgcd::from_constant(inv));
  }
  return {};
}

// d_{k-1}, d_k <- gcd, lcm from the left until a pair already divides.
void repair(std::vector<Poly>& d) {
  for (std::size_t k = 1; k < d.size(); ++k) {
    const Poly a = d[k - 1];
    const Poly b = d[k];
    if (b.empty() || qgcd::div_rem(b, a).second.empty()) return;
    auto [s, t, g] = qgcd::xgcd(a, b);
    d[k - 1] = g;
    d[k] = qgcd::mul(b, qgcd::exquo(a, g));
  }
}

}  // namespace

void combine_rows(Rows& rows, std::size_t i, std::size_t j, const Poly& a, const Poly& b, const Poly& c,
                  const Poly& d) {
  if (rows.empty() || rows[0].empty()) return;
  if (i >= rows.size() || j >= rows.size()) panic("smith_poly::combine_rows: row outside the list");
  // Row j must be at least as wide as row i, which is not tested here. Both new entries are
  // computed before either is stored, since each needs the old pair; for the same reason the
  // coefficients must not refer to entries of these rows.
  for (std::size_t k = 0; k < rows[i].size(); ++k) {
    Poly ni = combine(a, rows[i][k], b, rows[j][k]);
    Poly nj = combine(c, rows[i][k], d, rows[j][k]);
    rows[i][k] = std::move(ni);
    rows[j][k] = std::move(nj);
  }
}

void combine_columns(Rows& rows, std::size_t i, std::size_t j, const Poly& a, const Poly& b, const Poly& c,
                     const Poly& d) {
  for (auto& row : rows) {
    if (i >= row.size() || j >= row.size()) panic("smith_poly::combine_columns: column outside the row");
    Poly ni = combine(a, row[i], b, row[j]);
    Poly nj = combine(c, row[i], d, row[j]);
    row[i] = std::move(ni);
    row[j] = std::move(nj);
  }
}

std::vector<std::size_t> nonzero_in_first_column(const Rows& rows, std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  for (std::size_t r = from; r < to; ++r)
    if (!qgcd::is_zero(rows[r][0])) out.push_back(r);
  return out;
}

std::vector<std::size_t> nonzero_in_first_row(const Rows& rows, std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  for (std::size_t c = from; c < to; ++c)
    if (!qgcd::is_zero(rows[0][c])) out.push_back(c);
  return out;
}

// Each row after the first needs at least one entry. diagonalise guarantees this by stopping
// before it takes the minor of a list with a single row or column.
Rows minor(const Rows& rows) {
  Rows out;
  for (std::size_t r = 1; r < rows.size(); ++r) out.emplace_back(rows[r].begin() + 1, rows[r].end());
  return out;
}

std::expected<std::vector<Poly>, budget::BudgetError> diagonalise(Rows rows) {
  if (rows.empty() || rows[0].empty()) panic("smith_poly::diagonalise: needs a row and a column");
  // The pivots level by level (the minor of each level is the next list),
  // then the diagonal assembled from the innermost level outwards.
  std::vector<Poly> pivots;
  for (;;) {
    Poly p;
    if (budget::CheckResult s = eliminate(rows, p); !s) return std::unexpected(s.error());
    pivots.push_back(std::move(p));
    // One pivot per level until either dimension runs out: a 2x3 list leaves a 1x2 minor and stops
    // there with two pivots.
    if (rows.size() <= 1 || rows[0].size() <= 1) break;
    rows = minor(rows);
  }
  std::vector<Poly> d;
  for (std::size_t level = pivots.size(); level-- > 0;) {
    // A zero pivot says nothing about its minor, which may still hold nonzero entries, so it goes
    // to the back. The matrix diag(0, x) has pivots 0, x and yields x, 0. This keeps zeros last,
    // so repair never divides by one.
    if (pivots[level].empty()) {
      d.push_back(Poly{});
    } else {
      d.insert(d.begin(), pivots[level]);
      repair(d);
    }
  }
  return d;
}

std::expected<PolyMatrix, budget::BudgetError> check_smith_form(const PolyMatrix& m) {
  const std::size_t R = m.rows(), C = m.cols();
  Rows out(R, PolyMatrix::Row(C));
  // The rows were just built with equal widths, so from_rows cannot refuse them and its result is
  // dereferenced untested.
  if (R == 0 || C == 0) return *PolyMatrix::from_rows(std::move(out));
  auto diagonal = diagonalise(PolyMatrix::to_rows(m));
  if (!diagonal) return std::unexpected(diagonal.error());
  std::vector<Poly>& d = *diagonal;
  for (std::size_t i = 0; i < d.size() && i < R && i < C; ++i) out[i][i] = std::move(d[i]);
  auto r = PolyMatrix::from_rows(std::move(out));
  if (!r) panic("smith_poly::smith_form: " + r.error().debug());
  return *std::move(r);
}

// A zero result alone does not tell a stop from the form of a zero matrix; a caller that must know
// has to look at the pending refusal or use check_smith_form.
PolyMatrix smith_form(const PolyMatrix& m) {
  auto s = check_smith_form(m);
  if (s) return *std::move(s);
  return *PolyMatrix::from_rows(Rows(m.rows(), PolyMatrix::Row(m.cols())));
}

}  // namespace smith_poly

}  // namespace tessaryn
