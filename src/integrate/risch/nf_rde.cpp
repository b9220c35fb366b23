/*
 * Solves y' + P·y = g and the limited equation y' + c·(n+1)·g = a over K(x) by turning each into a
 * linear system over K. Both solvers fix the denominator h of y in advance, write y = z/h with z
 * of bounded degree, and compare powers of x to get one row per power. The shared elimination
 * solves the rows, and the result is substituted back before it is answered. A budget stop is kept
 * in KxOps while the polynomial steps run, so its flag has to be looked at before a product is
 * relied on.
 */
#include "integrate/risch/nf_rde.h"

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "elim/elim.h"

namespace tessaryn::rational_rde {

namespace {

// A default outcome has the kind NoSolution, which is a mathematical statement, so a refusal must
// set the kind as well as the error.
NfRdeOutcome refused(AlgRdeError e) {
  NfRdeOutcome o;
  o.kind = NfRdeOutcome::Kind::Refused;
  o.error = e;
  return o;
}

NfRdeOutcome refused_by_stop(const budget::BudgetError& stop) {
  NfRdeOutcome o = refused(AlgRdeError::Stopped);
  o.budget = stop;
  return o;
}

LimitedOutcome limited_refused(AlgRdeError e) {
  LimitedOutcome o;
  o.kind = LimitedOutcome::Kind::Refused;
  o.error = e;
  return o;
}

LimitedOutcome limited_by_stop(const budget::BudgetError& stop) {
  LimitedOutcome o = limited_refused(AlgRdeError::Stopped);
  o.budget = stop;
  return o;
}

// The K[x] arithmetic of one solver run: the products, gcds and exact
// quotients keep the first budget stop (a stopped product answers one, a
// stopped gcd or quotient nothing) for the solver to answer at its next
// look; nothing without a stop is a missing inverse in a field not proved
// irreducible, or an inexact quotient.
struct KxOps {
  const numfield::NumberField& k;
  std::optional<budget::BudgetError> stop{};

  // After a stop the answer is the polynomial one, not the product. It is non-zero, so its leading
  // coefficient can still be read, but a result built from it means nothing until `stop` has been
  // checked.
  NfPoly mul(const NfPoly& a, const NfPoly& b) {
    if (stop) return NfPoly{k.from_i64(1)};
    auto r = NfPolyOps::mul_or_stop(k, a, b);
    if (!r) {
      stop = r.error();
      return NfPoly{k.from_i64(1)};
    }
    return std::move(*r);
  }
  // Moves a budget refusal into `stop` and leaves a plain none as it is, which is how the
  // from_none members later tell Stopped from NotProvedIrreducible.
  std::optional<NfPoly> kept(std::expected<std::optional<NfPoly>, budget::BudgetError> r) {
    if (!r) {
      stop = r.error();
      return std::nullopt;
    }
    return std::move(*r);
  }
  std::optional<NfPoly> gcd(const NfPoly& a, const NfPoly& b) {
    if (stop) return std::nullopt;
    return kept(NfPolyOps::gcd_or_stop(k, a, b));
  }
  std::optional<NfPoly> div_exact(const NfPoly& a, const NfPoly& b) {
    if (stop) return std::nullopt;
    return kept(NfPolyOps::div_exact_or_stop(k, a, b));
  }
  // The refusal for a none (or a stop met by the products before it).
  NfRdeOutcome refused_from_none() const {
    return stop ? refused_by_stop(*stop) : refused(AlgRdeError::NotProvedIrreducible);
  }
  LimitedOutcome limited_from_none() const {
    return stop ? limited_by_stop(*stop) : limited_refused(AlgRdeError::NotProvedIrreducible);
  }
};

// Positions outside p read as zero, negative ones included, so the row formulas can use i − j + 1
// and i − j without range tests. The reference points into p or to the shared zero, so p must
// outlive its use.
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
// polled once per column; a refusal is kept, and a pivot without an inverse
// stops with none.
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
    // The inverse is taken into `inv` first because the loop overwrites a[r][l], the entry it came
    // from, in its first pass.
    std::optional<NfElem> q = k.inverse(a[r][l]);
    if (!q) return false;
    inv = std::move(*q);
    for (std::size_t j = l; j < n; ++j) a[r][j] = k.mul(a[r][j], inv);
    rhs[r] = k.mul(rhs[r], inv);
    return true;
  }
  void clear(std::size_t b, std::size_t r, std::size_t l) {
    // A copy, not a reference: the pass j = l clears a[b][l], and the later columns and the
    // right-hand side still need the old multiplier.
    const NfElem t = a[b][l];
    for (std::size_t j = l; j < n; ++j)
      if (!numfield::NumberField::is_zero(a[r][j])) a[b][j] = k.sub(a[b][j], k.mul(t, a[r][j]));
    rhs[b] = k.sub(rhs[b], k.mul(t, rhs[r]));
  }
  bool stop_column() {
    budget::CheckResult c = budget::poll();
    if (c) return false;
    refusal = c.error();
    return true;
  }
  static constexpr bool stop_row() noexcept { return false; }
};

}  // namespace

// Works in place on its own copies of the rows and right-hand sides, which `sweep` refers to, so
// both are read again after the elimination. With n = 2, the rows x0 + 2·x1 = 3 and 2·x0 + 4·x1 =
// 7 leave 0 = 1, which is inconsistent; with 6 in place of 7 they leave 0 = 0 and give x0 = 3, x1
// = 0.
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
  // pivots[i] is the column of the pivot in row i; this inverts the map, and a column left empty
  // belongs to a free variable.
  std::vector<std::optional<std::size_t>> pivot_row(n);
  for (std::size_t i = 0; i < pivots.size(); ++i) pivot_row[pivots[i]] = i;
  for (std::size_t i = 0; i < m; ++i) {
    bool zero_row = true;
    for (std::size_t j = 0; j < n && zero_row; ++j) zero_row = numfield::NumberField::is_zero(rows[i][j]);
    if (zero_row && !numfield::NumberField::is_zero(rhs[i])) return std::optional<std::vector<NfElem>>{};
  }
  // The sweep reduces fully, so with the free variables at zero each pivot variable equals its
  // row's right-hand side. Default elements are empty, which is zero.
  std::vector<NfElem> x(n);
  for (std::size_t l = 0; l < n; ++l) {
    if (pivot_row[l]) x[l] = rhs[*pivot_row[l]];
  }
  return std::optional<std::vector<NfElem>>{std::move(x)};
}

NfRdeOutcome solve_rde_over_nf(const numfield::NumberField& k, const NfPoly& p_in, const NfPoly& gn_in,
                               const NfPoly& gd_in) {
  const NfPoly p = NfPolyOps::trim(p_in), gn = NfPolyOps::trim(gn_in), gd = NfPolyOps::trim(gd_in);
  // For g = 0 the answer is y = 0 whatever P is: num stays empty and den is one.
  if (gn.empty()) {
    NfRdeOutcome o;
    o.kind = NfRdeOutcome::Kind::Solved;
    o.den = {k.from_i64(1)};
    return o;
  }
  if (gd.empty()) return refused(AlgRdeError::ZeroDenominator);
  if (!k.is_proved_field()) return refused(AlgRdeError::NotProvedIrreducible);
  KxOps kx{k};
  std::optional<NfPoly> g0 = kx.gcd(gn, gd);
  if (!g0) return kx.refused_from_none();
  std::optional<NfPoly> c = kx.div_exact(gn, *g0), e = kx.div_exact(gd, *g0);
  if (!c || !e) return kx.refused_from_none();
  // Numerator and denominator are scaled by the same inverse, so the quotient c/e is unchanged
  // while e becomes monic.
  std::optional<NfElem> lin = k.inverse(e->back());
  if (!lin) return kx.refused_from_none();
  *c = NfPolyOps::scale(k, *c, *lin);
  *e = NfPolyOps::scale(k, *e, *lin);
  // A pole of order k in g needs a pole of order k − 1 in y, as P has none. gcd(e, e') has just
  // these orders, so it serves as the denominator h, and w = e/h is the product of the distinct
  // factors.
  std::optional<NfPoly> h = kx.gcd(*e, NfPolyOps::derivative(k, *e));
  if (!h) return kx.refused_from_none();
  std::optional<NfPoly> w = kx.div_exact(*e, *h);
  if (!w) return kx.refused_from_none();
  const NfPoly dh = NfPolyOps::derivative(k, *h);
  // Putting y = z/h into the equation and cancelling one h leaves z'·A − z·B1 + z·B2 = C. For P =
  // 0 and g = 1/x²: h = x, w = x, A = x², B1 = x, C = x, and z = −1 solves it, so y = −1/x.
  const NfPoly A = kx.mul(*w, *h), B1 = kx.mul(*w, dh), B2 = kx.mul(A, p), C = kx.mul(*c, *h);
  if (kx.stop) return refused_by_stop(*kx.stop);
  // Bound on the degree of z: the polynomial growth of y, plus deg h for the denominator, plus 2
  // to spare over the degree gained by integrating. A bound that is too small would turn a
  // solvable equation into NoSolution. In the 1/x² example it is 0 + 1 + 2 = 3.
  const int64_t nz = std::max({deg(p), deg(*c) - deg(*e), int64_t{0}}) + std::max<int64_t>(deg(*h), 0) + 2;
  if (nz >= kMaxAnsatzDegree) return refused(AlgRdeError::AnsatzTooLarge);
  // M covers the highest power on either side, so no coefficient equation is dropped.
  const int64_t M = std::max(deg(C), nz + std::max({deg(A), deg(B1), deg(B2)}));
  const int64_t nrows = std::max<int64_t>(M, 0) + 1;
  std::vector<std::vector<NfElem>> rows(static_cast<std::size_t>(nrows));
  std::vector<NfElem> rhs(static_cast<std::size_t>(nrows));
  for (int64_t i = 0; i < nrows; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    row.resize(static_cast<std::size_t>(nz + 1));
    // Column j holds what z_j·x^j adds to the power x^i: its derivative j·x^(j−1) meets A at i − j
    // + 1, while the undifferentiated term meets B1 and B2 at i − j.
    for (int64_t j = 0; j <= nz; ++j) {
      row[static_cast<std::size_t>(j)] =
          k.add(k.sub(k.mul(k.from_i64(j), coeff(A, i - j + 1)), coeff(B1, i - j)), coeff(B2, i - j));
    }
    rhs[static_cast<std::size_t>(i)] = coeff(C, i);
  }
  NfLinearSolve s = solve_linear_system_nf(k, std::move(rows), std::move(rhs), static_cast<std::size_t>(nz + 1));
  if (!s) return s.error().budget ? refused_by_stop(*s.error().budget) : refused(AlgRdeError::NotProvedIrreducible);
  // The default outcome is NoSolution: the system is inconsistent for every z within the bound.
  if (!*s) return NfRdeOutcome{};
  const NfPoly z = NfPolyOps::trim(std::move(**s));
  // (z'h − z h' + P z h)·e = c h².
  const NfPoly lhs = kx.mul(
      NfPolyOps::add(k, NfPolyOps::sub(k, kx.mul(NfPolyOps::derivative(k, z), *h), kx.mul(z, dh)),
                     kx.mul(kx.mul(p, z), *h)),
      *e);
  const NfPoly rhs2 = kx.mul(*c, kx.mul(*h, *h));
  // Must come before the comparison, or a product cut short by the budget would be reported as
  // CheckFailed.
  if (kx.stop) return refused_by_stop(*kx.stop);
  if (!NfPolyOps::eq(lhs, rhs2)) return refused(AlgRdeError::CheckFailed);
  NfRdeOutcome o;
  o.kind = NfRdeOutcome::Kind::Solved;
  if (z.empty()) {
    o.den = {k.from_i64(1)};
    return o;
  }
  // h is only an upper bound for the denominator, so common factors with z are divided out and den
  // is made monic again.
  std::optional<NfPoly> g = kx.gcd(z, *h);
  if (!g) return kx.refused_from_none();
  std::optional<NfPoly> num = kx.div_exact(z, *g), den = kx.div_exact(*h, *g);
  if (!num || !den) return kx.refused_from_none();
  std::optional<NfElem> li = k.inverse(den->back());
  if (!li) return kx.refused_from_none();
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
  // The factor n + 1 goes into g here, so the constant found multiplies (n+1)·g; n = −1 makes it
  // zero and ends in ZeroG.
  const NfPoly gm = NfPolyOps::scale(k, NfPolyOps::trim(gn_in), k.from_i64(n + 1));
  const NfPoly gd = NfPolyOps::trim(gd_in);
  if (gm.empty() || gd.empty()) {
    LimitedOutcome o;
    o.kind = LimitedOutcome::Kind::ZeroG;
    return o;
  }
  if (!k.is_proved_field()) return limited_refused(AlgRdeError::NotProvedIrreducible);
  KxOps kx{k};
  std::optional<NfPoly> G = kx.gcd(ad, gd);
  if (!G) return kx.limited_from_none();
  std::optional<NfPoly> q1 = kx.div_exact(ad, *G), q2 = kx.div_exact(gd, *G);
  if (!q1 || !q2) return kx.limited_from_none();
  // L is the least common multiple of the two denominators up to a constant: a = an·q2/L and
  // (n+1)·g = gm·q1/L. For ad = x and gd = x², G = x, q1 = 1, q2 = x and L = x². The stop is
  // tested before the leading coefficient of L is used.
  const NfPoly L = kx.mul(ad, *q2);
  if (kx.stop) return limited_by_stop(*kx.stop);
  std::optional<NfElem> li = k.inverse(L.back());
  if (!li) return kx.limited_from_none();
  // A stop in these two products needs no test of its own: the next gcd then answers none, and
  // limited_from_none reports the stop.
  const NfPoly e = NfPolyOps::scale(k, L, *li), X = NfPolyOps::scale(k, kx.mul(an, *q2), *li),
               Y = NfPolyOps::scale(k, kx.mul(gm, *q1), *li);
  std::optional<NfPoly> h = kx.gcd(e, NfPolyOps::derivative(k, e));
  if (!h) return kx.limited_from_none();
  std::optional<NfPoly> w = kx.div_exact(e, *h);
  if (!w) return kx.limited_from_none();
  const NfPoly dh = NfPolyOps::derivative(k, *h);
  const NfPoly A = kx.mul(*w, *h), B = kx.mul(*w, dh), C = kx.mul(X, *h), V = kx.mul(Y, *h);
  if (kx.stop) return limited_by_stop(*kx.stop);
  // Both y' = X/e − c·Y/e terms bound the degree of y: with the degree of
  // Y/e left out the bound would not be complete, and an inconsistent
  // system would not prove that no constant works.
  const int64_t nz =
      std::max<int64_t>(deg(*h), 0) + std::max({deg(X) - deg(e), deg(Y) - deg(e), int64_t{0}}) + 2;
  if (nz >= kMaxAnsatzDegree) return limited_refused(AlgRdeError::AnsatzTooLarge);
  const int64_t M = std::max({deg(C), deg(V), nz + deg(A), nz + deg(B)});
  const int64_t nrows = std::max<int64_t>(M, 0) + 1;
  // The unknowns are the nz + 1 coefficients of z and then c, in z'·A − z·B + c·V = C. For a = g =
  // 1/x and n = 1, row 0 reads 2·c = 1, so c = 1/2.
  const std::size_t nvars = static_cast<std::size_t>(nz + 2);
  std::vector<std::vector<NfElem>> rows(static_cast<std::size_t>(nrows), std::vector<NfElem>(nvars));
  std::vector<NfElem> rhs(static_cast<std::size_t>(nrows));
  for (int64_t i = 0; i < nrows; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    for (int64_t j = 0; j <= nz; ++j) {
      row[static_cast<std::size_t>(j)] = k.sub(k.mul(k.from_i64(j), coeff(A, i - j + 1)), coeff(B, i - j));
    }
    // With c in the last column, it is a free variable, and so zero, when the z columns can
    // already produce V. For a = g = 1/x² and n = 0 the answer is c = 0 with y = −1/x.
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
  // c has to be taken off the end before trimming, otherwise it would count as the top coefficient
  // of z.
  const NfElem c = sol.back();
  sol.pop_back();
  const NfPoly z = NfPolyOps::trim(std::move(sol));
  // (z'h − z h')·e = (X − c·Y)·h².
  const NfPoly lhs = kx.mul(
      NfPolyOps::sub(k, kx.mul(NfPolyOps::derivative(k, z), *h), kx.mul(z, dh)), e);
  const NfPoly rhs2 = kx.mul(NfPolyOps::sub(k, X, NfPolyOps::scale(k, Y, c)), kx.mul(*h, *h));
  if (kx.stop) return limited_by_stop(*kx.stop);
  if (!NfPolyOps::eq(lhs, rhs2)) return limited_refused(AlgRdeError::CheckFailed);
  // Only c is handed back; z serves the substitution check, and its passing shows that a matching
  // y exists.
  LimitedOutcome o;
  o.kind = LimitedOutcome::Kind::Constant;
  o.c = c;
  return o;
}

}  // namespace tessaryn::rational_rde
