#include "ffield/matrix.h"

#include <flint/fq_nmod_mat.h>
#include <flint/nmod_mat.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "budget/elim.h"
#include "budget/work_meter.h"
#include "flint/fq_nmod_owner.h"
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
const fq_nmod_ctx_struct* CTX(const FiniteField& f) { return static_cast<const fq_nmod_ctx_struct*>(f.flint_context()); }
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

struct Echelon {
  std::vector<slong> pivots;  // the pivot column of each non-zero row, ascending
  bool odd = false;           // an odd number of row swaps
};

// The rows of an nmod_mat as the matrix of elim::eliminate: row swaps
// exchange row pointers (their parity kept), the pivot row is scaled to 1
// in the reduced sweep, and rows are cleared from the pivot column on by
// FLINT's vector operations. The entry updates are counted, and the budget
// polled once they pass kPollEntries, at the next column (the sweep makes
// no other change in between), a step per 16384.
struct NmodRows {
  nmod_mat_struct* a;
  bool reduced;
  bool odd = false;
  mp_limb_t scale = 1;
  uint64_t work = 0;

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
    const bool stop = budget::stop_requested(work >> 14);
    work = 0;
    return stop;
  }
  static constexpr bool stop_row() noexcept { return false; }
};

// Brings `a` (in place) to a row echelon form, reduced (pivots 1, zeros above
// them) when `reduced`, by the one elimination sweep; only the first
// `limit_cols` columns are searched for pivots (the rest ride along, as the
// right half of an augmented matrix does). Nothing once the budget stops it
// (the refusal is in the thread's slot).
std::optional<Echelon> echelon(nmod_mat_struct* a, bool reduced, slong limit_cols) {
  NmodRows m{a, reduced};
  std::vector<std::size_t> pivots;
  const elim::Sweep sweep = reduced ? elim::Sweep::reduce : elim::Sweep::forward;
  if (elim::eliminate(m, static_cast<std::size_t>(limit_cols), sweep, &pivots) != elim::Outcome::done)
    return std::nullopt;
  if (m.stop_column()) return std::nullopt;
  Echelon e;
  e.pivots.assign(pivots.begin(), pivots.end());
  e.odd = m.odd;
  return e;
}

// The characteristic polynomial det(x·I − A) of a square matrix over Z/p,
// ascending and monic: A is brought to upper Hessenberg form by similarity
// (eliminations below the subdiagonal, each row operation paired with the
// inverse column operation), whose polynomial follows from a recurrence on
// its leading minors. Polls the budget as echelon does; nothing on a stop.
std::optional<std::vector<mp_limb_t>> polled_charpoly(nmod_mat_struct* h) {
  const slong n = h->r;
  const nmod_t mod = h->mod;
  uint64_t work = 0;
  auto poll = [&](uint64_t done) {
    work += done;
    if (work < kPollEntries) return true;
    const bool stop = budget::stop_requested(work >> 14);
    work = 0;
    return !stop;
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
    if (!poll(static_cast<uint64_t>(n) * static_cast<uint64_t>(n - j))) return std::nullopt;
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
    if (!poll(static_cast<uint64_t>(m) * static_cast<uint64_t>(m))) return std::nullopt;
  }
  return std::move(p[static_cast<std::size_t>(n)]);
}

bool polled(const GfMatrix& m, bool prime) {
  const uint64_t r = m.rows(), c = m.cols(), k = std::min(r, c);
  // The product saturates rather than wraps (the entry count is below 2^32).
  return prime && k != 0 && r * c >= kPolledWork / k;
}

// The failure of a polled elimination that stopped: the refusal waits in the
// thread's slot, and the binding reports it in place of this error.
FiniteFieldError stopped_error(Shape shape) { return FiniteFieldError::dimension_too_large(shape); }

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
  budget::refusal_slot().reset();
  const uint64_t per_entry = k == 1 ? 8 : 8 * uint64_t{k} + 48;
  uint64_t total = 0;
  for (const Shape& s : shapes) {
    const auto [r, c] = s;
    const uint64_t big = uint64_t{1} << 63;
    if (r >= big || c >= big || (r != 0 && c > std::numeric_limits<uint64_t>::max() / r) || r * c > kMaxMatrixEntries)
      return std::unexpected(FiniteFieldError::dimension_too_large(s));
    total = sat_add(total, sat_add(sat_mul(r * c, per_entry), sat_mul(8, r)));
  }
  budget::CheckResult verdict = budget::check_alloc_bytes(total);
  if (verdict && !budget::result_cap().enabled && total > kFallbackByteCeiling)
    verdict = std::unexpected(budget::BudgetError(budget::BudgetError::ResultTooLarge{total, kFallbackByteCeiling}));
  if (verdict) return {};
  budget::refusal_slot() = verdict.error();
  Shape largest{0, 0};
  bool first = true;
  for (const Shape& s : shapes) {
    if (first || s.first * s.second >= largest.first * largest.second) largest = s;
    first = false;
  }
  return std::unexpected(FiniteFieldError::dimension_too_large(largest));
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::zeros(const FiniteField& field, uint64_t rows, uint64_t cols) {
  if (auto a = check_budget(field.degree(), {{rows, cols}}); !a) return std::unexpected(a.error());
  return zeros_unchecked(field, rows, cols);
}

GfMatrix GfMatrix::zeros_unchecked(const FiniteField& field, uint64_t rows, uint64_t cols) {
  return GfMatrix(field, rows, cols);
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::identity(const FiniteField& field, uint64_t n) {
  if (auto a = check_budget(field.degree(), {{n, n}}); !a) return std::unexpected(a.error());
  GfMatrix m = zeros_unchecked(field, n, n);
  const uint64_t one[] = {1};
  for (uint64_t i = 0; i < n; ++i) m.set_entry_raw(i, i, one);
  return m;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::from_flat(const FiniteField& field, uint64_t rows, uint64_t cols,
                                                              std::span<const GfElement> entries) {
  if (auto a = check_budget(field.degree(), {{rows, cols}}); !a) return std::unexpected(a.error());
  if (entries.size() != rows * cols)
    return std::unexpected(FiniteFieldError::dimension_mismatch("fill", {rows, cols}, {entries.size(), 1}));
  for (const GfElement& e : entries)
    if (e.size() > field.degree()) return std::unexpected(FiniteFieldError::malformed_element(e.size(), field.degree()));
  GfMatrix m = zeros_unchecked(field, rows, cols);
  for (uint64_t t = 0; t < entries.size(); ++t) m.set_entry_raw(t / cols, t % cols, entries[t]);
  return m;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::from_flat_u64(const FiniteField& field, uint64_t rows,
                                                                  uint64_t cols, std::span<const uint64_t> values) {
  if (auto a = check_budget(field.degree(), {{rows, cols}}); !a) return std::unexpected(a.error());
  if (values.size() != rows * cols)
    return std::unexpected(FiniteFieldError::dimension_mismatch("fill", {rows, cols}, {values.size(), 1}));
  GfMatrix m = zeros_unchecked(field, rows, cols);
  const uint64_t p = field.characteristic();
  for (uint64_t t = 0; t < values.size(); ++t) {
    const uint64_t v = values[t] % p;
    if (v == 0) continue;
    m.set_entry_raw(t / cols, t % cols, std::span<const uint64_t>(&v, 1));
  }
  return m;
}

// --- entries ---------------------------------------------------------------------------------

std::expected<GfElement, FiniteFieldError> GfMatrix::entry(uint64_t i, uint64_t j) const {
  if (i >= rows_ || j >= cols_) return std::unexpected(FiniteFieldError::index_out_of_bounds(i, j, rows_, cols_));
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
  if (i >= rows_ || j >= cols_) return std::unexpected(FiniteFieldError::index_out_of_bounds(i, j, rows_, cols_));
  if (value.size() > field_.degree())
    return std::unexpected(FiniteFieldError::malformed_element(value.size(), field_.degree()));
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
    return std::unexpected(FiniteFieldError::field_mismatch(field_.text(), other.field_.text()));
  return {};
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::add(const GfMatrix& other) const {
  if (auto f = same_field_as(other); !f) return std::unexpected(f.error());
  if (shape() != other.shape()) return std::unexpected(FiniteFieldError::dimension_mismatch("add", shape(), other.shape()));
  if (auto a = check_budget(field_.degree(), {shape()}); !a) return std::unexpected(a.error());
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
    return std::unexpected(FiniteFieldError::dimension_mismatch("subtract", shape(), other.shape()));
  if (auto a = check_budget(field_.degree(), {shape()}); !a) return std::unexpected(a.error());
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
    return std::unexpected(FiniteFieldError::dimension_mismatch("multiply", shape(), other.shape()));
  if (auto a = check_budget(field_.degree(), {{rows_, other.cols_}}); !a) return std::unexpected(a.error());
  GfMatrix r = zeros_unchecked(field_, rows_, other.cols_);
  if (rows_ == 0 || other.cols_ == 0 || cols_ == 0) return r;
  if (s_->prime.has_value() && rows_ * cols_ >= kPolledProduct / std::max<uint64_t>(1, other.cols_)) {
    // Blocks of rows of the product, each a few hundredths of a second, with
    // the budget polled (and the block's work charged) before each of them.
    const uint64_t per_row = cols_ * other.cols_;
    const slong block = S(std::max<uint64_t>(1, (uint64_t{1} << 25) / per_row));
    auto* a = const_cast<nmod_mat_struct*>(NM(*this));
    for (slong i0 = 0; i0 < S(rows_); i0 += block) {
      const slong i1 = std::min(S(rows_), i0 + block);
      if (budget::stop_requested(std::max<uint64_t>(1, (static_cast<uint64_t>(i1 - i0) * per_row) >> 14)))
        return std::unexpected(stopped_error(shape()));
      nmod_mat_t aw, rw;
      nmod_mat_window_init(aw, a, i0, 0, i1, S(cols_));
      nmod_mat_window_init(rw, NM(r), i0, 0, i1, S(other.cols_));
      nmod_mat_mul(rw, aw, NM(other));
      nmod_mat_window_clear(aw);
      nmod_mat_window_clear(rw);
    }
    if (budget::stop_requested()) return std::unexpected(stopped_error(shape()));
    return r;
  }
  if (s_->prime) {
    nmod_mat_mul(NM(r), NM(*this), NM(other));
  } else {
    fq_nmod_mat_mul(FM(r), FM(*this), FM(other), s_->ctx());
  }
  return r;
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
  if (c.size() > field_.degree()) return std::unexpected(FiniteFieldError::malformed_element(c.size(), field_.degree()));
  if (auto a = check_budget(field_.degree(), {shape()}); !a) return std::unexpected(a.error());
  GfMatrix r = zeros_unchecked(field_, rows_, cols_);
  if (rows_ == 0 || cols_ == 0) return r;
  if (s_->prime) {
    nmod_mat_scalar_mul(NM(r), NM(*this), c.empty() ? 0 : c[0]);
    return r;
  }
  const fq_nmod_ctx_struct* ctx = s_->ctx();
  flint::ScopedFqNmod cf(ctx), prod(ctx);
  write_fq(cf.get(), c);
  for (uint64_t i = 0; i < rows_; ++i) {
    for (uint64_t j = 0; j < cols_; ++j) {
      fq_nmod_mul(prod.get(), fq_nmod_mat_entry(FM(*this), S(i), S(j)), cf.get(), ctx);
      const GfElement e = read_fq_checked(prod.get(), field_.degree(), field_.characteristic());
      write_fq(fq_nmod_mat_entry(FM(r), S(i), S(j)), e);
    }
  }
  return r;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::checked_transpose() const {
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
    if (budget::stop_requested(std::max<uint64_t>(1, (static_cast<uint64_t>(i1 - i0) * cols_) >> 14)))
      return std::unexpected(stopped_error(shape()));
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
  if (!polled(*this, s_->prime.has_value())) return rank();
  GfMatrix work = *this;
  auto e = echelon(NM(work), false, S(cols_));
  if (!e) return std::unexpected(stopped_error(shape()));
  return e->pivots.size();
}

uint64_t GfMatrix::rank() const {
  if (rows_ == 0 || cols_ == 0) return 0;
  const slong r = s_->prime ? nmod_mat_rank(NM(*this)) : fq_nmod_mat_rank(FM(*this), s_->ctx());
  return r < 0 ? 0 : static_cast<uint64_t>(r);
}

std::expected<GfRref, FiniteFieldError> GfMatrix::rref() const {
  const uint64_t m = rows_, n = cols_;
  if (m > std::numeric_limits<uint64_t>::max() - n) return std::unexpected(FiniteFieldError::dimension_too_large({m, n}));
  if (auto a = check_budget(field_.degree(), {{m, m + n}, {m, m + n}, {m, n}, {m, m}}); !a)
    return std::unexpected(a.error());
  GfMatrix aug = zeros_unchecked(field_, m, m + n);
  const uint64_t one[] = {1};
  // A matrix whose elimination is polled is large enough for its copies to
  // take a noticeable time: they poll too, a row at a time.
  const bool large = polled(*this, s_->prime.has_value());
  budget::WorkMeter poll;
  if (s_->prime) {
    for (uint64_t i = 0; i < m; ++i) {
      std::copy_n(NM(*this)->rows[i], n, NM(aug)->rows[i]);
      if (large && !poll.add(n)) return std::unexpected(stopped_error(shape()));
    }
  } else {
    for (uint64_t i = 0; i < m; ++i)
      for (uint64_t j = 0; j < n; ++j)
        fq_nmod_set(fq_nmod_mat_entry(FM(aug), S(i), S(j)), fq_nmod_mat_entry(FM(*this), S(i), S(j)), s_->ctx());
  }
  for (uint64_t j = 0; j < m; ++j) aug.set_entry_raw(j, n + j, one);
  if (m > 0) {
    if (polled(*this, s_->prime.has_value())) {
      // The reduced echelon form of [A | I] is unique: the polled one is FLINT's.
      if (!echelon(NM(aug), true, S(m + n))) return std::unexpected(stopped_error(shape()));
    } else if (s_->prime) {
      nmod_mat_rref(NM(aug));
    } else {
      fq_nmod_mat_rref(FM(aug), s_->ctx());  // in place in this FLINT
    }
  }
  GfMatrix r = zeros_unchecked(field_, m, n);
  GfMatrix u = zeros_unchecked(field_, m, m);
  for (uint64_t i = 0; i < m; ++i) {
    if (s_->prime) {
      std::copy_n(NM(aug)->rows[i], n, NM(r)->rows[i]);
      std::copy_n(NM(aug)->rows[i] + n, m, NM(u)->rows[i]);
      if (large && !poll.add(n + m)) return std::unexpected(stopped_error(shape()));
    } else {
      for (uint64_t j = 0; j < n; ++j)
        fq_nmod_set(fq_nmod_mat_entry(FM(r), S(i), S(j)), fq_nmod_mat_entry(FM(aug), S(i), S(j)), s_->ctx());
      for (uint64_t j = 0; j < m; ++j)
        fq_nmod_set(fq_nmod_mat_entry(FM(u), S(i), S(j)), fq_nmod_mat_entry(FM(aug), S(i), S(n + j)), s_->ctx());
    }
  }
  std::vector<uint64_t> pivots;
  for (uint64_t i = 0; i < m; ++i) {
    for (uint64_t j = 0; j < n; ++j) {
      const bool nonzero = s_->prime ? nmod_mat_entry(NM(r), S(i), S(j)) != 0
                                     : fq_nmod_is_zero(fq_nmod_mat_entry(FM(r), S(i), S(j)), s_->ctx()) == 0;
      if (nonzero) {
        pivots.push_back(j);
        break;
      }
    }
  }
  const uint64_t rank = pivots.size();
  return GfRref{std::move(r), std::move(u), std::move(pivots), rank};
}

std::expected<GfElement, FiniteFieldError> GfMatrix::determinant() const {
  if (rows_ != cols_) return std::unexpected(FiniteFieldError::not_square("determinant", shape()));
  if (rows_ == 0) return GfElement{1};
  const uint64_t p = field_.characteristic();
  if (polled(*this, s_->prime.has_value())) {
    GfMatrix work = *this;
    nmod_mat_struct* w = NM(work);
    auto e = echelon(w, false, S(cols_));
    if (!e) return std::unexpected(stopped_error(shape()));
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
  // Gaussian elimination (FLINT's LU on a copy): the product of the pivots,
  // negated for an odd row permutation; zero below full rank.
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
  if (rows_ != cols_) return std::unexpected(FiniteFieldError::not_square("charpoly", shape()));
  if (rows_ == 0) return std::vector<GfElement>{GfElement{1}};
  const uint64_t p = field_.characteristic();
  std::vector<GfElement> out;
  if (polled(*this, s_->prime.has_value())) {
    GfMatrix work = *this;
    auto cp = polled_charpoly(NM(work));
    if (!cp) return std::unexpected(stopped_error(shape()));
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
    GfMatrix x = zeros_unchecked(field_, n, n);
    const uint64_t one[] = {1};
    for (uint64_t i = 0; i < n; ++i) x.set_entry_raw(i, i, one);
    return x;
  }
  if (polled(*this, s_->prime.has_value())) {
    // FLINT's basis: one column per non-pivot column j of the reduced form R,
    // 1 at j and -R[i][j] at the pivot of each row i, written straight into
    // the n × (n - rank) result.
    GfMatrix work = *this;
    nmod_mat_struct* w = NM(work);
    auto e = echelon(w, true, S(n));
    if (!e) return std::unexpected(stopped_error(shape()));
    std::vector<uint8_t> is_pivot(n, 0);
    for (slong pc : e->pivots) is_pivot[static_cast<uint64_t>(pc)] = 1;
    GfMatrix out = zeros_unchecked(field_, n, n - e->pivots.size());
    budget::WorkMeter poll;
    slong d = 0;
    for (uint64_t j = 0; j < n; ++j) {
      if (is_pivot[j] != 0) continue;
      for (std::size_t i = 0; i < e->pivots.size(); ++i)
        nmod_mat_entry(NM(out), e->pivots[i], d) = nmod_neg(w->rows[i][j], w->mod);
      nmod_mat_entry(NM(out), S(j), d) = 1;
      ++d;
      // Each column writes to rows all over the result: a row's worth of work.
      if (!poll.add(n)) return std::unexpected(stopped_error(shape()));
    }
    return out;
  }
  GfMatrix x = zeros_unchecked(field_, n, n);
  slong d = s_->prime ? nmod_mat_nullspace(NM(x), NM(*this)) : fq_nmod_mat_nullspace(FM(x), FM(*this), s_->ctx());
  if (d < 0) d = 0;
  GfMatrix out = zeros_unchecked(field_, n, static_cast<uint64_t>(d));
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = 0; j < static_cast<uint64_t>(d); ++j) {
      if (s_->prime) {
        nmod_mat_entry(NM(out), S(i), S(j)) = nmod_mat_entry(NM(x), S(i), S(j));
      } else {
        fq_nmod_set(fq_nmod_mat_entry(FM(out), S(i), S(j)), fq_nmod_mat_entry(FM(x), S(i), S(j)), s_->ctx());
      }
    }
  }
  return out;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::solve(const GfMatrix& rhs) const {
  if (auto f = same_field_as(rhs); !f) return std::unexpected(f.error());
  if (rows_ != rhs.rows_) return std::unexpected(FiniteFieldError::dimension_mismatch("solve", shape(), rhs.shape()));
  const uint64_t aug_cols =
      cols_ > std::numeric_limits<uint64_t>::max() - rhs.cols_ ? std::numeric_limits<uint64_t>::max() : cols_ + rhs.cols_;
  if (auto a = check_budget(field_.degree(), {{cols_, rhs.cols_}, {rows_, aug_cols}}); !a)
    return std::unexpected(a.error());
  GfMatrix x = zeros_unchecked(field_, cols_, rhs.cols_);
  // Shapes FLINT need not see: no equations, no right-hand sides, or no
  // unknowns (solvable exactly when the right-hand side is zero).
  if (rows_ == 0 || rhs.cols_ == 0) return x;
  if (cols_ == 0) {
    if (!rhs.is_zero()) return std::unexpected(FiniteFieldError::inconsistent());
    return x;
  }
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
    if (!e) return std::unexpected(stopped_error(shape()));
    for (uint64_t i = e->pivots.size(); i < rows_; ++i)
      for (uint64_t j = 0; j < rhs.cols_; ++j)
        if (w->rows[i][cols_ + j] != 0) return std::unexpected(FiniteFieldError::inconsistent());
    for (std::size_t i = 0; i < e->pivots.size(); ++i)
      for (uint64_t j = 0; j < rhs.cols_; ++j) nmod_mat_entry(NM(x), e->pivots[i], S(j)) = w->rows[i][cols_ + j];
    return x;
  }
  const int ok = s_->prime ? nmod_mat_can_solve(NM(x), NM(*this), NM(rhs))
                           : fq_nmod_mat_can_solve(FM(x), FM(*this), FM(rhs), s_->ctx());
  if (ok == 0) return std::unexpected(FiniteFieldError::inconsistent());
  return x;
}

std::expected<GfMatrix, FiniteFieldError> GfMatrix::inverse() const {
  if (rows_ != cols_) return std::unexpected(FiniteFieldError::not_square("inverse", shape()));
  if (auto a = check_budget(field_.degree(), {shape(), shape(), {rows_, 2 * cols_}}); !a)
    return std::unexpected(a.error());
  GfMatrix x = zeros_unchecked(field_, rows_, cols_);
  if (rows_ == 0) return x;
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
    if (!e) return std::unexpected(stopped_error(shape()));
    if (e->pivots.size() < n) return std::unexpected(FiniteFieldError::singular(shape()));
    for (uint64_t i = 0; i < n; ++i)
      for (uint64_t j = 0; j < n; ++j) nmod_mat_entry(NM(x), S(i), S(j)) = w->rows[i][n + j];
    return x;
  }
  if (s_->prime) {
    ok = nmod_mat_inv(NM(x), NM(*this));
  } else {
    GfMatrix work = *this;  // FLINT's signature does not promise to leave A alone
    ok = fq_nmod_mat_inv(FM(x), FM(work), s_->ctx());
  }
  if (ok == 0) return std::unexpected(FiniteFieldError::singular(shape()));
  return x;
}

}  // namespace tessaryn::ffield
