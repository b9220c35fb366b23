#include "matrix/det.h"

#include <algorithm>
#include <bit>

#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/walk.h"
#include "matrix/rational.h"
#include "simplify/engine.h"

namespace tessaryn::det {

namespace {

constexpr std::size_t kMemoRows = 64;
// Bytes per memo entry counted by the admission (slot, control byte and the
// table's spare capacity).
constexpr uint64_t kMemoEntryBytes = 64;

bool is_number(const ExprPool& pool, ExprId id) {
  const Kind k = pool.kind(id);
  return k == Kind::Integer || k == Kind::Rational;
}

// The poll before a new sub-determinant, with the admission of the memo's
// next growth: the refusal (also recorded) when the expansion must stop.
budget::CheckResult may_continue(MinorMemo* memo) {
  if (budget::CheckResult s = budget::poll(); !s) return s;
  if (memo != nullptr && memo->values.size() >= memo->admitted) {
    const std::size_t next = std::max<std::size_t>(1024, 2 * memo->values.size());
    if (auto r = budget::check_alloc_bytes(uint64_t{next} * kMemoEntryBytes); !r) {
      budget::record_refusal(r.error());
      return r;
    }
    memo->admitted = next;
  }
  return {};
}


// d = a * d - b * c for the four entries, simplified.
CheckedDet det2(ExprId a, ExprId b, ExprId c, ExprId d, ExprPool& pool) {
  const ExprId ad = pool.mul({a, d});
  const ExprId bc = pool.mul({b, c});
  return rules::simplified_or_stop(pool.add({ad, build::neg(bc, pool)}), pool);
}

uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// C(n, k), saturating (exact for n <= 64 except past 2^64).
uint64_t binomial(uint64_t n, uint64_t k) {
  if (k > n) return 0;
  k = std::min(k, n - k);
  unsigned __int128 c = 1;
  for (uint64_t i = 1; i <= k; ++i) {
    c = c * (n - k + i) / i;
    if (c > UINT64_MAX) return UINT64_MAX;
  }
  return static_cast<uint64_t>(c);
}

// A bound on the bytes of the memoised expansion of the n rows, before any
// of it is built. The expansion runs along the lowest selected row, so the k
// selected rows are always the last k; a block of them is expanded only when
// one of its columns holds a symbolic entry of those rows (otherwise it is
// read off, or FLINT's): of the C(n, k) column sets at most
// C(n, k) - C(n - s_k, k), with s_k the columns holding a symbolic entry in
// the last k rows. Each expanded block costs its memo entry and a sum of k
// products, and reaches k blocks one row smaller.
uint64_t expansion_bytes(const MinorMemo& memo, std::size_t n) {
  uint64_t bytes = 0, columns = 0;
  for (std::size_t k = 1; k <= n; ++k) {
    columns |= memo.symbolic_masks[n - k];
    if (k < 2) continue;
    const uint64_t s = static_cast<uint64_t>(std::popcount(columns));
    const uint64_t expanded = binomial(n, k) - binomial(n - s, k);
    const uint64_t per_block = kMemoEntryBytes * (k + 1) + 32 * (k + 1);
    bytes = sat_add(bytes, sat_mul(expanded, per_block));
  }
  return bytes;
}

}  // namespace

MinorMemo new_minor_memo(const Matrix& m, const ExprPool& pool) {
  MinorMemo memo;
  memo.symbolic_masks.assign(m.rows(), 0);
  const std::size_t cols = std::min<std::size_t>(m.cols(), kMemoRows);
  for (std::size_t r = 0; r < m.rows(); ++r)
    for (std::size_t c = 0; c < cols; ++c)
      if (!is_number(pool, m.at(r, c))) memo.symbolic_masks[r] |= uint64_t{1} << c;
  return memo;
}

CheckedDet check_expand(MinorMemo& memo, const Matrix& m, uint64_t R, uint64_t C, ExprPool& pool) {
  const int k = std::popcount(R);
  if (k == 1) return m.at(static_cast<std::size_t>(std::countr_zero(R)), static_cast<std::size_t>(std::countr_zero(C)));
  if (auto it = memo.values.find({R, C}); it != memo.values.end()) return it->second;
  if (budget::CheckResult s = may_continue(&memo); !s) return std::unexpected(s.error());

  // The selected rows and columns, in increasing order.
  std::vector<std::size_t> rows, cols;
  for (uint64_t b = R; b != 0; b &= b - 1) rows.push_back(static_cast<std::size_t>(std::countr_zero(b)));
  for (uint64_t b = C; b != 0; b &= b - 1) cols.push_back(static_cast<std::size_t>(std::countr_zero(b)));

  if (k >= 3) {
    bool numeric = true;
    for (std::size_t r : rows)
      if ((memo.symbolic_masks[r] & C) != 0) {
        numeric = false;
        break;
      }
    if (numeric) {
      std::vector<ExprId> entries;
      entries.reserve(rows.size() * cols.size());
      for (std::size_t r : rows)
        for (std::size_t c : cols) entries.push_back(m.at(r, c));
      auto v = flint_mat::check_det_rational(Matrix(std::move(entries), rows.size(), cols.size()), pool);
      if (!v) return std::unexpected(v.error());
      if (*v) {
        memo.values.emplace(std::pair{R, C}, **v);
        return **v;
      }
    }
  }

  CheckedDet result;
  if (k == 2) {
    result = det2(m.at(rows[0], cols[0]), m.at(rows[0], cols[1]), m.at(rows[1], cols[0]), m.at(rows[1], cols[1]),
                  pool);
  } else {
    const std::size_t r0 = rows.front();
    const uint64_t rest = R & ~(uint64_t{1} << r0);
    std::vector<ExprId> terms;
    terms.reserve(cols.size());
    for (std::size_t j = 0; j < cols.size(); ++j) {
      const CheckedDet sub = check_expand(memo, m, rest, C & ~(uint64_t{1} << cols[j]), pool);
      if (!sub) return sub;
      const ExprId s = pool.integer_i32(j % 2 == 0 ? 1 : -1);
      terms.push_back(pool.mul({s, m.at(r0, cols[j]), *sub}));
    }
    result = rules::simplified_or_stop(pool.add(std::move(terms)), pool);
  }
  if (result) memo.values.emplace(std::pair{R, C}, *result);
  return result;
}

std::expected<ExprId, MatrixError> det(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixError::NotSquare{});
  const std::size_t n = m.rows();
  if (n == 0) return pool.integer_i32(1);
  if (n <= kMemoRows) {
    MinorMemo memo = new_minor_memo(m, pool);
    // The whole expansion is admitted by its size first: one of 2^n blocks
    // is refused at once instead of after the memory it would take.
    if (auto r = budget::check_alloc_bytes(expansion_bytes(memo, n)); !r) {
      budget::record_refusal(r.error());
      return std::unexpected(MatrixError(r.error()));
    }
    const uint64_t full = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    const CheckedDet d = check_expand(memo, m, full, full, pool);
    if (!d) return std::unexpected(MatrixError(d.error()));
    return *d;
  }
  const CheckedDet d = check_det_cofactor(m, pool);
  if (!d) return std::unexpected(MatrixError(d.error()));
  return *d;
}

CheckedDet check_det_cofactor(const Matrix& m, ExprPool& pool) {
  const std::size_t n = m.rows();
  if (n == 1) return m.at(0, 0);
  if (budget::CheckResult s = may_continue(nullptr); !s) return std::unexpected(s.error());
  if (n == 2) return det2(m.at(0, 0), m.at(0, 1), m.at(1, 0), m.at(1, 1), pool);
  auto v = flint_mat::check_det_rational(m, pool);
  if (!v) return std::unexpected(v.error());
  if (*v) return **v;
  std::vector<ExprId> terms;
  terms.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const CheckedDet sub = check_det_cofactor(Matrix::minor(m, 0, i), pool);
    if (!sub) return sub;
    terms.push_back(pool.mul({pool.integer_i32(i % 2 == 0 ? 1 : -1), m.at(0, i), *sub}));
  }
  return rules::simplified_or_stop(pool.add(std::move(terms)), pool);
}

CheckedDet check_minor_det(const Matrix& m, std::size_t i, std::size_t j, MinorMemo& memo, ExprPool& pool) {
  const std::size_t n = m.rows();
  if (!m.is_square() || i >= n || j >= n) panic("a minor of a square matrix is square");
  if (n == 1) return pool.integer_i32(1);
  if (n <= kMemoRows) {
    const uint64_t full = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    return check_expand(memo, m, full & ~(uint64_t{1} << i), full & ~(uint64_t{1} << j), pool);
  }
  return check_det_cofactor(Matrix::minor(m, i, j), pool);
}

}  // namespace tessaryn::det
