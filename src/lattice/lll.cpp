#include "lattice/lll.h"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <utility>

#include "budget/budget.h"
#include "lattice/flint_backend.h"

namespace tessaryn::lll {

namespace {

constexpr mpfr_prec_t kRoundBits = 4096;
constexpr uint64_t kMaxRowOps = 100000;
constexpr uint64_t kMaxOuterSteps = 2000000;

std::expected<void, LllError> validate(const Rows& rows, const Rational& delta) {
  if (rows.empty()) return std::unexpected(LllError::empty_basis());
  const std::size_t m = rows[0].size();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != m) return std::unexpected(LllError::ragged_basis(i, m, rows[i].size()));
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

// The fraction-free Gram-Schmidt data of rows of full rank: D[0] = 1 and
// D[i+1] the Gram determinant of rows 0..i; lambda_ij = D[j+1] mu_ij for
// j < i (all integers). Used to verify and size-reduce FLINT's answer
// exactly without rational arithmetic.
struct IntegralGs {
  std::vector<Integer> D;
  std::vector<std::vector<Integer>> lambda;
};

enum class GsOutcome { Ok, Dependent, Stopped };

GsOutcome integral_gs(const Rows& b, IntegralGs& out) {
  const std::size_t n = b.size();
  out.D.assign(n + 1, Integer());
  out.D[0] = Integer(1);
  out.lambda.assign(n, std::vector<Integer>(n));
  Integer u, t;
  for (std::size_t i = 0; i < n; ++i) {
    if (budget::stop_requested()) return GsOutcome::Stopped;
    for (std::size_t j = 0; j <= i; ++j) {
      u = dot(b[i], b[j]);
      for (std::size_t l = 0; l < j; ++l) {
        mpz_mul(t.get(), out.D[l + 1].get(), u.get());
        mpz_submul(t.get(), out.lambda[i][l].get(), out.lambda[j][l].get());
        mpz_divexact(u.get(), t.get(), out.D[l].get());
      }
      if (j < i) {
        out.lambda[i][j] = u;
      } else {
        if (u.sign() <= 0) return GsOutcome::Dependent;
        out.D[i + 1] = u;
      }
    }
  }
  return GsOutcome::Ok;
}

// The first failed test of the integral data at delta = p/q, or nothing.
std::optional<std::string_view> integral_verdict(const IntegralGs& gs, const Rational& delta) {
  const std::size_t n = gs.lambda.size();
  Integer lhs, rhs;
  for (std::size_t k = 1; k < n; ++k) {
    for (std::size_t j = 0; j < k; ++j)
      if (above_half(gs.lambda[k][j], gs.D[j + 1])) return "size";
    // B_k >= (delta - mu^2) B_{k-1}  <=>  q (D[k+1] D[k-1] + lambda^2) >= p D[k]^2.
    mpz_mul(lhs.get(), gs.D[k + 1].get(), gs.D[k - 1].get());
    mpz_addmul(lhs.get(), gs.lambda[k][k - 1].get(), gs.lambda[k][k - 1].get());
    mpz_mul(lhs.get(), lhs.get(), delta.den_ptr());
    mpz_mul(rhs.get(), gs.D[k].get(), gs.D[k].get());
    mpz_mul(rhs.get(), rhs.get(), delta.num_ptr());
    if (lhs < rhs) return "lovasz";
  }
  return std::nullopt;
}

// At most 8 exact size-reduction passes over the rows with their integral
// data, kept exact as the rows change. False when the budget stopped.
bool size_reduce_passes(Rows& b, IntegralGs& gs) {
  const std::size_t n = b.size();
  if (n < 2) return true;
  for (int pass = 0; pass < 8; ++pass) {
    bool changed = false;
    for (std::size_t k = 1; k < n; ++k) {
      if (budget::stop_requested()) return false;
      for (std::size_t jj = k; jj-- > 0;) {
        if (!above_half(gs.lambda[k][jj], gs.D[jj + 1])) continue;
        const Integer r = round_quotient(gs.lambda[k][jj], gs.D[jj + 1]);
        if (r.is_zero()) continue;
        sub_row(b[k], b[jj], r);
        for (std::size_t i = 0; i < jj; ++i) mpz_submul(gs.lambda[k][i].get(), r.get(), gs.lambda[jj][i].get());
        mpz_submul(gs.lambda[k][jj].get(), r.get(), gs.D[jj + 1].get());
        changed = true;
      }
    }
    if (!changed) break;
  }
  return true;
}

// The exact LLL state: the rows, their integer Gram matrix and the
// fraction-free Gram-Schmidt data of the first `valid` rows. Rows whose
// Gram-Schmidt vector is zero (dependent on the rows before them) are left
// out of the fraction-free recurrence: with S the rows of non-zero b*,
// dcum[i] is the Gram determinant of the rows of S up to i (1 before the
// first), lam[i][j] = dcum[j] mu_ij for j in S and 0 otherwise, all
// integers, and B_j = dcum[j] / dcum[j-1] for j in S, 0 otherwise. These are
// the classical Gram-Schmidt data of the rows, without a gcd per operation.
struct ExactState {
  Rows b;
  std::vector<std::vector<Integer>> G, lam;
  std::vector<Integer> dcum;
  std::vector<char> indep;
  std::size_t valid = 0;

  const Integer& dprev(std::size_t i) const { return i == 0 ? one : dcum[i - 1]; }

  void compute_row(std::size_t i) {
    Integer u, t;
    for (std::size_t j = 0; j <= i; ++j) {
      if (j < i && !indep[j]) {
        lam[i][j] = Integer();
        continue;
      }
      u = G[i][j];
      for (std::size_t l = 0; l < j; ++l) {
        if (!indep[l]) continue;
        mpz_mul(t.get(), dcum[l].get(), u.get());
        mpz_submul(t.get(), lam[i][l].get(), lam[j][l].get());
        mpz_divexact(u.get(), t.get(), dprev(l).get());
      }
      if (j < i) {
        lam[i][j] = u;
      } else if (u.is_zero()) {
        indep[i] = 0;
        dcum[i] = dprev(i);
      } else {
        indep[i] = 1;
        dcum[i] = u;
      }
    }
  }
  void ensure(std::size_t upto) {  // rows 0..upto valid
    while (valid <= upto) compute_row(valid++);
  }
  // |mu_kj| > 1/2 for j in S.
  bool needs_reduction(std::size_t k, std::size_t j) const { return indep[j] && above_half(lam[k][j], dcum[j]); }
  Integer rounded(std::size_t k, std::size_t j) const { return round_quotient(lam[k][j], dcum[j]); }
  // b_k <- b_k - r b_j (j < k, j in S), with G and row k of the data kept
  // exact.
  void reduce(std::size_t k, std::size_t j, const Integer& r) {
    const std::size_t n = b.size();
    sub_row(b[k], b[j], r);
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
    for (std::size_t i = 0; i < j; ++i) mpz_submul(lam[k][i].get(), r.get(), lam[j][i].get());
    mpz_submul(lam[k][j].get(), r.get(), dcum[j].get());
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
    std::swap(G[k - 1], G[k]);
    for (auto& row : G) std::swap(row[k - 1], row[k]);
    valid = std::min(valid, k - 1);
  }

  Integer one{1};
};

bool abs_above_half(const Rational& q) {
  Integer t;
  mpz_mul_2exp(t.get(), q.num_ptr(), 1);
  return mpz_cmpabs(t.get(), q.den_ptr()) > 0;
}

}  // namespace

Rational default_delta() { return Rational(3, 4); }

std::expected<void, LllError> check_delta(const Rational& delta) {
  if (delta > Rational(1, 4) && delta < Rational(1, 1)) return {};
  return std::unexpected(LllError::invalid_delta(delta));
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

std::optional<std::string_view> is_lll_reduced(const Rows& rows, const Rational& delta) {
  if (rows.empty()) return "shape";
  for (const Row& r : rows)
    if (r.size() != rows[0].size()) return "shape";
  if (!check_delta(delta)) return "delta";
  const std::size_t n = rows.size();
  if (n == 1) return std::nullopt;
  IntegralGs gs;
  switch (integral_gs(rows, gs)) {
    case GsOutcome::Ok: return integral_verdict(gs, delta);
    case GsOutcome::Stopped: return "stopped";
    case GsOutcome::Dependent: break;
  }
  // Dependent rows: the rational data, zero vectors included.
  GramSchmidtData g = gram_schmidt(rows);
  for (std::size_t k = 1; k < n; ++k) {
    for (std::size_t j = 0; j < k; ++j)
      if (abs_above_half(g.mu[k][j])) return "size";
    if (!lovasz_holds(g.B, g.mu, delta, k)) return "lovasz";
  }
  return std::nullopt;
}

std::expected<Rows, LllError> exact_lll(const Rows& rows, const Rational& delta) {
  if (auto v = validate(rows, delta); !v) return std::unexpected(v.error());
  const std::size_t n = rows.size();
  if (n == 1) return rows;
  ExactState s;
  s.b = rows;
  s.G.assign(n, std::vector<Integer>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      s.G[i][j] = dot(rows[i], rows[j]);
      s.G[j][i] = s.G[i][j];
    }
  s.lam.assign(n, std::vector<Integer>(n));
  s.dcum.assign(n, Integer());
  s.indep.assign(n, 0);
  std::size_t k = 1;
  for (uint64_t outer = 1;; ++outer) {
    if (budget::stop_requested()) return std::unexpected(LllError::iteration_limit(outer));
    s.ensure(k);
    // Size reduction of b_k.
    uint64_t steps = 1;
    for (std::size_t j = k; j-- > 0;) {
      if (!s.needs_reduction(k, j)) continue;
      const Integer r = s.rounded(k, j);
      if (r.is_zero()) continue;
      s.reduce(k, j, r);
      if (++steps == kMaxRowOps + 1) return std::unexpected(LllError::iteration_limit(kMaxRowOps + 1));
      j = k;  // scan again from k - 1
    }
    if (s.lovasz(k, delta)) {
      ++k;
    } else {
      s.swap(k);
      k = std::max<std::size_t>(k - 1, 1);
    }
    if (k >= n) return std::move(s.b);
    if (outer == kMaxOuterSteps) return std::unexpected(LllError::iteration_limit(kMaxOuterSteps + 1));
  }
}

std::expected<Rows, LllError> reduce_with_delta(const Rows& rows, const Rational& delta) {
  if (auto v = validate(rows, delta); !v) return std::unexpected(v.error());
  auto proposed = flint_backend::flint_lll(rows, mpq_get_d(delta.get()));
  if (!proposed) {
    if (budget::stopped()) return std::unexpected(LllError::iteration_limit(0));
    return exact_lll(rows, delta);
  }
  Rows R = std::move(*proposed);
  // The rigorous ball decision first; a certain Lovasz failure (FLINT's
  // floating-point test let a pair pass that the exact factor refuses)
  // sends the rows back to FLINT once more at a larger factor.
  double dF = std::min(std::max(mpq_get_d(delta.get()), 0.99), 0.9999);
  for (int attempt = 0;; ++attempt) {
    const auto cert = flint_backend::certify_lll(R, delta);
    if (cert == flint_backend::Certificate::Reduced) return R;
    if (budget::stopped()) return std::unexpected(LllError::iteration_limit(0));
    if (cert != flint_backend::Certificate::LovaszFails || attempt == 2) break;
    dF = (dF + 0.9999) / 2;
    auto again = flint_backend::flint_lll(R, dF);
    if (!again) break;
    R = std::move(*again);
  }
  // The exact decision on integers.
  IntegralGs gs;
  switch (integral_gs(R, gs)) {
    case GsOutcome::Stopped: return std::unexpected(LllError::iteration_limit(0));
    case GsOutcome::Dependent: return exact_lll(R, delta);  // cannot happen for rows of full rank
    case GsOutcome::Ok: break;
  }
  if (!size_reduce_passes(R, gs)) return std::unexpected(LllError::iteration_limit(0));
  if (!integral_verdict(gs, delta)) return R;
  return exact_lll(R, delta);
}

std::expected<Rows, LllError> reduce_rows(const Rows& rows, const Rational& delta) {
  return reduce_with_delta(rows, delta);
}

std::expected<Rows, LllError> lll_reduce(const Rows& rows) { return reduce_with_delta(rows, default_delta()); }

}  // namespace tessaryn::lll
