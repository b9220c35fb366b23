/*
 * Computes with rational functions in a tower generator θ over ℚ(x) and searches among them for a
 * solution of y' + f·y = g. TExpr::make brings fractions to one normal form, on which the equality
 * tests of the search rest. The derivation acts on numerator and denominator as polynomials in θ
 * and joins them by the quotient rule. For the equation, an ansatz with unknown rational constants
 * over a candidate denominator becomes a linear system over ℚ, is solved by elimination and is
 * then substituted back. The search asks a StepGuard as it goes, so work limits and budget stops
 * can end it early.
 */
#include "integrate/risch/tower_field.h"
#include "integrate/risch/tower_work.h"

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "elim/elim.h"
#include "flint/qmat.h"

namespace tessaryn {

namespace {

using number_field::RatFnField;

const RatFnField kK{};

bool is_one_poly(const TPoly& p) { return p.size() == 1 && p[0] == RatFn::one(); }

TPoly tmul(std::span<const RatFn> a, std::span<const RatFn> b) { return number_field::poly_mul(kK, a, b); }
TPoly tadd(std::span<const RatFn> a, std::span<const RatFn> b) { return number_field::poly_add(kK, a, b); }
TPoly tquo(std::span<const RatFn> a, std::span<const RatFn> b) {
  return number_field::poly_div_rem(kK, a, b).first;
}

}  // namespace

namespace tower_field {

// Applies (n/d)' = (n'·d − n·d')/d²; for 1/x, RatFn::make is handed −1 over x².
RatFn ratfn_derivative(const RatFn& r) {
  if (r.num.empty()) return RatFn::from_i64(0);
  RatUniPoly dn = qgcd::derivative(r.num);
  RatUniPoly dd = qgcd::derivative(r.den);
  RatUniPoly top = qgcd::sub(qgcd::mul_charged(dn, r.den), qgcd::mul_charged(r.num, dd));
  if (qgcd::is_zero(top)) return RatFn::from_i64(0);
  return RatFn::make(std::move(top), qgcd::mul_charged(r.den, r.den));
}

TPoly poly_trim(TPoly p) {
  number_field::trim_in_place(kK, p);
  return p;
}

TPoly poly_scale(std::span<const RatFn> p, const RatFn& c) { return number_field::poly_scale(kK, p, c); }

// Euclid's algorithm over ℚ(x), with the result scaled to be monic; gcd(0, 0) is the empty
// polynomial. Both inputs are trimmed first, because the leading coefficient is read from back()
// and must not be zero.
TPoly poly_gcd(std::span<const RatFn> a, std::span<const RatFn> b) {
  TPoly r0 = number_field::trimmed(kK, a), r1 = number_field::trimmed(kK, b);
  while (!r1.empty()) {
    TPoly r = number_field::poly_div_rem(kK, r0, r1).second;
    r0 = std::exchange(r1, std::move(r));
  }
  if (r0.empty()) return r0;
  std::optional<RatFn> inv = kK.inv(r0.back());
  if (!inv) panic("nonzero ℚ(x) leading coeff is invertible");
  return poly_scale(r0, *inv);
}

// For an exponential generator θ' = δ·θ, so p_i·θ^i goes to (p_i' + i·δ·p_i)·θ^i and each power
// stays in its place. With δ = 1, x·θ² gives (1 + 2x)·θ².
TPoly deriv_poly_exp(std::span<const RatFn> p, const RatFn& delta) {
  TPoly r;
  r.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    RatFn s = RatFn::mul(RatFn::from_i64(static_cast<std::int64_t>(i)), delta);
    r.push_back(RatFn::add(ratfn_derivative(p[i]), RatFn::mul(s, p[i])));
  }
  return poly_trim(std::move(r));
}

// For a logarithmic generator θ' = δ, so p_j·θ^j gives p_j' at power j and j·δ·p_j one power
// lower. With δ = 1/x, x·θ² becomes θ² + 2θ. The leading coefficient can vanish, as for θ itself,
// whose derivative is just δ; hence the trim at the end.
TPoly deriv_poly_log(std::span<const RatFn> p, const RatFn& delta) {
  TPoly r(p.size(), RatFn::from_i64(0));
  if (p.empty()) return r;
  r[0] = ratfn_derivative(p[0]);
  for (std::size_t j = 1; j < p.size(); ++j) {
    r[j] = RatFn::add(r[j], ratfn_derivative(p[j]));
    RatFn s = RatFn::mul(RatFn::from_i64(static_cast<std::int64_t>(j)), delta);
    r[j - 1] = RatFn::add(r[j - 1], RatFn::mul(s, p[j]));
  }
  return poly_trim(std::move(r));
}

TPoly deriv_poly(const TowerDerivation& d, std::span<const RatFn> p) {
  return d.kind == TowerDerivation::Kind::Exp ? deriv_poly_exp(p, d.delta) : deriv_poly_log(p, d.delta);
}

// The caller supplies dn and dd, the derivatives of n and d; d must not be zero, or make panics.
TExpr quotient_rule(std::span<const RatFn> n, std::span<const RatFn> d, std::span<const RatFn> dn,
                    std::span<const RatFn> dd) {
  TPoly a = tmul(dn, d);
  TPoly b = tmul(n, dd);
  TPoly c = tadd(a, poly_scale(b, RatFn::from_i64(-1)));
  return TExpr::make(std::move(c), tmul(d, d));
}

TExpr monomial(std::uint32_t k, std::uint32_t j, const Rational& c) {
  if (c.is_zero()) return TExpr{};
  RatUniPoly v(j + 1, Rational());
  v[j] = c;
  TPoly t(k + 1, RatFn::from_i64(0));
  t[k] = RatFn::make(std::move(v), qgcd::one());
  return TExpr::make(std::move(t), {RatFn::one()});
}

// A zero input imposes no condition: the other polynomial is returned, not the zero that a·b would
// give. Otherwise 2x and 4x have lead 8 and give 8x, not the monic x.
RatUniPoly lcm_qpoly(std::span<const Rational> a, std::span<const Rational> b) {
  if (qgcd::is_zero(a)) return qgcd::trimmed(b);
  if (qgcd::is_zero(b)) return qgcd::trimmed(a);
  // a·b / gcd(a, b): the monic lcm times the leading coefficient of a·b.
  RatUniPoly l = qgcd::lcm(a, b);
  const Rational lead = qgcd::coeff(a, qgcd::degree(a)) * qgcd::coeff(b, qgcd::degree(b));
  return lead == Rational(1, 1) ? l : qgcd::scale(l, lead);
}

// The result is a multiple of both inputs but need not be monic, which is enough for
// build_linear_system, where it only serves as a common denominator.
TPoly lcm_tpoly(std::span<const RatFn> a, std::span<const RatFn> b) {
  TPoly ta = number_field::trimmed(kK, a), tb = number_field::trimmed(kK, b);
  if (ta.empty()) return tb;
  if (tb.empty()) return ta;
  // A constant in θ is coprime to everything: the lcm is the product.
  if (ta.size() == 1 || tb.size() == 1) return tmul(ta, tb);
  return tquo(tmul(ta, tb), poly_gcd(ta, tb));
}

// Multiplies e.den by the lcm of the ℚ[x] denominators of all coefficients, above and below, so
// the result is a polynomial in θ whose coefficients are polynomials in x. For (1/x)/(θ + 1/(x +
// 1)) the lcm is x(x + 1) and the result x(x + 1)·θ + x.
TExpr full_denominator(const TExpr& e) {
  RatUniPoly l = qgcd::one();
  for (const RatFn& c : e.num) l = lcm_qpoly(l, c.den);
  for (const RatFn& c : e.den) l = lcm_qpoly(l, c.den);
  return TExpr::mul(TExpr::make(e.den, {RatFn::one()}),
                    TExpr::from_base(RatFn::make(std::move(l), qgcd::one())));
}

std::int64_t maxdeg(const TExpr& e) {
  std::int64_t m = 0;
  for (const TPoly* p : {&e.num, &e.den})
    for (const RatFn& c : *p) {
      m = std::max(m, qgcd::degree(c.num));
      m = std::max(m, qgcd::degree(c.den));
    }
  return m;
}

// The degrees from maxdeg are in x, not in θ. A negative d counts as 0: with degrees 3 and 1 and d
// = −1 the bound is 3 + 0 + 2 = 5.
std::uint64_t degree_bound(const TExpr& p, const TExpr& q, std::int64_t d) {
  std::int64_t m = std::max<std::int64_t>({maxdeg(p), maxdeg(q), 0});
  return static_cast<std::uint64_t>(m + std::max<std::int64_t>(d, 0) + 2);
}

std::int64_t delta_degree(const RatFn& delta) {
  return std::max(qgcd::degree(delta.num), qgcd::degree(delta.den));
}

}  // namespace tower_field

// --- TExpr ------------------------------------------------------------------------------

TExpr TExpr::make(TPoly num, TPoly den) {
  // Trimming has to come first: the zero tests, the gcd and den.back() all go by the size or the
  // last entry of the vectors.
  num = tower_field::poly_trim(std::move(num));
  den = tower_field::poly_trim(std::move(den));
  if (den.empty()) panic("TExpr: zero denominator");
  if (num.empty()) return TExpr{};
  // A part of degree 0 in θ is a unit of ℚ(x), so the gcd is trivial unless both parts contain θ.
  if (den.size() > 1 && num.size() > 1) {
    TPoly g = tower_field::poly_gcd(num, den);
    if (g.size() > 1) {
      num = tquo(num, g);
      den = tquo(den, g);
    }
  }
  // Dividing both parts by the leading coefficient of den makes the denominator monic, so equal
  // fractions end as the same pair: 2θ/(2θ + 2) becomes θ/(θ + 1).
  const RatFn& l = den.back();
  if (l.num.empty()) panic("nonzero ℚ(x) leading coeff is invertible");
  if (is_one_poly(TPoly{l})) return TExpr{std::move(num), std::move(den)};
  RatFn inv = *RatFn::recip(l);
  return TExpr{tower_field::poly_scale(num, inv), tower_field::poly_scale(den, inv)};
}

TExpr TExpr::from_base(const RatFn& r) { return make({r}, {RatFn::one()}); }

TExpr TExpr::from_rational(const Rational& q) {
  if (q.is_zero()) return TExpr{};
  return from_base(RatFn::make(RatUniPoly{q}, qgcd::one()));
}

TExpr TExpr::generator() { return make({RatFn::from_i64(0), RatFn::one()}, {RatFn::one()}); }

TExpr TExpr::from_i64(std::int64_t n) {
  if (n == 0) return TExpr{};
  return from_base(RatFn::from_i64(n));
}

TExpr TExpr::add(const TExpr& a, const TExpr& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  if (a.den == b.den) return make(tadd(a.num, b.num), a.den);
  return make(tadd(tmul(a.num, b.den), tmul(b.num, a.den)), tmul(a.den, b.den));
}

TExpr TExpr::sub(const TExpr& a, const TExpr& b) { return add(a, neg(b)); }

TExpr TExpr::neg(const TExpr& a) {
  if (a.is_zero()) return a;
  // No make is needed, since a sign change in the numerator alters neither the gcd nor the monic
  // denominator.
  return TExpr{tower_field::poly_scale(a.num, RatFn::from_i64(-1)), a.den};
}

TExpr TExpr::mul(const TExpr& a, const TExpr& b) {
  if (a.is_zero() || b.is_zero()) return TExpr{};
  return make(tmul(a.num, b.num), tmul(a.den, b.den));
}

std::optional<TExpr> TExpr::recip(const TExpr& a) {
  if (a.is_zero()) return std::nullopt;
  // The old numerator need not be monic, so the swapped pair has to pass through make.
  return make(a.den, a.num);
}

TExpr TExpr::derivative(const TowerDerivation& d, const TExpr& e) {
  if (e.is_zero()) return TExpr{};
  TPoly dn = tower_field::deriv_poly(d, e.num);
  TPoly dd = tower_field::deriv_poly(d, e.den);
  return tower_field::quotient_rule(e.num, e.den, dn, dd);
}

// Forms a'/a as a single fraction; for a = θ this gives δ in the exponential case and δ/θ in the
// logarithmic one.
std::optional<TExpr> TExpr::log_derivative(const TowerDerivation& d, const TExpr& a) {
  if (a.is_zero()) return std::nullopt;
  TExpr da = derivative(d, a);
  return make(tmul(da.num, a.den), tmul(da.den, a.num));
}

// --- linear systems ------------------------------------------------------------------------

namespace tower_field {

TowerWorkCounter& tower_work_counter() noexcept {
  thread_local TowerWorkCounter counter;
  return counter;
}

// Steps are counted even while active is 0, but the limit refuses only when it is not. The test
// uses the count before the increment: kTowerWorkLimit − 1 still passes, kTowerWorkLimit does not.
// The counter stays at UINT64_MAX, because wrapping to 0 would lift the refusal.
bool count_tower_work() noexcept {
  TowerWorkCounter& c = tower_work_counter();
  const std::uint64_t before = c.work;
  if (c.work != UINT64_MAX) ++c.work;
  return c.active == 0 || before < kTowerWorkLimit;
}

// The allowance test comes after the increment, so a step that brings used_ exactly to allowance_
// still passes. Only a budget stop is kept in stop_, and once set it refuses later steps without
// another poll.
bool StepGuard::step() {
  ++used_;
  // Every guarded step is also tower work of the running integration.
  if (!count_tower_work()) return false;
  if (used_ > allowance_) return false;
  if (stop_) return false;
  if (auto s = budget::poll(); !s) {
    stop_ = s.error();
    return false;
  }
  return true;
}

namespace {

// ℚ for solve_rational_system's elimination: a guarded step per column.
struct GuardedRationals : qmat::Arithmetic {
  StepGuard& guard;
  explicit GuardedRationals(StepGuard& g) : guard(g) {}
  bool stop_column() { return !guard.step(); }
  static constexpr bool stop_row() noexcept { return false; }
};

}  // namespace

// Nothing is returned both for an inconsistent system and for a stop by the guard, so the result
// alone does not tell them apart. b must have an entry for each row of a.
std::optional<std::vector<Rational>> solve_rational_system(RationalRows a, std::vector<Rational> b, std::size_t m,
                                                           StepGuard& guard) {
  // Gauss–Jordan (the one sweep) on [a | b]: the rows past the rank are
  // zero in a, and the system is consistent when they are zero in b too.
  const std::size_t rows = a.size();
  for (std::size_t r = 0; r < rows; ++r) {
    // Short rows are padded with zeros, so the right-hand side sits in column m of every row.
    a[r].resize(m);
    a[r].push_back(std::move(b[r]));
  }
  GuardedRationals field(guard);
  std::vector<std::size_t> pivots;
  if (!elim::gauss_jordan(field, a, m, m + 1, pivots)) return std::nullopt;
  for (std::size_t r = pivots.size(); r < rows; ++r)
    if (!a[r][m].is_zero()) return std::nullopt;
  std::vector<Rational> sol(m);
  // Row i belongs to the pivot column pivots[i], and unknowns without a pivot stay 0. The single
  // row [1 1 | 3] has pivots {0} and gives the solution (3, 0).
  for (std::size_t i = 0; i < pivots.size(); ++i) sol[pivots[i]] = std::move(a[i][m]);
  return sol;
}

// Turns Σ c_u·e_u = t with rational constants c_u into equations over ℚ: everything is put over
// one denominator h, then compared by powers of θ and, within these, by powers of x. For e = {1/x,
// θ} and t = 2/x + 3θ, h is 1; power 0 is multiplied by x and gives the row [1 0 | 2], power 1
// gives [0 1 | 3].
std::optional<std::pair<RationalRows, std::vector<Rational>>> build_linear_system(std::span<const TExpr> e,
                                                                                   const TExpr& t,
                                                                                   StepGuard& guard) {
  TPoly h{RatFn::one()};
  for (const TExpr& u : e) {
    if (!guard.step()) return std::nullopt;
    h = lcm_tpoly(h, u.den);
  }
  h = lcm_tpoly(h, t.den);
  // Every denominator divides h, so this quotient is exact.
  auto over = [&](const TExpr& u) { return u.is_zero() ? TPoly{} : tmul(u.num, tquo(h, u.den)); };
  std::vector<TPoly> pu;
  pu.reserve(e.size());
  for (const TExpr& u : e) pu.push_back(over(u));
  TPoly pt = over(t);
  std::size_t mlen = pt.size();
  for (const TPoly& p : pu) mlen = std::max(mlen, p.size());
  RationalRows rows;
  std::vector<Rational> rhs;
  const RatFn zero = RatFn::from_i64(0);
  for (std::size_t i = 0; i < mlen; ++i) {
    if (!guard.step()) return std::nullopt;
    // The lambda returns a reference, so the zero for missing powers has to be a named object that
    // outlives the call.
    auto at = [&](const TPoly& p) -> const RatFn& { return i < p.size() ? p[i] : zero; };
    // Each power of θ gets its own multiplier l. It is applied to both sides, so the equation
    // keeps its solutions while its coefficients become polynomials in x.
    RatUniPoly l = qgcd::one();
    for (const TPoly& p : pu) l = lcm_qpoly(l, at(p).den);
    l = lcm_qpoly(l, at(pt).den);
    auto numer = [&](const RatFn& a) {
      if (a.num.empty()) return RatUniPoly{};
      return qgcd::mul_charged(a.num, qgcd::quo_charged(l, a.den));
    };
    std::vector<RatUniPoly> qu;
    qu.reserve(pu.size());
    std::size_t klen = 0;
    for (const TPoly& p : pu) {
      qu.push_back(numer(at(p)));
      klen = std::max(klen, qu.back().size());
    }
    RatUniPoly qt = numer(at(pt));
    klen = std::max(klen, qt.size());
    // If every coefficient at this power of θ is zero, klen is 0 and no row is added.
    for (std::size_t k = 0; k < klen; ++k) {
      std::vector<Rational> row(pu.size());
      for (std::size_t u = 0; u < pu.size(); ++u)
        if (k < qu[u].size()) row[u] = qu[u][k];
      rows.push_back(std::move(row));
      rhs.push_back(k < qt.size() ? qt[k] : Rational());
    }
  }
  return std::make_pair(std::move(rows), std::move(rhs));
}

// The same constants must satisfy the equation in each of the n components, so the rows are simply
// appended. Components beyond the end of a vector count as zero, and those from n on are ignored.
std::optional<std::pair<RationalRows, std::vector<Rational>>> build_stacked_system(
    std::span<const std::vector<TExpr>> e, std::span<const TExpr> t, std::size_t n, StepGuard& guard) {
  RationalRows rows;
  std::vector<Rational> rhs;
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<TExpr> col;
    col.reserve(e.size());
    for (const auto& v : e) col.push_back(k < v.size() ? v[k] : TExpr{});
    TExpr target = k < t.size() ? t[k] : TExpr{};
    auto sys = build_linear_system(col, target, guard);
    if (!sys) return std::nullopt;
    for (auto& r : sys->first) rows.push_back(std::move(r));
    for (auto& r : sys->second) rhs.push_back(std::move(r));
  }
  return std::make_pair(std::move(rows), std::move(rhs));
}

// Lists the denominators to try, starting with 1, from products of the full denominators b of g
// and q of f. Only neighbours are compared for duplicates: for b = q ≠ 1 the list 1, b, b, b², b²,
// b³, b³ shrinks to 1, b, b², b³.
std::vector<TExpr> candidate_denominators(const TExpr& f, const TExpr& g) {
  TExpr b = full_denominator(g), q = full_denominator(f);
  TExpr bq = TExpr::mul(b, q), b2 = TExpr::mul(b, b);
  std::vector<TExpr> list{TExpr::one(), b, q, bq, b2, TExpr::mul(b2, q), TExpr::mul(b, TExpr::mul(q, q))};
  std::vector<TExpr> out;
  for (auto& c : list)
    if (out.empty() || !(out.back() == c)) out.push_back(std::move(c));
  return out;
}

namespace {

// Tries y = Σ c_u·x^j·θ^k / P for each candidate P and returns the first that passes the final
// check. An empty result proves nothing about solvability: it can mean a stop, too many unknowns,
// or a solution outside this ansatz.
std::optional<TExpr> rde_ansatz(StepGuard& guard, const TowerDerivation& d, const TExpr& f, const TExpr& g,
                                bool use_bound, std::uint64_t b) {
  if (!guard.step()) return std::nullopt;
  // For g = 0 the answer is y = 0, without a search for other solutions of the homogeneous
  // equation.
  if (g.is_zero()) return TExpr{};
  std::vector<TExpr> cands = candidate_denominators(f, g);
  const std::uint64_t bound = use_bound ? std::clamp(b, kMinAnsatzDegree, kMaxAnsatzDegree) : kMinAnsatzDegree;
  const std::uint64_t unknowns = (kAnsatzThetaDegree + 1) * (bound + 1);
  // The size is checked before the monomials and their images are allocated.
  if (unknowns > kMaxAnsatzUnknowns) return std::nullopt;
  const RatFn one = RatFn::from_i64(1);
  for (const TExpr& den : cands) {
    if (!guard.step()) return std::nullopt;
    if (den.is_zero()) continue;
    // Every candidate is a polynomial P in θ; with m_u = x^j·θ^k the image of
    // m_u/P is N_u/H over the one denominator H = P²·f_den, where
    // N_u = (D(m_u)·P − m_u·D(P))·f_den + f_num·m_u·P. So Σ c_u·m_u/P solves
    // the equation exactly when Σ c_u·N_u·g_den = g_num·H, compared
    // coefficient by coefficient without any normalisation.
    if (den.den.size() != 1 || !(den.den[0] == one)) continue;
    const TPoly& P = den.num;
    const TPoly dP = deriv_poly(d, P);
    const TPoly h = tmul(tmul(P, P), f.den);
    std::vector<TPoly> mono;
    std::vector<TExpr> images;
    // mono and images grow in step, so index u = k·(bound + 1) + j names the same monomial in both
    // and in the solution vector. With bound 8, x²·θ is u = 11.
    mono.reserve(unknowns);
    images.reserve(unknowns);
    bool abandoned = false;
    for (std::uint32_t k = 0; k <= kAnsatzThetaDegree && !abandoned; ++k)
      for (std::uint32_t j = 0; j <= bound; ++j) {
        if (!guard.step()) {
          abandoned = true;
          break;
        }
        TPoly m = monomial(k, j, Rational(1, 1)).num;
        TPoly dm = deriv_poly(d, m);
        TPoly n1 = tmul(tadd(tmul(dm, P), poly_scale(tmul(m, dP), RatFn::from_i64(-1))), f.den);
        TPoly n = tadd(n1, tmul(tmul(f.num, m), P));
        images.push_back(TExpr{tmul(n, g.den), {one}});
        mono.push_back(std::move(m));
      }
    // After a refused step the guard refuses again at the top of the next round, which ends the
    // search there.
    if (abandoned) continue;
    const TExpr target{tmul(g.num, h), {one}};
    auto sys = build_linear_system(images, target, guard);
    if (!sys) continue;
    auto c = solve_rational_system(std::move(sys->first), std::move(sys->second), unknowns, guard);
    if (!c) continue;
    TPoly ynum;
    for (std::size_t u = 0; u < unknowns; ++u)
      if (!(*c)[u].is_zero()) ynum = tadd(ynum, poly_scale(mono[u], RatFn::make({(*c)[u]}, {Rational(1, 1)})));
    TExpr y = TExpr::make(std::move(ynum), P);
    // Both sides are in the normal form of make, so this comparison decides whether y really
    // solves the equation.
    if (TExpr::add(TExpr::derivative(d, y), TExpr::mul(f, y)) == g) return y;
  }
  return std::nullopt;
}

}  // namespace

// Each call starts with a fresh guard. The result goes through its answer, which lets a budget
// stop leave as an error, apart from an empty optional.
std::expected<std::optional<TExpr>, budget::BudgetError> solve_rde_ansatz_or_stop(const TowerDerivation& d,
                                                                                  const TExpr& f, const TExpr& g,
                                                                                  bool use_bound, std::uint64_t b) {
  StepGuard guard;
  std::optional<TExpr> y = rde_ansatz(guard, d, f, g, use_bound, b);
  return guard.answer(std::move(y));
}

// Folds a budget stop into the empty result; callers that must tell the two apart need
// solve_rde_ansatz_or_stop.
std::optional<TExpr> solve_rde_ansatz(const TowerDerivation& d, const TExpr& f, const TExpr& g, bool use_bound,
                                      std::uint64_t b) {
  auto y = solve_rde_ansatz_or_stop(d, f, g, use_bound, b);
  if (!y) return std::nullopt;
  return std::move(*y);
}

}  // namespace tower_field
}  // namespace tessaryn
