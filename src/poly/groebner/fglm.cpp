#include "poly/groebner/fglm.h"

#include <algorithm>
#include <unordered_set>

#include "base/panic.h"
#include "flint/flint_int_matrix.h"
#include "flint/fmpq_bridge.h"
#include "flint/fmpz_bridge.h"
#include "poly/groebner/basis.h"
#include "poly/groebner/engine.h"
#include "poly/groebner/pairs.h"

#include <flint/fmpq_mat.h>
#include <flint/fmpz_mat.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_vec.h>
#include <flint/ulong_extras.h>

namespace tessaryn::groebner::fglm {

namespace {

// An owned nmod_mat, released when its owner goes.
class ScopedNmodMat {
 public:
  ScopedNmodMat(slong r, slong c, mp_limb_t p) { nmod_mat_init(m_, r, c, p); }
  ScopedNmodMat(const ScopedNmodMat&) = delete;
  ScopedNmodMat& operator=(const ScopedNmodMat&) = delete;
  ~ScopedNmodMat() { nmod_mat_clear(m_); }
  nmod_mat_struct* get() noexcept { return m_; }

 private:
  nmod_mat_t m_;
};

// Whether A·Y = B exactly, Y taken column by column over one denominator;
// the budget is polled once per column, and a stop is returned.
std::expected<bool, budget::BudgetError> solves(const fmpz_mat_t A, const fmpz_mat_t B, const fmpq_mat_t Y) {
  const slong m = fmpz_mat_nrows(A), R = fmpz_mat_ncols(B);
  flint::FlintIntMatrix num(static_cast<std::size_t>(m), 1), AY(static_cast<std::size_t>(m), 1);
  flint::ScopedFmpz den, t;
  for (slong j = 0; j < R; ++j) {
    if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
    fmpz_one(den.get());
    for (slong i = 0; i < m; ++i) fmpz_lcm(den.get(), den.get(), fmpq_denref(fmpq_mat_entry(Y, i, j)));
    for (slong i = 0; i < m; ++i) {
      fmpz_divexact(t.get(), den.get(), fmpq_denref(fmpq_mat_entry(Y, i, j)));
      fmpz_mul(fmpz_mat_entry(num.get(), i, 0), t.get(), fmpq_numref(fmpq_mat_entry(Y, i, j)));
    }
    fmpz_mat_mul(AY.get(), A, num.get());
    for (slong i = 0; i < m; ++i) {
      fmpz_mul(t.get(), fmpz_mat_entry(B, i, j), den.get());
      if (!fmpz_equal(t.get(), fmpz_mat_entry(AY.get(), i, 0))) return false;
    }
  }
  return true;
}

// The rational reconstruction of every entry of X modulo M into Y, polling
// the budget every few entries: false when some entry has none; a stop is
// returned.
std::expected<bool, budget::BudgetError> reconstruct(fmpq_mat_t Y, const fmpz_mat_t X, const fmpz_t M) {
  const slong m = fmpz_mat_nrows(X), R = fmpz_mat_ncols(X);
  std::size_t done = 0;
  for (slong j = 0; j < R; ++j)
    for (slong i = 0; i < m; ++i) {
      if ((++done & 31) == 0)
        if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
      if (!fmpq_reconstruct_fmpz(fmpq_mat_entry(Y, i, j), fmpz_mat_entry(X, i, j), M)) return false;
    }
  return true;
}

// Y = A⁻¹·B over ℚ for an invertible A: the solutions modulo word primes
// combined by the Chinese remainder theorem, and a rational reconstruction,
// checked exactly (A·Y = B), each time the number of primes has grown by a
// quarter. One prime's work is one poll of the budget, so a stop comes
// between primes, and it is returned.
budget::CheckResult solve_multi_modular(fmpq_mat_t Y, const fmpz_mat_t A, const fmpz_mat_t B) {
  const slong m = fmpz_mat_nrows(A), R = fmpz_mat_ncols(B);
  flint::FlintIntMatrix X(static_cast<std::size_t>(m), static_cast<std::size_t>(R));
  flint::ScopedFmpz M;
  fmpz_one(M.get());
  mp_limb_t p = UWORD(1) << (FLINT_BITS - 2);
  std::size_t primes = 0, next_check = 1, unlucky = 0;
  for (;;) {
    if (auto polled = budget::poll(); !polled) return polled;
    p = n_nextprime(p, 0);
    ScopedNmodMat Am(m, m, p), Bm(m, R, p), Xm(m, R, p);
    fmpz_mat_get_nmod_mat(Am.get(), A);
    fmpz_mat_get_nmod_mat(Bm.get(), B);
    // A prime that divides det(A) is skipped; there are finitely many, and
    // a long run of them means A is singular.
    if (!nmod_mat_solve(Xm.get(), Am.get(), Bm.get())) {
      if (++unlucky > 64) panic("DependencyTracker: singular square system");
      continue;
    }
    unlucky = 0;
    if (primes == 0) fmpz_mat_set_nmod_mat_unsigned(X.get(), Xm.get());
    else fmpz_mat_CRT_ui(X.get(), X.get(), M.get(), Xm.get(), 0);
    fmpz_mul_ui(M.get(), M.get(), p);
    if (++primes < next_check) continue;
    next_check = primes + std::max<std::size_t>(1, primes / 4);
    const std::expected<bool, budget::BudgetError> found = reconstruct(Y, X.get(), M.get());
    if (!found) return std::unexpected(found.error());
    if (!*found) continue;
    const std::expected<bool, budget::BudgetError> checked = solves(A, B, Y);
    if (!checked) return std::unexpected(checked.error());
    if (*checked) return {};
  }
}

std::vector<Exponents> grevlex_leads(std::span<const GbPoly> basis) {
  std::vector<Exponents> leads;
  for (const GbPoly& p : basis)
    if (const GbTerm* t = p.leading_term(MonomialOrder::GrevLex)) leads.push_back(t->exp);
  return leads;
}

bool divisible(const std::vector<Exponents>& leads, const Exponents& m) {
  for (const Exponents& l : leads)
    if (l.size() == m.size() && exponent::divides(l, m)) return true;
  return false;
}


}  // namespace

std::size_t ExponentsHash::operator()(const Exponents& e) const noexcept {
  uint64_t h = 1469598103934665603ULL;
  for (uint32_t x : e) {
    h ^= x;
    h *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(h);
}

bool is_zero_dimensional(std::span<const GbPoly> basis, std::size_t n) {
  if (n == 0) return true;
  std::vector<bool> pure(n, false);
  for (const GbPoly& p : basis) {
    const GbTerm* t = p.leading_term(MonomialOrder::GrevLex);
    if (t == nullptr) continue;
    std::size_t var = n, nonzero = 0;
    for (std::size_t i = 0; i < t->exp.size(); ++i)
      if (t->exp[i] != 0) {
        ++nonzero;
        var = i;
      }
    if (nonzero == 1 && var < n) pure[var] = true;
  }
  return std::all_of(pure.begin(), pure.end(), [](bool b) { return b; });
}

namespace {
void monomials_rec(uint32_t rest, std::size_t k, std::size_t n, Exponents& e, std::vector<Exponents>& out) {
  if (k + 1 == n) {
    e[k] = rest;
    out.push_back(e);
    return;
  }
  for (uint32_t x = 0; x <= rest; ++x) {
    e[k] = x;
    monomials_rec(rest - x, k + 1, n, e, out);
    if (x == rest) break;
  }
}
}  // namespace

void monomials_of_degree(uint32_t d, std::size_t n, std::vector<Exponents>& out) {
  if (n == 0) {
    if (d == 0) out.emplace_back();
    return;
  }
  Exponents e(n, 0);
  monomials_rec(d, 0, n, e, out);
}

GbResult<std::optional<std::vector<Exponents>>> normal_set(std::span<const GbPoly> basis, std::size_t n) {
  const std::vector<Exponents> leads = grevlex_leads(basis);
  std::vector<Exponents> result;
  // Standard monomials form an order ideal: those of degree d + 1 are
  // products of a variable with those of degree d.
  std::vector<Exponents> layer;
  Exponents one(n, 0);
  if (!divisible(leads, one)) layer.push_back(one);
  uint64_t work = 0;
  for (uint32_t d = 0; !layer.empty(); ++d) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    if (d >= 50) return std::optional<std::vector<Exponents>>{};
    result.insert(result.end(), layer.begin(), layer.end());
    std::unordered_set<Exponents, ExponentsHash> next;
    for (const Exponents& s : layer) {
      for (std::size_t j = 0; j < n; ++j) {
        if ((++work & 1023) == 0) {
          if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
        }
        Exponents m = s;
        ++m[j];
        if (next.count(m) || divisible(leads, m)) continue;
        next.insert(std::move(m));
      }
    }
    layer.assign(next.begin(), next.end());
  }
  std::sort(result.begin(), result.end(), [](const Exponents& a, const Exponents& b) {
    return MonomialOrder(MonomialOrder::GrevLex).compare(a, b) < 0;
  });
  return std::optional<std::vector<Exponents>>(std::move(result));
}

std::vector<Rational> coordinates(const GbPoly& reduced, const MonomialIndex& index, std::size_t D) {
  std::vector<Rational> v(D);
  for (const GbTerm& t : reduced.terms()) {
    auto it = index.find(t.exp);
    if (it != index.end() && it->second < D) v[it->second] = t.coeff;
  }
  return v;
}

std::vector<Rational> div_by_scalar(std::span<const Rational> v, const Rational& divisor) {
  if (divisor.is_zero()) panic("division by zero");
  const Rational inv = Rational(1, 1) / divisor;
  std::vector<Rational> out;
  out.reserve(v.size());
  for (const Rational& x : v) out.push_back(x * inv);
  return out;
}

// --- exact vectors --------------------------------------------------------------------------------

namespace {

using engine::FmpzVec;

// A vector of rationals over one positive common denominator.
struct QVec {
  FmpzVec num;
  Integer den{1};

  explicit QVec(std::size_t D = 0) : num(D) {}
  static QVec of(std::span<const Rational> v) {
    QVec q(v.size());
    Integer l(1);
    for (const Rational& x : v) mpz_lcm(l.get(), l.get(), x.den_ptr());
    Integer t;
    for (std::size_t i = 0; i < v.size(); ++i) {
      mpz_divexact(t.get(), l.get(), v[i].den_ptr());
      mpz_mul(t.get(), t.get(), v[i].num_ptr());
      fmpz_set_mpz(q.num[i], t.get());
    }
    q.den = l;
    return q;
  }
  Rational at(std::size_t i) const {
    Integer n;
    fmpz_get_mpz(n.get(), num[i]);
    return Rational(n, den);
  }
  bool is_zero() const {
    for (std::size_t i = 0; i < num.size(); ++i)
      if (!fmpz_is_zero(num[i])) return false;
    return true;
  }
  // Divides the numerators and the denominator by their gcd.
  void normalize() {
    flint::ScopedFmpz g, d;
    fmpz_set_mpz(d.get(), den.get());
    fmpz_set(g.get(), d.get());
    for (std::size_t i = 0; i < num.size() && !fmpz_is_one(g.get()); ++i) fmpz_gcd(g.get(), g.get(), num[i]);
    if (!fmpz_is_one(g.get()) && !fmpz_is_zero(g.get())) {
      for (std::size_t i = 0; i < num.size(); ++i) fmpz_divexact(num[i], num[i], g.get());
      fmpz_divexact(d.get(), d.get(), g.get());
      fmpz_get_mpz(den.get(), d.get());
    }
  }
};

}  // namespace

struct DependencyTracker::Impl {
  std::size_t D;
  std::vector<QVec> vecs;  // inserted, in order
  // Echelon rows modulo p over the inserted vectors: row k has a 1 at
  // pivots[k] and 0 at the pivots of the rows before it.
  ulong p = 0;
  nmod_t mod{};
  std::vector<std::vector<ulong>> rows;
  std::vector<std::size_t> pivots;

  explicit Impl(std::size_t d) : D(d) { choose_prime(UWORD(1) << 62); }

  void choose_prime(ulong above) {
    p = n_nextprime(above, 1);
    nmod_init(&mod, p);
  }
  // The vector modulo p; nothing when p divides its denominator.
  std::optional<std::vector<ulong>> image(const QVec& v) const {
    const ulong d = fmpz_fdiv_ui(flint::ScopedFmpz(v.den).get(), p);
    if (d == 0) return std::nullopt;
    const ulong dinv = n_invmod(d, p);
    std::vector<ulong> r(D);
    for (std::size_t i = 0; i < D; ++i) r[i] = nmod_mul(fmpz_fdiv_ui(v.num[i], p), dinv, mod);
    return r;
  }
  // Reduces u modulo the echelon rows; the index of its first non-zero
  // entry, or D when it vanishes.
  std::size_t reduce_mod(std::vector<ulong>& u) const {
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const ulong f = u[pivots[k]];
      if (f == 0) continue;
      const std::vector<ulong>& r = rows[k];
      for (std::size_t i = 0; i < D; ++i)
        if (r[i] != 0) u[i] = nmod_sub(u[i], nmod_mul(f, r[i], mod), mod);
    }
    std::size_t q = 0;
    while (q < D && u[q] == 0) ++q;
    return q;
  }
  void add_row(std::vector<ulong> u, std::size_t q) {
    const ulong inv = n_invmod(u[q], p);
    for (ulong& x : u) x = nmod_mul(x, inv, mod);
    rows.push_back(std::move(u));
    pivots.push_back(q);
  }
  // Rebuilds the echelon rows with a new prime until every inserted vector
  // is independent modulo it.
  void rebuild() {
    for (;;) {
      choose_prime(p);
      rows.clear();
      pivots.clear();
      bool ok = true;
      for (const QVec& v : vecs) {
        auto u = image(v);
        if (!u) {
          ok = false;
          break;
        }
        const std::size_t q = reduce_mod(*u);
        if (q == D) {
          ok = false;
          break;
        }
        add_row(std::move(*u), q);
      }
      if (ok) return;
    }
  }
  // The coefficients of v over the inserted vectors, exactly; nothing when v
  // is not their combination.
  std::optional<std::vector<Rational>> solve(const QVec& v) const {
    const std::size_t k = vecs.size();
    if (k == 0) return v.is_zero() ? std::optional<std::vector<Rational>>(std::vector<Rational>{}) : std::nullopt;
    flint::FlintIntMatrix A(k, k), B(k, 1);
    flint::ScopedFmpqMat X(static_cast<slong>(k), 1);
    for (std::size_t r = 0; r < k; ++r) {
      for (std::size_t c = 0; c < k; ++c) fmpz_set(fmpz_mat_entry(A.get(), r, c), vecs[c].num[pivots[r]]);
      fmpz_set(fmpz_mat_entry(B.get(), r, 0), v.num[pivots[r]]);
    }
    const int ok = fmpq_mat_solve_fmpz_mat(X.get(), A.get(), B.get());
    std::optional<std::vector<Rational>> out;
    if (ok) {
      // x = L·X integral; check Σ x_c·num_c == L·num_v on every coordinate
      // (the columns' and v's denominators enter below).
      flint::ScopedFmpz L(1), t, acc;
      for (std::size_t c = 0; c < k; ++c) fmpz_lcm(L.get(), L.get(), fmpq_denref(fmpq_mat_entry(X.get(), c, 0)));
      FmpzVec x;
      for (std::size_t c = 0; c < k; ++c) {
        fmpz_divexact(t.get(), L.get(), fmpq_denref(fmpq_mat_entry(X.get(), c, 0)));
        fmpz_mul(t.get(), t.get(), fmpq_numref(fmpq_mat_entry(X.get(), c, 0)));
        x.push_copy(t.get());
      }
      bool equal = true;
      for (std::size_t i = 0; i < D && equal; ++i) {
        fmpz_zero(acc.get());
        for (std::size_t c = 0; c < k; ++c) fmpz_addmul(acc.get(), x[c], vecs[c].num[i]);
        fmpz_mul(t.get(), L.get(), v.num[i]);
        equal = fmpz_equal(acc.get(), t.get());
      }
      if (equal) {
        // v = Σ X_c·num_c / den_v and num_c = den_c·vec_c, so the coefficient
        // of vec_c is X_c·den_c / den_v.
        std::vector<Rational> r;
        r.reserve(k);
        Integer num, den;
        for (std::size_t c = 0; c < k; ++c) {
          fmpz_get_mpz(num.get(), fmpq_numref(fmpq_mat_entry(X.get(), c, 0)));
          fmpz_get_mpz(den.get(), fmpq_denref(fmpq_mat_entry(X.get(), c, 0)));
          r.push_back(Rational(num * vecs[c].den, den * v.den));
        }
        out = std::move(r);
      }
    }
    return out;
  }

  // With D vectors inserted (an invertible system): the exact coefficients of
  // every right-hand side over the inserted vectors. A vector with a single
  // non-zero coordinate (the coordinates of a standard monomial of both
  // orders) is solved for last, from its own row: the dense solve runs on
  // the other vectors and the rows they alone occupy.
  // A stop of the budget is returned.
  GbResult<std::vector<std::vector<Rational>>> solve_square(const std::vector<QVec>& rhs) const {
    const std::size_t k = vecs.size();
    if (k != D) panic("DependencyTracker: square solve with a deficient system");
    std::vector<std::vector<Rational>> out(rhs.size());
    if (rhs.empty()) return out;
    // unit_row[c]: the row of vector c's only non-zero coordinate, or D.
    std::vector<std::size_t> unit_row(D, D);
    std::vector<char> row_taken(D, 0);
    for (std::size_t c = 0; c < D; ++c) {
      std::size_t nz = 0, at = D;
      for (std::size_t r = 0; r < D && nz < 2; ++r)
        if (!fmpz_is_zero(vecs[c].num[r])) {
          ++nz;
          at = r;
        }
      if (nz == 1 && !row_taken[at]) {
        unit_row[c] = at;
        row_taken[at] = 1;
      }
    }
    std::vector<std::size_t> cols, rows;  // of the dense system
    for (std::size_t c = 0; c < D; ++c)
      if (unit_row[c] == D) cols.push_back(c);
    for (std::size_t r = 0; r < D; ++r)
      if (!row_taken[r]) rows.push_back(r);
    const std::size_t m = cols.size();
    const slong R = static_cast<slong>(rhs.size());
    // X(c, j): the solution of Σ_c X(c, j)·num_c = num of rhs j.
    flint::ScopedFmpqMat X(static_cast<slong>(D), R);
    flint::FlintIntMatrix Ynum(m, rhs.size());
    FmpzVec yden(rhs.size());
    for (std::size_t j = 0; j < yden.size(); ++j) fmpz_one(yden[j]);
    if (m > 0) {
      flint::FlintIntMatrix A(m, m), B(m, rhs.size());
      flint::ScopedFmpqMat Y(static_cast<slong>(m), R);
      for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t c = 0; c < m; ++c) fmpz_set(fmpz_mat_entry(A.get(), i, c), vecs[cols[c]].num[rows[i]]);
        for (slong j = 0; j < R; ++j) fmpz_set(fmpz_mat_entry(B.get(), i, j), rhs[static_cast<std::size_t>(j)].num[rows[i]]);
      }
      if (auto solved = solve_multi_modular(Y.get(), A.get(), B.get()); !solved) return std::unexpected(solved.error());
      for (std::size_t c = 0; c < m; ++c)
        for (slong j = 0; j < R; ++j) fmpq_set(fmpq_mat_entry(X.get(), cols[c], j), fmpq_mat_entry(Y.get(), c, j));
      // Each solution column over one denominator, for the rows below.
      fmpq_mat_get_fmpz_mat_colwise(Ynum.get(), yden.data(), Y.get());
    }
    // A single-coordinate vector u at row r: X(u, j)·a_u = b_r − Σ_c A(r, c)·X(c, j),
    // with X(c, j) = Ynum(c, j) / yden_j.
    flint::ScopedFmpz acc, d;
    for (std::size_t u = 0; u < D; ++u) {
      const std::size_t r = unit_row[u];
      if (r == D) continue;
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
      for (slong j = 0; j < R; ++j) {
        const fmpz* dj = yden[static_cast<std::size_t>(j)];
        fmpz_mul(acc.get(), dj, rhs[static_cast<std::size_t>(j)].num[r]);
        for (std::size_t c = 0; c < m; ++c)
          if (!fmpz_is_zero(vecs[cols[c]].num[r])) fmpz_submul(acc.get(), vecs[cols[c]].num[r], fmpz_mat_entry(Ynum.get(), c, j));
        fmpz_mul(d.get(), dj, vecs[u].num[r]);
        fmpq_set_fmpz_frac(fmpq_mat_entry(X.get(), u, j), acc.get(), d.get());
      }
    }
    Integer num, den;
    for (std::size_t c = 0; c < rhs.size(); ++c) {
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
      out[c].reserve(D);
      for (std::size_t r = 0; r < D; ++r) {
        fmpz_get_mpz(num.get(), fmpq_numref(fmpq_mat_entry(X.get(), r, c)));
        fmpz_get_mpz(den.get(), fmpq_denref(fmpq_mat_entry(X.get(), r, c)));
        out[c].push_back(Rational(num * vecs[r].den, den * rhs[c].den));
      }
    }
    return out;
  }

  // Inserts v, whose image modulo p reduce_mod has turned into u with its
  // first non-zero entry at q < D.
  void insert_reduced(std::vector<ulong> u, std::size_t q, QVec v) {
    add_row(std::move(u), q);
    vecs.push_back(std::move(v));
  }

  std::optional<std::vector<Rational>> reduce_or_insert(QVec v) {
    if (v.num.size() != D) panic("DependencyTracker: vector of the wrong dimension");
    v.normalize();
    auto u = image(v);
    if (!u) {
      rebuild();
      return reduce_or_insert(std::move(v));
    }
    const std::size_t q = reduce_mod(*u);
    if (q < D) {
      add_row(std::move(*u), q);
      vecs.push_back(std::move(v));
      return std::nullopt;
    }
    if (auto r = solve(v)) return r;
    // Independent over ℚ although dependent modulo p: an unlucky prime.
    vecs.push_back(std::move(v));
    rebuild();
    return std::nullopt;
  }
};

DependencyTracker::DependencyTracker(std::size_t dimension) : impl_(std::make_unique<Impl>(dimension)) {}
DependencyTracker::DependencyTracker(DependencyTracker&&) noexcept = default;
DependencyTracker& DependencyTracker::operator=(DependencyTracker&&) noexcept = default;
DependencyTracker::~DependencyTracker() = default;
std::size_t DependencyTracker::inserted() const noexcept { return impl_->vecs.size(); }
std::size_t DependencyTracker::dimension() const noexcept { return impl_->D; }

std::optional<std::vector<Rational>> DependencyTracker::reduce_or_insert(std::vector<Rational> v) {
  if (v.size() != impl_->D) panic("DependencyTracker: vector of the wrong dimension");
  return impl_->reduce_or_insert(QVec::of(v));
}

namespace {

// The multiplication by x_j on the quotient: column s holds the
// coordinates of NF(x_j·N[s]) over one common denominator.
// The multiplication by x_j on the quotient: column s holds the coordinates
// of NF(x_j·N[s]) over the column's own denominator. Columns are computed
// when a candidate first needs them (a variable that leads a linear basis
// element multiplies only a few standard monomials).
struct MulMatrix {
  std::vector<char> ready;                    // per column
  std::vector<std::vector<std::size_t>> idx;  // per column, the non-zero rows
  std::vector<FmpzVec> val;                   // per column, their numerators
  FmpzVec den;                                // per column, the denominator
  std::vector<std::vector<ulong>> image;      // per column, the entries modulo p
};

}  // namespace

namespace {

// The grevlex basis and the normal set packed once, for the normal forms of
// the products x_j·N[s]: the reductions run in the engine's form and the
// remainder's monomials are found in a table of the normal set (id = the
// position in N).
class PackedQuotient {
 public:
  PackedQuotient(std::span<const GbPoly> basis, const std::vector<Exponents>& N, std::size_t n)
      : basis_(basis), N_(N), n_(n) {
    uint64_t deg = 0;
    for (const GbPoly& p : basis) deg = std::max<uint64_t>(deg, GbPoly::total_degree(p));
    for (const Exponents& m : N) {
      uint64_t d = 1;
      for (uint32_t x : m) d += x;
      deg = std::max(deg, d);
    }
    bits_ = engine::Layout::bits_for_degree(2 * deg + 8);
    for (;;) {
      try {
        build();
        return;
      } catch (const engine::NeedWiderLayout&) {
        bits_ *= 2;
      }
    }
  }

  // NF(x_j·N[s]) as numerators at positions of N (`idx`, `num`) over the
  // positive denominator `den`, in lowest terms together (a product that is
  // itself standard is the single entry 1 over 1).
  GbResult<void> column(std::size_t s, std::size_t j, std::vector<std::size_t>& idx, FmpzVec& num, fmpz_t den) {
    for (;;) {
      try {
        return column_in_layout(s, j, idx, num, den);
      } catch (const engine::NeedWiderLayout&) {
        bits_ *= 2;
        for (;;) {
          try {
            build();
            break;
          } catch (const engine::NeedWiderLayout&) {
            bits_ *= 2;
          }
        }
      }
    }
  }

 private:
  void build() {
    L_ = engine::Layout(MonomialOrder::GrevLex, static_cast<uint32_t>(n_), bits_);
    const uint32_t W = L_.W;
    polys_.clear();
    polys_.reserve(basis_.size());
    for (const GbPoly& p : basis_) polys_.push_back(engine::from_gbpoly(L_, p));
    div_ = engine::Divisors{};
    for (const engine::Poly& p : polys_) div_.push(L_, p.empty() ? nullptr : &p);
    table_ = engine::MonomialTable(W);
    nmon_.assign(N_.size() * W, 0);
    for (std::size_t i = 0; i < N_.size(); ++i) {
      L_.pack(N_[i], nmon_.data() + i * W);
      table_.insert(nmon_.data() + i * W);
    }
    // The standard monomials are the remainder's terms; the reductions look
    // them up instead of searching the basis.
    div_.irreducible = &table_;
    leads_ = engine::MonomialTable(W);
    lead_poly_.clear();
    for (std::size_t i = 0; i < polys_.size(); ++i) {
      if (polys_[i].empty()) continue;
      if (leads_.insert(polys_[i].m(0, W)) == lead_poly_.size()) lead_poly_.push_back(i);
    }
    xmon_.assign(n_ * W, 0);
    Exponents e(n_, 0);
    for (std::size_t j = 0; j < n_; ++j) {
      e[j] = 1;
      L_.pack(e, xmon_.data() + j * W);
      e[j] = 0;
    }
  }

  GbResult<void> column_in_layout(std::size_t s, std::size_t j, std::vector<std::size_t>& idx, FmpzVec& num,
                                  fmpz_t den) {
    const uint32_t W = L_.W;
    idx.clear();
    num.clear();
    engine::Poly m;
    m.mon.resize(W);
    L_.mul(nmon_.data() + s * W, xmon_.data() + j * W, m.mon.data());
    if (const long k = table_.find(m.mon.data()); k >= 0) {
      idx.push_back(static_cast<std::size_t>(k));
      num.push_copy(flint::ScopedFmpz(1).get());
      fmpz_one(den);
      return {};
    }
    // A leading monomial of the (reduced) basis: its normal form is minus
    // the tail over the leading coefficient.
    if (const long g = leads_.find(m.mon.data()); g >= 0) {
      if (lead_tail(polys_[lead_poly_[g]], idx, num, den)) return {};
      idx.clear();  // a tail monomial outside the normal set: reduce instead
    }
    m.coef.push_copy(flint::ScopedFmpz(1).get());
    std::vector<engine::InputChain> chains;
    chains.push_back(engine::InputChain{&m, {}, Integer(-1), 0});
    engine::ReduceResult r = engine::reduce(L_, std::move(chains), div_);
    if (r.stopped) return std::unexpected(*r.stopped);
    // remainder = scale · NF; the common factor of the numerators and the
    // scale is divided out.
    fmpz_set_mpz(den, r.scale.get());
    flint::ScopedFmpz g;
    fmpz_set(g.get(), den);
    for (std::size_t t = 0; t < r.remainder.size() && !fmpz_is_one(g.get()); ++t) fmpz_gcd(g.get(), g.get(), r.remainder.coef[t]);
    if (fmpz_sgn(den) < 0) fmpz_neg(g.get(), g.get());
    for (std::size_t t = 0; t < r.remainder.size(); ++t) {
      const long k = table_.find(r.remainder.m(t, W));
      if (k < 0) continue;
      idx.push_back(static_cast<std::size_t>(k));
      fmpz* c = r.remainder.coef[t];
      if (!fmpz_is_one(g.get())) fmpz_divexact(c, c, g.get());
      num.push_take(c);
    }
    if (!fmpz_is_one(g.get())) fmpz_divexact(den, den, g.get());
    return {};
  }

  // -tail(g) / lc(g) as in column(), when every tail monomial is standard
  // (idx filled up to the first one that is not, num untouched then).
  bool lead_tail(const engine::Poly& g, std::vector<std::size_t>& idx, FmpzVec& num, fmpz_t den) {
    const uint32_t W = L_.W;
    for (std::size_t t = 1; t < g.size(); ++t) {
      const long k = table_.find(g.m(t, W));
      if (k < 0) return false;
      idx.push_back(static_cast<std::size_t>(k));
    }
    // c: the gcd of the coefficients with the sign of lc, so that den > 0.
    flint::ScopedFmpz c, v;
    fmpz_abs(c.get(), g.coef[0]);
    for (std::size_t t = 1; t < g.size() && !fmpz_is_one(c.get()); ++t) fmpz_gcd(c.get(), c.get(), g.coef[t]);
    if (fmpz_sgn(g.coef[0]) < 0) fmpz_neg(c.get(), c.get());
    fmpz_divexact(den, g.coef[0], c.get());
    for (std::size_t t = 1; t < g.size(); ++t) {
      fmpz_divexact(v.get(), g.coef[t], c.get());
      fmpz_neg(v.get(), v.get());
      num.push_copy(v.get());
    }
    return true;
  }

  std::span<const GbPoly> basis_;
  const std::vector<Exponents>& N_;
  std::size_t n_;
  uint32_t bits_ = 8;
  engine::Layout L_;
  std::vector<engine::Poly> polys_;
  engine::Divisors div_;
  engine::MonomialTable table_{2};
  engine::MonomialTable leads_{2};     // the basis' leading monomials
  std::vector<std::size_t> lead_poly_;  // by id in leads_, the polynomial's index
  std::vector<uint64_t> nmon_, xmon_;
};

// The number of monomials in n variables that no monomial of `leads`
// divides, counted up to limit + 1.
std::size_t count_standard(const std::vector<Exponents>& leads, std::size_t n, std::size_t limit) {
  std::size_t count = 0;
  std::vector<Exponents> layer;
  Exponents one(n, 0);
  if (!divisible(leads, one)) layer.push_back(one);
  while (!layer.empty()) {
    count += layer.size();
    if (count > limit) return count;
    std::unordered_set<Exponents, ExponentsHash> next;
    for (const Exponents& s : layer)
      for (std::size_t j = 0; j < n; ++j) {
        Exponents m = s;
        ++m[j];
        if (!next.count(m) && !divisible(leads, m)) next.insert(std::move(m));
      }
    layer.assign(next.begin(), next.end());
  }
  return count;
}
}  // namespace

GbResult<std::optional<std::vector<GbPoly>>> grevlex_to_lex(std::span<const GbPoly> basis, std::size_t n) {
  return grevlex_to(basis, n, MonomialOrder::Lex);
}

GbResult<std::optional<std::vector<GbPoly>>> grevlex_to(std::span<const GbPoly> basis, std::size_t n,
                                                        MonomialOrder target) {
  using Answer = std::optional<std::vector<GbPoly>>;
  // In one variable every order is the same; a grevlex target keeps the
  // basis.
  if (n < 2 || target == MonomialOrder::GrevLex) return Answer(std::vector<GbPoly>(basis.begin(), basis.end()));
  auto ns = normal_set(basis, n);
  if (!ns) return std::unexpected(ns.error());
  if (!*ns) return Answer{};
  const std::vector<Exponents>& N = **ns;
  const std::size_t D = N.size();
  const Rational one(1, 1);
  if (D == 0) return Answer(std::vector<GbPoly>{GbPoly::constant(one, n)});

  MonomialIndex index;
  for (std::size_t i = 0; i < D; ++i) index.emplace(N[i], i);
  DependencyTracker tracker(D);
  std::unordered_set<Exponents, ExponentsHash> queued;
  CandidateHeap heap({}, CandidateSmaller{target});
  std::vector<Exponents> B, L;
  std::vector<GbPoly> G;
  std::vector<QVec> coords;  // of B, in order
  // The parent of each queued candidate: (position in B, variable).
  std::unordered_map<Exponents, std::pair<std::size_t, std::size_t>, ExponentsHash> parent;

  const Exponents unit(n, 0);
  queued.insert(unit);
  {
    auto it = index.find(unit);
    if (it == index.end()) return Answer(std::vector<GbPoly>{GbPoly::constant(one, n)});
    QVec v(D);
    fmpz_one(v.num[it->second]);
    if (tracker.impl().reduce_or_insert(v)) return Answer(std::vector<GbPoly>{GbPoly::constant(one, n)});
    B.push_back(unit);
    coords.push_back(std::move(v));
  }

  PackedQuotient quotient(basis, N, n);
  std::vector<MulMatrix> mats(n);
  DependencyTracker::Impl& track = tracker.impl();
  const ulong p = track.p;
  const nmod_t mod = track.mod;
  // Column s of the multiplication by x_j, computed once, exactly and modulo
  // p; false when p divides its denominator (the traversal modulo p cannot
  // go on, and the conversion gives up).
  auto column = [&](std::size_t j, std::size_t s) -> GbResult<bool> {
    MulMatrix& M = mats[j];
    if (M.ready.empty()) {
      M.ready.assign(D, 0);
      M.idx.resize(D);
      M.val.resize(D);
      M.den = FmpzVec(D);
      M.image.resize(D);
    }
    if (M.ready[s]) return true;
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    auto r = quotient.column(s, j, M.idx[s], M.val[s], M.den[s]);
    if (!r) return std::unexpected(r.error());
    const ulong dm = fmpz_fdiv_ui(M.den[s], p);
    if (dm == 0) return false;
    const ulong dinv = n_invmod(dm, p);
    std::vector<ulong>& img = M.image[s];
    img.resize(M.idx[s].size());
    for (std::size_t k = 0; k < img.size(); ++k) img[k] = nmod_mul(fmpz_fdiv_ui(M.val[s][k], p), dinv, mod);
    M.ready[s] = 1;
    return true;
  };

  flint::ScopedFmpz lcm, factor;
  Integer scratch;
  // The exact coordinates of x_j·B[b] from those of B[b], over the lcm of
  // the denominators of the columns they use; false as for `column`.
  auto exact_product = [&](std::size_t b, std::size_t j, QVec& v) -> GbResult<bool> {
    const QVec& vb = coords[b];
    fmpz_one(lcm.get());
    for (std::size_t s = 0; s < D; ++s) {
      if (fmpz_is_zero(vb.num[s])) continue;
      auto r = column(j, s);
      if (!r || !*r) return r;
      fmpz_lcm(lcm.get(), lcm.get(), mats[j].den[s]);
    }
    const MulMatrix& M = mats[j];
    v = QVec(D);
    for (std::size_t s = 0; s < D; ++s) {
      if (fmpz_is_zero(vb.num[s])) continue;
      fmpz_divexact(factor.get(), lcm.get(), M.den[s]);
      fmpz_mul(factor.get(), factor.get(), vb.num[s]);
      const std::vector<std::size_t>& rows = M.idx[s];
      const FmpzVec& vals = M.val[s];
      for (std::size_t k = 0; k < rows.size(); ++k) fmpz_addmul(v.num[rows[k]], factor.get(), vals[k]);
    }
    fmpz_get_mpz(scratch.get(), lcm.get());
    v.den = vb.den * scratch;
    v.normalize();
    return true;
  };

  for (std::size_t j = 0; j < n; ++j) {
    Exponents e(n, 0);
    e[j] = 1;
    queued.insert(e);
    parent.emplace(e, std::make_pair(std::size_t{0}, j));
    candidate_heap_push(heap, std::move(e));
  }

  // The traversal decides independence modulo p (as the tracker does): each
  // candidate's coordinates are first computed modulo p only, and exactly
  // only for the monomials that join B and, at the end, for the minimal
  // leading monomials. images[b] is the image of coords[b].
  std::vector<std::vector<ulong>> images;
  {
    std::vector<ulong> u(D, 0);
    u[index.at(unit)] = 1;
    images.push_back(std::move(u));
  }
  std::vector<std::pair<std::size_t, std::size_t>> dependent;  // the parents of L's monomials, in order
  std::vector<Exponents> Lmin;      // the minimal monomials of L, in order
  std::vector<std::size_t> minimal;  // their positions in L
  const uint64_t cap = static_cast<uint64_t>(D) * (n + 2) + 200;
  uint64_t pops = 0;
  std::vector<ulong> u;

  while (auto cand = candidate_heap_pop(heap)) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    if (++pops > cap) return Answer{};
    const Exponents m = std::move(*cand);
    const auto [b, j] = parent.at(m);
    // The image of the coordinates of m = x_j·B[b].
    u.assign(D, 0);
    for (std::size_t s = 0; s < D; ++s) {
      const ulong f = images[b][s];
      if (f == 0) continue;
      auto r = column(j, s);
      if (!r) return std::unexpected(r.error());
      if (!*r) return Answer{};
      const std::vector<std::size_t>& rows = mats[j].idx[s];
      const std::vector<ulong>& img = mats[j].image[s];
      for (std::size_t k = 0; k < rows.size(); ++k) u[rows[k]] = nmod_add(u[rows[k]], nmod_mul(f, img[k], mod), mod);
    }
    std::vector<ulong> image = u;
    const std::size_t q = track.reduce_mod(u);
    if (q < D) {
      QVec v;
      auto r = exact_product(b, j, v);
      if (!r) return std::unexpected(r.error());
      if (!*r) return Answer{};
      track.insert_reduced(std::move(u), q, v);
      const std::size_t pos = B.size();
      B.push_back(m);
      coords.push_back(std::move(v));
      images.push_back(std::move(image));
      for (std::size_t k = 0; k < n; ++k) {
        Exponents next = m;
        ++next[k];
        if (divisible(Lmin, next) || queued.count(next)) continue;
        queued.insert(next);
        parent.emplace(next, std::make_pair(pos, k));
        candidate_heap_push(heap, std::move(next));
      }
      continue;
    }
    // Only the minimal leading monomials make basis elements (a candidate
    // queued before a divisor of it was found is redundant). Candidates come
    // in increasing order, so a divisor of m came before it.
    if (!divisible(Lmin, m)) {
      minimal.push_back(L.size());
      Lmin.push_back(m);
    }
    L.push_back(m);
    dependent.emplace_back(b, j);
  }
  if (B.size() != D) return Answer{};
  std::vector<QVec> rhs;
  std::vector<Exponents> leads;
  for (std::size_t i : minimal) {
    QVec v;
    auto r = exact_product(dependent[i].first, dependent[i].second, v);
    if (!r) return std::unexpected(r.error());
    if (!*r) return Answer{};
    rhs.push_back(std::move(v));
    leads.push_back(L[i]);
  }
  // The exact dependencies, all at once: the coordinates of B are a basis.
  const GbResult<std::vector<std::vector<Rational>>> solved = tracker.impl().solve_square(rhs);
  if (!solved) return std::unexpected(solved.error());
  const std::vector<std::vector<Rational>>& deps = *solved;
  for (std::size_t i = 0; i < leads.size(); ++i) {
    std::vector<GbTerm> terms;
    terms.push_back(GbTerm{leads[i], one});
    for (std::size_t k = 0; k < D; ++k)
      if (!deps[i][k].is_zero()) terms.push_back(GbTerm{B[k], -deps[i][k]});
    G.push_back(GbPoly::from_terms(n, std::move(terms)));
  }
  // The polynomials lie in the ideal (exact dependencies); they are its
  // basis under the target order when their leading monomials leave exactly
  // D standard monomials.
  // (A dependence seen only modulo the prime would show here.)
  if (count_standard(leads, n, D) != D) return Answer{};
  auto reduced = GroebnerBasis::reduce_basis(std::move(G), target);
  if (!reduced) return std::unexpected(reduced.error());
  return Answer(std::move(*reduced));
}

}  // namespace tessaryn::groebner::fglm
