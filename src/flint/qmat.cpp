#include "flint/qmat.h"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <gmp.h>

#include <algorithm>

#include "base/panic.h"
#include "flint/fmpq_bridge.h"
#include "flint/int_mat.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::qmat {

namespace {

// ℚ with the column poll of elim::gauss_jordan: the full budget check, its
// refusal kept for the caller.
struct RationalField : Arithmetic {
  std::optional<Refusal> refusal;

  bool stop_column() {
    budget::CheckResult c = budget::check();
    if (c) return false;
    refusal = c.error();
    return true;
  }
  static bool stop_row() noexcept { return false; }
};

// The route by the number of non-zero entries against the larger
// dimension d: Gauss–Jordan on mpq entries costs about the fill-in of the
// eliminated rows, FLINT's fraction-free form about the dense cube with the
// growth of the integers plus a fixed cost per call. Measured on the
// systems of the callers (Risch equations, Gram searches, Riemann–Roch
// spaces, matrix nullspaces) and on dense random ones, the direct route is
// the faster one up to 2·d non-zero entries at any size (banded systems
// with little fill-in: up to 14 times at 513 × 514) and up to 4·d entries
// in matrices of at most 4096 cells (the fixed cost dominates there); FLINT
// is faster above (dense 16 × 17 six times, 96 × 97 a hundred times).
bool direct_route(const Rows& rows, std::size_t width) {
  const std::size_t d = std::max(rows.size(), width);
  std::size_t nonzero = 0;
  for (const auto& row : rows)
    for (std::size_t j = 0; j < width; ++j) nonzero += row[j].is_zero() ? 0 : 1;
  return nonzero <= 2 * d || (nonzero <= 4 * d && rows.size() * width <= 4096);
}

// Every row cut or padded with zeros to `width` entries.
void fit(Rows& rows, std::size_t width) {
  for (auto& row : rows) row.resize(width);
}

// The reduced echelon form of `width`-wide rows on FLINT: each row scaled
// to integers by the lcm of its denominators (which keeps the echelon
// form), then fmpz_mat_rref. The budget is first charged one step per
// column that may hold a pivot, as the direct route polls.
std::expected<Echelon, Refusal> flint_rref(const Rows& rows, std::size_t width, std::size_t pivot_cols) {
  if (auto c = budget::check_charging(pivot_cols); !c) return std::unexpected(c.error());
  const std::size_t m = rows.size();
  std::vector<Integer> entries;
  entries.reserve(m * width);
  for (const auto& row : rows) {
    Integer l(1);
    for (std::size_t j = 0; j < width; ++j) mpz_lcm(l.get(), l.get(), row[j].den_ptr());
    for (std::size_t j = 0; j < width; ++j) {
      Integer v;
      mpz_divexact(v.get(), l.get(), row[j].den_ptr());
      mpz_mul(v.get(), v.get(), row[j].num_ptr());
      entries.push_back(std::move(v));
    }
  }
  auto red = flint_mat::rref(entries, m, width);
  if (!red) return std::unexpected(red.error());
  Echelon e;
  for (std::size_t i = 0; i < red->rank; ++i) {
    // Each entry is reduced by a gcd with the denominator: long for wide
    // rows of long entries, so polled per row.
    if (auto c = budget::check_charging(1 + width / 64); !c) return std::unexpected(c.error());
    std::vector<Rational> row(width);
    std::size_t pivot = width;
    for (std::size_t j = 0; j < width; ++j) {
      const Integer& v = red->r.entries[i * width + j];
      if (v.is_zero()) continue;
      if (pivot == width) pivot = j;
      row[j] = Rational(v, red->den);
    }
    e.rows.push_back(std::move(row));
    e.pivots.push_back(pivot);
  }
  return e;
}

// Gauss–Jordan on `width`-wide rows with pivots in the first pivot_cols
// columns; the non-zero rows are the first rank ones.
std::expected<std::vector<std::size_t>, Refusal> direct_eliminate(Rows& rows, std::size_t pivot_cols,
                                                                   std::size_t width) {
  RationalField f;
  std::vector<std::size_t> pivots;
  if (!elim::gauss_jordan(f, rows, pivot_cols, width, pivots)) return std::unexpected(*f.refusal);
  return pivots;
}

}  // namespace

std::expected<Echelon, Refusal> rref(Rows rows, std::size_t cols) {
  if (rows.empty() || cols == 0) return Echelon{};
  fit(rows, cols);
  if (!direct_route(rows, cols)) return flint_rref(rows, cols, cols);
  auto pivots = direct_eliminate(rows, cols, cols);
  if (!pivots) return std::unexpected(pivots.error());
  rows.resize(pivots->size());
  return Echelon{std::move(rows), std::move(*pivots)};
}

Solve solve(Rows rows, std::vector<Rational> rhs, std::size_t n) {
  const std::size_t m = rows.size();
  if (rhs.size() != m) panic("qmat::solve: right-hand side and rows differ in length");
  for (std::size_t i = 0; i < m; ++i) {
    if (rows[i].size() < n) panic("qmat::solve: a row is shorter than the number of variables");
    rows[i].resize(n);
    rows[i].push_back(std::move(rhs[i]));
  }
  std::vector<Rational> x(n);
  if (m == 0) return std::optional<std::vector<Rational>>{std::move(x)};
  if (!direct_route(rows, n + 1)) {
    auto e = flint_rref(rows, n + 1, n);
    if (!e) return std::unexpected(e.error());
    if (!e->pivots.empty() && e->pivots.back() == n) return std::optional<std::vector<Rational>>{};
    for (std::size_t i = 0; i < e->rank(); ++i) x[e->pivots[i]] = std::move(e->rows[i][n]);
    return std::optional<std::vector<Rational>>{std::move(x)};
  }
  auto pivots = direct_eliminate(rows, n, n + 1);
  if (!pivots) return std::unexpected(pivots.error());
  for (std::size_t i = pivots->size(); i < m; ++i)
    if (!rows[i][n].is_zero()) return std::optional<std::vector<Rational>>{};
  for (std::size_t i = 0; i < pivots->size(); ++i) x[(*pivots)[i]] = std::move(rows[i][n]);
  return std::optional<std::vector<Rational>>{std::move(x)};
}

Solve solve_square(Rows rows, std::vector<Rational> rhs) {
  const std::size_t n = rows.size();
  if (rhs.size() != n) panic("qmat::solve_square: right-hand side and rows differ in length");
  for (std::size_t i = 0; i < n; ++i) {
    if (rows[i].size() != n) panic("qmat::solve_square: the matrix is not square");
    rows[i].push_back(std::move(rhs[i]));
  }
  RationalField f;
  elim::EntryRows<RationalField> m{f, rows, n + 1};
  const elim::Outcome out = elim::eliminate(m, n, elim::Sweep::reduce_square);
  if (out == elim::Outcome::stopped) return std::unexpected(*f.refusal);
  if (out == elim::Outcome::singular) return std::optional<std::vector<Rational>>{};
  std::vector<Rational> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = std::move(rows[i][n]);
  return std::optional<std::vector<Rational>>{std::move(x)};
}

namespace {

// Rows of rationals as the matrix of the forward square sweep, keeping the
// product of the pivots, negated once per row swap.
struct DeterminantRows {
  Rows& a;
  Rational det{1, 1};
  Rational inv{}, f{}, t{};

  std::size_t rows() const { return a.size(); }
  bool is_zero(std::size_t i, std::size_t l) const { return a[i][l].is_zero(); }
  void swap_rows(std::size_t p, std::size_t r, std::size_t) {
    std::swap(a[p], a[r]);
    mpq_neg(det.get(), det.get());
  }
  bool pivot(std::size_t r, std::size_t l) {
    mpq_mul(det.get(), det.get(), a[r][l].get());
    mpq_inv(inv.get(), a[r][l].get());
    return true;
  }
  void clear(std::size_t b, std::size_t r, std::size_t l) {
    mpq_mul(f.get(), a[b][l].get(), inv.get());
    for (std::size_t j = l; j < a.size(); ++j) {
      mpq_mul(t.get(), f.get(), a[r][j].get());
      mpq_sub(a[b][j].get(), a[b][j].get(), t.get());
    }
  }
  static constexpr bool stop_column() noexcept { return false; }
  static constexpr bool stop_row() noexcept { return false; }
};

}  // namespace

Rational determinant(Rows rows) {
  DeterminantRows m{rows};
  if (elim::eliminate(m, rows.size(), elim::Sweep::forward_square) != elim::Outcome::done) return Rational();
  return std::move(m.det);
}

Rows kernel_basis(const Echelon& e, std::size_t n) {
  return elim::kernel_basis(e.rows, e.pivots, n, Rational(), Rational(1, 1), [](const Rational& q) { return -q; });
}

std::expected<Rows, Refusal> nullspace(Rows rows, std::size_t n) {
  auto e = rref(std::move(rows), n);
  if (!e) return std::unexpected(e.error());
  return kernel_basis(*e, n);
}

}  // namespace tessaryn::qmat
