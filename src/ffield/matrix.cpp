#include "ffield/matrix.h"

#include <flint/fq_nmod_mat.h>
#include <flint/fq_nmod_poly.h>
#include <flint/fq_nmod_vec.h>
#include <flint/nmod_mat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "elim/elim.h"
#include "budget/work_meter.h"
#include "flint/fq_nmod_owner.h"
#include "flint/isolated.h"
#include "flint/nmod_mat.h"
#include "flint/nmod_poly_owner.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::ffield {

struct GfMatrix::Storage {
  // Prime form: an nmod_mat modulo p.
  std::optional<flint::NmodMat> prime;
  // Extension form: the field handle that keeps the context alive, and the
  // fq_nmod_mat in it.
  std::optional<FiniteField> ext_field;
  fq_nmod_mat_t ext;
  bool ext_live = false;

  const fq_nmod_ctx_struct* ctx() const {
    return static_cast<const fq_nmod_ctx_struct*>(ext_field->flint_context());
  }
  ~Storage() {
    if (ext_live) fq_nmod_mat_clear(ext, ctx());
  }
};

namespace {

uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}
uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

nmod_mat_struct* NM(GfMatrix& m) { return static_cast<nmod_mat_struct*>(m.flint_matrix()); }
const nmod_mat_struct* NM(const GfMatrix& m) { return static_cast<const nmod_mat_struct*>(m.flint_matrix()); }
fq_nmod_mat_struct* FM(GfMatrix& m) { return static_cast<fq_nmod_mat_struct*>(m.flint_matrix()); }
const fq_nmod_mat_struct* FM(const GfMatrix& m) { return static_cast<const fq_nmod_mat_struct*>(m.flint_matrix()); }
slong S(uint64_t v) { return static_cast<slong>(v); }

// Eliminations over a prime field of at least this much work (rows · cols ·
// min(rows, cols)) run here, a pivot at a time with budget polls between
// pivots; smaller ones go to FLINT's blocked eliminations, which are several
// times faster but cannot be stopped, and end within a second below it.
constexpr uint64_t kPolledWork = uint64_t{1} << 30;
// The same bound for a product (rows · inner · cols), taken in blocks of rows.
constexpr uint64_t kPolledProduct = uint64_t{1} << 28;
// Entry updates between two polls of the budget.
constexpr uint64_t kPollEntries = uint64_t{1} << 21;

// Over an extension field an entry is a polynomial with its own allocation:
// making one takes about 60 ns, an entry-wise operation tens of ns. Matrices
// of at least this many entries are made, copied and read with the budget
// polled (below it the unpolled work ends within about 30 ms).
constexpr uint64_t kPolledFqEntries = uint64_t{1} << 19;
// The work units (budget::WorkMeter) charged per extension entry visited: a
// step per 1024 entries.
constexpr uint64_t kFqEntryWork = 16;
// FLINT's eliminations over an extension field (LU with blocked products
// by Kronecker substitution) are 1.5 to 10 times faster than an
// elimination a pivot at a time (measured at 300 to 600 rows over GF(2^2),
// GF(3^5) and GF(65537^2)), and single calls that poll nothing: those of at
// least this much work (rows · cols · min(rows, cols) · k, about 2 to 7 ns
// a unit) run in a child process that a stop ends. So do products of at
// least kIsolatedFqProduct (rows · inner · cols · k, under 1 ns a unit):
// FLINT's product in blocks of rows repeats the substitution of the right
// factor per block, 1.3 to 2 times slower at 1000 rows. Either threshold
// leaves at most about 30 ms unpolled, and a child starts in milliseconds.
constexpr uint64_t kIsolatedFqWork = uint64_t{1} << 22;
constexpr uint64_t kIsolatedFqProduct = uint64_t{1} << 24;
// The characteristic polynomial: FLINT's is an unblocked O(n^3) reduction
// (about 25 to 50 ns per unit of n^3 · k), which the polled reduction to
// Hessenberg form matches in speed; it runs from n^3 · k at least this.
constexpr uint64_t kPolledFqCharpoly = uint64_t{1} << 20;

struct Echelon {
  std::vector<slong> pivots;  // the pivot column of each non-zero row, ascending
  bool odd = false;           // an odd number of row swaps
};

// The rows of an nmod_mat as the matrix of elim::eliminate: row swaps
// exchange row pointers (their parity kept), the pivot row is scaled to 1
// in the reduced sweep, and rows are cleared from the pivot column on by
// FLINT's vector operations. The entry updates are counted, and the budget
// polled once they pass kPollEntries, at the next column (the sweep makes
// no other change in between), a step per 16384; a stop is kept in `stop`.
struct NmodRows {
  nmod_mat_struct* a;
  bool reduced;
  bool odd = false;
  mp_limb_t scale = 1;
  uint64_t work = 0;
  std::optional<budget::BudgetError> stop{};

  std::size_t rows() const { return static_cast<std::size_t>(a->r); }
  bool is_zero(std::size_t i, std::size_t l) const { return a->rows[i][l] == 0; }
  void swap_rows(std::size_t p, std::size_t r, std::size_t) {
    std::swap(a->rows[p], a->rows[r]);
    odd = !odd;
  }
  bool pivot(std::size_t r, std::size_t l) {
    mp_limb_t* pr = a->rows[r];
    const slong len = a->c - S(l);
    scale = n_invmod(pr[l], a->mod.n);
    if (reduced) {
      _nmod_vec_scalar_mul_nmod(pr + l, pr + l, len, scale, a->mod);
      scale = 1;
    }
    work += static_cast<uint64_t>(a->r) * static_cast<uint64_t>(len);
    return true;
  }
  void clear(std::size_t b, std::size_t r, std::size_t l) {
    const mp_limb_t c = nmod_mul(a->rows[b][l], scale, a->mod);
    _nmod_vec_scalar_addmul_nmod(a->rows[b] + l, a->rows[r] + l, a->c - S(l), nmod_neg(c, a->mod), a->mod);
  }
  bool stop_column() {
    if (work < kPollEntries) return false;
    budget::CheckResult r = budget::poll(work >> 14);
    work = 0;
    if (!r) stop = std::move(r.error());
    return !r;
  }
  static constexpr bool stop_row() noexcept { return false; }
};

// Brings `a` (in place) to a row echelon form, reduced (pivots 1, zeros above
// them) when `reduced`, by the one elimination sweep; only the first
// `limit_cols` columns are searched for pivots (the rest ride along, as the
// right half of an augmented matrix does). The budget's refusal once it
// stops the sweep (also left pending).
std::expected<Echelon, budget::BudgetError> echelon(nmod_mat_struct* a, bool reduced, slong limit_cols) {
  NmodRows m{a, reduced};
  std::vector<std::size_t> pivots;
  const elim::Sweep sweep = reduced ? elim::Sweep::reduce : elim::Sweep::forward;
  // The reducing and forward sweeps end done or stopped by a poll.
  if (elim::eliminate(m, static_cast<std::size_t>(limit_cols), sweep, &pivots) != elim::Outcome::done ||
      m.stop_column()) {
    if (!m.stop) panic("GfMatrix: an elimination stopped without a budget refusal");
    return std::unexpected(std::move(*m.stop));
  }
  Echelon e;
  e.pivots.assign(pivots.begin(), pivots.end());
  e.odd = m.odd;
  return e;
}

// The characteristic polynomial det(x·I − A) of a square matrix over Z/p,
// ascending and monic: A is brought to upper Hessenberg form by similarity
// (eliminations below the subdiagonal, each row operation paired with the
// inverse column operation), whose polynomial follows from a recurrence on
// its leading minors. Polls the budget as echelon does; the refusal on a
// stop (also left pending).
std::expected<std::vector<mp_limb_t>, budget::BudgetError> polled_charpoly(nmod_mat_struct* h) {
  const slong n = h->r;
  const nmod_t mod = h->mod;
  uint64_t work = 0;
  auto poll = [&](uint64_t done) -> budget::CheckResult {
    work += done;
    if (work < kPollEntries) return {};
    const uint64_t steps = work >> 14;
    work = 0;
    return budget::poll(steps);
  };
  for (slong j = 0; j + 2 < n; ++j) {
    slong piv = -1;
    for (slong i = j + 1; i < n; ++i)
      if (h->rows[i][j] != 0) {
        piv = i;
        break;
      }
    if (piv < 0) continue;
    if (piv != j + 1) {
      std::swap(h->rows[piv], h->rows[j + 1]);
      for (slong r = 0; r < n; ++r) std::swap(h->rows[r][piv], h->rows[r][j + 1]);
    }
    const mp_limb_t inv = n_invmod(h->rows[j + 1][j], mod.n);
    for (slong k = j + 2; k < n; ++k) {
      if (h->rows[k][j] == 0) continue;
      const mp_limb_t u = nmod_mul(h->rows[k][j], inv, mod);
      // row k -= u · row (j+1); then column (j+1) += u · column k.
      _nmod_vec_scalar_addmul_nmod(h->rows[k], h->rows[j + 1], n, nmod_neg(u, mod), mod);
      for (slong r = 0; r < n; ++r)
        h->rows[r][j + 1] = nmod_add(h->rows[r][j + 1], nmod_mul(u, h->rows[r][k], mod), mod);
    }
    if (auto r = poll(static_cast<uint64_t>(n) * static_cast<uint64_t>(n - j)); !r) return std::unexpected(r.error());
  }
  // p_m, the polynomial of the leading m x m block, ascending.
  std::vector<std::vector<mp_limb_t>> p(static_cast<std::size_t>(n) + 1);
  p[0] = {1};
  for (slong m = 1; m <= n; ++m) {
    std::vector<mp_limb_t>& pm = p[static_cast<std::size_t>(m)];
    const std::vector<mp_limb_t>& prev = p[static_cast<std::size_t>(m - 1)];
    pm.assign(static_cast<std::size_t>(m) + 1, 0);
    const mp_limb_t diag = h->rows[m - 1][m - 1];
    for (std::size_t k = 0; k < prev.size(); ++k) {
      pm[k + 1] = nmod_add(pm[k + 1], prev[k], mod);
      pm[k] = nmod_sub(pm[k], nmod_mul(diag, prev[k], mod), mod);
    }
    mp_limb_t t = 1;
    for (slong i = 1; i < m; ++i) {
      t = nmod_mul(t, h->rows[m - i][m - i - 1], mod);
      if (t == 0) break;
      const mp_limb_t c = nmod_mul(h->rows[m - i - 1][m - 1], t, mod);
      if (c == 0) continue;
      const std::vector<mp_limb_t>& q = p[static_cast<std::size_t>(m - i - 1)];
      for (std::size_t k = 0; k < q.size(); ++k) pm[k] = nmod_sub(pm[k], nmod_mul(c, q[k], mod), mod);
    }
    if (auto r = poll(static_cast<uint64_t>(m) * static_cast<uint64_t>(m)); !r) return std::unexpected(r.error());
  }
  return std::move(p[static_cast<std::size_t>(n)]);
}

bool polled(const GfMatrix& m, bool prime) {
  const uint64_t r = m.rows(), c = m.cols(), k = std::min(r, c);
  // The product saturates rather than wraps (the entry count is below 2^32).
  return prime && k != 0 && r * c >= kPolledWork / k;
}

// A computation's result without the form its work wrote (a child's
// result is read back in that form): a broken invariant.
[[noreturn]] void malformed(Shape shape) {
  panic("GfMatrix: a " + std::to_string(shape.first) + "x" + std::to_string(shape.second) +
        " operation answered a result of another form");
}

// The stop of a poll, as the family's value (poll() also left it pending).
std::unexpected<FiniteFieldError> stop(const budget::BudgetError& refusal) {
  return std::unexpected(FiniteFieldError(refusal));
}

// The coefficients 0..k-1 of an fq_nmod value, reduced and trimmed.
GfElement read_fq(const fq_nmod_struct* e, uint32_t k, uint64_t p) {
  GfElement out(k);
  for (uint32_t i = 0; i < k; ++i) out[i] = nmod_poly_get_coeff_ui(e, S(i)) % p;
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

// A fq_nmod value's coefficients, any degree, reduced and trimmed; more
// than k of them is a broken invariant.
GfElement read_fq_checked(const fq_nmod_struct* e, uint32_t k, uint64_t p) {
  const slong d = nmod_poly_degree(e);
  GfElement out;
  for (slong i = 0; i <= d; ++i) out.push_back(nmod_poly_get_coeff_ui(e, i) % p);
  while (!out.empty() && out.back() == 0) out.pop_back();
  if (out.size() > k) panic("GfMatrix: a reduced field element has more coefficients than the field's degree");
  return out;
}

void write_fq(fq_nmod_struct* e, std::span<const uint64_t> coeffs) {
  nmod_poly_zero(e);
  for (std::size_t i = 0; i < coeffs.size(); ++i) nmod_poly_set_coeff_ui(e, S(i), coeffs[i]);
}

// The coefficients of an fq_nmod value, zero padded to k words.
void pack_fq(const fq_nmod_struct* e, uint32_t k, uint64_t* out) {
  const slong len = std::min<slong>(e->length, static_cast<slong>(k));
  for (slong i = 0; i < len; ++i) out[i] = e->coeffs[i];
  for (uint32_t i = static_cast<uint32_t>(len); i < k; ++i) out[i] = 0;
}

// Sets an fq_nmod value to the k reduced coefficients at `w`.
void unpack_fq(fq_nmod_struct* e, const uint64_t* w, uint32_t k) {
  slong len = static_cast<slong>(k);
  while (len > 0 && w[len - 1] == 0) --len;
  nmod_poly_fit_length(e, len);
  for (slong i = 0; i < len; ++i) e->coeffs[i] = w[i];
  _nmod_poly_set_length(e, len);
}

// Whether an extension matrix has enough entries for its making, copies
// and entry-wise operations to poll.
bool large_fq(bool prime, uint64_t rows, uint64_t cols) {
  return !prime && rows * cols >= kPolledFqEntries;
}

// Calls row(i) for every row i, polling the budget after each row's `cols`
// entries when `polled`; the refusal on a stop (also left in the thread's
// slot).
template <class Row>
budget::CheckResult each_row(uint64_t rows, uint64_t cols, bool polled, Row&& row) {
  budget::WorkMeter meter;
  for (uint64_t i = 0; i < rows; ++i) {
    row(i);
    if (!polled) continue;
    if (auto s = meter.poll(std::max<uint64_t>(cols, 1) * kFqEntryWork); !s) return s;
  }
  return {};
}

// A new extension matrix of a's shape whose row i is written by
// op(i, its row, row i of a, the row length, the context), made and filled
// with the budget polled; the stopped error on a stop.
template <class RowOp>
std::expected<GfMatrix, FiniteFieldError> rowwise_polled(const GfMatrix& a, RowOp op) {
  auto r = GfMatrix::zeros_polled(a.field(), a.rows(), a.cols());
  if (!r) return r;
  const auto* ctx = static_cast<const fq_nmod_ctx_struct*>(a.field().flint_context());
  if (auto s = each_row(a.rows(), a.cols(), true,
                        [&](uint64_t i) { op(i, FM(*r)->rows[i], FM(a)->rows[i], S(a.cols()), ctx); });
      !s)
    return stop(s.error());
  return r;
}

// Initialises `m` as fq_nmod_mat_init does (the entries one flint_malloc'd
// array, each entry fq_nmod_init'ed, rows[i] = entries + i·cols, so that
// fq_nmod_mat_clear frees it), polling the budget every 4096 entries. The
// refusal on a stop (also left in the thread's slot), with everything made so
// far freed. rows and cols are non-zero.
budget::CheckResult fq_mat_init_polled(fq_nmod_mat_struct* m, slong rows, slong cols, const fq_nmod_ctx_struct* ctx) {
  const uint64_t total = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
  auto* row_ptrs = static_cast<fq_nmod_struct**>(flint_malloc(static_cast<std::size_t>(rows) * sizeof(fq_nmod_struct*)));
  auto* entries = static_cast<fq_nmod_struct*>(flint_malloc(static_cast<std::size_t>(total) * sizeof(fq_nmod_struct)));
  constexpr uint64_t kChunk = 4096;
  budget::WorkMeter meter;
  for (uint64_t t = 0; t < total; t += kChunk) {
    const uint64_t end = std::min(total, t + kChunk);
    for (uint64_t u = t; u < end; ++u) fq_nmod_init(entries + u, ctx);
    if (auto s = meter.poll((end - t) * kFqEntryWork); !s) {
      for (uint64_t u = 0; u < end; ++u) fq_nmod_clear(entries + u, ctx);
      flint_free(entries);
      flint_free(row_ptrs);
      return s;
    }
  }
  for (slong i = 0; i < rows; ++i) row_ptrs[i] = entries + i * cols;
  m->entries = entries;
  m->rows = row_ptrs;
  m->r = rows;
  m->c = cols;
  return {};
}

// The characteristic polynomial det(x·I − A) over GF(p^k), ascending and
// monic, by the reduction of polled_charpoly (Hessenberg form by
// similarity, then the recurrence on the leading minors) on fq_nmod
// entries, in place on `h`. The budget is polled after each row operation
// and each step of the recurrence; the stop as the error value.
std::expected<std::vector<GfElement>, FiniteFieldError> polled_fq_charpoly(fq_nmod_mat_struct* h, const fq_nmod_ctx_struct* ctx,
                                                         uint32_t k, uint64_t p) {
  const slong n = h->r;
  budget::WorkMeter meter;
  const uint64_t unit = kFqEntryWork * k;
  flint::ScopedFqNmod inv(ctx), u(ctx), t(ctx);
  for (slong j = 0; j + 2 < n; ++j) {
    slong piv = -1;
    for (slong i = j + 1; i < n; ++i)
      if (!fq_nmod_is_zero(h->rows[i] + j, ctx)) {
        piv = i;
        break;
      }
    if (piv < 0) continue;
    if (piv != j + 1) {
      std::swap(h->rows[piv], h->rows[j + 1]);
      for (slong r = 0; r < n; ++r) fq_nmod_swap(h->rows[r] + piv, h->rows[r] + j + 1, ctx);
    }
    fq_nmod_inv(inv.get(), h->rows[j + 1] + j, ctx);
    for (slong q = j + 2; q < n; ++q) {
      if (fq_nmod_is_zero(h->rows[q] + j, ctx)) continue;
      fq_nmod_mul(u.get(), h->rows[q] + j, inv.get(), ctx);
      // row q -= u · row (j+1); then column (j+1) += u · column q.
      _fq_nmod_vec_scalar_submul_fq_nmod(h->rows[q] + j, h->rows[j + 1] + j, n - j, u.get(), ctx);
      for (slong r = 0; r < n; ++r) {
        fq_nmod_mul(t.get(), u.get(), h->rows[r] + q, ctx);
        fq_nmod_add(h->rows[r] + j + 1, h->rows[r] + j + 1, t.get(), ctx);
      }
      if (auto s = meter.poll(static_cast<uint64_t>(2 * n - j) * unit); !s) return stop(s.error());
    }
    if (auto s = meter.poll(static_cast<uint64_t>(n) * unit); !s) return stop(s.error());
  }
  // p_m, the polynomial of the leading m x m block.
  std::deque<flint::ScopedFqNmodPoly> pm;
  for (slong m = 0; m <= n; ++m) pm.emplace_back(ctx);
  fq_nmod_poly_one(pm[0].get(), ctx);
  for (slong m = 1; m <= n; ++m) {
    fq_nmod_poly_struct* cur = pm[static_cast<std::size_t>(m)].get();
    const fq_nmod_poly_struct* prev = pm[static_cast<std::size_t>(m - 1)].get();
    fq_nmod_poly_shift_left(cur, prev, 1, ctx);
    fq_nmod_poly_scalar_submul_fq_nmod(cur, prev, h->rows[m - 1] + m - 1, ctx);
    fq_nmod_one(t.get(), ctx);
    for (slong i = 1; i < m; ++i) {
      fq_nmod_mul(t.get(), t.get(), h->rows[m - i] + m - i - 1, ctx);
      if (fq_nmod_is_zero(t.get(), ctx)) break;
      fq_nmod_mul(u.get(), h->rows[m - i - 1] + m - 1, t.get(), ctx);
      if (fq_nmod_is_zero(u.get(), ctx)) continue;
      fq_nmod_poly_scalar_submul_fq_nmod(cur, pm[static_cast<std::size_t>(m - i - 1)].get(), u.get(), ctx);
      if (auto s = meter.poll(static_cast<uint64_t>(m - i) * unit); !s) return stop(s.error());
    }
    if (auto s = meter.poll(static_cast<uint64_t>(m) * unit); !s) return stop(s.error());
  }
  const fq_nmod_poly_struct* cp = pm[static_cast<std::size_t>(n)].get();
  std::vector<GfElement> out;
  const slong len = fq_nmod_poly_length(cp, ctx);
  flint::ScopedFqNmod c(ctx);
  for (slong i = 0; i < len; ++i) {
    fq_nmod_poly_get_coeff(c.get(), cp, i, ctx);
    out.push_back(read_fq_checked(c.get(), k, p));
  }
  return out;
}


// The small results (a rank, a flag, an element's coefficients) and the
// matrices of one FLINT computation over an extension field.
struct FqResult {
  std::vector<uint64_t> words;
  std::vector<GfMatrix> matrices;
};

// Whether an extension-field computation of `work` units (see
// kIsolatedFqWork) or with an operand or result of `entries` entries runs in
// a child.
bool isolated_fq(uint64_t work, uint64_t threshold, uint64_t entries) {
  return work >= threshold || entries >= kPolledFqEntries;
}

// rows · cols · min(rows, cols) · k, saturated.
uint64_t elimination_work(uint64_t rows, uint64_t cols, uint32_t k) {
  return sat_mul(sat_mul(sat_mul(rows, cols), std::min(rows, cols)), k);
}

// `compute` run here when `isolated` is false, else in a child process
// (flint::run_isolated_with) while this thread polls the budget: the child
// writes the words, the matrices' shapes and their entries (k words each,
// row-major), which are read back into matrices made and filled here with
// the budget polled. The stop as the error value (also left in the
// thread's slot); std::bad_alloc when the child ran out of memory; the
// computation here when no child could be started or its output could not
// be read.
std::expected<FqResult, FiniteFieldError> fq_result(const FiniteField& field, bool isolated,
                                                    const std::function<FqResult()>& compute) {
  if (!isolated) return compute();
  const uint32_t k = field.degree();
  FqResult out;
  std::optional<FiniteFieldError> stopped;
  const std::expected<flint::IsolatedOutcome, budget::BudgetError> outcome = flint::run_isolated_or_stop(
      [&](flint::IsolatedWriter& w) {
        const FqResult r = compute();
        std::vector<uint64_t> head;
        head.push_back(r.words.size());
        head.insert(head.end(), r.words.begin(), r.words.end());
        head.push_back(r.matrices.size());
        for (const GfMatrix& m : r.matrices) {
          head.push_back(m.rows());
          head.push_back(m.cols());
        }
        if (!w.put(head.data(), head.size() * sizeof(uint64_t))) return false;
        // Large bodies go out from where they lie: they live until the flush.
        std::deque<std::vector<uint64_t>> bodies;
        for (const GfMatrix& m : r.matrices) {
          std::vector<uint64_t>& b = bodies.emplace_back(m.rows() * m.cols() * k);
          const fq_nmod_mat_struct* a = FM(m);
          for (uint64_t i = 0; i < m.rows(); ++i)
            for (uint64_t j = 0; j < m.cols(); ++j) pack_fq(a->rows[i] + j, k, b.data() + (i * m.cols() + j) * k);
          if (!b.empty() && !w.put(b.data(), b.size() * sizeof(uint64_t))) return false;
        }
        return w.flush();
      },
      [&](std::string_view v) {
        std::size_t at = 0;
        auto word = [&](uint64_t& x) {
          if (v.size() - at < sizeof x) return false;
          std::memcpy(&x, v.data() + at, sizeof x);
          at += sizeof x;
          return true;
        };
        uint64_t count = 0;
        if (!word(count) || count > (v.size() - at) / sizeof(uint64_t)) return false;
        out.words.resize(count);
        for (uint64_t& x : out.words) word(x);
        if (!word(count) || count > 2) return false;
        std::vector<Shape> shapes(count);
        for (Shape& sh : shapes)
          if (!word(sh.first) || !word(sh.second)) return false;
        std::vector<uint64_t> e(k);
        for (const Shape& sh : shapes) {
          const auto [r, c] = sh;
          if (r != 0 && c > kMaxMatrixEntries / r) return false;
          if ((v.size() - at) / sizeof(uint64_t) / k < r * c) return false;
          auto m = GfMatrix::zeros_polled(field, r, c);
          if (!m) {
            stopped = std::move(m.error());
            return false;
          }
          fq_nmod_mat_struct* a = FM(*m);
          const budget::CheckResult filled = each_row(r, c, true, [&](uint64_t i) {
            for (uint64_t j = 0; j < c; ++j) {
              std::memcpy(e.data(), v.data() + at, k * sizeof(uint64_t));
              at += k * sizeof(uint64_t);
              unpack_fq(a->rows[i] + j, e.data(), k);
            }
          });
          if (!filled) {
            stopped = FiniteFieldError(filled.error());
            return false;
          }
          out.matrices.push_back(std::move(*m));
        }
        return at == v.size();
      });
  if (!outcome) return stop(outcome.error());
  switch (*outcome) {
    case flint::IsolatedOutcome::Done: return out;
    case flint::IsolatedOutcome::Stopped: panic("GfMatrix: an isolated run stopped without a refusal");
    case flint::IsolatedOutcome::OutOfMemory: throw std::bad_alloc();
    case flint::IsolatedOutcome::Failed:
      if (stopped) return std::unexpected(std::move(*stopped));
      break;
  }
  return compute();
}

}  // namespace

// --- construction ------------------------------------------------------------------------

GfMatrix::GfMatrix(FiniteField field, uint64_t rows, uint64_t cols)
    : field_(std::move(field)), rows_(rows), cols_(cols), s_(std::make_unique<Storage>()) {
  flint::register_thread_cleanup();
  if (field_.is_prime_field()) {
    s_->prime.emplace(S(rows), S(cols), field_.characteristic());
  } else {
    if (field_.flint_context() == nullptr) panic("GfMatrix: an extension field without a FLINT context");
    s_->ext_field = field_;
    fq_nmod_mat_init(s_->ext, S(rows), S(cols), s_->ctx());
    s_->ext_live = true;
  }
}

GfMatrix::GfMatrix(FiniteField field, uint64_t rows, uint64_t cols, Unallocated)
    : field_(std::move(field)), rows_(rows), cols_(cols), s_(std::make_unique<Storage>()) {
  flint::register_thread_cleanup();
  if (field_.flint_context() == nullptr) panic("GfMatrix: an extension field without a FLINT context");
  s_->ext_field = field_;
}

GfMatrix::GfMatrix(const GfMatrix& other) : GfMatrix(other.field_, other.rows_, other.cols_) {
  if (s_->prime) {
    nmod_mat_set(NM(*this), NM(other));
  } else {
    fq_nmod_mat_set(FM(*this), FM(other), s_->ctx());
  }
}

GfMatrix& GfMatrix::operator=(const GfMatrix& other) {
  if (this != &other) *this = GfMatrix(other);
  return *this;
}
GfMatrix::GfMatrix(GfMatrix&&) noexcept = default;
GfMatrix& GfMatrix::operator=(GfMatrix&&) noexcept = default;
GfMatrix::~GfMatrix() = default;

void* GfMatrix::flint_matrix() noexcept {
  if (s_->prime) return s_->prime->get();
  return s_->ext;
}
const void* GfMatrix::flint_matrix() const noexcept {
  if (s_->prime) return s_->prime->get();
  return s_->ext;
}

std::expected<void, FiniteFieldError> GfMatrix::check_budget(uint32_t k, std::initializer_list<Shape> shapes) {
  const uint64_t per_entry = k == 1 ? 8 : 8 * uint64_t{k} + 48;
  uint64_t total = 0;
  for (const Shape& s : shapes) {
    const auto [r, c] = s;
    const uint64_t big = uint64_t{1} << 63;
    if (r >= big || c >= big || (r != 0 && c > std::numeric_limits<uint64_t>::max() / r) || r * c > kMaxMatrixEntries)
      return std::unexpected(FiniteFieldError::DimensionTooLarge{s});
    total = sat_add(total, sat_add(sat_mul(r * c, per_entry), sat_mul(8, r)));
  }
  budget::CheckResult verdict = budget::check_alloc_bytes(total);
  if (verdict && !budget::result_cap().enabled && total > kFallbackByteCeiling)
    verdict = std::unexpected(budget::BudgetError(budget::BudgetError::ResultTooLarge{total, kFallbackByteCeiling}));
  if (verdict) return {};
  budget::record_refusal(verdict.error());
  return stop(verdict.error());
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::zeros(const FiniteField& field, uint64_t rows, uint64_t cols) {
  if (auto a = check_budget(field.degree(), {{rows, cols}}); !a) return std::unexpected(a.error());
  return zeros_polled(field, rows, cols);
}

GfMatrix GfMatrix::zeros_unchecked(const FiniteField& field, uint64_t rows, uint64_t cols) {
  return GfMatrix(field, rows, cols);
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::zeros_polled(const FiniteField& field, uint64_t rows,
                                                                 uint64_t cols) {
  if (!large_fq(field.is_prime_field(), rows, cols)) return GfMatrix(field, rows, cols);
  GfMatrix m(field, rows, cols, Unallocated{});
  if (auto s = fq_mat_init_polled(m.s_->ext, S(rows), S(cols), m.s_->ctx()); !s) return stop(s.error());
  m.s_->ext_live = true;
  return m;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::checked_clone() const {
  if (!large_fq(s_->prime.has_value(), rows_, cols_)) return clone();
  return rowwise_polled(*this, [](uint64_t, fq_nmod_struct* out, const fq_nmod_struct* in, slong len,
                                  const fq_nmod_ctx_struct* ctx) { _fq_nmod_vec_set(out, in, len, ctx); });
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::identity(const FiniteField& field, uint64_t n) {
  if (auto a = check_budget(field.degree(), {{n, n}}); !a) return std::unexpected(a.error());
  auto m = zeros_polled(field, n, n);
  if (!m) return m;
  const uint64_t one[] = {1};
  for (uint64_t i = 0; i < n; ++i) m->set_entry_raw(i, i, one);
  return m;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::from_flat(const FiniteField& field, uint64_t rows, uint64_t cols,
                                                              std::span<const GfElement> entries) {
  if (auto a = check_budget(field.degree(), {{rows, cols}}); !a) return std::unexpected(a.error());
  if (entries.size() != rows * cols)
    return std::unexpected(FiniteFieldError::DimensionMismatch{"fill", {rows, cols}, {entries.size(), 1}});
  for (const GfElement& e : entries)
    if (e.size() > field.degree()) return std::unexpected(FiniteFieldError::MalformedElement{e.size(), field.degree()});
  auto m = zeros_polled(field, rows, cols);
  if (!m) return m;
  if (auto s = each_row(rows, cols, large_fq(field.is_prime_field(), rows, cols), [&](uint64_t i) {
        for (uint64_t j = 0; j < cols; ++j) m->set_entry_raw(i, j, entries[i * cols + j]);
      });
      !s)
    return stop(s.error());
  return m;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::from_flat_u64(const FiniteField& field, uint64_t rows,
                                                                  uint64_t cols, std::span<const uint64_t> values) {
  if (auto a = check_budget(field.degree(), {{rows, cols}}); !a) return std::unexpected(a.error());
  if (values.size() != rows * cols)
    return std::unexpected(FiniteFieldError::DimensionMismatch{"fill", {rows, cols}, {values.size(), 1}});
  auto m = zeros_polled(field, rows, cols);
  if (!m) return m;
  const uint64_t p = field.characteristic();
  if (auto s = each_row(rows, cols, large_fq(field.is_prime_field(), rows, cols), [&](uint64_t i) {
        for (uint64_t j = 0; j < cols; ++j) {
          const uint64_t v = values[i * cols + j] % p;
          if (v != 0) m->set_entry_raw(i, j, std::span<const uint64_t>(&v, 1));
        }
      });
      !s)
    return stop(s.error());
  return m;
}

// --- entries ---------------------------------------------------------------------------------

std::expected<GfElement, FiniteFieldError> GfMatrix::entry(uint64_t i, uint64_t j) const {
  if (i >= rows_ || j >= cols_) return std::unexpected(FiniteFieldError::IndexOutOfBounds{i, j, rows_, cols_});
  return entry_unchecked(i, j);
}

GfElement GfMatrix::entry_unchecked(uint64_t i, uint64_t j) const {
  if (s_->prime) {
    const uint64_t v = nmod_mat_get_entry(NM(*this), S(i), S(j)) % field_.characteristic();
    return v == 0 ? GfElement{} : GfElement{v};
  }
  return read_fq(fq_nmod_mat_entry(FM(*this), S(i), S(j)), field_.degree(), field_.characteristic());
}

std::vector<GfElement> GfMatrix::entries() const {
  std::vector<GfElement> out;
  out.reserve(rows_ * cols_);
  for (uint64_t i = 0; i < rows_; ++i)
    for (uint64_t j = 0; j < cols_; ++j) out.push_back(entry_unchecked(i, j));
  return out;
}

std::optional<std::vector<uint64_t>> GfMatrix::to_prime_entries() const {
  std::vector<uint64_t> out;
  out.reserve(rows_ * cols_);
  for (uint64_t i = 0; i < rows_; ++i) {
    for (uint64_t j = 0; j < cols_; ++j) {
      GfElement e = entry_unchecked(i, j);
      if (e.size() > 1) return std::nullopt;
      out.push_back(e.empty() ? 0 : e[0]);
    }
  }
  return out;
}

std::expected<void, FiniteFieldError> GfMatrix::set_entry(uint64_t i, uint64_t j, const GfElement& value) {
  if (i >= rows_ || j >= cols_) return std::unexpected(FiniteFieldError::IndexOutOfBounds{i, j, rows_, cols_});
  if (value.size() > field_.degree())
    return std::unexpected(FiniteFieldError::MalformedElement{value.size(), field_.degree()});
  set_entry_raw(i, j, value);
  return {};
}

void GfMatrix::set_entry_raw(uint64_t i, uint64_t j, std::span<const uint64_t> coeffs) {
  if (s_->prime) {
    nmod_mat_set_entry(NM(*this), S(i), S(j), coeffs.size() == 1 ? coeffs[0] : 0);
  } else {
    write_fq(fq_nmod_mat_entry(FM(*this), S(i), S(j)), coeffs);
  }
}

bool GfMatrix::is_zero() const {
  if (rows_ == 0 || cols_ == 0) return true;
  if (s_->prime) return nmod_mat_is_zero(NM(*this)) != 0;
  return fq_nmod_mat_is_zero(FM(*this), s_->ctx()) != 0;
}

bool GfMatrix::eq(const GfMatrix& other) const {
  if (!field_.same_field(other.field_) || rows_ != other.rows_ || cols_ != other.cols_) return false;
  if (rows_ == 0 || cols_ == 0) return true;
  if (s_->prime) return nmod_mat_equal(NM(*this), NM(other)) != 0;
  return fq_nmod_mat_equal(FM(*this), FM(other), s_->ctx()) != 0;
}

// --- arithmetic ----------------------------------------------------------------------------

std::expected<void, FiniteFieldError> GfMatrix::same_field_as(const GfMatrix& other) const {
  if (!field_.same_field(other.field_))
    return std::unexpected(FiniteFieldError::FieldMismatch{field_.text(), other.field_.text()});
  return {};
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::add(const GfMatrix& other) const {
  if (auto f = same_field_as(other); !f) return std::unexpected(f.error());
  if (shape() != other.shape())
    return std::unexpected(FiniteFieldError::DimensionMismatch{"add", shape(), other.shape()});
  if (auto a = check_budget(field_.degree(), {shape()}); !a) return std::unexpected(a.error());
  if (large_fq(s_->prime.has_value(), rows_, cols_)) {
    return rowwise_polled(*this, [&](uint64_t i, fq_nmod_struct* out, const fq_nmod_struct* in, slong len,
                                     const fq_nmod_ctx_struct* ctx) { _fq_nmod_vec_add(out, in, FM(other)->rows[i], len, ctx); });
  }
  GfMatrix r = zeros_unchecked(field_, rows_, cols_);
  if (rows_ == 0 || cols_ == 0) return r;
  if (s_->prime) {
    nmod_mat_add(NM(r), NM(*this), NM(other));
  } else {
    fq_nmod_mat_add(FM(r), FM(*this), FM(other), s_->ctx());
  }
  return r;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::sub(const GfMatrix& other) const {
  if (auto f = same_field_as(other); !f) return std::unexpected(f.error());
  if (shape() != other.shape())
    return std::unexpected(FiniteFieldError::DimensionMismatch{"subtract", shape(), other.shape()});
  if (auto a = check_budget(field_.degree(), {shape()}); !a) return std::unexpected(a.error());
  if (large_fq(s_->prime.has_value(), rows_, cols_)) {
    return rowwise_polled(*this, [&](uint64_t i, fq_nmod_struct* out, const fq_nmod_struct* in, slong len,
                                     const fq_nmod_ctx_struct* ctx) { _fq_nmod_vec_sub(out, in, FM(other)->rows[i], len, ctx); });
  }
  GfMatrix r = zeros_unchecked(field_, rows_, cols_);
  if (rows_ == 0 || cols_ == 0) return r;
  if (s_->prime) {
    nmod_mat_sub(NM(r), NM(*this), NM(other));
  } else {
    fq_nmod_mat_sub(FM(r), FM(*this), FM(other), s_->ctx());
  }
  return r;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::mul(const GfMatrix& other) const {
  if (auto f = same_field_as(other); !f) return std::unexpected(f.error());
  if (cols_ != other.rows_)
    return std::unexpected(FiniteFieldError::DimensionMismatch{"multiply", shape(), other.shape()});
  if (auto a = check_budget(field_.degree(), {{rows_, other.cols_}}); !a) return std::unexpected(a.error());
  if (!s_->prime) {
    const uint64_t work = sat_mul(sat_mul(sat_mul(rows_, cols_), other.cols_), field_.degree());
    const uint64_t entries = std::max({rows_ * cols_, other.rows_ * other.cols_, rows_ * other.cols_});
    auto out = fq_result(field_, isolated_fq(work, kIsolatedFqProduct, entries), [&] {
      FqResult o;
      GfMatrix& r = o.matrices.emplace_back(zeros_unchecked(field_, rows_, other.cols_));
      if (rows_ != 0 && other.cols_ != 0 && cols_ != 0) fq_nmod_mat_mul(FM(r), FM(*this), FM(other), s_->ctx());
      return o;
    });
    if (!out) return std::unexpected(std::move(out.error()));
    if (out->matrices.size() != 1) malformed(shape());
    return std::move(out->matrices[0]);
  }
  GfMatrix r = zeros_unchecked(field_, rows_, other.cols_);
  if (rows_ == 0 || other.cols_ == 0 || cols_ == 0) return r;
  if (rows_ * cols_ >= kPolledProduct / std::max<uint64_t>(1, other.cols_)) {
    // Blocks of rows of the product, each a few hundredths of a second, with
    // the budget polled (and the block's work charged) before each of them.
    const uint64_t per_row = cols_ * other.cols_;
    const slong block = S(std::max<uint64_t>(1, (uint64_t{1} << 25) / per_row));
    auto* a = const_cast<nmod_mat_struct*>(NM(*this));
    for (slong i0 = 0; i0 < S(rows_); i0 += block) {
      const slong i1 = std::min(S(rows_), i0 + block);
      if (auto s = budget::poll(std::max<uint64_t>(1, (static_cast<uint64_t>(i1 - i0) * per_row) >> 14)); !s)
        return stop(s.error());
      nmod_mat_t aw, rw;
      nmod_mat_window_init(aw, a, i0, 0, i1, S(cols_));
      nmod_mat_window_init(rw, NM(r), i0, 0, i1, S(other.cols_));
      nmod_mat_mul(rw, aw, NM(other));
      nmod_mat_window_clear(aw);
      nmod_mat_window_clear(rw);
    }
    if (auto s = budget::poll(); !s) return stop(s.error());
    return r;
  }
  nmod_mat_mul(NM(r), NM(*this), NM(other));
  return r;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::checked_neg() const {
  if (!large_fq(s_->prime.has_value(), rows_, cols_)) return neg();
  return rowwise_polled(*this, [](uint64_t, fq_nmod_struct* out, const fq_nmod_struct* in, slong len,
                                  const fq_nmod_ctx_struct* ctx) { _fq_nmod_vec_neg(out, in, len, ctx); });
}

GfMatrix GfMatrix::neg() const {
  GfMatrix r = zeros_unchecked(field_, rows_, cols_);
  if (rows_ == 0 || cols_ == 0) return r;
  if (s_->prime) {
    nmod_mat_neg(NM(r), NM(*this));
  } else {
    fq_nmod_mat_neg(FM(r), FM(*this), s_->ctx());
  }
  return r;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::scalar_mul(const GfElement& c) const {
  if (c.size() > field_.degree()) return std::unexpected(FiniteFieldError::MalformedElement{c.size(), field_.degree()});
  if (auto a = check_budget(field_.degree(), {shape()}); !a) return std::unexpected(a.error());
  if (s_->prime) {
    GfMatrix r = zeros_unchecked(field_, rows_, cols_);
    if (rows_ != 0 && cols_ != 0) nmod_mat_scalar_mul(NM(r), NM(*this), c.empty() ? 0 : c[0]);
    return r;
  }
  auto r = zeros_polled(field_, rows_, cols_);
  if (!r) return r;
  const fq_nmod_ctx_struct* ctx = s_->ctx();
  flint::ScopedFqNmod cf(ctx);
  write_fq(cf.get(), c);
  // c has at most k coefficients: each product is a reduced element.
  if (auto s = each_row(rows_, cols_, large_fq(false, rows_, cols_), [&](uint64_t i) {
        _fq_nmod_vec_scalar_mul_fq_nmod(FM(*r)->rows[i], FM(*this)->rows[i], S(cols_), cf.get(), ctx);
      });
      !s)
    return stop(s.error());
  return r;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::checked_transpose() const {
  if (large_fq(s_->prime.has_value(), rows_, cols_)) {
    auto r = zeros_polled(field_, cols_, rows_);
    if (!r) return r;
    const fq_nmod_ctx_struct* ctx = s_->ctx();
    fq_nmod_mat_struct* out = FM(*r);
    const fq_nmod_mat_struct* a = FM(*this);
    if (auto s = each_row(rows_, cols_, true, [&](uint64_t i) {
          for (uint64_t j = 0; j < cols_; ++j) fq_nmod_set(out->rows[j] + i, a->rows[i] + j, ctx);
        });
        !s)
      return stop(s.error());
    return r;
  }
  if (!polled(*this, s_->prime.has_value())) return transpose();
  // Blocks of rows, each written as a block of columns of the result, with
  // the budget polled between them.
  GfMatrix r = zeros_unchecked(field_, cols_, rows_);
  const slong block = S(std::max<uint64_t>(1, kPollEntries / cols_));
  auto* a = const_cast<nmod_mat_struct*>(NM(*this));
  for (slong i0 = 0; i0 < S(rows_); i0 += block) {
    const slong i1 = std::min(S(rows_), i0 + block);
    nmod_mat_t aw, rw;
    nmod_mat_window_init(aw, a, i0, 0, i1, S(cols_));
    nmod_mat_window_init(rw, NM(r), 0, i0, S(cols_), i1);
    nmod_mat_transpose(rw, aw);
    nmod_mat_window_clear(aw);
    nmod_mat_window_clear(rw);
    if (auto s = budget::poll(std::max<uint64_t>(1, (static_cast<uint64_t>(i1 - i0) * cols_) >> 14)); !s)
      return stop(s.error());
  }
  return r;
}

GfMatrix GfMatrix::transpose() const {
  GfMatrix r = zeros_unchecked(field_, cols_, rows_);
  if (rows_ == 0 || cols_ == 0) return r;
  if (s_->prime) {
    nmod_mat_transpose(NM(r), NM(*this));
  } else {
    const fq_nmod_ctx_struct* ctx = s_->ctx();
    for (uint64_t i = 0; i < rows_; ++i)
      for (uint64_t j = 0; j < cols_; ++j)
        fq_nmod_set(fq_nmod_mat_entry(FM(r), S(j), S(i)), fq_nmod_mat_entry(FM(*this), S(i), S(j)), ctx);
  }
  return r;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::power(uint64_t e) const {
  auto r = identity(field_, rows_);
  if (!r) return r;
  GfMatrix b = *this;
  if ((e & 1) != 0) {
    auto m = r->mul(b);
    if (!m) return m;
    r = std::move(m);
  }
  while (e > 1) {
    auto sq = b.mul(b);
    if (!sq) return sq;
    b = std::move(*sq);
    e >>= 1;
    if ((e & 1) != 0) {
      auto m = r->mul(b);
      if (!m) return m;
      r = std::move(m);
    }
  }
  return r;
}

std::vector<uint64_t> GfMatrix::entry_key() const {
  const uint32_t k = field_.degree();
  std::vector<uint64_t> key;
  key.reserve(rows_ * cols_ * k);
  for (uint64_t i = 0; i < rows_; ++i) {
    for (uint64_t j = 0; j < cols_; ++j) {
      GfElement e = entry_unchecked(i, j);
      e.resize(k, 0);
      key.insert(key.end(), e.begin(), e.end());
    }
  }
  return key;
}

std::vector<GfMatrix> GfMatrix::distinct_matrices(const FiniteField& /*field*/,
                                                  std::span<const std::vector<GfMatrix>> levels) {
  struct KeyHash {
    std::size_t operator()(const std::vector<uint64_t>& v) const noexcept {
      uint64_t h = 1469598103934665603ULL;
      for (uint64_t x : v) h = (h ^ x) * 1099511628211ULL;
      return static_cast<std::size_t>(h);
    }
  };
  std::unordered_set<std::vector<uint64_t>, KeyHash> seen;
  std::vector<GfMatrix> out;
  for (const auto& level : levels) {
    for (const GfMatrix& m : level) {
      if (seen.insert(m.entry_key()).second) out.push_back(m.clone());
    }
  }
  return out;
}

std::string GfMatrix::text() const {
  std::string out = fmt::format("GfMatrix {}x{} over {}\n", rows_, cols_, field_.text());
  for (uint64_t i = 0; i < rows_; ++i) {
    out += "  [";
    for (uint64_t j = 0; j < cols_; ++j) {
      if (j != 0) out += ", ";
      out += field_.render_element(entry_unchecked(i, j));
    }
    out += "]\n";
  }
  return out;
}

// --- linear algebra -------------------------------------------------------------------------

std::expected<uint64_t, FiniteFieldError> GfMatrix::checked_rank() const {
  if (!s_->prime) {
    const bool isolated =
        isolated_fq(elimination_work(rows_, cols_, field_.degree()), kIsolatedFqWork, rows_ * cols_);
    auto out = fq_result(field_, isolated, [&] { return FqResult{{rank()}, {}}; });
    if (!out) return std::unexpected(std::move(out.error()));
    if (out->words.size() != 1) malformed(shape());
    return out->words[0];
  }
  if (!polled(*this, true)) return rank();
  GfMatrix work = *this;
  auto e = echelon(NM(work), false, S(cols_));
  if (!e) return stop(e.error());
  return e->pivots.size();
}

uint64_t GfMatrix::rank() const {
  if (rows_ == 0 || cols_ == 0) return 0;
  const slong r = s_->prime ? nmod_mat_rank(NM(*this)) : fq_nmod_mat_rank(FM(*this), s_->ctx());
  return r < 0 ? 0 : static_cast<uint64_t>(r);
}

std::expected<GfRref, FiniteFieldError> GfMatrix::rref() const {
  const uint64_t m = rows_, n = cols_;
  if (m > std::numeric_limits<uint64_t>::max() - n) return std::unexpected(FiniteFieldError::DimensionTooLarge{{m, n}});
  if (auto a = check_budget(field_.degree(), {{m, m + n}, {m, m + n}, {m, n}, {m, m}}); !a)
    return std::unexpected(a.error());
  std::optional<GfMatrix> r, u;
  if (s_->prime) {
    GfMatrix aug = zeros_unchecked(field_, m, m + n);
    const uint64_t one[] = {1};
    // A matrix whose elimination is polled is large enough for its copies to
    // take a noticeable time: they poll too, a row at a time.
    const bool large = polled(*this, true);
    budget::WorkMeter meter;
    for (uint64_t i = 0; i < m; ++i) {
      std::copy_n(NM(*this)->rows[i], n, NM(aug)->rows[i]);
      if (!large) continue;
      if (auto s = meter.poll(n); !s) return stop(s.error());
    }
    for (uint64_t j = 0; j < m; ++j) aug.set_entry_raw(j, n + j, one);
    if (m > 0) {
      if (large) {
        // The reduced echelon form of [A | I] is unique: the polled one is FLINT's.
        if (auto e = echelon(NM(aug), true, S(m + n)); !e) return stop(e.error());
      } else {
        nmod_mat_rref(NM(aug));
      }
    }
    r.emplace(zeros_unchecked(field_, m, n));
    u.emplace(zeros_unchecked(field_, m, m));
    for (uint64_t i = 0; i < m; ++i) {
      std::copy_n(NM(aug)->rows[i], n, NM(*r)->rows[i]);
      std::copy_n(NM(aug)->rows[i] + n, m, NM(*u)->rows[i]);
      if (!large) continue;
      if (auto s = meter.poll(n + m); !s) return stop(s.error());
    }
  } else {
    // FLINT's reduction of [A | I], in a child for a large matrix.
    const bool isolated =
        isolated_fq(elimination_work(m, m + n, field_.degree()), kIsolatedFqWork, sat_mul(m, m + n));
    auto out = fq_result(field_, isolated, [&] {
      const fq_nmod_ctx_struct* ctx = s_->ctx();
      GfMatrix aug = zeros_unchecked(field_, m, m + n);
      for (uint64_t i = 0; i < m; ++i) {
        _fq_nmod_vec_set(FM(aug)->rows[i], FM(*this)->rows[i], S(n), ctx);
        fq_nmod_one(FM(aug)->rows[i] + n + i, ctx);
      }
      if (m > 0) fq_nmod_mat_rref(FM(aug), ctx);  // in place in this FLINT
      FqResult o;
      o.matrices.push_back(zeros_unchecked(field_, m, n));
      o.matrices.push_back(zeros_unchecked(field_, m, m));
      for (uint64_t i = 0; i < m; ++i) {
        _fq_nmod_vec_set(FM(o.matrices[0])->rows[i], FM(aug)->rows[i], S(n), ctx);
        _fq_nmod_vec_set(FM(o.matrices[1])->rows[i], FM(aug)->rows[i] + n, S(m), ctx);
      }
      return o;
    });
    if (!out) return std::unexpected(std::move(out.error()));
    if (out->matrices.size() != 2) malformed(shape());
    r.emplace(std::move(out->matrices[0]));
    u.emplace(std::move(out->matrices[1]));
  }
  std::vector<uint64_t> pivots;
  const bool scan_polled = large_fq(s_->prime.has_value(), m, n);
  if (auto s = each_row(m, n, scan_polled, [&](uint64_t i) {
        for (uint64_t j = 0; j < n; ++j) {
          const bool nonzero = s_->prime ? nmod_mat_entry(NM(*r), S(i), S(j)) != 0
                                         : fq_nmod_is_zero(fq_nmod_mat_entry(FM(*r), S(i), S(j)), s_->ctx()) == 0;
          if (nonzero) {
            pivots.push_back(j);
            break;
          }
        }
      });
      !s)
    return stop(s.error());
  const uint64_t rank = pivots.size();
  return GfRref{std::move(*r), std::move(*u), std::move(pivots), rank};
}

std::expected<GfElement, FiniteFieldError> GfMatrix::determinant() const {
  if (rows_ != cols_) return std::unexpected(FiniteFieldError::NotSquare{"determinant", shape()});
  if (rows_ == 0) return GfElement{1};
  const uint64_t p = field_.characteristic();
  if (polled(*this, s_->prime.has_value())) {
    GfMatrix work = *this;
    nmod_mat_struct* w = NM(work);
    auto e = echelon(w, false, S(cols_));
    if (!e) return stop(e.error());
    if (e->pivots.size() < rows_) return GfElement{};
    mp_limb_t d = 1;
    for (slong i = 0; i < S(rows_); ++i) d = nmod_mul(d, w->rows[i][i], w->mod);
    if (e->odd) d = nmod_neg(d, w->mod);
    return d == 0 ? GfElement{} : GfElement{d};
  }
  if (s_->prime) {
    const uint64_t d = nmod_mat_det(NM(*this)) % p;
    return d == 0 ? GfElement{} : GfElement{d};
  }
  // Gaussian elimination (FLINT's LU on a copy, in a child for a large
  // matrix): the product of the pivots, negated for an odd row permutation;
  // zero below full rank.
  const bool isolated =
      isolated_fq(elimination_work(rows_, cols_, field_.degree()), kIsolatedFqWork, rows_ * cols_);
  auto out = fq_result(field_, isolated, [&] { return FqResult{fq_determinant(), {}}; });
  if (!out) return std::unexpected(std::move(out.error()));
  if (out->words.size() > field_.degree()) malformed(shape());
  return std::move(out->words);
}


GfElement GfMatrix::fq_determinant() const {
  const uint64_t p = field_.characteristic();
  const fq_nmod_ctx_struct* ctx = s_->ctx();
  GfMatrix work = *this;
  std::vector<slong> perm(rows_);
  const slong rk = fq_nmod_mat_lu(perm.data(), FM(work), 1, ctx);
  if (rk < S(rows_)) return GfElement{};
  flint::ScopedFqNmod d(ctx);
  fq_nmod_one(d.get(), ctx);
  for (uint64_t i = 0; i < rows_; ++i) fq_nmod_mul(d.get(), d.get(), fq_nmod_mat_entry(FM(work), S(i), S(i)), ctx);
  // The parity of the row permutation.
  std::vector<uint8_t> seen(rows_, 0);
  uint64_t transpositions = 0;
  for (uint64_t i = 0; i < rows_; ++i) {
    if (seen[i] != 0) continue;
    uint64_t len = 0;
    for (uint64_t j = i; seen[j] == 0; j = static_cast<uint64_t>(perm[j])) {
      seen[j] = 1;
      ++len;
    }
    transpositions += len - 1;
  }
  if ((transpositions & 1) != 0) fq_nmod_neg(d.get(), d.get(), ctx);
  GfElement out = read_fq_checked(d.get(), field_.degree(), p);
  return out;
}

std::expected<std::vector<GfElement>, FiniteFieldError> GfMatrix::charpoly() const {
  if (rows_ != cols_) return std::unexpected(FiniteFieldError::NotSquare{"charpoly", shape()});
  if (rows_ == 0) return std::vector<GfElement>{GfElement{1}};
  const uint64_t p = field_.characteristic();
  std::vector<GfElement> out;
  if (polled(*this, s_->prime.has_value())) {
    GfMatrix work = *this;
    auto cp = polled_charpoly(NM(work));
    if (!cp) return stop(cp.error());
    for (mp_limb_t c : *cp) out.push_back(c == 0 ? GfElement{} : GfElement{c});
    return out;
  }
  if (s_->prime) {
    flint::ScopedNmodPoly cp(p);
    nmod_mat_charpoly(cp.get(), NM(*this));
    const slong d = nmod_poly_degree(cp.get());
    for (slong i = 0; i <= d; ++i) {
      const uint64_t c = nmod_poly_get_coeff_ui(cp.get(), i) % p;
      out.push_back(c == 0 ? GfElement{} : GfElement{c});
    }
    return out;
  }
  const fq_nmod_ctx_struct* ctx = s_->ctx();
  if (sat_mul(sat_mul(sat_mul(rows_, rows_), rows_), field_.degree()) >= kPolledFqCharpoly) {
    // The polynomial is unique: the polled reduction gives FLINT's.
    auto work = checked_clone();
    if (!work) return std::unexpected(work.error());
    auto cp = polled_fq_charpoly(FM(*work), ctx, field_.degree(), p);
    if (!cp) return std::unexpected(std::move(cp.error()));
    return std::move(*cp);
  }
  flint::ScopedFqNmodPoly cp(ctx);
  fq_nmod_mat_charpoly(cp.get(), FM(*this), ctx);
  const slong len = fq_nmod_poly_length(cp.get(), ctx);
  flint::ScopedFqNmod c(ctx);
  for (slong i = 0; i < len; ++i) {
    fq_nmod_poly_get_coeff(c.get(), cp.get(), i, ctx);
    out.push_back(read_fq_checked(c.get(), field_.degree(), p));
  }
  return out;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::nullspace() const {
  const uint64_t n = cols_;
  if (n == 0) {
    if (auto a = check_budget(field_.degree(), {{0, 0}}); !a) return std::unexpected(a.error());
    return zeros_unchecked(field_, 0, 0);
  }
  if (auto a = check_budget(field_.degree(), {{n, n}, {n, n}}); !a) return std::unexpected(a.error());
  if (rows_ == 0) {
    // Every vector is in the kernel of a matrix without rows.
    auto x = zeros_polled(field_, n, n);
    if (!x) return x;
    const uint64_t one[] = {1};
    for (uint64_t i = 0; i < n; ++i) x->set_entry_raw(i, i, one);
    return x;
  }
  if (polled(*this, s_->prime.has_value())) {
    // FLINT's basis: one column per non-pivot column j of the reduced form R,
    // 1 at j and -R[i][j] at the pivot of each row i, written straight into
    // the n × (n - rank) result.
    GfMatrix work = *this;
    nmod_mat_struct* w = NM(work);
    auto e = echelon(w, true, S(n));
    if (!e) return stop(e.error());
    std::vector<uint8_t> is_pivot(n, 0);
    for (slong pc : e->pivots) is_pivot[static_cast<uint64_t>(pc)] = 1;
    GfMatrix out = zeros_unchecked(field_, n, n - e->pivots.size());
    budget::WorkMeter meter;
    slong d = 0;
    for (uint64_t j = 0; j < n; ++j) {
      if (is_pivot[j] != 0) continue;
      for (std::size_t i = 0; i < e->pivots.size(); ++i)
        nmod_mat_entry(NM(out), e->pivots[i], d) = nmod_neg(w->rows[i][j], w->mod);
      nmod_mat_entry(NM(out), S(j), d) = 1;
      ++d;
      // Each column writes to rows all over the result: a row's worth of work.
      if (auto s = meter.poll(n); !s) return stop(s.error());
    }
    return out;
  }
  // FLINT's basis, over an extension field in a child for a large matrix.
  const bool isolated = !s_->prime && isolated_fq(elimination_work(rows_, n, field_.degree()), kIsolatedFqWork,
                                                  std::max(rows_ * n, n * n));
  auto result = fq_result(field_, isolated, [&] {
    GfMatrix x = zeros_unchecked(field_, n, n);
    slong d = s_->prime ? nmod_mat_nullspace(NM(x), NM(*this)) : fq_nmod_mat_nullspace(FM(x), FM(*this), s_->ctx());
    if (d < 0) d = 0;
    FqResult o;
    GfMatrix& out = o.matrices.emplace_back(zeros_unchecked(field_, n, static_cast<uint64_t>(d)));
    for (uint64_t i = 0; i < n; ++i) {
      for (uint64_t j = 0; j < static_cast<uint64_t>(d); ++j) {
        if (s_->prime) {
          nmod_mat_entry(NM(out), S(i), S(j)) = nmod_mat_entry(NM(x), S(i), S(j));
        } else {
          fq_nmod_set(fq_nmod_mat_entry(FM(out), S(i), S(j)), fq_nmod_mat_entry(FM(x), S(i), S(j)), s_->ctx());
        }
      }
    }
    return o;
  });
  if (!result) return std::unexpected(std::move(result.error()));
  if (result->matrices.size() != 1 || result->matrices[0].rows() != n) malformed(shape());
  return std::move(result->matrices[0]);
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::solve(const GfMatrix& rhs) const {
  if (auto f = same_field_as(rhs); !f) return std::unexpected(f.error());
  if (rows_ != rhs.rows_) return std::unexpected(FiniteFieldError::DimensionMismatch{"solve", shape(), rhs.shape()});
  const uint64_t aug_cols =
      cols_ > std::numeric_limits<uint64_t>::max() - rhs.cols_ ? std::numeric_limits<uint64_t>::max() : cols_ + rhs.cols_;
  if (auto a = check_budget(field_.degree(), {{cols_, rhs.cols_}, {rows_, aug_cols}}); !a)
    return std::unexpected(a.error());
  // Shapes FLINT need not see: no equations, no right-hand sides, or no
  // unknowns (solvable exactly when the right-hand side is zero).
  if (rows_ == 0 || rhs.cols_ == 0) return zeros_polled(field_, cols_, rhs.cols_);
  if (cols_ == 0) {
    if (!rhs.is_zero()) return std::unexpected(FiniteFieldError::Inconsistent{});
    return zeros_unchecked(field_, cols_, rhs.cols_);
  }
  if (!s_->prime) {
    // FLINT's solution, in a child for a large system.
    const uint64_t entries = std::max({rows_ * cols_, rows_ * rhs.cols_, cols_ * rhs.cols_});
    const bool isolated =
        isolated_fq(elimination_work(rows_, aug_cols, field_.degree()), kIsolatedFqWork, entries);
    auto out = fq_result(field_, isolated, [&] {
      FqResult o;
      GfMatrix& x = o.matrices.emplace_back(zeros_unchecked(field_, cols_, rhs.cols_));
      o.words.push_back(static_cast<uint64_t>(fq_nmod_mat_can_solve(FM(x), FM(*this), FM(rhs), s_->ctx()) != 0));
      return o;
    });
    if (!out) return std::unexpected(std::move(out.error()));
    if (out->words.size() != 1 || out->matrices.size() != 1) malformed(shape());
    if (out->words[0] == 0) return std::unexpected(FiniteFieldError::Inconsistent{});
    return std::move(out->matrices[0]);
  }
  GfMatrix x = zeros_unchecked(field_, cols_, rhs.cols_);
  if (polled(*this, s_->prime.has_value())) {
    // The reduced form of [A | B] with pivots in A's columns only; the free
    // unknowns are zero.
    GfMatrix aug = zeros_unchecked(field_, rows_, aug_cols);
    nmod_mat_struct* w = NM(aug);
    for (uint64_t i = 0; i < rows_; ++i) {
      for (uint64_t j = 0; j < cols_; ++j) w->rows[i][j] = nmod_mat_entry(NM(*this), S(i), S(j));
      for (uint64_t j = 0; j < rhs.cols_; ++j) w->rows[i][cols_ + j] = nmod_mat_entry(NM(rhs), S(i), S(j));
    }
    auto e = echelon(w, true, S(cols_));
    if (!e) return stop(e.error());
    for (uint64_t i = e->pivots.size(); i < rows_; ++i)
      for (uint64_t j = 0; j < rhs.cols_; ++j)
        if (w->rows[i][cols_ + j] != 0) return std::unexpected(FiniteFieldError::Inconsistent{});
    for (std::size_t i = 0; i < e->pivots.size(); ++i)
      for (uint64_t j = 0; j < rhs.cols_; ++j) nmod_mat_entry(NM(x), e->pivots[i], S(j)) = w->rows[i][cols_ + j];
    return x;
  }
  const int ok = nmod_mat_can_solve(NM(x), NM(*this), NM(rhs));
  if (ok == 0) return std::unexpected(FiniteFieldError::Inconsistent{});
  return x;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::inverse() const {
  if (rows_ != cols_) return std::unexpected(FiniteFieldError::NotSquare{"inverse", shape()});
  if (auto a = check_budget(field_.degree(), {shape(), shape(), {rows_, 2 * cols_}}); !a)
    return std::unexpected(a.error());
  if (rows_ == 0) return zeros_unchecked(field_, 0, 0);
  if (!s_->prime) {
    // FLINT's inverse, in a child for a large matrix.
    const bool isolated =
        isolated_fq(elimination_work(rows_, 2 * cols_, field_.degree()), kIsolatedFqWork, rows_ * cols_);
    auto out = fq_result(field_, isolated, [&] {
      FqResult o;
      GfMatrix& x = o.matrices.emplace_back(zeros_unchecked(field_, rows_, cols_));
      GfMatrix work = *this;  // FLINT's signature does not promise to leave A alone
      o.words.push_back(static_cast<uint64_t>(fq_nmod_mat_inv(FM(x), FM(work), s_->ctx()) != 0));
      if (o.words[0] == 0) o.matrices.clear();
      return o;
    });
    if (!out) return std::unexpected(std::move(out.error()));
    if (out->words.size() != 1) malformed(shape());
    if (out->words[0] == 0) return std::unexpected(FiniteFieldError::Singular{shape()});
    if (out->matrices.size() != 1) malformed(shape());
    return std::move(out->matrices[0]);
  }
  GfMatrix x = zeros_unchecked(field_, rows_, cols_);
  int ok = 0;
  if (polled(*this, s_->prime.has_value())) {
    const uint64_t n = rows_;
    GfMatrix aug = zeros_unchecked(field_, n, 2 * n);
    nmod_mat_struct* w = NM(aug);
    for (uint64_t i = 0; i < n; ++i) {
      for (uint64_t j = 0; j < n; ++j) w->rows[i][j] = nmod_mat_entry(NM(*this), S(i), S(j));
      w->rows[i][n + i] = 1;
    }
    auto e = echelon(w, true, S(n));
    if (!e) return stop(e.error());
    if (e->pivots.size() < n) return std::unexpected(FiniteFieldError::Singular{shape()});
    for (uint64_t i = 0; i < n; ++i)
      for (uint64_t j = 0; j < n; ++j) nmod_mat_entry(NM(x), S(i), S(j)) = w->rows[i][n + j];
    return x;
  }
  ok = nmod_mat_inv(NM(x), NM(*this));
  if (ok == 0) return std::unexpected(FiniteFieldError::Singular{shape()});
  return x;
}

}  // namespace tessaryn::ffield
