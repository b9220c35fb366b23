#include "flint/int_mat.h"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"
#include "flint/flint_int_matrix.h"
#include "flint/int_det.h"
#include "flint/isolated.h"
#include "flint/poly_raw.h"
#include "flint/fmpq_bridge.h"
#include "flint/fmpz_bridge.h"
#include "flint/thread_cleanup.h"

namespace tessaryn {

std::string_view NormalFormError::code() const noexcept { return error_catalog::code_of(kind_); }

std::string NormalFormError::message() const {
  if (kind_ == Kind::RaggedRows) return error_catalog::format_message(code(), {row_, b_, a_});
  return error_catalog::format_message(code(), {a_, b_});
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

}  // namespace tessaryn

namespace tessaryn::flint_mat {

namespace {

using flint::FlintIntMatrix;

void check_shape(std::span<const Integer> entries, std::size_t rows, std::size_t cols) {
  if (rows != 0 && cols > std::numeric_limits<std::size_t>::max() / rows) panic("integer matrix shape overflows");
  if (entries.size() != rows * cols) panic("integer matrix entries do not match its shape (index out of range)");
}

void load(FlintIntMatrix& out, std::span<const Integer> entries, std::size_t cols) {
  for (std::size_t k = 0; k < entries.size(); ++k)
    fmpz_set_mpz(fmpz_mat_entry(out.get(), static_cast<slong>(k / cols), static_cast<slong>(k % cols)),
                 entries[k].get());
}

IntegerMatrix unload(FlintIntMatrix& m) {
  IntegerMatrix out;
  out.rows = m.rows();
  out.cols = m.cols();
  out.entries.reserve(out.rows * out.cols);
  for (slong i = 0; i < fmpz_mat_nrows(m.get()); ++i)
    for (slong j = 0; j < fmpz_mat_ncols(m.get()); ++j)
      out.entries.push_back(flint::integer_from_fmpz(fmpz_mat_entry(m.get(), i, j)));
  return out;
}

// log2 of the Hadamard bound of the largest minor: the sum over the rows of
// log2 of their Euclidean norms (at least 1 bit each), plus the dimension.
uint64_t hadamard_bits(std::span<const Integer> entries, std::size_t rows, std::size_t cols) {
  double total = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    uint64_t maxbits = 0;
    for (std::size_t j = 0; j < cols; ++j) maxbits = std::max<uint64_t>(maxbits, entries[i * cols + j].bit_length());
    total += static_cast<double>(maxbits) + 0.5 * std::log2(static_cast<double>(cols) + 1.0) + 1.0;
  }
  total += static_cast<double>(std::min(rows, cols)) + 64.0;
  if (total >= 1.8e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(total);
}

// The estimated word operations of an elimination of A: its entries times
// the pivots times the words of the Hadamard bound (plus one).
double elimination_words(std::span<const Integer> entries, std::size_t rows, std::size_t cols) {
  return static_cast<double>(rows) * static_cast<double>(cols) * static_cast<double>(std::min(rows, cols)) *
         (std::ceil(static_cast<double>(hadamard_bits(entries, rows, cols)) / 64.0) + 1.0);
}

// Admits `count` values of the Hadamard size of A, and polls the budget,
// charging a step per 2^14 of the estimated word operations of the
// elimination to come: each form is one FLINT call with nothing to poll
// inside, so a step limit that it would pass refuses it beforehand.
budget::CheckResult admit(std::span<const Integer> entries, std::size_t rows, std::size_t cols, uint64_t count) {
  const double words = elimination_words(entries, rows, cols);
  const uint64_t steps = static_cast<uint64_t>(std::min(words, 4.0e18)) >> 14;
  if (auto r = budget::check_charging(steps); !r) return r;
  if (count > budget::kMaxDenseTerms) return std::unexpected(budget::BudgetError(budget::BudgetError::ResultTooLarge{count * 8, budget::kMaxDenseTerms * 8}));
  return budget::check_bit_alloc(hadamard_bits(entries, rows, cols), count);
}

// Echelon forms of at least this much estimated work (entries times the
// pivots times the words of the Hadamard bound) run in a child process:
// about 0.1 s of FLINT's fraction-free elimination on this machine's kind of
// processor, one call with nothing to poll, against a start of the child of
// a few milliseconds.
constexpr double kIsolatedRrefWords = 8.0 * 1024 * 1024;

// fmpz_mat_rref(r, den, a) in a child process while this thread polls the
// budget: the rank, with r and den filled; a stop answers its refusal,
// recorded nowhere. When no child can be started, or its result cannot be
// read, the call runs here.
std::expected<uint64_t, Refusal> isolated_rref(FlintIntMatrix& r, flint::ScopedFmpz& den, FlintIntMatrix& a) {
  const slong m = fmpz_mat_nrows(a.get()), n = fmpz_mat_ncols(a.get());
  uint64_t rank = 0;
  const std::expected<flint::IsolatedOutcome, Refusal> outcome = flint::run_isolated_or_stop(
      [&](flint::IsolatedWriter& w) {
        const uint64_t k = static_cast<uint64_t>(fmpz_mat_rref(r.get(), den.get(), a.get()));
        std::string form(reinterpret_cast<const char*>(&k), sizeof k);
        flint::append_fmpz_vec(form, den.get(), 1);
        for (slong i = 0; i < m; ++i) flint::append_fmpz_vec(form, fmpz_mat_entry(r.get(), i, 0), n);
        return w.put(form.data(), form.size()) && w.flush();
      },
      [&](std::string_view v) {
        if (v.size() < sizeof rank) return false;
        std::memcpy(&rank, v.data(), sizeof rank);
        std::size_t at = sizeof rank;
        if (!flint::read_fmpz_vec(v, at, den.get(), 1)) return false;
        for (slong i = 0; i < m; ++i)
          if (!flint::read_fmpz_vec(v, at, fmpz_mat_entry(r.get(), i, 0), n)) return false;
        return at == v.size();
      },
      flint::StopPolls::Returning);
  if (!outcome) return std::unexpected(outcome.error());
  switch (*outcome) {
    case flint::IsolatedOutcome::Done: return rank;
    case flint::IsolatedOutcome::OutOfMemory: throw std::bad_alloc();
    case flint::IsolatedOutcome::Stopped:
    case flint::IsolatedOutcome::Failed: break;
  }
  return static_cast<uint64_t>(fmpz_mat_rref(r.get(), den.get(), a.get()));
}

}  // namespace

std::expected<IntegerMatrix, Refusal> hnf(std::span<const Integer> entries, std::size_t rows, std::size_t cols) {
  check_shape(entries, rows, cols);
  if (rows == 0 || cols == 0) return IntegerMatrix{{}, rows, cols};
  if (auto r = admit(entries, rows, cols, rows * cols); !r) return std::unexpected(r.error());
  flint::register_thread_cleanup();
  FlintIntMatrix a(rows, cols), h(rows, cols);
  load(a, entries, cols);
  fmpz_mat_hnf(h.get(), a.get());
  IntegerMatrix out = unload(h);
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  return out;
}

std::expected<std::pair<IntegerMatrix, IntegerMatrix>, Refusal> hnf_transform(std::span<const Integer> entries,
                                                                              std::size_t rows, std::size_t cols) {
  check_shape(entries, rows, cols);
  if (rows == 0 || cols == 0) return std::pair{IntegerMatrix{{}, rows, cols}, IntegerMatrix::identity(rows)};
  if (auto r = admit(entries, rows, cols, rows * cols + rows * rows); !r) return std::unexpected(r.error());
  flint::register_thread_cleanup();
  FlintIntMatrix a(rows, cols), h(rows, cols), u(rows, rows);
  load(a, entries, cols);
  fmpz_mat_hnf_transform(h.get(), u.get(), a.get());
  std::pair out{unload(h), unload(u)};
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  return out;
}

std::expected<std::vector<Integer>, Refusal> snf_diagonal(std::span<const Integer> entries, std::size_t rows,
                                                          std::size_t cols) {
  check_shape(entries, rows, cols);
  const std::size_t diag = std::min(rows, cols);
  std::vector<Integer> out(diag);
  if (diag == 0) return out;
  if (auto r = admit(entries, rows, cols, 2 * rows * cols); !r) return std::unexpected(r.error());
  flint::register_thread_cleanup();
  FlintIntMatrix a(rows, cols), h(rows, cols);
  load(a, entries, cols);
  fmpz_mat_hnf(h.get(), a.get());
  // The rank: the non-zero rows of the Hermite form come first.
  std::size_t rank = 0;
  while (rank < rows && !fmpz_mat_is_zero_row(h.get(), static_cast<slong>(rank))) ++rank;
  if (rank == 0) return out;
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  // A non-singular upper triangular rank x rank block with the same Smith
  // form: the non-zero rows when they are square, else the Hermite form of
  // their transpose.
  FlintIntMatrix t(rank, rank);
  if (rank == cols) {
    for (std::size_t i = 0; i < rank; ++i)
      for (std::size_t j = 0; j < rank; ++j)
        fmpz_set(fmpz_mat_entry(t.get(), static_cast<slong>(i), static_cast<slong>(j)),
                 fmpz_mat_entry(h.get(), static_cast<slong>(i), static_cast<slong>(j)));
  } else {
    FlintIntMatrix rt(cols, rank), k(cols, rank);
    for (std::size_t i = 0; i < rank; ++i)
      for (std::size_t j = 0; j < cols; ++j)
        fmpz_set(fmpz_mat_entry(rt.get(), static_cast<slong>(j), static_cast<slong>(i)),
                 fmpz_mat_entry(h.get(), static_cast<slong>(i), static_cast<slong>(j)));
    fmpz_mat_hnf(k.get(), rt.get());
    for (std::size_t i = 0; i < rank; ++i)
      for (std::size_t j = 0; j < rank; ++j)
        fmpz_set(fmpz_mat_entry(t.get(), static_cast<slong>(i), static_cast<slong>(j)),
                 fmpz_mat_entry(k.get(), static_cast<slong>(i), static_cast<slong>(j)));
    if (auto r = budget::check(); !r) return std::unexpected(r.error());
  }
  flint::ScopedFmpz d;
  fmpz_one(d.get());
  for (std::size_t i = 0; i < rank; ++i)
    fmpz_mul(d.get(), d.get(), fmpz_mat_entry(t.get(), static_cast<slong>(i), static_cast<slong>(i)));
  fmpz_abs(d.get(), d.get());
  if (fmpz_is_zero(d.get())) panic("snf_diagonal: the triangular block of full rank is singular");
  FlintIntMatrix s(rank, rank);
  fmpz_mat_snf_iliopoulos(s.get(), t.get(), d.get());
  for (std::size_t i = 0; i < rank; ++i) {
    out[i] = flint::integer_from_fmpz(fmpz_mat_entry(s.get(), static_cast<slong>(i), static_cast<slong>(i)));
    mpz_abs(out[i].get(), out[i].get());
  }
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  return out;
}

std::expected<Rref, Refusal> rref(std::span<const Integer> entries, std::size_t rows, std::size_t cols) {
  check_shape(entries, rows, cols);
  Rref out;
  out.den = Integer(1);
  out.r = IntegerMatrix{std::vector<Integer>(rows * cols), rows, cols};
  if (rows == 0 || cols == 0) return out;
  if (auto r = admit(entries, rows, cols, rows * cols + 1); !r) return std::unexpected(r.error());
  flint::register_thread_cleanup();
  FlintIntMatrix a(rows, cols), rr(rows, cols);
  load(a, entries, cols);
  flint::ScopedFmpz den;
  if (elimination_words(entries, rows, cols) >= kIsolatedRrefWords) {
    auto rank = isolated_rref(rr, den, a);
    if (!rank) return std::unexpected(std::move(rank.error()));
    out.rank = *rank;
  } else {
    out.rank = static_cast<uint64_t>(fmpz_mat_rref(rr.get(), den.get(), a.get()));
  }
  out.den = flint::integer_from_fmpz(den.get());
  out.r = unload(rr);
  if (auto r = budget::check(); !r) return std::unexpected(r.error());
  return out;
}

std::expected<Integer, Refusal> det(std::span<const Integer> entries, std::size_t n) {
  check_shape(entries, n, n);
  if (n == 0) return Integer(1);
  if (auto r = admit(entries, n, n, 4); !r) return std::unexpected(r.error());
  flint::register_thread_cleanup();
  FlintIntMatrix a(n, n);
  load(a, entries, n);
  flint::ScopedFmpz d;
  if (auto done = flint::integer_det(d.get(), a.get()); !done) return std::unexpected(std::move(done.error()));
  return flint::integer_from_fmpz(d.get());
}

std::expected<std::optional<ExprId>, Refusal> det_rational(std::span<const ExprId> entries, std::size_t n,
                                                           ExprPool& pool) {
  if (n != 0 && entries.size() < n * n) panic("det of a non-square matrix");
  if (n == 0) return pool.integer_i32(1);
  std::vector<Rational> values;
  values.reserve(n * n);
  for (std::size_t k = 0; k < n * n; ++k) {
    auto q = pool.as_rational(entries[k]);
    if (!q) return std::nullopt;
    values.push_back(std::move(*q));
  }
  // Row l scaled by the lcm L_l of its denominators.
  std::vector<Integer> ints;
  ints.reserve(n * n);
  Integer scale(1);
  for (std::size_t l = 0; l < n; ++l) {
    Integer lcm(1);
    for (std::size_t j = 0; j < n; ++j) mpz_lcm(lcm.get(), lcm.get(), values[l * n + j].den_ptr());
    for (std::size_t j = 0; j < n; ++j) {
      const Rational& q = values[l * n + j];
      Integer v;
      mpz_divexact(v.get(), lcm.get(), q.den_ptr());
      mpz_mul(v.get(), v.get(), q.num_ptr());
      ints.push_back(std::move(v));
    }
    scale *= lcm;
  }
  auto d = det(ints, n);
  if (!d) {
    budget::record_refusal(d.error());
    return std::unexpected(d.error());
  }
  return pool.rational_from_parts(std::move(*d), std::move(scale));
}

}  // namespace tessaryn::flint_mat
