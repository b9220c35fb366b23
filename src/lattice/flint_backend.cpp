#include "lattice/flint_backend.h"

#include <flint/fmpz.h>
#include <flint/fmpz_lll.h>
#include <flint/fmpz_mat.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <limits>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/int_mat.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::flint_backend {

namespace {

fmpz_mat_struct* mat(void* p) { return static_cast<fmpz_mat_struct*>(p); }

// An nmod_mat owned for a scope.
struct ScopedNmodMat {
  nmod_mat_t m;
  ScopedNmodMat(slong r, slong c, mp_limb_t p) { nmod_mat_init(m, r, c, p); }
  ~ScopedNmodMat() { nmod_mat_clear(m); }
  ScopedNmodMat(const ScopedNmodMat&) = delete;
  ScopedNmodMat& operator=(const ScopedNmodMat&) = delete;
};

// Whether the rows are linearly independent. The rank modulo a word-size
// prime is a lower bound of the rank over Q, so a full rank there decides at
// once; otherwise FLINT's exact rank decides.
bool full_row_rank(FlintIntMatrix& m) {
  const slong r = static_cast<slong>(m.rows()), c = static_cast<slong>(m.cols());
  if (r > c) return false;
  const mp_limb_t p = n_nextprime(UWORD(1) << 62, 1);
  {
    ScopedNmodMat red(r, c, p);
    fmpz_mat_get_nmod_mat(red.m, mat(m.raw()));
    if (nmod_mat_rank(red.m) == r) return true;
  }
  return fmpz_mat_rank(mat(m.raw())) == r;
}

}  // namespace

FlintIntMatrix::FlintIntMatrix(std::size_t rows, std::size_t cols) : impl_(nullptr), rows_(rows), cols_(cols) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<slong>::max());
  if (rows > kMax || cols > kMax) panic("FlintIntMatrix dimensions exceed FLINT's index range");
  flint::register_thread_cleanup();
  auto* m = new fmpz_mat_struct;
  fmpz_mat_init(m, static_cast<slong>(rows), static_cast<slong>(cols));
  impl_ = m;
}

FlintIntMatrix::~FlintIntMatrix() {
  fmpz_mat_clear(mat(impl_));
  delete mat(impl_);
}

void FlintIntMatrix::set(std::size_t i, std::size_t j, const Integer& v) {
  if (i >= rows_ || j >= cols_) panic("FlintIntMatrix index out of range");
  flint::set_fmpz(fmpz_mat_entry(mat(impl_), static_cast<slong>(i), static_cast<slong>(j)), v);
}

Integer matrix_entry(const FlintIntMatrix& m, std::size_t i, std::size_t j) {
  if (i >= m.rows_ || j >= m.cols_) panic("FlintIntMatrix index out of range");
  return flint::integer_from_fmpz(fmpz_mat_entry(mat(m.impl_), static_cast<slong>(i), static_cast<slong>(j)));
}

Row row_entries(const FlintIntMatrix& m, std::size_t i, std::size_t a, std::size_t b) {
  Row out;
  if (b > a) out.reserve(b - a);
  for (std::size_t j = a; j < b; ++j) out.push_back(matrix_entry(m, i, j));
  return out;
}

std::optional<Rows> flint_lll(const Rows& rows, double delta) {
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  const std::size_t n = rows.size(), m = rows[0].size();
  // FLINT's LLL cannot be interrupted: admit the matrix first.
  std::size_t bits = 1;
  for (const Row& r : rows)
    for (const Integer& v : r) bits = std::max(bits, v.bit_length());
  if (auto ok = budget::check_bit_alloc(bits + 64, n * m); !ok) {
    budget::record_refusal(ok.error());
    return std::nullopt;
  }
  FlintIntMatrix B(n, m);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) B.set(i, j, rows[i][j]);
  if (!full_row_rank(B)) return std::nullopt;
  const double dF = std::min(std::max(delta, 0.99), 0.9999);
  fmpz_lll_t fl;
  fmpz_lll_context_init(fl, dF, 0.51, Z_BASIS, APPROX);
  fmpz_lll(mat(B.raw()), nullptr, fl);
  Rows out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(row_entries(B, i, 0, m));
  return out;
}

std::optional<Rows> hnf_rows(const Rows& rows, std::size_t cols) {
  if (rows.empty() || cols == 0) return Rows{};
  std::vector<Integer> entries(rows.size() * cols);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() > cols) panic("hnf_rows: a row is longer than the column count");
    for (std::size_t j = 0; j < rows[i].size(); ++j) entries[i * cols + j] = rows[i][j];
  }
  auto h = flint_mat::hnf(entries, rows.size(), cols);
  if (!h) {
    budget::record_refusal(h.error());
    return std::nullopt;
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

// --- the ball certificate ---------------------------------------------------------

#include <arb.h>
#include <flint/fmpq.h>

namespace tessaryn::flint_backend {

namespace {

struct ArbVec {
  arb_ptr v;
  explicit ArbVec(slong n) : v(_arb_vec_init(n)) , n_(n) {}
  ~ArbVec() { _arb_vec_clear(v, n_); }
  ArbVec(const ArbVec&) = delete;
  ArbVec& operator=(const ArbVec&) = delete;
  slong n_;
};

struct Arf {
  arf_t a;
  Arf() { arf_init(a); }
  ~Arf() { arf_clear(a); }
};

enum class Coeff { Small, Round, Unclear };

// |mu| <= 1/2 certainly (Small); |mu| > 1/2 certainly with the nearest
// integer r certain, mu in (r - 1/2, r + 1/2) (Round); otherwise Unclear.
Coeff classify(const arb_t mu, fmpz_t r, slong prec) {
  Arf u;
  arb_get_abs_ubound_arf(u.a, mu, prec);
  if (arf_cmp_2exp_si(u.a, -1) <= 0) return Coeff::Small;
  arb_get_abs_lbound_arf(u.a, mu, prec);
  if (arf_cmp_2exp_si(u.a, -1) <= 0) return Coeff::Unclear;
  arf_get_fmpz(r, arb_midref(mu), ARF_RND_NEAR);
  arb_t d;
  arb_init(d);
  arb_sub_fmpz(d, mu, r, prec);
  arb_get_abs_ubound_arf(u.a, d, prec);
  arb_clear(d);
  return arf_cmp_2exp_si(u.a, -1) < 0 ? Coeff::Round : Coeff::Unclear;
}

// One attempt at precision `prec` on the rows held in B with their exact
// Gram matrix G (both kept exact through the row operations).
Certificate certify_at(fmpz_mat_t B, fmpz_mat_t G, const fmpq_t delta, slong prec) {
  const slong n = fmpz_mat_nrows(B), m = fmpz_mat_ncols(B);
  ArbVec mu(n * n), r(n * n), Bs(n), dl(1), t(1);
  arb_set_fmpq(dl.v, delta, prec);
  auto MU = [&](slong i, slong j) { return mu.v + i * n + j; };
  auto R = [&](slong i, slong j) { return r.v + i * n + j; };
  // r_ij = G_ij - sum_{l<j} mu_jl r_il, mu_ij = r_ij / B_j, B_i = r_ii.
  auto row = [&](slong i) {
    for (slong j = 0; j <= i; ++j) {
      arb_set_round_fmpz(t.v, fmpz_mat_entry(G, i, j), prec);
      arb_dot(R(i, j), t.v, 1, MU(j, 0), 1, R(i, 0), 1, j, prec);
      if (j < i)
        arb_div(MU(i, j), R(i, j), Bs.v + j, prec);
      else
        arb_set(Bs.v + i, R(i, i));
    }
  };
  fmpz_t q;
  fmpz_init(q);
  Certificate out = Certificate::Reduced;
  for (slong i = 0; i < n && out == Certificate::Reduced; ++i) {
    if (budget::stop_requested()) {
      out = Certificate::Undecided;
      break;
    }
    row(i);
    if (!arb_is_positive(Bs.v + i)) {
      out = Certificate::Undecided;
      break;
    }
    // Size reduction of row i, certified roundings only: the first
    // coefficient from j = i - 1 down that is not certainly small.
    for (int ops = 0; out == Certificate::Reduced; ++ops) {
      slong j = i - 1;
      Coeff c = Coeff::Small;
      for (; j >= 0; --j)
        if ((c = classify(MU(i, j), q, prec)) != Coeff::Small) break;
      if (j < 0) break;
      if (c == Coeff::Unclear || ops == 100000) {
        out = Certificate::Undecided;
        break;
      }
      // b_i <- b_i - q b_j, exactly, with G's row and column i.
      for (slong c2 = 0; c2 < m; ++c2) fmpz_submul(fmpz_mat_entry(B, i, c2), q, fmpz_mat_entry(B, j, c2));
      fmpz_t gii, qq;
      fmpz_init(gii);
      fmpz_init(qq);
      fmpz_set(gii, fmpz_mat_entry(G, i, i));
      fmpz_submul(gii, q, fmpz_mat_entry(G, i, j));
      fmpz_submul(gii, q, fmpz_mat_entry(G, i, j));
      fmpz_mul(qq, q, q);
      fmpz_addmul(gii, qq, fmpz_mat_entry(G, j, j));
      for (slong l = 0; l < n; ++l) {
        if (l == i) continue;
        fmpz_submul(fmpz_mat_entry(G, i, l), q, fmpz_mat_entry(G, j, l));
        fmpz_set(fmpz_mat_entry(G, l, i), fmpz_mat_entry(G, i, l));
      }
      fmpz_swap(fmpz_mat_entry(G, i, i), gii);
      fmpz_clear(gii);
      fmpz_clear(qq);
      row(i);  // row i's data again from the exact Gram matrix
    }
    if (out != Certificate::Reduced) break;
    // Every coefficient of the final row i certainly small.
    for (slong j = 0; j < i && out == Certificate::Reduced; ++j)
      if (classify(MU(i, j), q, prec) != Coeff::Small) out = Certificate::Undecided;
    if (out != Certificate::Reduced || i == 0) continue;
    // Lovasz: B_i - (delta - mu^2) B_{i-1} >= 0.
    arb_mul(t.v, MU(i, i - 1), MU(i, i - 1), prec);
    arb_sub(t.v, dl.v, t.v, prec);
    arb_mul(t.v, t.v, Bs.v + i - 1, prec);
    arb_sub(t.v, Bs.v + i, t.v, prec);
    if (arb_is_nonnegative(t.v)) continue;
    out = arb_is_negative(t.v) ? Certificate::LovaszFails : Certificate::Undecided;
  }
  fmpz_clear(q);
  return out;
}

}  // namespace

Certificate certify_lll(Rows& rows, const Rational& delta) {
  if (rows.empty() || rows[0].empty()) return Certificate::Undecided;
  const std::size_t n = rows.size(), m = rows[0].size();
  flint::register_thread_cleanup();
  FlintIntMatrix B(n, m), Bt(m, n), G(n, n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      B.set(i, j, rows[i][j]);
      Bt.set(j, i, rows[i][j]);
    }
  fmpz_mat_mul(mat(G.raw()), mat(B.raw()), mat(Bt.raw()));
  fmpq_t d;
  fmpq_init(d);
  fmpq_set_mpq(d, delta.get());
  Certificate out = Certificate::Undecided;
  for (slong prec = std::max<slong>(128, 3 * static_cast<slong>(n)); prec <= 4096; prec *= 2) {
    out = certify_at(mat(B.raw()), mat(G.raw()), d, prec);
    if (out != Certificate::Undecided || budget::stopped()) break;
  }
  fmpq_clear(d);
  for (std::size_t i = 0; i < n; ++i) rows[i] = row_entries(B, i, 0, m);
  return out;
}

}  // namespace tessaryn::flint_backend
