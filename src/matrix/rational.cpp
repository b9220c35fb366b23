/*
 * Carries matrices from expression nodes to grids of exact rationals and back, builds two simple
 * derived matrices, and computes an exact determinant. Reading is all or nothing: one entry
 * without a rational value voids the whole grid, so a caller can use the reading as its test for
 * the rational route. Writing back interns each fraction in the pool under the budget. The
 * determinant does not go through these grids; it reads the nodes directly into a FLINT integer
 * matrix and divides the row scaling out at the end.
 */
#include "matrix/rational.h"

#include <cstdint>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/flint_int_matrix.h"
#include "flint/int_det.h"
#include "flint/fmpz_bridge.h"
#include "flint/thread_cleanup.h"

namespace tessaryn {

namespace matrix {

// Recurses through the arguments and gives up at the first one without a value. For the sum of 1/2
// and the product 2 * 3 it returns 13/2. There is no shortcut for zero: a product of 0 and a
// symbol still yields nothing.
std::optional<Rational> eval_rational(ExprId expr, const ExprPool& pool) {
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case Kind::Integer: return Rational(n.integer());
    case Kind::Rational: return n.rational();
    case Kind::Add: {
      Rational sum;
      for (ExprId c : n.args()) {
        auto v = eval_rational(c, pool);
        if (!v) return std::nullopt;
        sum += *v;
      }
      return sum;
    }
    case Kind::Mul: {
      Rational prod(1, 1);
      for (ExprId c : n.args()) {
        auto v = eval_rational(c, pool);
        if (!v) return std::nullopt;
        prod *= *v;
      }
      return prod;
    }
    default: return std::nullopt;
  }
}

std::optional<RationalRows> to_rational_rows(const Matrix& m, const ExprPool& pool) {
  RationalRows rows(m.rows());
  for (std::size_t r = 0; r < m.rows(); ++r) {
    rows[r].reserve(m.cols());
    for (std::size_t c = 0; c < m.cols(); ++c) {
      auto v = eval_rational(m.at(r, c), pool);
      if (!v) return std::nullopt;
      rows[r].push_back(std::move(*v));
    }
  }
  return rows;
}

std::expected<Matrix, budget::BudgetError> check_from_rational_rows(const RationalRows& rows, std::size_t cols,
                                                                    ExprPool& pool) {
  std::vector<ExprId> entries;
  entries.reserve(rows.size() * cols);
  for (const auto& row : rows) {
    // Entries go into one flat row-major list, so a row of another length would shift everything
    // after it.
    if (row.size() != cols) panic("rational grid");
    // Interning reduces each fraction again: long for a large matrix of
    // long entries, so polled per row.
    if (budget::CheckResult s = budget::poll(1 + cols / 64); !s) return std::unexpected(s.error());
    for (const Rational& q : row) entries.push_back(pool.rational_from_mpq(q.get()));
  }
  return Matrix(std::move(entries), rows.size(), cols);
}

// The return value alone does not tell a stop from a genuine zero matrix; a caller that needs the
// difference uses check_from_rational_rows or looks at the pending refusal.
Matrix from_rational_rows(const RationalRows& rows, std::size_t cols, ExprPool& pool) {
  auto m = check_from_rational_rows(rows, cols, pool);
  if (m) return *std::move(m);
  return Matrix(std::vector<ExprId>(rows.size() * cols, pool.integer_i32(0)), rows.size(), cols);
}

}  // namespace matrix

namespace linalg {

std::optional<Matrix> hstack_columns(const std::vector<Matrix>& columns) {
  if (columns.empty()) return std::nullopt;
  const std::size_t rows = columns.front().rows();
  for (const Matrix& v : columns)
    if (v.cols() != 1 || v.rows() != rows) return std::nullopt;
  const std::size_t k = columns.size();
  std::vector<ExprId> entries(rows * k);
  // Row-major target: with three columns, entry 1 of column 2 lands at index 1 * 3 + 2 = 5.
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t i = 0; i < rows; ++i) entries[i * k + j] = columns[j].at(i, 0);
  return Matrix(std::move(entries), rows, k);
}

Matrix shift_diagonal(const Matrix& m, ExprId lambda, ExprPool& pool) {
  std::vector<ExprId> entries = m.entries();
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId neg = pool.mul({minus_one, lambda});
  const std::size_t n = std::min(m.rows(), m.cols());
  // The loop ends at the shorter side, so a matrix that is not square works too: in a 2 x 3 matrix
  // the entries at indices 0 and 4 change. The node for the negated lambda is built once and
  // shared.
  for (std::size_t i = 0; i < n; ++i) entries[i * m.cols() + i] = pool.add({m.at(i, i), neg});
  return Matrix(std::move(entries), m.rows(), m.cols());
}

}  // namespace linalg

namespace flint_mat {

// Multiplying a row by l multiplies the determinant by l, so the product of the row factors is
// divided out last. For rows (1/2, 1/3) and (1, 2) the first is scaled by 6 to (3, 2), the integer
// determinant is 3 * 2 - 2 * 1 = 4, and the result is 4/6 = 2/3.
std::expected<std::optional<ExprId>, budget::BudgetError> check_det_rational(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) panic("det of a non-square matrix");
  const std::size_t n = m.rows();
  // Every entry must be a number node; the rows are read before FLINT is
  // touched. Only a row with a Rational entry has denominators to clear.
  const ExprId* entries = m.entries().data();  // row-major, n x n
  std::vector<uint8_t> fractions(n, 0);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      // Stricter than eval_rational: a sum or product node gives nothing here, even when its
      // arguments are all numbers.
      const Kind k = pool.kind(entries[r * n + c]);
      if (k == Kind::Rational) fractions[r] = 1;
      else if (k != Kind::Integer) return std::nullopt;
    }
  }
  if (n == 0) return pool.integer_i32(1);
  flint::register_thread_cleanup();
  flint::FlintIntMatrix a(n, n);
  Integer scale(1);  // the product of the rows' denominator lcms
  Integer lcm;
  for (std::size_t r = 0; r < n; ++r) {
    // The lcm object is reused, so it must go back to 1 for each row; a row without fractions
    // skips the next loop and stays unscaled.
    mpz_set_ui(lcm.get(), 1);
    for (std::size_t c = 0; c < n && fractions[r] != 0; ++c) {
      const ExprData& e = pool.node(entries[r * n + c]);
      if (e.kind() == Kind::Rational) mpz_lcm(lcm.get(), lcm.get(), e.rational().den_ptr());
    }
    const bool scaled = !lcm.is_one();
    // Small scale factors (the common case) stay in machine words.
    const bool word = mpz_fits_ulong_p(lcm.get()) != 0;
    // The 0 for an lcm beyond a word is never used, since both uses of l sit behind the word test.
    const unsigned long l = word ? mpz_get_ui(lcm.get()) : 0;
    for (std::size_t c = 0; c < n; ++c) {
      const ExprData& e = pool.node(entries[r * n + c]);
      fmpz* out = a.entry(r, c);
      if (e.kind() == Kind::Integer) {
        // A word-sized value from the node itself, without reading its limbs.
        int64_t w = 0;
        if (e.integer_word(w)) fmpz_set_si(out, static_cast<slong>(w));
        else fmpz_set_mpz(out, e.integer().get());
        if (!scaled) continue;
        if (word) {
          fmpz_mul_ui(out, out, l);
        } else {
          flint::ScopedFmpz f(lcm);
          fmpz_mul(out, out, f.get());
        }
      } else if (word) {
        // (lcm / den) * num, the quotient a word as well.
        fmpz_set_mpz(out, e.rational().num_ptr());
        // The denominator divides the lcm, so the quotient is exact and the denominator fits a
        // word as well. With lcm 12, the entry 5/4 becomes 5 * (12 / 4) = 15.
        fmpz_mul_ui(out, out, l / mpz_get_ui(e.rational().den_ptr()));
      } else {
        Integer t;
        // mpz_divexact is only correct for an exact division, which the lcm guarantees here.
        mpz_divexact(t.get(), lcm.get(), e.rational().den_ptr());
        mpz_mul(t.get(), t.get(), e.rational().num_ptr());
        fmpz_set_mpz(out, t.get());
      }
    }
    if (scaled) scale *= lcm;
  }
  flint::ScopedFmpz d;
  if (auto s = flint::integer_det(d.get(), a.get()); !s) {
    budget::record_refusal(s.error());
    return std::unexpected(s.error());
  }
  Integer num = flint::integer_from_fmpz(d.get());
  if (scale.is_one()) return pool.integer(std::move(num));
  return pool.rational_from_parts(std::move(num), std::move(scale));
}

}  // namespace flint_mat

}  // namespace tessaryn
