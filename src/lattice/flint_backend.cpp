#include "lattice/flint_backend.h"

#include <flint/fmpz_lll.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <new>
#include <string>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/flint_int_matrix.h"
#include "flint/fmpz_bridge.h"
#include "flint/int_mat.h"
#include "flint/isolated.h"
#include "flint/nmod_mat.h"

namespace tessaryn::flint_backend {

using flint::FlintIntMatrix;

namespace {

// Whether the rows have full rank modulo a word-size prime (a lower bound
// of the rank over Q, so a full rank there proves independence).
bool full_rank_modular(FlintIntMatrix& m) {
  const slong r = static_cast<slong>(m.rows()), c = static_cast<slong>(m.cols());
  if (r > c) return false;
  const mp_limb_t p = n_nextprime(UWORD(1) << 62, 1);
  flint::NmodMat red(r, c, p);
  fmpz_mat_get_nmod_mat(red.get(), m.get());
  return nmod_mat_rank(red.get()) == r;
}

// Whether the rows are linearly independent: a full rank modulo a prime
// decides at once; otherwise FLINT's exact rank decides.
bool full_row_rank(FlintIntMatrix& m) {
  if (m.rows() > m.cols()) return false;
  if (full_rank_modular(m)) return true;
  return fmpz_mat_rank(m.get()) == static_cast<slong>(m.rows());
}

// Rows times rows times columns times the entries' bits from which FLINT's
// wrapper (its multiprecision variants and its own check, with no hook to
// poll: a tenth of a second on 60 rows of 145 bits, over a second on 110)
// runs in a child process that a budget stop kills; below it the call is
// short and the fork would cost about as much.
constexpr double kApartWork = 0x1p24 * 1.5;

// The entries of m, row by row, in hexadecimal separated by spaces; and
// read back into a matrix of the same shape (false on a text that is not
// one).
std::string entries_text(const FlintIntMatrix& m) {
  std::string out;
  for (std::size_t i = 0; i < m.rows(); ++i)
    for (std::size_t j = 0; j < m.cols(); ++j) {
      char* c = fmpz_get_str(nullptr, 16, m.entry(i, j));
      out += c;
      out += ' ';
      flint_free(c);
    }
  return out;
}

bool read_entries(FlintIntMatrix& m, const std::string& text) {
  std::size_t at = 0;
  std::string token;
  for (std::size_t i = 0; i < m.rows(); ++i)
    for (std::size_t j = 0; j < m.cols(); ++j) {
      const std::size_t end = text.find(' ', at);
      if (end == std::string::npos || end == at) return false;
      token.assign(text, at, end - at);
      if (fmpz_set_str(m.entry(i, j), token.c_str(), 16) != 0) return false;
      at = end + 1;
    }
  return at == text.size();
}

// fmpz_lll_wrapper on m (entries of at most `bits` bits) in place: apart
// for large matrices, here otherwise or when no child could run it. True
// when done; the refusal of a stop that ended the child (the isolated run
// carries it, and leaves it in the pending slot too).
std::expected<bool, budget::BudgetError> lll_wrapper(FlintIntMatrix& m, std::size_t bits, const fmpz_lll_t fl) {
  const double rows = static_cast<double>(m.rows());
  if (rows * rows * static_cast<double>(m.cols()) * static_cast<double>(bits) >= kApartWork) {
    flint::IsolatedRun run = flint::run_isolated([&] {
      fmpz_lll_wrapper(m.get(), nullptr, fl);
      return entries_text(m);
    });
    if (run.outcome == flint::IsolatedRun::Outcome::Stopped) {
      if (run.refusal) return std::unexpected(*run.refusal);
      return false;
    }
    if (run.outcome == flint::IsolatedRun::Outcome::OutOfMemory) throw std::bad_alloc();
    if (run.outcome == flint::IsolatedRun::Outcome::Done) {
      FlintIntMatrix r(m.rows(), m.cols());
      if (read_entries(r, run.output)) {
        fmpz_mat_swap(m.get(), r.get());
        return true;
      }
    }
  }
  fmpz_lll_wrapper(m.get(), nullptr, fl);
  return true;
}

}  // namespace

Integer matrix_entry(const FlintIntMatrix& m, std::size_t i, std::size_t j) {
  return flint::integer_from_fmpz(m.entry(i, j));
}

Row row_entries(const FlintIntMatrix& m, std::size_t i, std::size_t a, std::size_t b) {
  Row out;
  if (b > a) out.reserve(b - a);
  for (std::size_t j = a; j < b; ++j) out.push_back(matrix_entry(m, i, j));
  return out;
}

std::expected<std::optional<Rows>, budget::BudgetError> flint_lll(const Rows& rows, double delta, Effort effort,
                                                                  bool independent) {
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  const std::size_t n = rows.size(), m = rows[0].size();
  // FLINT's LLL cannot be interrupted: admit the matrix first.
  std::size_t bits = 1;
  for (const Row& r : rows)
    for (const Integer& v : r) bits = std::max(bits, v.bit_length());
  if (auto ok = budget::check_bit_alloc(bits + 64, n * m); !ok) {
    budget::record_refusal(ok.error());
    return std::unexpected(ok.error());
  }
  FlintIntMatrix B(n, m);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) B.set(i, j, rows[i][j]);
  if (!independent && !full_row_rank(B)) return std::nullopt;
  const double dF = std::min(std::max(delta, 0.99), 0.9999);
  fmpz_lll_t fl;
  fmpz_lll_context_init(fl, dF, 0.51, Z_BASIS, APPROX);
  if (effort == Effort::Thorough || fmpz_lll_d(B.get(), nullptr, fl) == -1) {
    auto w = lll_wrapper(B, bits, fl);
    if (!w) return std::unexpected(w.error());
    if (!*w) return std::nullopt;
  }
  Rows out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(row_entries(B, i, 0, m));
  return out;
}

std::expected<bool, budget::BudgetError> independent_modular(const Rows& rows) {
  if (rows.empty() || rows[0].empty()) return false;
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  const std::size_t n = rows.size(), m = rows[0].size();
  FlintIntMatrix B(n, m);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) B.set(i, j, rows[i][j]);
  return full_rank_modular(B);
}

Rows gram_rows(const Rows& rows) { return gram_rows(rows, 0, rows.size()); }

Rows gram_rows(const Rows& rows, std::size_t first, std::size_t last) {
  const std::size_t n = rows.size(), m = n == 0 ? 0 : rows[0].size();
  last = std::min(last, n);
  const std::size_t k = last > first ? last - first : 0;
  FlintIntMatrix B(k, m), Bt(m, n), G(k, n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      if (i >= first && i < last) B.set(i - first, j, rows[i][j]);
      Bt.set(j, i, rows[i][j]);
    }
  fmpz_mat_mul(G.get(), B.get(), Bt.get());
  Rows out;
  out.reserve(k);
  for (std::size_t i = 0; i < k; ++i) out.push_back(row_entries(G, i, 0, n));
  return out;
}

std::expected<Rows, budget::BudgetError> hnf_rows(const Rows& rows, std::size_t cols) {
  if (rows.empty() || cols == 0) return Rows{};
  std::vector<Integer> entries(rows.size() * cols);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() > cols) panic("hnf_rows: a row is longer than the column count");
    for (std::size_t j = 0; j < rows[i].size(); ++j) entries[i * cols + j] = rows[i][j];
  }
  auto h = flint_mat::hnf(entries, rows.size(), cols);
  if (!h) {
    budget::record_refusal(h.error());
    return std::unexpected(h.error());
  }
  Rows out;
  for (std::size_t i = 0; i < h->rows; ++i) {
    Row r(h->entries.begin() + static_cast<std::ptrdiff_t>(i * cols),
          h->entries.begin() + static_cast<std::ptrdiff_t>((i + 1) * cols));
    bool nonzero = false;
    for (const Integer& v : r) nonzero |= !v.is_zero();
    if (nonzero) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tessaryn::flint_backend
