/*
 * Computes the residues of (sum A_i y^i) dx on y^n = P in exact rational arithmetic and, for n =
 * 2, assembles and certifies the divisor. divisor_of drives the work: it takes the data at
 * infinity, then the rational finite places from local branches, then components over the
 * remaining poles from a partial-fraction formula. These pieces must neither overlap nor leave a
 * gap, because the final sum of residues has to vanish before a divisor is returned. A budget stop
 * is passed up at once and kept apart from a declined case.
 */
#include "integrate/algebraic/curves/residues.h"

#include <algorithm>
#include <map>
#include <set>

#include <gmp.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/algebraic/curves/integral_basis.h"
#include "integrate/algebraic/curves/series.h"
#include "kernel/binomial.h"
#include "nfield/field.h"
#include "poly/ratunipoly.h"

namespace tessaryn::residues {
namespace {

// The test is <= 0 rather than == 0, so a degree below zero counts as constant too.
bool is_constant(const RatUniPoly& p) { return qgcd::degree(p) <= 0; }

// Starts from 0, so an empty slice gives 0 and the precision derived from it stays positive.
int64_t max_den_degree(std::span<const RatFn> cs) {
  int64_t b = 0;
  for (const RatFn& c : cs) b = std::max(b, qgcd::degree(c.den));
  return b;
}

// The representatives among branches: per ramification index e, every
// e-th branch stands for a new place. Yields (position, branch).
template <class F>
void for_each_place(const std::vector<puiseux::PuiseuxBranch>& branches, F&& f) {
  // Counts separately for each ramification index, since the e branches of one ramified place are
  // the same place seen e times. On y^2 = x the two branches +-x^(1/2) give one place. With
  // indices 1, 2, 2, 1 the positions passed on are 0, 1 and 3.
  std::map<uint64_t, uint64_t> counters;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    // The lower limit 1 keeps the modulus below from being zero.
    const uint64_t e = std::max<uint64_t>(branches[i].ramification, 1);
    const uint64_t c = counters[e]++;
    if (c % e == 0) f(static_cast<uint64_t>(i), branches[i]);
  }
}

}  // namespace

// --- supporting functions -------------------------------------------------------------

std::expected<std::vector<std::pair<RatUniPoly, uint64_t>>, budget::BudgetError> irreducible_factors_or_stop(
    const RatUniPoly& p_in) {
  // Trimming makes a zero polynomial empty, so past the next check a non-zero coefficient exists
  // and the search for h must find one.
  const RatUniPoly p = qgcd::trimmed(p_in);
  std::vector<std::pair<RatUniPoly, uint64_t>> out;
  if (p.empty()) return out;
  // The monic factors of p without its power of x, in factor order (those
  // of puiseux::monic_irreducible_factors), then x.
  const std::size_t h = static_cast<std::size_t>(std::find_if(p.begin(), p.end(), [](const Rational& c) {
                                                   return !c.is_zero();
                                                 }) - p.begin());
  const RatUniPoly c(p.begin() + static_cast<std::ptrdiff_t>(h), p.end());
  // A constant cofactor has no factors to report; p = 5x^2 goes straight to the entry for x.
  if (c.size() >= 2) {
    qgcd::Factorization fac = qgcd::factor(c);
    if (fac.stop) return std::unexpected(*fac.stop);
    for (auto& [f, m] : fac.factors) {
      // Read before f is moved from. The second member of a pair is this degree, not the
      // multiplicity: x^2 (x - 1)^3 gives (x - 1, 1) and then (x, 1).
      const auto degree = static_cast<uint64_t>(qgcd::degree(f));
      out.emplace_back(std::move(f), degree);
    }
  }
  if (p.front().is_zero()) out.emplace_back(RatUniPoly{Rational(), Rational(1, 1)}, 1);
  return out;
}

RatUniPoly denominator_or_one(const RatFn& f) {
  // With 1 as denominator a zero coefficient adds no pole to the common denominator.
  if (qgcd::is_zero(f.num)) return qgcd::one();
  return qgcd::trimmed(f.den);
}

// Substituting x = 1/t in p / (lc x^d) puts p[d - i] / lc at t^i. An index outside p reads as 0,
// while lc = 0 panics. For 4x^2 + 3x + 5 with d = 2 and lc = 4 the entries are 1, 3/4, 5/4.
Rational reversed_monic_entry(std::span<const Rational> p, int64_t d, int64_t i, const Rational& lc) {
  if (lc.is_zero()) panic("division by zero");
  const int64_t k = d - i;
  if (k < 0 || k >= static_cast<int64_t>(p.size())) return Rational();
  return p[static_cast<std::size_t>(k)] / lc;
}

std::vector<Rational> reversed_monic_coeffs(std::span<const Rational> p, int64_t d, const Rational& lc) {
  std::vector<Rational> out;
  for (int64_t i = 0; i <= d; ++i) out.push_back(reversed_monic_entry(p, d, i, lc));
  return out;
}

LaurentSeries poly_at_infinity(std::span<const Rational> p, int64_t e, int64_t bound) {
  LaurentSeries out;
  for (std::size_t l = 0; l < p.size(); ++l) {
    if (p[l].is_zero()) continue;
    // x = t^(-e) sends x^l to t^(-l e), so for e >= 1 the exponents are distinct and emplace drops
    // no term. With e = 2, x^2 + 3 becomes t^(-4) + 3.
    const int64_t k = -static_cast<int64_t>(l) * e;
    if (k < bound) out.emplace(k, p[l]);
  }
  return out;
}

// A stop and a zero function look the same in this form; callers that must tell them apart need
// the other one.
LaurentSeries ratfn_at_infinity(const RatFn& f, int64_t e, int64_t bound) {
  auto s = ratfn_at_infinity_or_stop(f, e, bound);
  return s ? std::move(*s) : LaurentSeries{};
}

std::expected<LaurentSeries, budget::BudgetError> ratfn_at_infinity_or_stop(const RatFn& f, int64_t e, int64_t bound) {
  // The numerator reaches down to t^(-deg num * e), so the reciprocal of
  // the denominator is taken that much further for the product to be exact
  // below the bound.
  const int64_t deg_num = std::max<int64_t>(qgcd::degree(f.num), 0);
  // For x^2/(x - 1) with e = 1 and bound = 2, wide is 4: the reciprocal t + t^2 + t^3 times t^(-2)
  // gives t^(-1) + 1 + t. Stopping the reciprocal at 2 would lose the last two terms.
  const int64_t wide = bound + deg_num * e;
  LaurentSeries N = poly_at_infinity(f.num, e, bound);
  LaurentSeries D = poly_at_infinity(f.den, e, wide);
  const auto reciprocal = vanhoeij::series_reciprocal_or_stop(D, wide);
  if (!reciprocal) return std::unexpected(reciprocal.error());
  const std::optional<LaurentSeries>& Dinv = *reciprocal;
  if (!Dinv) return LaurentSeries{};
  return series_mul_trunc(N, *Dinv, bound);
}

// --- branches -------------------------------------------------------------------------

std::expected<std::vector<puiseux::PuiseuxBranch>, budget::BudgetError> puiseux_at(std::span<const CurveTerm> terms,
                                                                                   const Rational& x0,
                                                                                   uint32_t precision) {
  std::vector<puiseux::PuiseuxTerm> pts;
  if (x0.is_zero()) {
    for (const CurveTerm& t : terms) pts.push_back({t.i, t.j, t.c});
  } else {
    // Moves x0 to the origin: c x^i becomes c (x + x0)^i, expanded binomially. Different terms can
    // land on one monomial, so they are summed by exponent pair first.
    std::map<std::pair<uint32_t, uint32_t>, Rational> shifted;
    Integer binom;
    for (const CurveTerm& t : terms) {
      for (uint32_t k = 0; k <= t.i; ++k) {
        binom = binomial_coefficient(t.i, k);
        Rational pw(1, 1);
        for (uint32_t r = 0; r < t.i - k; ++r) pw *= x0;
        Rational v = Rational(binom) * pw * t.c;
        if (v.is_zero()) continue;
        shifted[{k, t.j}] += v;
      }
    }
    // Terms that cancelled are left out. For y^2 - x^2 + 1 at x0 = 1 the constants cancel, leaving
    // y^2 - 2x - x^2, which shows that the curve passes through the new origin.
    for (const auto& [key, c] : shifted)
      if (!c.is_zero()) pts.push_back({key.first, key.second, c});
  }
  auto r = puiseux::expand_branches(pts, precision);
  if (!r) return std::unexpected(r.error());
  return std::move(r->branches);
}

// --- enumerations ---------------------------------------------------------------------

CurveResult<std::vector<ResiduePlace>> finite_rational_residues(uint64_t n, const RatUniPoly& P_in,
                                                                std::span<const RatFn> coefficients) {
  std::vector<ResiduePlace> out;
  // Outside this range the answer is an empty list, not a refusal, so emptiness alone does not
  // prove that there are no residues.
  if (n < 2 || n > kMaxCurveIndex) return out;
  const RatUniPoly P = qgcd::trimmed(P_in);
  std::vector<CurveTerm> terms{{0, static_cast<uint32_t>(n), Rational(1, 1)}};
  for (std::size_t k = 0; k < P.size(); ++k)
    if (!P[k].is_zero()) terms.push_back({static_cast<uint32_t>(k), 0, -P[k]});
  // Away from these points the coefficients are regular and the curve is unramified, so no finite
  // residue can occur. The set removes points shared by P and several denominators, and fixes the
  // ascending order of the places.
  std::set<Rational> X;
  auto roots = rational_roots_or_stop(P);
  if (!roots) return curve_stopped(roots.error());
  for (Rational& r : *roots) X.insert(std::move(r));
  for (const RatFn& c : coefficients) {
    auto den_roots = rational_roots_or_stop(c.den);
    if (!den_roots) return curve_stopped(den_roots.error());
    for (Rational& r : *den_roots) X.insert(std::move(r));
  }
  const uint32_t precision = static_cast<uint32_t>(max_den_degree(coefficients) + static_cast<int64_t>(n) + 3);
  for (const Rational& x0 : X) {
    if (auto s = budget::poll(); !s) return curve_stopped(s.error());
    auto expanded = puiseux_at(terms, x0, precision);
    if (!expanded) return curve_stopped(expanded.error());
    const std::vector<puiseux::PuiseuxBranch>& branches = *expanded;
    // The first stop of an expansion; the places after it are not expanded.
    std::optional<budget::BudgetError> stop;
    for_each_place(branches, [&](uint64_t i, const puiseux::PuiseuxBranch& br) {
      // The visitor cannot leave the loop, so after a stop the remaining calls do nothing and the
      // stop is returned after the loop.
      if (stop) return;
      const int64_t e = static_cast<int64_t>(std::max<uint64_t>(br.ramification, 1));
      // Rewrites the branch in the local parameter t, with x - x0 = t^e; a branch that gives no
      // such series is passed over.
      std::optional<LaurentSeries> y = vanhoeij::series_from_rational_exponents(br.terms, e);
      if (!y) return;
      auto expansion = vanhoeij::expand_at_place_or_stop(coefficients, x0, e, 2 * e + 4, *y);
      if (!expansion) {
        stop = expansion.error();
        return;
      }
      const LaurentSeries& f = *expansion;
      // From dx = e t^(e-1) dt, the coefficient of t^(-1) in f dx is e times that of t^(-e) in f.
      // For dx/x on y^2 = x, e = 2 and f = t^(-2), so the residue at 0 is 2.
      Rational residue = Rational(static_cast<long>(e), 1) * series_coeff(f, -e);
      if (residue.is_zero()) return;
      Rational y0;
      for (const auto& [q, c] : br.terms)
        if (q.is_zero()) y0 = c;
      out.push_back({std::move(y0), x0, std::move(residue), i, static_cast<uint64_t>(e), false});
    });
    if (stop) return curve_stopped(*stop);
  }
  return out;
}

std::expected<std::optional<InfinityData>, budget::BudgetError> expansion_at_infinity_or_stop(
    const RatUniPoly& P_in, std::span<const RatFn> coefficients) {
  const RatUniPoly P = qgcd::trimmed(P_in);
  if (is_constant(P)) return std::nullopt;
  for (std::size_t i = 2; i < coefficients.size(); ++i)
    if (!qgcd::is_zero(coefficients[i].num)) return std::nullopt;
  const int64_t d = qgcd::degree(P), k = d / 2;
  const Rational lc = P.back();
  const RatFn zero;
  const RatFn& A = coefficients.size() > 0 ? coefficients[0] : zero;
  const RatFn& B = coefficients.size() > 1 ? coefficients[1] : zero;
  int64_t b_max = 0;
  for (const RatFn& c : coefficients)
    b_max = std::max({b_max, qgcd::degree(c.num), qgcd::degree(c.den)});
  // B may start as low as t^(-b_max), so its product with S needs S up to t^(k + 1 + b_max), which
  // lies below N. N is at least 4, so s[0] below exists.
  const int64_t N = coefficients.empty() ? 4 + k : 2 * b_max + 4 + k;
  const auto At = ratfn_at_infinity_or_stop(A, 1, N);
  if (!At) return std::unexpected(At.error());
  const Rational cA = series_coeff(*At, 1);
  // With t = 1/x, dx = -t^(-2) dt turns the coefficient of 1/x into minus the residue, and
  // ramification doubles it. B y has only half-integer powers of x here and contributes nothing.
  // For dx/x on y^2 = x this gives -2, balancing the 2 at x = 0.
  if (d % 2 == 1) return InfinityData{Rational(-2, 1) * cA, Rational(), lc, false};
  std::vector<Rational> u = reversed_monic_coeffs(P, d, lc);
  if (u.empty() || u[0] != Rational(1, 1)) return std::nullopt;
  std::vector<Rational> s(static_cast<std::size_t>(N));
  s[0] = Rational(1, 1);
  // Builds S with S^2 = P / (lc x^d) term by term: comparing coefficients gives 2 s_j = u_j - sum
  // s_i s_(j-i) for 0 < i < j. For P = x^2 + 1 the result is 1 + t^2/2 - t^4/8 + ...
  for (int64_t j = 1; j < N; ++j) {
    Rational acc = j <= d ? u[static_cast<std::size_t>(j)] : Rational();
    for (int64_t i = 1; i < j; ++i) acc -= s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(j - i)];
    s[static_cast<std::size_t>(j)] = acc / Rational(2, 1);
  }
  LaurentSeries S;
  for (int64_t j = 0; j < N; ++j)
    if (!s[static_cast<std::size_t>(j)].is_zero()) S.emplace(j, s[static_cast<std::size_t>(j)]);
  const auto Bt = ratfn_at_infinity_or_stop(B, 1, N);
  if (!Bt) return std::unexpected(Bt.error());
  // Since y = sqrt(lc) t^(-k) S, the coefficient of t in B y sits at t^(k+1) of B S; the cut at k
  // + 2 just keeps it. sqrt(lc) stays outside, so b is rational even when the root is not. For B =
  // 1/(x^2 + 1) and P = x^2 + 1, k = 1 and b = -1.
  LaurentSeries Pi = series_mul_trunc(*Bt, S, k + 2);
  const Rational cB = series_coeff(Pi, k + 1);
  return InfinityData{-cA, -cB, lc, true};
}

// --- the divisor ----------------------------------------------------------------------

namespace {

// The monic lcm of qgcd::lcm in `arith` (zero when either is zero).
RatUniPoly lcm_in(StopKeepingArith& arith, const RatUniPoly& a, const RatUniPoly& b) {
  // A stop during the product or quotient is kept in arith, so callers check arith.stop() before
  // using the result.
  const RatUniPoly at = qgcd::trimmed(a), bt = qgcd::trimmed(b);
  if (at.empty() || bt.empty()) return {};
  return qgcd::monic(arith.quo(arith.mul(at, bt), qgcd::gcd(at, bt)));
}

}  // namespace

std::expected<std::vector<AlgebraicResidue>, budget::BudgetError> algebraic_components_or_stop(
    uint64_t n, const RatUniPoly& P_in, std::span<const RatFn> coefficients) {
  std::vector<AlgebraicResidue> out;
  if (n != 2) return out;
  const RatUniPoly P = qgcd::trimmed(P_in);
  const RatFn zero;
  const RatFn& A = coefficients.size() > 0 ? coefficients[0] : zero;
  const RatFn& B = coefficients.size() > 1 ? coefficients[1] : zero;
  const RatUniPoly DA = denominator_or_one(A), DB = denominator_or_one(B);
  StopKeepingArith arith;
  const RatUniPoly L = lcm_in(arith, DA, DB);
  if (arith.stop()) return std::unexpected(*arith.stop());
  if (is_constant(L)) return out;
  const RatUniPoly dL = qgcd::derivative(L);
  // The formula numerator / L' used below gives the residue only at a simple pole.
  if (!is_constant(qgcd::gcd(L, dL))) return out;
  // Brings both coefficients over L, so that A = Abar / L and B = Bbar / L.
  const RatUniPoly Abar = arith.mul(A.num, arith.quo(L, DA));
  const RatUniPoly Bbar = arith.mul(B.num, arith.quo(L, DB));
  if (arith.stop()) return std::unexpected(*arith.stop());
  auto factors = irreducible_factors_or_stop(L);
  if (!factors) return std::unexpected(factors.error());
  for (auto& [m, k] : *factors) {
    if (!is_constant(qgcd::gcd(m, P))) continue;
    if (k == 1) {
      const Rational r = m.empty() ? Rational() : -m[0];
      // Both places over r are rational when P(r) is a square, and finite_rational_residues
      // already lists them; keeping m would count them twice. With P = x^2 + 1 the factor x is
      // skipped (P(0) = 1), while x - 1 stays (P(1) = 2).
      if (rational_sqrt(qgcd::eval_at(P, r))) continue;
    }
    numfield::NumberField K = numfield::NumberField::unchecked(m);
    const RatUniPoly dLm = arith.rem(dL, m), Am = arith.rem(Abar, m), Bm = arith.rem(Bbar, m);
    if (arith.stop()) return std::unexpected(*arith.stop());
    // L is squarefree, so L' does not vanish at a root of m. The residue at (t, eta) is (Abar(t) +
    // eta Bbar(t)) / L'(t); for A = 1/(x^2 - 2) that makes ra = 1/(2t) = t/4.
    std::optional<RatUniPoly> u = K.inverse(dLm);
    if (!u) continue;
    RatUniPoly ra = K.mul(Am, *u);
    RatUniPoly rb = K.mul(Bm, *u);
    out.push_back({m, std::move(ra), std::move(rb), k});
  }
  return out;
}

namespace {

CurveResult<ResidueDivisor> divisor_of(const RatUniPoly& P_in, std::span<const RatFn> coefficients) {
  const RatUniPoly P = qgcd::trimmed(P_in);
  if (is_constant(P)) return curve_declined();
  // A repeated factor of P would make y^2 = P singular, and the place counts used below would no
  // longer hold.
  if (!is_constant(qgcd::gcd(P, qgcd::derivative(P)))) return curve_declined();
  const auto at_infinity = expansion_at_infinity_or_stop(P, coefficients);
  if (!at_infinity) return curve_stopped(at_infinity.error());
  const std::optional<InfinityData>& I = *at_infinity;
  if (!I) return curve_declined();
  const RatFn zero;
  const RatFn& A = coefficients.size() > 0 ? coefficients[0] : zero;
  const RatFn& B = coefficients.size() > 1 ? coefficients[1] : zero;
  const RatUniPoly DA = denominator_or_one(A), DB = denominator_or_one(B);
  if (!is_constant(qgcd::gcd(DA, P))) return curve_declined();
  StopKeepingArith arith;
  const RatUniPoly L = lcm_in(arith, DA, DB);
  RatUniPoly L0 = L;
  // One division is not enough when L has a repeated factor in common with P: for L = x^2 (x - 1)
  // and P = x, L0 goes to x (x - 1) and then to x - 1. The stop is tested first, so a failed
  // quotient never reaches the gcd.
  for (;;) {
    if (arith.stop()) return curve_stopped(*arith.stop());
    RatUniPoly g = qgcd::gcd(L0, P);
    if (is_constant(g)) break;
    L0 = arith.quo(L0, g);
  }
  if (arith.stop()) return curve_stopped(*arith.stop());
  // A pole away from the branch points whose two places are rational is
  // expanded exactly at any order; the places over the other poles are
  // formed as components, which needs a squarefree common denominator.
  // Places missed that way can carry residues that cancel among themselves
  // (the two places over one point, or conjugate points), so the residue
  // sum would not notice them: a multiple pole of either kind refuses the
  // divisor.
  if (!is_constant(L0) && !is_constant(qgcd::gcd(L, qgcd::derivative(L)))) return curve_declined();
  std::optional<Rational> sq = rational_sqrt(I->lc);
  if (!I->b.is_zero() && !sq) return curve_declined();
  ResidueDivisor out;
  auto finite = finite_rational_residues(2, P, coefficients);
  if (!finite) return std::unexpected(finite.error());
  out.places = std::move(*finite);
  if (!I->a.is_zero() || !I->b.is_zero()) {
    // With b = 0 the root is multiplied by zero, so an lc that is not a square does no harm and 0
    // can take its place.
    const Rational s = I->b.is_zero() ? Rational() : *sq;
    if (I->even) {
      for (int idx = 0; idx < 2; ++idx) {
        const Rational eps(idx == 0 ? 1 : -1, 1);
        Rational r = I->a + eps * s * I->b;
        if (!r.is_zero()) out.places.push_back({Rational(), Rational(), std::move(r), static_cast<uint64_t>(idx), 1, true});
      }
    } else if (!I->a.is_zero()) {
      // The single place of odd degree has index 2; I->a already includes that factor.
      out.places.push_back({Rational(), Rational(), I->a, 0, 2, true});
    }
  }
  auto components = algebraic_components_or_stop(2, P, coefficients);
  if (!components) return curve_stopped(components.error());
  out.components = std::move(*components);
  Rational total;
  for (const ResiduePlace& p : out.places) total += p.residue;
  // Over each root t the places with eta and -eta add up to 2 ra(t), as rb cancels, and the sum
  // over the roots is twice the trace. For A = x/(x^2 - 2) and P = x^2 + 1, ra = 1/2 has trace 1
  // and adds 2, against -1 at each of the two places at infinity.
  for (const AlgebraicResidue& c : out.components)
    total += Rational(2, 1) * numfield::NumberField::unchecked(c.m).trace(c.ra);
  // Residues on a complete curve sum to zero, so a non-zero total means that some place with a
  // residue was not listed, and the partial divisor is withheld.
  if (!total.is_zero()) return curve_declined();
  return out;
}

}  // namespace

CurveResult<ResidueDivisor> residue_divisor(const RatUniPoly& P, std::span<const RatFn> coefficients) {
  return divisor_of(P, coefficients);
}

}  // namespace tessaryn::residues
