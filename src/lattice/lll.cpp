#include "lattice/lll.h"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "budget/budget.h"
#include "lattice/flint_backend.h"
#include "lattice/work_meter.h"

namespace tessaryn::lll {

namespace {

constexpr mpfr_prec_t kRoundBits = 4096;
constexpr uint64_t kMaxRowOps = 100000;
constexpr uint64_t kMaxOuterSteps = 2000000;

std::expected<void, LllError> validate(const Rows& rows, const Rational& delta) {
  if (rows.empty()) return std::unexpected(LllError::EmptyBasis{});
  const std::size_t m = rows[0].size();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != m) return std::unexpected(LllError::RaggedBasis{i, m, rows[i].size()});
  return check_delta(delta);
}

// Rounds a 4096-bit float (already holding mu) to the nearest integer,
// halves away from zero; 0 for a zero, infinite or NaN float.
Integer round_float(mpfr_t f) {
  Integer r;
  if (mpfr_zero_p(f) || mpfr_inf_p(f) || mpfr_nan_p(f)) return r;
  mpfr_rint_round(f, f, MPFR_RNDN);
  mpfr_get_z(r.get(), f, MPFR_RNDN);
  return r;
}

// round_nearest of lambda / d (d > 0), rounded once to 4096 bits as the
// rational itself would be.
Integer round_quotient(const Integer& lambda, const Integer& d) {
  mpfr_t num, q;
  mpfr_init2(num, static_cast<mpfr_prec_t>(std::max<std::size_t>(lambda.bit_length(), 2)));
  mpfr_init2(q, kRoundBits);
  mpfr_set_z(num, lambda.get(), MPFR_RNDN);  // exact
  mpfr_div_z(q, num, d.get(), MPFR_RNDN);
  Integer r = round_float(q);
  mpfr_clear(num);
  mpfr_clear(q);
  return r;
}

// |2 lambda| > d.
bool above_half(const Integer& lambda, const Integer& d) {
  Integer t;
  mpz_mul_2exp(t.get(), lambda.get(), 1);
  return mpz_cmpabs(t.get(), d.get()) > 0;
}

void sub_row(Row& a, const Row& b, const Integer& r) {
  for (std::size_t t = 0; t < a.size(); ++t) mpz_submul(a[t].get(), r.get(), b[t].get());
}

Integer dot(const Row& a, const Row& b) {
  Integer s;
  for (std::size_t t = 0; t < a.size(); ++t) mpz_addmul(s.get(), a[t].get(), b[t].get());
  return s;
}

void set_i128(Integer& z, __int128 v) {
  const bool neg = v < 0;
  unsigned __int128 a = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  mpz_set_ui(z.get(), static_cast<unsigned long>(a >> 64));
  mpz_mul_2exp(z.get(), z.get(), 64);
  mpz_add_ui(z.get(), z.get(), static_cast<unsigned long>(a));
  if (neg) mpz_neg(z.get(), z.get());
}

// G_ij = <b_i, b_j>, exactly. Reduced bases have small entries: when every
// product and every partial sum fits a 64-bit (or 128-bit) word, the sums
// run on machine words (polling the budget once per row), otherwise on
// FLINT's matrix product. The refusal when the budget stopped.
budget::CheckResult gram_of(const Rows& b, IntMat& G) {
  const std::size_t n = b.size(), m = n == 0 ? 0 : b[0].size();
  G.assign(n, Row(n));
  std::size_t bits = 0;
  for (const Row& r : b)
    for (const Integer& v : r) bits = std::max(bits, v.bit_length());
  std::size_t mbits = 1;
  while ((std::size_t{1} << mbits) < m + 1) ++mbits;
  if (2 * bits + mbits <= 126) {
    std::vector<int64_t> w(n * m);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t t = 0; t < m; ++t) w[i * m + t] = b[i][t].to_i64();
    const bool narrow = 2 * bits + mbits <= 62;
    for (std::size_t i = 0; i < n; ++i) {
      if (auto s = budget::poll(); !s) return s;
      const int64_t* x = &w[i * m];
      for (std::size_t j = 0; j <= i; ++j) {
        const int64_t* y = &w[j * m];
        if (narrow) {
          int64_t s = 0;
          for (std::size_t t = 0; t < m; ++t) s += x[t] * y[t];
          mpz_set_si(G[i][j].get(), s);
        } else {
          __int128 s = 0;
          for (std::size_t t = 0; t < m; ++t) s += static_cast<__int128>(x[t]) * y[t];
          set_i128(G[i][j], s);
        }
        if (j < i) G[j][i] = G[i][j];
      }
    }
    return {};
  }
  // Large entries: FLINT's product, by blocks of rows of bounded work (a
  // product cannot be interrupted), polling between them.
  const std::size_t words = (bits + 63) / 64 + 1;
  const std::size_t block = std::max<std::size_t>(1, (std::size_t{1} << 24) / std::max<std::size_t>(1, n * m * words));
  for (std::size_t i = 0; i < n; i += block) {
    if (auto s = budget::poll(1 + block * n * m * words / kPollWork); !s) return s;
    Rows part = flint_backend::gram_rows(b, i, std::min(n, i + block));
    for (std::size_t k = 0; k < part.size(); ++k) G[i + k] = std::move(part[k]);
  }
  return {};
}

// The exact LLL state: the rows, their integer Gram matrix and the
// fraction-free Gram-Schmidt data of the first `valid` rows, computed on
// demand. Rows whose Gram-Schmidt vector is zero (dependent on the rows
// before them) are left out of the fraction-free recurrence: with S the
// rows of non-zero b*, dcum[i] is the Gram determinant of the rows of S up
// to i (1 before the first), lam[i][j] = dcum[j] mu_ij for j in S and 0
// otherwise, all integers, and B_j = dcum[j] / dcum[j-1] for j in S, 0
// otherwise. These are the classical Gram-Schmidt data of the rows, without
// a gcd per operation.
//
// The Gram matrix itself is computed on first use (the floating-point
// certificate works from the rows and often needs no exact data at all);
// from then on row operations keep it exact.
struct ExactState {
  Rows b;
  IntMat G, lam;
  bool has_gram = false;
  std::vector<Integer> dcum;
  std::vector<char> indep;
  std::size_t valid = 0;

  void init(Rows rows) {
    b = std::move(rows);
    const std::size_t n = b.size();
    G.clear();
    has_gram = false;
    lam.assign(n, Row(n));
    dcum.assign(n, Integer());
    indep.assign(n, 0);
    valid = 0;
  }
  // The Gram matrix, computed if it is not there yet; the refusal when the
  // budget stopped.
  budget::CheckResult gram() {
    if (has_gram) return {};
    if (auto r = gram_of(b, G); !r) return r;
    has_gram = true;
    return {};
  }

  const Integer& dprev(std::size_t i) const { return i == 0 ? one : dcum[i - 1]; }

  // lam_i0 .. lam_i,upto - 1 into out (upto <= i; rows below upto valid):
  // the recurrence of compute_row restricted to those columns. A row costs
  // up to i^2 operations on numbers that grow with i: the budget is polled
  // inside it, charged by the size of the numbers. The refusal when it
  // stopped.
  budget::CheckResult lambda_prefix(std::size_t i, std::size_t upto, Row& out, WorkMeter& meter) const {
    Integer u, t;
    for (std::size_t j = 0; j < upto; ++j) {
      if (!indep[j]) {
        out[j] = Integer();
        continue;
      }
      u = G[i][j];
      for (std::size_t l = 0; l < j; ++l) {
        if (!indep[l]) continue;
        mpz_mul(t.get(), dcum[l].get(), u.get());
        mpz_submul(t.get(), out[l].get(), lam[j][l].get());
        mpz_divexact(u.get(), t.get(), dprev(l).get());
      }
      if (auto s = meter.poll(3 * (j + 1) * op_work(u)); !s) return s;
      out[j] = u;
    }
    return {};
  }
  budget::CheckResult compute_row(std::size_t i, WorkMeter& meter) {
    if (auto s = lambda_prefix(i, i, lam[i], meter); !s) return s;
    Integer u = G[i][i], t;
    for (std::size_t l = 0; l < i; ++l) {
      if (!indep[l]) continue;
      mpz_mul(t.get(), dcum[l].get(), u.get());
      mpz_submul(t.get(), lam[i][l].get(), lam[i][l].get());
      mpz_divexact(u.get(), t.get(), dprev(l).get());
    }
    if (auto s = meter.poll(3 * (i + 1) * op_work(dprev(i))); !s) return s;
    if (u.is_zero()) {
      indep[i] = 0;
      dcum[i] = dprev(i);
    } else {
      indep[i] = 1;
      dcum[i] = std::move(u);
    }
    return {};
  }
  // |mu_ij| > 1/2 for j in S, with only rows 0..j valid when row i is not:
  // the prefix of row i through column j is computed into `scratch`. The
  // refusal when the budget stopped.
  std::expected<bool, budget::BudgetError> above_half_at(std::size_t i, std::size_t j, Row& scratch) {
    if (valid > i) return needs_reduction(i, j);
    if (auto s = ensure(j); !s) return std::unexpected(s.error());
    if (!indep[j]) return false;
    scratch.resize(j + 1);
    WorkMeter meter;
    if (auto s = lambda_prefix(i, j + 1, scratch, meter); !s) return std::unexpected(s.error());
    return above_half(scratch[j], dcum[j]);
  }
  // Rows 0..upto valid. Polls the budget once per computed row and within
  // it; the refusal when it stopped.
  budget::CheckResult ensure(std::size_t upto) {
    if (auto s = gram(); !s) return s;
    WorkMeter meter;
    while (valid <= upto) {
      if (auto s = budget::poll(); !s) return s;
      if (auto s = compute_row(valid, meter); !s) return s;
      ++valid;
    }
    return {};
  }
  // The work of one row operation, for a WorkMeter.
  uint64_t reduce_work(std::size_t k) const {
    return (b.size() + 1) * (has_gram ? op_work(G[k][k]) : 1) + b[k].size() * op_work(b[k][0]);
  }
  // |mu_kj| > 1/2 for j in S.
  bool needs_reduction(std::size_t k, std::size_t j) const { return indep[j] && above_half(lam[k][j], dcum[j]); }
  Integer rounded(std::size_t k, std::size_t j) const { return round_quotient(lam[k][j], dcum[j]); }
  // b_k <- b_k - r b_j (j < k), with G and row k of the data kept exact
  // (when they are valid).
  void reduce(std::size_t k, std::size_t j, const Integer& r) {
    const std::size_t n = b.size();
    sub_row(b[k], b[j], r);
    if (!has_gram) return;  // valid is 0 without a Gram matrix
    Integer gkk = G[k][k];
    mpz_submul(gkk.get(), r.get(), G[k][j].get());
    mpz_submul(gkk.get(), r.get(), G[k][j].get());
    Integer rr;
    mpz_mul(rr.get(), r.get(), r.get());
    mpz_addmul(gkk.get(), rr.get(), G[j][j].get());
    for (std::size_t l = 0; l < n; ++l) {
      if (l == k) continue;
      mpz_submul(G[k][l].get(), r.get(), G[j][l].get());
      G[l][k] = G[k][l];
    }
    G[k][k] = std::move(gkk);
    if (valid > k) {
      for (std::size_t i = 0; i < j; ++i) mpz_submul(lam[k][i].get(), r.get(), lam[j][i].get());
      if (indep[j]) mpz_submul(lam[k][j].get(), r.get(), dcum[j].get());
    }
    valid = std::min(valid, k + 1);
  }
  // B_k >= (delta - mu_{k,k-1}^2) B_{k-1}, true when B_{k-1} = 0.
  bool lovasz(std::size_t k, const Rational& delta) const {
    if (!indep[k - 1]) return true;
    Integer lhs, rhs;
    if (indep[k]) mpz_mul(lhs.get(), dcum[k].get(), dprev(k - 1).get());
    mpz_addmul(lhs.get(), lam[k][k - 1].get(), lam[k][k - 1].get());
    mpz_mul(lhs.get(), lhs.get(), delta.den_ptr());
    mpz_mul(rhs.get(), dcum[k - 1].get(), dcum[k - 1].get());
    mpz_mul(rhs.get(), rhs.get(), delta.num_ptr());
    return lhs >= rhs;
  }
  void swap(std::size_t k) {
    std::swap(b[k - 1], b[k]);
    if (has_gram) {
      std::swap(G[k - 1], G[k]);
      for (auto& row : G) std::swap(row[k - 1], row[k]);
    }
    valid = std::min(valid, k - 1);
  }
  bool full_rank() const {
    if (valid < b.size()) return false;
    return std::all_of(indep.begin(), indep.end(), [](char c) { return c != 0; });
  }

  Integer one{1};
};

// --- the floating-point certificate -------------------------------------------------
//
// The rows are scaled by powers of two (row i by 2^-e_i, every entry then
// below 1) and rounded to doubles; their Gram matrix G' and its
// Gram-Schmidt data are computed in double precision by the Cholesky
// recurrence
//   r_ij = G'_ij - sum_{l<j} mu_jl r_il,  mu_ij = r_ij / r_jj,  B_i = r_ii,
// giving a unit lower-triangular L~ (the mu~) and D~ = diag(B~). Their
// distance to the exact factors of G' is bounded a posteriori, which avoids
// the exponential growth of interval radii carried through the recurrence:
//
// 1. Backward error: G' = L~ D~ L~^T + E with |E| <= kappa |L~| D~ |L~|^T +
//    kappa_g g g^T entrywise. kappa_g = (m + 8) 2^-52 and g_i >= ||row i||
//    cover the rounding of the rows and of their dot products (at most
//    gamma_m sum_t |b_it b_jt| <= gamma_m g_i g_j). kappa = (5n + 20) 2^-52
//    covers the recurrence: each entry is a dot product of length at most n
//    (rounding error at most gamma_(n+1) times the sum of the magnitudes,
//    itself at most twice (|L~| D~ |L~|^T)_ij) and the division mu = r / B.
//    u = 2^-52 bounds a rounding in every rounding mode.
// 2. With Z = L~^-1 and S = D~^-1/2, G' = L~ S^-1 (I + X) S^-1 L~^T where X
//    = S Z E Z^T S, so |X| <= Xb = kappa K K^T + kappa_g v v^T with K = S Zb
//    |L~| S^-1 and v = S Zb g, for any Zb >= |Z|. Z~ is L~^-1 computed by
//    forward substitution: L~ Z~ = I - R with |R| <= gamma_n |L~| |Z~|, so
//    |Z| <= |Z~| + rowsum(|Z~|) t / (1 - t) entrywise, t a bound of the row
//    sums of |R|.
// 3. Let I + X = M Delta M^T (M unit lower). Then L = L~ S^-1 M S and D =
//    D~ Delta: B_j = B~_j Delta_j and mu_ij = mu~_ij + sum_{a=j+1..i} mu~_ia
//    sqrt(B~_a / B~_j) M_aj. With I + X = (I + U)^T (I + U), U = up(X - U^T U)
//    (strict upper part plus half the diagonal). For a block of k rows with
//    phi = ||up(Xb)||_F and 2 phi k < sqrt(2) - 1, Ub = up(Xb) + 2 phi^2
//    satisfies up(Xb + Ub^T Ub) < Ub strictly, so |U| <= Ub holds along the
//    path I + sX, s in [0, 1] (||X||_2 <= 2 phi < 1 keeps it positive
//    definite). Hence |M_aj| <= Ub_ja / (1 - Ub_jj) and Delta_j lies in
//    [(1 - Ub_jj)^2, (1 + Ub_jj)^2].
//
// Row i of all these depends on rows 0..i only (the LDL^T factors of a
// leading block are the leading blocks of the factors; phi is taken over
// the leading block), so the bounds are built row by row and a row
// operation on row i recomputes row i alone. The exact factors of the rows
// themselves follow by the powers of two: mu_ij = mu'_ij 2^(e_i - e_j), B_i
// = B'_i 2^(2 e_i). Bounds computed in floating point are sums of
// non-negative terms, each multiplied by 1 + (K + 8) 2^-48 for K terms (far
// above the relative error of its own evaluation) with 2^-900 added for
// underflow; a product or quotient of bounds is widened by 2^-50.
// Comparisons of doubles are exact, so a test decided on the bounds holds
// for the exact values. What the bounds cannot decide (|mu| or the Lovasz
// quantity too close to the threshold, and the rows from the first one where
// the bounds are too weak or the values leave a safe range of doubles) is
// decided on the exact fraction-free data, computed only as far as the
// undecided position needs.

constexpr double kTiny = 0x1p-900;
constexpr double kHalfBelow = 0.5 - 0x1p-50;
constexpr double kHalfAbove = 0.5 + 0x1p-50;
constexpr double kUp = 1 + 0x1p-50;
constexpr double kDown = 1 - 0x1p-50;
constexpr std::size_t kMaxFloatRank = 2048;  // beyond it the certificate's tables are not built
constexpr int kMaxFloatOps = 64;              // row operations guided by the doubles, per coefficient

// An upper bound of a computed sum of `terms` non-negative terms.
double up(double x, std::size_t terms) { return x * (1 + static_cast<double>(terms + 8) * 0x1p-48) + kTiny; }
// Bounds of a real number from a double v obtained from it by at most one
// rounding (of either sign).
double upper(double v) { return (v > 0 ? v * kUp : v * kDown) + kTiny; }
double lower(double v) { return (v > 0 ? v * kDown : v * kUp) - kTiny; }

class Certifier {
 public:
  Certifier(ExactState& s, const Rational& delta, bool reduce)
      : s_(s),
        delta_(delta),
        reduce_(reduce),
        n_(s.b.size()),
        m_(n_ == 0 ? 0 : s.b[0].size()),
        first_exact_(n_ <= kMaxFloatRank && m_ <= kMaxFloatRank ? n_ : 0) {
    const double d = mpq_get_d(delta.get());  // truncated: within 2^-52 relative
    delta_lo_ = lower(d);
    delta_hi_ = upper(d);
    kappa_ = static_cast<double>(5 * n_ + 20) * 0x1p-52;
    kappa_g_ = static_cast<double>(m_ + 8) * 0x1p-52;
    gamma_ = static_cast<double>(n_ + 4) * 0x1p-51;
    if (first_exact_ == 0) return;
    const std::size_t nn = n_ * n_;
    mu_.assign(nn, 0.0);
    z_.assign(nn, 0.0);
    k_.assign(nn, 0.0);
    x_.assign(nn, 0.0);
    for (auto* v : {&B_, &qu_, &ql_, &sig_, &t_, &phi2_, &rad_, &w_, &g_, &v_}) v->assign(n_, 0.0);
    e_.assign(n_, 0);
    bd_.assign(n_ * m_, 0.0);
  }

  Certification run() {
    // Rows the bounds serve have B_j > 0 for certain.
    Certification out{Certificate::Reduced, 0, 0, true, std::nullopt};
    for (std::size_t i = 0; i < n_; ++i) {
      out.position = i;
      if (auto s = budget::poll(); !s) return out.verdict = stop(out, s.error()), out;
      const Certificate v = i < first_exact_ ? float_row(i, out) : exact_row(i, out);
      if (v != Certificate::Reduced) return out.verdict = v, out;
    }
    out.position = n_;
    return out;
  }

 private:
  double* mu(std::size_t i) { return &mu_[i * n_]; }
  double* z(std::size_t i) { return &z_[i * n_]; }
  double* k(std::size_t i) { return &k_[i * n_]; }
  double* x(std::size_t i) { return &x_[i * n_]; }
  double* bd(std::size_t i) { return &bd_[i * m_]; }

  // mu_ij and its radius from the scaled values: mu = mu' 2^(e_i - e_j).
  double unscaled(double v, std::size_t i, std::size_t j) const {
    return std::ldexp(v, static_cast<int>(e_[i] - e_[j]));
  }

  // Row i as doubles scaled by 2^-e_i, e_i the largest bit length of its
  // entries (so every scaled entry is below 1 in magnitude), each truncated
  // (2^-52 relative), with an upper bound g_i of the scaled row's norm.
  void load_row(std::size_t i) {
    long e = 0;
    for (const Integer& v : s_.b[i]) e = std::max(e, static_cast<long>(v.bit_length()));
    e_[i] = e;
    double* bi = bd(i);
    double sq = 0;
    for (std::size_t t = 0; t < m_; ++t) {
      long ex = 0;
      const double d = mpz_get_d_2exp(&ex, s_.b[i][t].get());
      bi[t] = std::ldexp(d, static_cast<int>(std::max(ex - e, -2000L)));
      sq += bi[t] * bi[t];
    }
    g_[i] = upper(std::sqrt(up(sq, m_)));
  }

  // Gram-Schmidt row i in doubles, of the rows scaled by 2^-e: G'_ij =
  // G_ij 2^-(e_i + e_j) computed as a dot product of the scaled rows (an
  // error of at most kappa_g g_i g_j), mu'_ij = mu_ij 2^(e_j - e_i), B'_i =
  // B_i 2^-2e_i. Everything below works on the scaled data, whose exact
  // factors are those of the rows by the same powers of two. False when a
  // value leaves the safe range.
  bool gso_row(std::size_t i) {
    load_row(i);
    double* mi = mu(i);
    double* ri = w_.data();  // r_il of this row
    const double* bi = bd(i);
    for (std::size_t j = 0; j <= i; ++j) {
      const double* bj = bd(j);
      double s = 0;
      for (std::size_t t = 0; t < m_; ++t) s += bi[t] * bj[t];
      const double* mj = mu(j);
      for (std::size_t l = 0; l < j; ++l) s -= mj[l] * ri[l];
      ri[j] = s;
      if (j < i) {
        const double m = s / B_[j];
        if (!(std::fabs(m) <= 0x1p60)) return false;
        mi[j] = m;
      }
    }
    const double b = ri[i];
    if (!(b >= 0x1p-400 && b <= 0x1p500)) return false;
    B_[i] = b;
    const double q = std::sqrt(b);  // within one rounding of sqrt(B~_i)
    qu_[i] = upper(q);
    ql_[i] = lower(q);
    return true;
  }

  // Rounds the mu~ of row i to integers while they exceed 1/2 by more than
  // the doubles can misjudge, by exact integer row operations guided by the
  // doubles (the bounds judge the result; closer coefficients are left to
  // them, so that a coefficient within rounding of 1/2 cannot go back and
  // forth). False when the row leaves the safe range or a coefficient needs
  // more than kMaxFloatOps operations (the exact data then take the row
  // over); the refusal when the budget stopped.
  std::expected<bool, budget::BudgetError> float_size_reduce(std::size_t i) {
    for (std::size_t j = i; j-- > 0;) {
      int ops = 0;
      for (double m; std::fabs(m = unscaled(mu(i)[j], i, j)) > 0.5 + 0x1p-20;) {
        if (++ops > kMaxFloatOps || !(std::fabs(m) < 0x1p1000)) return false;
        if (auto s = meter_.poll(s_.reduce_work(i) + float_work(i)); !s) return std::unexpected(s.error());
        Integer r;
        mpz_set_d(r.get(), std::round(m));
        s_.reduce(i, j, r);
        if (!gso_row(i)) return false;
      }
    }
    return true;
  }

  // The bounds of row i: Z~, K and Xb rows, phi, the radii of mu_ij (j < i)
  // and the factor interval of B_j. False when they cannot serve.
  bool bound_row(std::size_t i) {
    const double* mi = mu(i);
    double* zi = z(i);
    std::fill(zi, zi + i + 1, 0.0);
    zi[i] = 1;
    for (std::size_t c = 0; c < i; ++c) {
      const double a = mi[c];
      const double* zc = z(c);
      for (std::size_t b = 0; b <= c; ++b) zi[b] -= a * zc[b];
    }
    double sig = 0, rs = 0;
    for (std::size_t b = 0; b <= i; ++b) sig += std::fabs(zi[b]);
    sig = up(sig, i + 1);
    if (!(sig <= 0x1p100)) return false;
    sig_[i] = sig;
    for (std::size_t c = 0; c < i; ++c) rs += std::fabs(mi[c]) * sig_[c];
    double t = upper(gamma_ * up(rs + sig, i + 1));
    if (i > 0) t = std::max(t, t_[i - 1]);
    if (!(t <= 0.25)) return false;
    t_[i] = t;
    const double corr = upper(upper(sig * t) / lower(1 - t));  // |Z_ib| <= |z~_ib| + corr
    // K_ib = sqrt(B~_b / B~_i) sum_{c=b}^{i} Zb_ic |mu~_cb|, mu~_cc = 1.
    double* w = w_.data();
    std::fill(w, w + i + 1, 0.0);
    for (std::size_t c = 0; c <= i; ++c) {
      const double zb = std::fabs(zi[c]) + corr;
      const double* mc = mu(c);
      for (std::size_t b = 0; b < c; ++b) w[b] += zb * std::fabs(mc[b]);
      w[c] += zb;
    }
    double* ki = k(i);
    for (std::size_t b = 0; b <= i; ++b) ki[b] = upper(upper(up(w[b], i + 1) * qu_[b]) / ql_[i]);
    // v_i = sum_{c<=i} Zb_ic g_c / sqrt(B~_i), for the error of the Gram
    // matrix itself.
    double vs = 0;
    for (std::size_t c = 0; c <= i; ++c) vs += (std::fabs(zi[c]) + corr) * g_[c];
    v_[i] = upper(upper(up(vs, i + 1)) / ql_[i]);
    // Xb_ib = kappa sum_{c<=b} K_ic K_bc + kappa_g v_i v_b, and phi^2 of the
    // leading block.
    double* xi = x(i);
    double f = 0;
    for (std::size_t b = 0; b <= i; ++b) {
      const double* kb = k(b);
      double s = 0;
      for (std::size_t c = 0; c <= b; ++c) s += ki[c] * kb[c];
      const double v = upper(upper(kappa_ * up(s, b + 1)) + upper(kappa_g_ * upper(v_[i] * v_[b]))) + 0x1p-400;
      xi[b] = v;
      f += b == i ? v * v / 4 : v * v;
    }
    const double phi2 = up((i > 0 ? phi2_[i - 1] : 0.0) + up(f, i + 1), 2);  // f: squares of bounds, rounded
    phi2_[i] = phi2;
    const double kk = static_cast<double>(i + 1);
    if (!(phi2 * kk * kk <= 0.04)) return false;  // 2 phi k <= 0.4 < sqrt(2) - 1
    // rad_j = (sum_{a=j+1}^{i} |mu~_ia| qu_a (Xb_aj + 2 phi^2)) / (ql_j (1 - Xb_jj / 2 - 2 phi^2)).
    const double p2 = upper(2 * phi2);
    double* rad = rad_.data();
    std::fill(rad, rad + i, 0.0);
    double tail = 0;  // sum over a > j of |mu~_ia| qu_a
    for (std::size_t a = i; a > 0; --a) {
      const double c = (a == i ? 1.0 : std::fabs(mi[a])) * qu_[a];
      const double* xa = x(a);
      for (std::size_t j = 0; j < a; ++j) rad[j] += c * xa[j];
      tail += c;
      const std::size_t j = a - 1;
      const double den = lower(1 - upper(x(j)[j] / 2 + p2));
      rad[j] = upper(up(up(rad[j], i + 1) + upper(p2 * up(tail, i + 1)), 2) / lower(ql_[j] * den));
    }
    return true;
  }

  // [lo, hi] containing B_j, from the bounds of the block through row i.
  void b_bounds(std::size_t i, std::size_t j, double& lo, double& hi) const {
    const double ub = upper(x_[j * n_ + j] / 2 + upper(2 * phi2_[i]));
    const double a = lower(1 - ub), b = upper(1 + ub);
    lo = lower(lower(B_[j] * a) * a);
    hi = upper(upper(B_[j] * b) * b);
  }

  // 1 when the Lovasz condition at i holds for certain, -1 when it fails
  // for certain, 0 when the bounds do not decide. f = B_i - t B_{i-1} with
  // t = delta - mu^2, in interval arithmetic.
  int float_lovasz(std::size_t i) const {
    // B_i / B_{i-1} = (B'_i / B'_{i-1}) 2^(2 (e_i - e_{i-1})); the shift is
    // exact while it keeps the bounds in the normal range.
    const long shift = 2 * (e_[i] - e_[i - 1]);
    if (shift > 400 || shift < -400) return 0;
    double b0lo, b0hi, b1lo, b1hi;
    b_bounds(i, i - 1, b0lo, b0hi);
    b_bounds(i, i, b1lo, b1hi);
    b1lo = std::ldexp(b1lo, static_cast<int>(shift));
    b1hi = std::ldexp(b1hi, static_cast<int>(shift));
    const double m = std::fabs(unscaled(mu_[i * n_ + i - 1], i, i - 1)), r = unscaled(rad_[i - 1], i, i - 1);
    const double mlo = std::max(lower(m - r), 0.0), mhi = upper(m + r);
    const double tlo = lower(delta_lo_ - upper(mhi * mhi)), thi = upper(delta_hi_ - lower(mlo * mlo));
    const double plo = lower(tlo * (tlo >= 0 ? b0lo : b0hi));
    const double phi = upper(thi * (thi >= 0 ? b0hi : b0lo));
    if (b1lo >= phi) return 1;
    if (b1hi < plo) return -1;
    return 0;
  }

  // The verdict of a stop, its refusal kept in the certification.
  static Certificate stop(Certification& out, const budget::BudgetError& refusal) {
    out.stop = refusal;
    return Certificate::Stopped;
  }

  // The exact data through row i, for tests the bounds left open.
  budget::CheckResult exact_through(std::size_t i, Certification& out) {
    ++out.exact_decisions;
    return s_.ensure(i);
  }

  Certificate float_row(std::size_t i, Certification& out) {
    bool served = gso_row(i);
    if (served && reduce_) {
      auto reduced = float_size_reduce(i);
      if (!reduced) return stop(out, reduced.error());
      served = *reduced;
    }
    if (!served || !bound_row(i)) {
      first_exact_ = i;  // this row and the rest on exact data
      return exact_row(i, out);
    }
    uint64_t ops = 0;
    for (std::size_t j = i; j-- > 0;) {
      for (;;) {
        const double m = unscaled(mu(i)[j], i, j), a = std::fabs(m), r = unscaled(rad_[j], i, j);
        if (upper(a + r) <= kHalfBelow) break;
        if (lower(a - r) >= kHalfAbove) {
          if (!reduce_) return Certificate::SizeFails;
          // |mu| > 1/2 for certain; reduced here when the nearest integer q
          // is certain too, |mu - q| < 1/2 (m - q is exact below 2^52).
          const double q = std::round(m);
          if (a < 0x1p52 && upper(std::fabs(m - q) + r) <= kHalfBelow) {
            if (++ops > kMaxRowOps) return Certificate::Unfinished;
            if (auto s = meter_.poll(s_.reduce_work(i) + float_work(i)); !s) return stop(out, s.error());
            Integer rq;
            mpz_set_d(rq.get(), q);
            s_.reduce(i, j, rq);
            if (!gso_row(i) || !bound_row(i)) {
              first_exact_ = i;
              return exact_row(i, out);
            }
            continue;  // the same coefficient again
          }
        }
        // Undecided: the exact coefficient, from the exact data of rows
        // 0..j and the prefix of row i (ties |mu| = 1/2 are common in
        // structured bases).
        ++out.exact_decisions;
        const auto above = s_.above_half_at(i, j, scratch_);
        if (!above) return stop(out, above.error());
        if (!*above) break;
        if (!reduce_) return Certificate::SizeFails;
        // Row i on exact data, then its doubles again for the rows after it.
        const Certificate v = exact_row(i, out);
        if (v != Certificate::Reduced) return v;
        if (!gso_row(i) || !bound_row(i)) first_exact_ = i + 1;
        return v;
      }
    }
    if (i == 0) return Certificate::Reduced;
    switch (float_lovasz(i)) {
      case 1: return Certificate::Reduced;
      case -1: return Certificate::LovaszFails;
      default: break;
    }
    if (auto s = exact_through(i, out); !s) return stop(out, s.error());
    return s_.lovasz(i, delta_) ? Certificate::Reduced : Certificate::LovaszFails;
  }

  // Row i decided on the exact data alone.
  Certificate exact_row(std::size_t i, Certification& out) {
    if (auto s = exact_through(i, out); !s) return stop(out, s.error());
    if (!s_.indep[i]) out.independent = false;
    uint64_t ops = 0;
    for (std::size_t j = i; j-- > 0;) {
      while (s_.needs_reduction(i, j)) {
        if (!reduce_) return Certificate::SizeFails;
        const Integer r = s_.rounded(i, j);
        if (r.is_zero()) break;
        if (++ops > kMaxRowOps) return Certificate::Unfinished;
        if (auto s = meter_.poll(s_.reduce_work(i)); !s) return stop(out, s.error());
        s_.reduce(i, j, r);
      }
    }
    if (i == 0 || s_.lovasz(i, delta_)) return Certificate::Reduced;
    return Certificate::LovaszFails;
  }

  ExactState& s_;
  const Rational& delta_;
  const bool reduce_;
  const std::size_t n_, m_;
  std::size_t first_exact_;  // the bounds serve the rows below it
  double delta_lo_ = 0, delta_hi_ = 0, kappa_ = 0, kappa_g_ = 0, gamma_ = 0;
  // Row-major n x n, lower triangles: mu~, Z~, K, Xb.
  std::vector<double> mu_, z_, k_, x_;
  // Per row: B~, sqrt(B~) bounds, row sums of |Z~|, t, phi^2 of the leading
  // block; the radii of the current row's mu and scratch.
  std::vector<double> B_, qu_, ql_, sig_, t_, phi2_, rad_, w_;
  // Per row: the scale e_i, the scaled row (n x m), its norm bound g_i and
  // v_i (for the Gram matrix's own error).
  std::vector<long> e_;
  std::vector<double> bd_, g_, v_;
  Row scratch_;
  WorkMeter meter_;

  // The work of recomputing row i's doubles and bounds, for the meter.
  uint64_t float_work(std::size_t i) const { return (i + 1) * (m_ + i + 1) / 4; }
};

// --- the proposal ---------------------------------------------------------------------
//
// FLINT's LLL is fast but one call that cannot be interrupted, and even a
// call on a basis that is reduced already costs a Gram-Schmidt pass, cubic
// in the dimension. The proposal is therefore built in steps that each stay
// short: FLINT reduces growing prefixes of the rows (rows 0 .. e - 1, on the
// columns those rows use), a basis reduced except for the rows just added,
// with the budget polled between calls; how many rows a call adds follows a
// size-based estimate of its work. Once that pass costs more than
// kCallFloor, FloatLll below inserts the remaining rows, polling as it goes:
// repeating the pass for every few rows costs more than FloatLll's
// insertions on most bases (knapsack bases of 300 to 700 rows of 62 to 450
// bits take 1.2 to 2.3 times less time in all; dense square bases of small
// entries, where each FLINT call takes many rows, up to 15% more). Only
// when FloatLll declines do FLINT's steps go on past the floor.

// The estimates, in units calibrated on knapsack bases: a FLINT call on r
// rows of c columns costs at least r^2 c (its Gram-Schmidt pass; about
// 0.05 s at 2^26), and adding a row of b-bit entries at rank r about r^2 b^2
// more (about 0.1 s at 2^33).
constexpr double kCallFloor = 0x1p22;
constexpr double kCallWork = 0x1p33;
// The estimated work charged as one budget step (about the time of
// kPollWork limbs of big-number work).
constexpr double kFlintWorkPerStep = 0x1p21;

// The floating-point types of FloatLll: doubles while the entries stay
// below 2^400, so that the squared norms and dot products stay far inside
// the range of doubles; x87 extended precision (64-bit significands, 15-bit
// exponents) for entries below 2^1200. Beyond that its rounds of size
// reduction (each gains about 60 bits) make it slower than FLINT's calls:
// the whole reduction of a knapsack basis of 300 rows of 1000 bits takes a
// third of the time it takes with FLINT's steps past the floor, of 250 rows
// of 1500 bits one and a half times as long.
template <class F>
struct FloatKind;
template <>
struct FloatKind<double> {
  static constexpr double kLimit = 0x1p400;
  static constexpr std::size_t kBits = 400;
  // Truncated.
  static double of(mpz_srcptr v) { return mpz_get_d(v); }
  // x integer-valued.
  static void to(mpz_ptr z, double x) { mpz_set_d(z, x); }
};
template <>
struct FloatKind<long double> {
  static_assert(std::numeric_limits<long double>::max_exponent >= 16384, "squared norms beyond 2^2400 need 15-bit exponents");
  static constexpr long double kLimit = 0x1p1200L;
  static constexpr std::size_t kBits = 1200;
  // The leading 64 bits, truncated (read off the two leading limbs).
  static long double of(mpz_srcptr v) {
    static_assert(GMP_NUMB_BITS == 64);
    const std::size_t size = mpz_size(v);
    if (size == 0) return 0;
    const mp_limb_t hi = mpz_getlimbn(v, static_cast<mp_size_t>(size - 1));
    long double r = static_cast<long double>(hi);
    if (size > 1) {
      const int lz = __builtin_clzl(hi);
      const mp_limb_t lo = mpz_getlimbn(v, static_cast<mp_size_t>(size - 2));
      const mp_limb_t top = lz == 0 ? hi : (hi << lz) | (lo >> (64 - lz));
      r = std::ldexp(static_cast<long double>(top), static_cast<int>(64 * (size - 1)) - lz);
    }
    return mpz_sgn(v) < 0 ? -r : r;
  }
  // x integer-valued.
  static void to(mpz_ptr z, long double x) {
    int e = 0;
    const long double f = std::frexp(std::fabs(x), &e);  // x = f 2^e, 1/2 <= f < 1
    if (e <= 64) {
      mpz_set_ui(z, static_cast<unsigned long>(std::fabs(x)));
    } else {
      mpz_set_ui(z, static_cast<unsigned long>(std::ldexp(f, 64)));
      mpz_mul_2exp(z, z, static_cast<mp_bitcnt_t>(e - 64));
    }
    if (x < 0) mpz_neg(z, z);
  }
};

// LLL in floating point after Nguyen and Stehle's L^2, on the exact integer
// rows: lazy size reduction to eta = 0.51 from floats recomputed after each
// round of exact row operations, then the Lovasz test at delta_F, inserting
// the row as far up as the test keeps failing (a deep insertion). The floats
// only guide; every row operation is exact, so the rows stay a basis of the
// same lattice whatever happens. The approximate Gram matrix is kept by row
// identity across insertions, so a row's dot products are recomputed only
// after it changed. One row is visited at a time and the budget is polled
// at each visit, charged by the visit's work. Dot products that cancel are
// taken exactly. It declines when the floats cannot guide: entries beyond
// the type's limit (FloatKind), a size reduction that does not settle, a
// squared norm to install that is not positive, more than kMaxFloatRank
// rows. A budget stop or refusal answers the refusal.
enum class FloatOutcome { Reduced, Declined, Dependent };
using FloatRun = std::expected<FloatOutcome, budget::BudgetError>;

template <class F>
class FloatLll {
 public:
  using Outcome = FloatOutcome;

  FloatLll(Rows& b, double delta) : b_(b), delta_(delta), n_(b.size()), m_(n_ == 0 ? 0 : b[0].size()) {}

  FloatRun run() {
    if (n_ < 2) return Outcome::Reduced;
    if (n_ > kMaxFloatRank) return Outcome::Declined;
    if (auto ok = budget::check_alloc_bytes(sizeof(F) * (3 * n_ * n_ + n_ * m_ + n_)); !ok) {
      budget::record_refusal(ok.error());
      return std::unexpected(ok.error());
    }
    a_.assign(n_, std::vector<F>(m_));
    g_.assign(n_, std::vector<F>(n_, kUnknown));
    r_.assign(n_, std::vector<F>(n_, 0.0));
    mu_.assign(n_, std::vector<F>(n_, 0.0));
    s_.assign(n_ + 1, 0.0);
    for (std::size_t i = 0; i < n_; ++i) {
      if (auto s = budget::poll(1 + m_ / 1024); !s) return std::unexpected(s.error());
      if (!load(i)) return Outcome::Declined;
    }
    g_[0][0] = dot(0, 0);
    if (!(g_[0][0] > 0)) return zero_row(0) ? Outcome::Dependent : Outcome::Declined;
    r_[0][0] = g_[0][0];
    top_ = 0;
    const uint64_t max_visits = 4096 * static_cast<uint64_t>(n_) * n_ + (uint64_t{1} << 20);
    uint64_t visits = 0;
    for (std::size_t k = 1; k < n_;) {
      if (auto s = budget::poll(1 + k * (m_ + k) / kPollWork); !s) return std::unexpected(s.error());
      if (++visits > max_visits) return Outcome::Declined;
      top_ = std::max(top_, k);
      if (const FloatRun o = size_reduce(k); !o || *o != Outcome::Reduced) return o;
      // s_j: the squared norm of b_k projected orthogonally to b_0 .. b_j-1.
      s_[0] = g_[k][k];
      for (std::size_t j = 1; j <= k; ++j) s_[j] = s_[j - 1] - mu_[k][j - 1] * r_[k][j - 1];
      // (A rounded s_k <= 0 only fails the test: the rows are nearly
      // parallel, and the swap is what reduces them.)
      std::size_t kp = k;
      while (kp > 0 && !(delta_ * r_[kp - 1][kp - 1] <= s_[kp - 1])) --kp;
      if (!(s_[kp] > 0)) return zero_row(k) ? Outcome::Dependent : Outcome::Declined;
      if (kp != k) insert(k, kp);
      r_[kp][kp] = s_[kp];
      k = kp + 1;
    }
    polish();
    return Outcome::Reduced;
  }

 private:
  static constexpr F kUnknown = std::numeric_limits<F>::quiet_NaN();  // a dot product not computed
  static constexpr F kEta = 0.51;
  static constexpr int kMaxRounds = 64;

  bool zero_row(std::size_t k) const {
    return std::all_of(b_[k].begin(), b_[k].end(), [](const Integer& v) { return v.is_zero(); });
  }

  // Row i as floats (truncated); false for entries beyond the type's limit.
  bool load(std::size_t i) {
    F* ai = a_[i].data();
    for (std::size_t t = 0; t < m_; ++t) {
      const F d = FloatKind<F>::of(b_[i][t].get());
      if (!(std::fabs(d) < FloatKind<F>::kLimit)) return false;
      ai[t] = d;
    }
    return true;
  }

  // <b_i, b_j> in floats; exactly (then rounded) when the sum cancels more
  // than 2^-20 of the magnitudes of its terms, where the floats would leave
  // too little of it.
  F dot(std::size_t i, std::size_t j) const {
    const F* x = a_[i].data();
    const F* y = a_[j].data();
    F s0 = 0, s1 = 0, s2 = 0, s3 = 0, mag = 0;
    std::size_t t = 0;
    for (; t + 4 <= m_; t += 4) {
      const F p0 = x[t] * y[t], p1 = x[t + 1] * y[t + 1], p2 = x[t + 2] * y[t + 2], p3 = x[t + 3] * y[t + 3];
      s0 += p0;
      s1 += p1;
      s2 += p2;
      s3 += p3;
      mag += (std::fabs(p0) + std::fabs(p1)) + (std::fabs(p2) + std::fabs(p3));
    }
    for (; t < m_; ++t) {
      s0 += x[t] * y[t];
      mag += std::fabs(x[t] * y[t]);
    }
    const F d = (s0 + s1) + (s2 + s3);
    if (std::fabs(d) >= mag * F(0x1p-20)) return d;
    Integer e;
    for (std::size_t c = 0; c < m_; ++c)
      if (mpz_sgn(b_[i][c].get()) != 0) mpz_addmul(e.get(), b_[i][c].get(), b_[j][c].get());
    return FloatKind<F>::of(e.get());
  }

  // b_k <- b_k - x b_j exactly, x an integer-valued float.
  void sub_row(std::size_t k, std::size_t j, F x) {
    Row& dst = b_[k];
    const Row& src = b_[j];
    if (std::fabs(x) < 0x1p62) {
      const long xi = static_cast<long>(x);
      const unsigned long ax = static_cast<unsigned long>(xi < 0 ? -xi : xi);
      for (std::size_t t = 0; t < m_; ++t) {
        if (mpz_sgn(src[t].get()) == 0) continue;
        if (xi > 0)
          mpz_submul_ui(dst[t].get(), src[t].get(), ax);
        else
          mpz_addmul_ui(dst[t].get(), src[t].get(), ax);
      }
      return;
    }
    Integer X;
    FloatKind<F>::to(X.get(), x);
    for (std::size_t t = 0; t < m_; ++t)
      if (mpz_sgn(src[t].get()) != 0) mpz_submul(dst[t].get(), X.get(), src[t].get());
  }

  // Lazy size reduction of row k against rows 0 .. k-1 (whose Gram-Schmidt
  // rows are current): the row's coefficients from the floats, exact row
  // operations for those above eta, again until none is.
  FloatRun size_reduce(std::size_t k) {
    for (int round = 0;; ++round) {
      F* gk = g_[k].data();
      F* rk = r_[k].data();
      F* mk = mu_[k].data();
      bool above = false;
      for (std::size_t j = 0; j < k; ++j) {
        if (std::isnan(gk[j])) set_dot(k, j);
        F v = gk[j];
        const F* mj = mu_[j].data();
        for (std::size_t l = 0; l < j; ++l) v -= mj[l] * rk[l];
        rk[j] = v;
        mk[j] = v / r_[j][j];
        above |= !(std::fabs(mk[j]) <= kEta);
      }
      if (std::isnan(gk[k])) set_dot(k, k);
      if (!above) return Outcome::Reduced;
      if (round == kMaxRounds) return Outcome::Declined;
      if (auto s = budget::poll(1 + k * m_ / kPollWork); !s) return std::unexpected(s.error());
      for (std::size_t j = k; j-- > 0;) {
        if (!(std::fabs(mk[j]) > kEta)) continue;
        const F x = std::round(mk[j]);
        if (!std::isfinite(x)) return Outcome::Declined;
        sub_row(k, j, x);
        const F* mj = mu_[j].data();
        for (std::size_t l = 0; l < j; ++l) mk[l] -= x * mj[l];
      }
      if (!load(k)) return Outcome::Declined;
      for (std::size_t j = 0; j <= top_; ++j) g_[k][j] = g_[j][k] = kUnknown;
    }
  }

  void set_dot(std::size_t i, std::size_t j) { g_[i][j] = g_[j][i] = dot(i, j); }

  // The coefficients that the lazy reduction left between 1/2 and eta,
  // rounded once the rows are final, from the last coefficients: reducing a
  // row against the rows before it leaves every Gram-Schmidt vector as it
  // is, so the other rows' coefficients stay valid. The certificate then
  // finds little left to size-reduce (each of its reductions recomputes a
  // row).
  void polish() {
    for (std::size_t k = 1; k < n_; ++k) {
      F* mk = mu_[k].data();
      for (std::size_t j = k; j-- > 0;) {
        if (!(std::fabs(mk[j]) > F(0.5))) continue;
        const F x = std::round(mk[j]);
        sub_row(k, j, x);
        const F* mj = mu_[j].data();
        for (std::size_t l = 0; l < j; ++l) mk[l] -= x * mj[l];
        mk[j] -= x;
      }
    }
  }

  // Row k moves to position kp < k, rows kp .. k-1 one down. Row kp keeps
  // the coefficients computed for row k against rows 0 .. kp-1; the dot
  // products move with their rows.
  void insert(std::size_t k, std::size_t kp) {
    const auto first = static_cast<std::ptrdiff_t>(kp), middle = static_cast<std::ptrdiff_t>(k),
               last = static_cast<std::ptrdiff_t>(k + 1);
    std::rotate(b_.begin() + first, b_.begin() + middle, b_.begin() + last);
    for (auto* v : {&a_, &g_, &r_, &mu_}) std::rotate(v->begin() + first, v->begin() + middle, v->begin() + last);
    for (std::size_t i = 0; i <= top_; ++i) std::rotate(g_[i].begin() + first, g_[i].begin() + middle, g_[i].begin() + last);
  }

  Rows& b_;
  const F delta_;
  const std::size_t n_, m_;
  std::size_t top_ = 0;  // the largest position visited: dot products are kept among rows 0 .. top_
  std::vector<std::vector<F>> a_, g_, r_, mu_;
  std::vector<F> s_;
};

// FloatLll in doubles when the entries allow, else in extended precision.
FloatRun float_reduce(Rows& b, double delta) {
  std::size_t bits = 0;
  for (const Row& r : b)
    for (const Integer& v : r) bits = std::max(bits, v.bit_length());
  if (bits < FloatKind<double>::kBits) return FloatLll<double>(b, delta).run();
  if (bits < FloatKind<long double>::kBits) return FloatLll<long double>(b, delta).run();
  return FloatOutcome::Declined;
}

// One FLINT call of the schedule: rows 0 .. end-1, and its estimated work.
struct FlintCall {
  std::size_t end;
  double work;
};

// The FLINT calls, prefix ends e_1 < e_2 < ..., from the sizes of the rows
// (the estimates above; at least one row per call). With `floor` the calls
// end where one would cost more than kCallFloor, and FloatLll takes over
// from the last end; without it they go on to the last row. Rows' entries
// and columns in use are those of the rows given: a reduced prefix spans
// the same space.
std::vector<FlintCall> flint_schedule(const Rows& rows, bool floor) {
  const std::size_t n = rows.size(), m = rows[0].size();
  std::vector<char> used(m, 0);
  std::size_t columns = 0;
  std::vector<FlintCall> calls;
  std::size_t e = 0;
  while (e < n) {
    double work = 0;
    const std::size_t start = e;
    while (e < n) {
      std::size_t bits = 1, fresh = 0;
      for (std::size_t t = 0; t < m; ++t) {
        if (rows[e][t].is_zero()) continue;
        bits = std::max(bits, rows[e][t].bit_length());
        fresh += used[t] == 0;
      }
      const double r = static_cast<double>(e), b = static_cast<double>(bits), rank = r + 1;
      const double row = r * r * b * b;
      if (e > start && work + row > kCallWork) break;
      if (floor && rank * rank * static_cast<double>(columns + fresh) > kCallFloor) break;
      work += row;
      for (std::size_t t = 0; t < m; ++t)
        if (!rows[e][t].is_zero() && !used[t]) used[t] = 1, ++columns;
      ++e;
    }
    if (e == start) break;
    const double rank = static_cast<double>(e);
    calls.push_back({e, work + rank * rank * static_cast<double>(columns)});
  }
  return calls;
}

// The columns that rows 0 .. e-1 use.
std::vector<std::size_t> used_columns(const Rows& b, std::size_t e) {
  std::vector<std::size_t> cols;
  for (std::size_t t = 0; t < b[0].size(); ++t)
    for (std::size_t i = 0; i < e; ++i)
      if (!b[i][t].is_zero()) {
        cols.push_back(t);
        break;
      }
  return cols;
}

// Rows 0 .. e-1 on the columns `cols`.
Rows prefix_rows(const Rows& b, std::size_t e, const std::vector<std::size_t>& cols) {
  Rows out(e, Row(cols.size()));
  for (std::size_t i = 0; i < e; ++i)
    for (std::size_t c = 0; c < cols.size(); ++c) out[i][c] = b[i][cols[c]];
  return out;
}

// Rows 0 .. end-1 of b reduced by the calls of the schedule (those with an
// end above `from`), the budget polled and charged by the estimated work
// before each call. With `independent` the rows are proved independent
// beforehand; otherwise FLINT's call checks the rows it gets. A call on all
// rows and columns takes the rows as they are. False when the rows are
// dependent; the refusal when the budget stopped or refused.
std::expected<bool, budget::BudgetError> flint_steps(Rows& b, const std::vector<FlintCall>& calls, std::size_t from,
                                                     double dF, flint_backend::Effort effort, bool independent) {
  for (const FlintCall& call : calls) {
    const std::size_t e = call.end;
    if (e < 2 || e <= from) continue;
    if (auto s = budget::poll(1 + static_cast<uint64_t>(call.work / kFlintWorkPerStep)); !s)
      return std::unexpected(s.error());
    const std::vector<std::size_t> cols = used_columns(b, e);
    if (e == b.size() && cols.size() == b[0].size()) {
      auto reduced = flint_backend::flint_lll(b, dF, effort, independent);
      if (!reduced) return std::unexpected(reduced.error());
      if (!*reduced) return false;  // dependent
      b = std::move(**reduced);
      continue;
    }
    auto reduced = flint_backend::flint_lll(prefix_rows(b, e, cols), dF, effort, independent);
    if (!reduced) return std::unexpected(reduced.error());
    if (!*reduced) return false;
    for (std::size_t i = 0; i < e; ++i) {
      for (Integer& v : b[i]) v = Integer();
      for (std::size_t c = 0; c < cols.size(); ++c) b[i][cols[c]] = std::move((**reduced)[i][c]);
    }
  }
  return true;
}

// The proposal for rows of at least two rows: nothing when the rows are
// (most likely) linearly dependent, which the exact algorithm then takes;
// the refusal when the budget stopped.
std::expected<std::optional<Rows>, budget::BudgetError> propose(const Rows& rows, double dF,
                                                                flint_backend::Effort effort) {
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  Rows b = rows;
  const std::vector<FlintCall> calls = flint_schedule(b, true);
  const std::size_t flint_rows = calls.empty() ? 0 : calls.back().end;
  if (flint_rows >= 2) {
    // One call checks its rows itself; for several, their independence is
    // proved once, on the rows of the last.
    const bool several = calls.size() > 1;
    if (several) {
      auto proved = flint_backend::independent_modular(prefix_rows(b, flint_rows, used_columns(b, flint_rows)));
      if (!proved) return std::unexpected(proved.error());
      if (!*proved) return std::nullopt;
    }
    auto done = flint_steps(b, calls, 0, dF, effort, several);
    if (!done) return std::unexpected(done.error());
    if (!*done) return std::nullopt;
  }
  if (flint_rows == b.size()) return b;
  const FloatRun floats = float_reduce(b, dF);
  if (!floats) return std::unexpected(floats.error());
  switch (*floats) {
    case FloatOutcome::Reduced: return b;
    case FloatOutcome::Dependent: return std::nullopt;
    case FloatOutcome::Declined: break;
  }
  // The floats could not guide: FLINT takes the remaining rows too, on
  // growing prefixes past the floor, still polled between the calls.
  auto proved = flint_backend::independent_modular(b);
  if (!proved) return std::unexpected(proved.error());
  if (!*proved) return std::nullopt;
  auto done = flint_steps(b, flint_schedule(b, false), flint_rows, dF, effort, true);
  if (!done) return std::unexpected(done.error());
  if (!*done) return std::nullopt;
  return b;
}

// The exact algorithm from position k on, rows 0..k-1 being LLL-reduced.
std::expected<void, LllError> run_exact(ExactState& s, const Rational& delta, std::size_t k) {
  const std::size_t n = s.b.size();
  for (uint64_t outer = 1;; ++outer) {
    if (auto r = budget::poll(); !r) return std::unexpected(LllError(r.error()));
    if (auto e = s.ensure(k); !e) return std::unexpected(LllError(e.error()));
    // Size reduction of b_k.
    uint64_t steps = 1;
    WorkMeter meter;
    for (std::size_t j = k; j-- > 0;) {
      if (!s.needs_reduction(k, j)) continue;
      const Integer r = s.rounded(k, j);
      if (r.is_zero()) continue;
      if (auto w = meter.poll(s.reduce_work(k)); !w) return std::unexpected(LllError(w.error()));
      s.reduce(k, j, r);
      if (++steps == kMaxRowOps + 1) return std::unexpected(LllError::IterationLimit{kMaxRowOps + 1});
      j = k;  // scan again from k - 1
    }
    if (s.lovasz(k, delta)) {
      ++k;
    } else {
      s.swap(k);
      k = std::max<std::size_t>(k - 1, 1);
    }
    if (k >= n) return {};
    if (outer == kMaxOuterSteps) return std::unexpected(LllError::IterationLimit{kMaxOuterSteps + 1});
  }
}

// The reduced rows, with their exact Gram matrix when it is wanted (computed
// now if the certificate did not need it); the stop when the budget stopped.
std::expected<ReducedRows, LllError> finish(ExactState& s, bool independent, bool want_gram) {
  if (want_gram)
    if (auto g = s.gram(); !g) return std::unexpected(LllError(g.error()));
  return ReducedRows{std::move(s.b), want_gram ? std::move(s.G) : IntMat{}, independent};
}

// The exact algorithm on validated rows, n >= 2.
std::expected<ReducedRows, LllError> exact_from(Rows rows, const Rational& delta, bool want_gram) {
  ExactState s;
  s.init(std::move(rows));
  if (auto r = run_exact(s, delta, 1); !r) return std::unexpected(r.error());
  return finish(s, s.full_rank(), want_gram);
}

// The common body of the reductions.
std::expected<ReducedRows, LllError> reduce_impl(const Rows& rows, const Rational& delta, bool want_gram) {
  if (auto v = validate(rows, delta); !v) return std::unexpected(v.error());
  // The exact state holds n x n numbers (the Gram matrix and the
  // Gram-Schmidt coefficients) for n rows: admitted before any is made. The
  // refusal is the answer, and also waits in the thread's slot for enclosing
  // code without an error channel.
  const uint64_t n = rows.size();
  const uint64_t bytes = n > (uint64_t{1} << 28) ? ~uint64_t{0} : 2 * sizeof(Integer) * n * n;
  if (auto admitted = budget::check_alloc_bytes(bytes); !admitted) {
    budget::record_refusal(admitted.error());
    return std::unexpected(LllError(admitted.error()));
  }
  if (rows.size() == 1) {
    // One row of any length: its copy and its square are passes over all
    // its entries, with the budget asked after each.
    ReducedRows out{rows, IntMat(1, Row(1)), false};
    if (auto r = budget::poll(rows[0].size() >> 14); !r) return std::unexpected(LllError(r.error()));
    out.gram[0][0] = dot(rows[0], rows[0]);
    if (auto r = budget::poll(rows[0].size() >> 14); !r) return std::unexpected(LllError(r.error()));
    out.full_rank = !out.gram[0][0].is_zero();
    return out;
  }
  const double delta_d = mpq_get_d(delta.get());
  double dF = std::min(std::max(delta_d, 0.99), 0.9999);
  auto first = propose(rows, dF, flint_backend::Effort::Quick);
  if (!first) return std::unexpected(LllError(first.error()));
  std::optional<Rows> proposed = std::move(*first);
  // Nothing proposed: the rows are (most likely) dependent.
  if (!proposed) return exact_from(rows, delta, want_gram);
  // The certificate decides FLINT's quick answer, size-reducing it exactly
  // where needed. A Lovasz failure (FLINT's floating-point test let a pair
  // pass that the exact factor refuses, or the doubles were not enough) or
  // the row-operation cap sends the rows back to the proposal (FLINT's
  // thorough LLL) at a larger factor, twice at most; then the exact
  // algorithm continues from the failed position with the exact data the
  // certificate computed.
  ExactState s;
  for (int attempt = 0;; ++attempt) {
    s.init(std::move(*proposed));
    const Certification c = Certifier(s, delta, true).run();
    if (c.verdict == Certificate::Stopped) return std::unexpected(LllError(*c.stop));
    if (c.verdict == Certificate::Reduced) return finish(s, c.independent, want_gram);
    if (attempt < 2) {
      dF = (dF + 0.9999) / 2;
      auto again = propose(s.b, dF, flint_backend::Effort::Thorough);
      if (!again) return std::unexpected(LllError(again.error()));
      proposed = std::move(*again);
      if (proposed) continue;
    }
    if (auto r = run_exact(s, delta, std::max<std::size_t>(c.position, 1)); !r) return std::unexpected(r.error());
    return finish(s, s.full_rank(), want_gram);
  }
}

}  // namespace

Rational default_delta() { return Rational(3, 4); }

std::expected<void, LllError> check_delta(const Rational& delta) {
  if (delta > Rational(1, 4) && delta < Rational(1, 1)) return {};
  return std::unexpected(LllError::InvalidDelta{delta});
}

Integer round_nearest(const Rational& mu) {
  mpfr_t f;
  mpfr_init2(f, kRoundBits);
  mpfr_set_q(f, mu.get(), MPFR_RNDN);
  Integer r = round_float(f);
  mpfr_clear(f);
  return r;
}

GramSchmidtData gram_schmidt(const Rows& rows) {
  const std::size_t n = rows.size();
  const std::size_t m = n == 0 ? 0 : rows[0].size();
  GramSchmidtData g;
  g.bstar.assign(n, std::vector<Rational>(m));
  g.mu.assign(n, std::vector<Rational>(n));
  g.B.assign(n, Rational());
  Rational s, t;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < m; ++c) mpq_set_z(g.bstar[i][c].get(), rows[i][c].get());
    for (std::size_t j = 0; j < i; ++j) {
      if (g.B[j].is_zero()) continue;
      mpq_set_ui(s.get(), 0, 1);
      for (std::size_t c = 0; c < m; ++c) {
        mpq_set_z(t.get(), rows[i][c].get());
        mpq_mul(t.get(), t.get(), g.bstar[j][c].get());
        mpq_add(s.get(), s.get(), t.get());
      }
      mpq_div(g.mu[i][j].get(), s.get(), g.B[j].get());
      for (std::size_t c = 0; c < m; ++c) {
        mpq_mul(t.get(), g.mu[i][j].get(), g.bstar[j][c].get());
        mpq_sub(g.bstar[i][c].get(), g.bstar[i][c].get(), t.get());
      }
    }
    mpq_set_ui(s.get(), 0, 1);
    for (std::size_t c = 0; c < m; ++c) {
      mpq_mul(t.get(), g.bstar[i][c].get(), g.bstar[i][c].get());
      mpq_add(s.get(), s.get(), t.get());
    }
    g.B[i] = s;
  }
  return g;
}

bool lovasz_holds(const std::vector<Rational>& B, const std::vector<std::vector<Rational>>& mu,
                  const Rational& delta, std::size_t k) {
  if (k == 0 || B[k - 1].is_zero()) return true;
  const Rational& m = mu[k][k - 1];
  return B[k] >= (delta - m * m) * B[k - 1];
}

Certification certify(Rows& rows, const Rational& delta) {
  ExactState s;
  s.init(std::move(rows));
  Certification c = Certifier(s, delta, true).run();
  rows = std::move(s.b);
  return c;
}

std::expected<std::optional<Rows>, budget::BudgetError> float_lll(const Rows& rows, double delta) {
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  for (const Row& r : rows)
    if (r.size() != rows[0].size()) return std::nullopt;
  Rows b = rows;
  const FloatRun o = float_reduce(b, delta);
  if (!o) return std::unexpected(o.error());
  if (*o != FloatOutcome::Reduced) return std::nullopt;
  return b;
}

std::optional<std::string_view> is_lll_reduced(const Rows& rows, const Rational& delta) {
  if (rows.empty()) return "shape";
  for (const Row& r : rows)
    if (r.size() != rows[0].size()) return "shape";
  if (!check_delta(delta)) return "delta";
  if (rows.size() == 1) return std::nullopt;
  ExactState s;
  s.init(rows);
  switch (Certifier(s, delta, false).run().verdict) {
    case Certificate::Reduced: return std::nullopt;
    case Certificate::SizeFails: return "size";
    case Certificate::LovaszFails: return "lovasz";
    case Certificate::Stopped:
    case Certificate::Unfinished: break;
  }
  return "stopped";
}

std::expected<Rows, LllError> exact_lll(const Rows& rows, const Rational& delta) {
  if (auto v = validate(rows, delta); !v) return std::unexpected(v.error());
  if (rows.size() == 1) return rows;
  auto r = exact_from(rows, delta, false);
  if (!r) return std::unexpected(r.error());
  return std::move(r->rows);
}

std::expected<ReducedRows, LllError> reduce_with_gram(const Rows& rows, const Rational& delta) {
  return reduce_impl(rows, delta, true);
}

std::expected<Rows, LllError> reduce_with_delta(const Rows& rows, const Rational& delta) {
  auto r = reduce_impl(rows, delta, false);
  if (!r) return std::unexpected(r.error());
  return std::move(r->rows);
}

std::expected<Rows, LllError> reduce_rows(const Rows& rows, const Rational& delta) {
  return reduce_with_delta(rows, delta);
}

std::expected<Rows, LllError> lll_reduce(const Rows& rows) { return reduce_with_delta(rows, default_delta()); }

}  // namespace tessaryn::lll
