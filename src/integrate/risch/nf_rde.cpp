#include "integrate/risch/nf_rde.h"

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "elim/elim.h"

namespace tessaryn::rational_rde {

namespace {

NfRdeOutcome refused(AlgRdeError e) {
  NfRdeOutcome o;
  o.kind = NfRdeOutcome::Kind::Refused;
  o.error = e;
  return o;
}

// A none from the K[x] routines: a budget stop (in the slot) or, in a field
// not proved irreducible, a missing inverse.
NfRdeOutcome refused_from_none() {
  NfRdeOutcome o;
  o.kind = NfRdeOutcome::Kind::Refused;
  if (const std::optional<budget::BudgetError>& pending = budget::refusal_slot()) {
    o.error = AlgRdeError::Stopped;
    o.budget = *pending;
  } else {
    o.error = AlgRdeError::NotProvedIrreducible;
  }
  return o;
}

LimitedOutcome limited_refused(AlgRdeError e) {
  LimitedOutcome o;
  o.kind = LimitedOutcome::Kind::Refused;
  o.error = e;
  return o;
}

LimitedOutcome limited_from_none() {
  NfRdeOutcome r = refused_from_none();
  LimitedOutcome o;
  o.kind = LimitedOutcome::Kind::Refused;
  o.error = r.error;
  o.budget = r.budget;
  return o;
}

const NfElem& coeff(const NfPoly& p, int64_t i) {
  static const NfElem zero;
  if (i < 0 || static_cast<uint64_t>(i) >= p.size()) return zero;
  return p[static_cast<std::size_t>(i)];
}

int64_t deg(const NfPoly& p) { return NfPolyOps::degree(p); }

// The rows over K and their right-hand sides as the matrix of the one
// elimination sweep (elim::eliminate): the pivot row is scaled entry by entry
// from the pivot on, right-hand side included, and a row is cleared at the
// pivot row's non-zero entries, its right-hand side always. The budget is
// checked once per column; a refusal is recorded and kept, and a pivot
// without an inverse stops with none.
struct NfRows {
  const numfield::NumberField& k;
  std::vector<std::vector<NfElem>>& a;
  std::vector<NfElem>& rhs;
  std::size_t n;
  NfElem inv{};
  std::optional<budget::BudgetError> refusal{};

  std::size_t rows() const { return a.size(); }
  bool is_zero(std::size_t i, std::size_t l) const { return numfield::NumberField::is_zero(a[i][l]); }
  void swap_rows(std::size_t p, std::size_t r, std::size_t) {
    std::swap(a[p], a[r]);
    std::swap(rhs[p], rhs[r]);
  }
  bool pivot(std::size_t r, std::size_t l) {
    std::optional<NfElem> q = k.inverse(a[r][l]);
    if (!q) return false;
    inv = std::move(*q);
    for (std::size_t j = l; j < n; ++j) a[r][j] = k.mul(a[r][j], inv);
    rhs[r] = k.mul(rhs[r], inv);
    return true;
  }
  void clear(std::size_t b, std::size_t r, std::size_t l) {
    const NfElem t = a[b][l];
    for (std::size_t j = l; j < n; ++j)
      if (!numfield::NumberField::is_zero(a[r][j])) a[b][j] = k.sub(a[b][j], k.mul(t, a[r][j]));
    rhs[b] = k.sub(rhs[b], k.mul(t, rhs[r]));
  }
  bool stop_column() {
    budget::CheckResult c = budget::check();
    if (c) return false;
    budget::record_refusal(c.error());
    refusal = c.error();
    return true;
  }
  static constexpr bool stop_row() noexcept { return false; }
};

}  // namespace

NfLinearSolve solve_linear_system_nf(const numfield::NumberField& k, std::vector<std::vector<NfElem>> rows,
                                     std::vector<NfElem> rhs, std::size_t n) {
  const std::size_t m = rows.size();
  if (rhs.size() != m) panic("solve_linear_system_nf: right-hand side and rows differ in length");
  for (const auto& row : rows) {
    if (row.size() < n) panic("solve_linear_system_nf: a row is shorter than the number of variables");
  }
  NfRows sweep{k, rows, rhs, n};
  std::vector<std::size_t> pivots;
  if (elim::eliminate(sweep, n, elim::Sweep::reduce, &pivots) != elim::Outcome::done)
    return std::unexpected(NfLinearFailure{sweep.refusal});
  std::vector<std::optional<std::size_t>> pivot_row(n);
  for (std::size_t i = 0; i < pivots.size(); ++i) pivot_row[pivots[i]] = i;
  for (std::size_t i = 0; i < m; ++i) {
    bool zero_row = true;
    for (std::size_t j = 0; j < n && zero_row; ++j) zero_row = numfield::NumberField::is_zero(rows[i][j]);
    if (zero_row && !numfield::NumberField::is_zero(rhs[i])) return std::optional<std::vector<NfElem>>{};
  }
  std::vector<NfElem> x(n);
  for (std::size_t l = 0; l < n; ++l) {
    if (pivot_row[l]) x[l] = rhs[*pivot_row[l]];
  }
  return std::optional<std::vector<NfElem>>{std::move(x)};
}

NfRdeOutcome solve_rde_over_nf(const numfield::NumberField& k, const NfPoly& p_in, const NfPoly& gn_in,
                               const NfPoly& gd_in) {
  const NfPoly p = NfPolyOps::trim(p_in), gn = NfPolyOps::trim(gn_in), gd = NfPolyOps::trim(gd_in);
  if (gn.empty()) {
    NfRdeOutcome o;
    o.kind = NfRdeOutcome::Kind::Solved;
    o.den = {k.from_i64(1)};
    return o;
  }
  if (gd.empty()) return refused(AlgRdeError::ZeroDenominator);
  if (!k.is_proved_field()) return refused(AlgRdeError::NotProvedIrreducible);
  std::optional<NfPoly> g0 = NfPolyOps::gcd(k, gn, gd);
  if (!g0) return refused_from_none();
  std::optional<NfPoly> c = NfPolyOps::div_exact(k, gn, *g0), e = NfPolyOps::div_exact(k, gd, *g0);
  if (!c || !e) return refused_from_none();
  std::optional<NfElem> lin = k.inverse(e->back());
  if (!lin) return refused_from_none();
  *c = NfPolyOps::scale(k, *c, *lin);
  *e = NfPolyOps::scale(k, *e, *lin);
  std::optional<NfPoly> h = NfPolyOps::gcd(k, *e, NfPolyOps::derivative(k, *e));
  if (!h) return refused_from_none();
  std::optional<NfPoly> w = NfPolyOps::div_exact(k, *e, *h);
  if (!w) return refused_from_none();
  const NfPoly dh = NfPolyOps::derivative(k, *h);
  const NfPoly A = NfPolyOps::mul(k, *w, *h), B1 = NfPolyOps::mul(k, *w, dh), B2 = NfPolyOps::mul(k, A, p),
               C = NfPolyOps::mul(k, *c, *h);
  const int64_t nz = std::max({deg(p), deg(*c) - deg(*e), int64_t{0}}) + std::max<int64_t>(deg(*h), 0) + 2;
  if (nz >= kMaxAnsatzDegree) return refused(AlgRdeError::AnsatzTooLarge);
  const int64_t M = std::max(deg(C), nz + std::max({deg(A), deg(B1), deg(B2)}));
  const int64_t nrows = std::max<int64_t>(M, 0) + 1;
  std::vector<std::vector<NfElem>> rows(static_cast<std::size_t>(nrows));
  std::vector<NfElem> rhs(static_cast<std::size_t>(nrows));
  for (int64_t i = 0; i < nrows; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    row.resize(static_cast<std::size_t>(nz + 1));
    for (int64_t j = 0; j <= nz; ++j) {
      row[static_cast<std::size_t>(j)] =
          k.add(k.sub(k.mul(k.from_i64(j), coeff(A, i - j + 1)), coeff(B1, i - j)), coeff(B2, i - j));
    }
    rhs[static_cast<std::size_t>(i)] = coeff(C, i);
  }
  NfLinearSolve s = solve_linear_system_nf(k, std::move(rows), std::move(rhs), static_cast<std::size_t>(nz + 1));
  if (!s) return s.error().budget ? [&] {
    NfRdeOutcome o = refused(AlgRdeError::Stopped);
    o.budget = s.error().budget;
    return o;
  }()
                                  : refused(AlgRdeError::NotProvedIrreducible);
  if (!*s) return NfRdeOutcome{};
  const NfPoly z = NfPolyOps::trim(std::move(**s));
  // (z'h − z h' + P z h)·e = c h².
  const NfPoly lhs = NfPolyOps::mul(
      k,
      NfPolyOps::add(k, NfPolyOps::sub(k, NfPolyOps::mul(k, NfPolyOps::derivative(k, z), *h), NfPolyOps::mul(k, z, dh)),
                     NfPolyOps::mul(k, NfPolyOps::mul(k, p, z), *h)),
      *e);
  if (!NfPolyOps::eq(lhs, NfPolyOps::mul(k, *c, NfPolyOps::mul(k, *h, *h)))) return refused(AlgRdeError::CheckFailed);
  NfRdeOutcome o;
  o.kind = NfRdeOutcome::Kind::Solved;
  if (z.empty()) {
    o.den = {k.from_i64(1)};
    return o;
  }
  std::optional<NfPoly> g = NfPolyOps::gcd(k, z, *h);
  if (!g) return refused_from_none();
  std::optional<NfPoly> num = NfPolyOps::div_exact(k, z, *g), den = NfPolyOps::div_exact(k, *h, *g);
  if (!num || !den) return refused_from_none();
  std::optional<NfElem> li = k.inverse(den->back());
  if (!li) return refused_from_none();
  o.num = NfPolyOps::scale(k, *num, *li);
  o.den = NfPolyOps::scale(k, *den, *li);
  return o;
}

LimitedOutcome solve_limited_over_nf(const numfield::NumberField& k, const NfPoly& an_in, const NfPoly& ad_in,
                                     const NfPoly& gn_in, const NfPoly& gd_in, int64_t n) {
  const NfPoly an = NfPolyOps::trim(an_in), ad = NfPolyOps::trim(ad_in);
  if (ad.empty()) return limited_refused(AlgRdeError::ZeroDenominator);
  if (an.empty()) {
    LimitedOutcome o;
    o.kind = LimitedOutcome::Kind::Constant;
    return o;
  }
  const NfPoly gm = NfPolyOps::scale(k, NfPolyOps::trim(gn_in), k.from_i64(n + 1));
  const NfPoly gd = NfPolyOps::trim(gd_in);
  if (gm.empty() || gd.empty()) {
    LimitedOutcome o;
    o.kind = LimitedOutcome::Kind::ZeroG;
    return o;
  }
  if (!k.is_proved_field()) return limited_refused(AlgRdeError::NotProvedIrreducible);
  std::optional<NfPoly> G = NfPolyOps::gcd(k, ad, gd);
  if (!G) return limited_from_none();
  std::optional<NfPoly> q1 = NfPolyOps::div_exact(k, ad, *G), q2 = NfPolyOps::div_exact(k, gd, *G);
  if (!q1 || !q2) return limited_from_none();
  const NfPoly L = NfPolyOps::mul(k, ad, *q2);
  std::optional<NfElem> li = k.inverse(L.back());
  if (!li) return limited_from_none();
  const NfPoly e = NfPolyOps::scale(k, L, *li), X = NfPolyOps::scale(k, NfPolyOps::mul(k, an, *q2), *li),
               Y = NfPolyOps::scale(k, NfPolyOps::mul(k, gm, *q1), *li);
  std::optional<NfPoly> h = NfPolyOps::gcd(k, e, NfPolyOps::derivative(k, e));
  if (!h) return limited_from_none();
  std::optional<NfPoly> w = NfPolyOps::div_exact(k, e, *h);
  if (!w) return limited_from_none();
  const NfPoly dh = NfPolyOps::derivative(k, *h);
  const NfPoly A = NfPolyOps::mul(k, *w, *h), B = NfPolyOps::mul(k, *w, dh), C = NfPolyOps::mul(k, X, *h),
               V = NfPolyOps::mul(k, Y, *h);
  // Both y' = X/e − c·Y/e terms bound the degree of y: with the degree of
  // Y/e left out the bound would not be complete, and an inconsistent
  // system would not prove that no constant works.
  const int64_t nz =
      std::max<int64_t>(deg(*h), 0) + std::max({deg(X) - deg(e), deg(Y) - deg(e), int64_t{0}}) + 2;
  if (nz >= kMaxAnsatzDegree) return limited_refused(AlgRdeError::AnsatzTooLarge);
  const int64_t M = std::max({deg(C), deg(V), nz + deg(A), nz + deg(B)});
  const int64_t nrows = std::max<int64_t>(M, 0) + 1;
  const std::size_t nvars = static_cast<std::size_t>(nz + 2);
  std::vector<std::vector<NfElem>> rows(static_cast<std::size_t>(nrows), std::vector<NfElem>(nvars));
  std::vector<NfElem> rhs(static_cast<std::size_t>(nrows));
  for (int64_t i = 0; i < nrows; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    for (int64_t j = 0; j <= nz; ++j) {
      row[static_cast<std::size_t>(j)] = k.sub(k.mul(k.from_i64(j), coeff(A, i - j + 1)), coeff(B, i - j));
    }
    row[nvars - 1] = coeff(V, i);
    rhs[static_cast<std::size_t>(i)] = coeff(C, i);
  }
  NfLinearSolve s = solve_linear_system_nf(k, std::move(rows), std::move(rhs), nvars);
  if (!s) {
    LimitedOutcome o = limited_refused(s.error().budget ? AlgRdeError::Stopped : AlgRdeError::NotProvedIrreducible);
    o.budget = s.error().budget;
    return o;
  }
  if (!*s) return LimitedOutcome{};
  std::vector<NfElem>& sol = **s;
  const NfElem c = sol.back();
  sol.pop_back();
  const NfPoly z = NfPolyOps::trim(std::move(sol));
  // (z'h − z h')·e = (X − c·Y)·h².
  const NfPoly lhs = NfPolyOps::mul(
      k, NfPolyOps::sub(k, NfPolyOps::mul(k, NfPolyOps::derivative(k, z), *h), NfPolyOps::mul(k, z, dh)), e);
  const NfPoly rhs2 = NfPolyOps::mul(k, NfPolyOps::sub(k, X, NfPolyOps::scale(k, Y, c)), NfPolyOps::mul(k, *h, *h));
  if (!NfPolyOps::eq(lhs, rhs2)) return limited_refused(AlgRdeError::CheckFailed);
  LimitedOutcome o;
  o.kind = LimitedOutcome::Kind::Constant;
  o.c = c;
  return o;
}

}  // namespace tessaryn::rational_rde
