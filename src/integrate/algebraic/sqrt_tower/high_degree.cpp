#include "integrate/algebraic/sqrt_tower/high_degree.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>

#include "budget/budget.h"
#include "integrate/algebraic/curves/residues.h"
#include "integrate/algebraic/genus1/curve_info.h"
#include "integrate/algebraic/sqrt_tower/residue_fields.h"
#include "integrate/algebraic/sqrt_tower/sqrt_rde.h"
#include "integrate/algebraic/sqrt_tower/weighted.h"
#include "integrate/algebraic/torsion/coates.h"
#include "integrate/algebraic/torsion/find_order.h"
#include "integrate/check.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/rde.h"
#include "poly/ratunipoly.h"

namespace tessaryn::genus_zero {
namespace {

using integrate::IntegrationError;

// The most exponent vectors tried (Σ e_j·deg m_j = deg P) and visited by
// the pseudo-elliptic search.
constexpr std::size_t kMaxPseudoEllipticTries = 64;
constexpr std::size_t kMaxPseudoEllipticVisits = 4096;

Outcome not_implemented(std::string text) { return std::unexpected(IntegrationError::not_implemented(std::move(text))); }
Outcome non_elementary(std::string_view text) {
  return std::unexpected(IntegrationError::non_elementary(std::string(text)));
}

std::string genus_one_suffix(const RatUniPoly& P) {
  auto g = find_order::squarefree_check(2, P);
  if (g && *g < 2)
    return ".  This is not the genus-≥2 Coates gap: a genus-1 curve reaches this deg P ≥ 3 fallback only when the "
           "genus-0/1 routes upstream (rational parametrisation, the genus-1 elliptic capstone) have already declined";
  return "";
}


// The monic square root of a monic polynomial S of even degree, when S is a
// square over ℚ; the budget's refusal when the charge of its check stops.
std::expected<std::optional<RatUniPoly>, budget::BudgetError> monic_sqrt(const RatUniPoly& S) {
  const int64_t n = qgcd::degree(S);
  if (n < 0 || n % 2 != 0) return std::nullopt;
  const int64_t h = n / 2;
  RatUniPoly s(static_cast<size_t>(h) + 1);
  s[h] = Rational(1, 1);
  // Coefficient n − j of s² fixes s[h − j] from the higher ones.
  for (int64_t j = 1; j <= h; ++j) {
    Rational acc = S[n - j];
    for (int64_t i = 1; i < j; ++i) acc -= s[h - i] * s[h - j + i];
    s[h - j] = acc / Rational(2, 1);
  }
  const auto square = qgcd::mul_charged_or_stop(s, s);
  if (!square) return std::unexpected(square.error());
  if (!qgcd::trimmed(qgcd::sub(*square, S)).empty()) return std::nullopt;
  return s;
}

// A candidate antiderivative, nothing, or the budget's refusal.
using Found = std::expected<std::optional<ExprId>, budget::BudgetError>;

// Pseudo-elliptic logarithmic parts of one term: the function y − √c·q(x)
// with P − c·q² = lc(P)·Π m_j^(e_j) over the residue components m_j
// (2·deg q < deg P, so y − √c·q and y + √c·q have the same poles at
// infinity and the quotient has no residue there) has the divisor of a log part supported on the residue places,
// and
//   d/dx (1/(2√c))·log((y − √c q)/(y + √c q)) = W·√P,
//   W = (q·P' − 2·q'·P)/(2·P·(P − c·q²)),
// a rational W for either sign of c. The weight B is k·W plus a part whose
// integral is algebraic (b·√P from the rational RDE), with k read off the
// residues at one component. For c > 0 the term is written
// (k/(4√c))·log(((y − √c q)/(y + √c q))²), real where the ratio is
// negative; for c < 0 it is −(k/√|c|)·atan(√|c|·q/y), real wherever y is.
// Every candidate must pass the numeric derivative check; the budget's
// refusal when it asks to stop.
Found pseudo_elliptic_search(const RatUniPoly& Pq, const RatUniPoly& Bn0, const RatUniPoly& Bd0,
                             std::span<const RatUniPoly> poles, std::span<const RatFn> integrand, ExprId target,
                             ExprId r, ExprId x, ExprPool& pool) {
  // The checked products and divisions of the search: each answers the
  // budget's refusal (also recorded) when its charge stops it.
  using Poly = std::expected<RatUniPoly, budget::BudgetError>;
  auto mul = [](std::span<const Rational> a, std::span<const Rational> b) -> Poly {
    return qgcd::mul_charged_or_stop(a, b);
  };
  using Division = std::expected<std::pair<RatUniPoly, RatUniPoly>, budget::BudgetError>;
  auto divide = [](std::span<const Rational> a, std::span<const Rational> b) -> Division {
    return qgcd::div_rem_charged_or_stop(a, b);
  };
  const RatUniPoly gb = qgcd::gcd(Bn0, Bd0);
  const Division bn = divide(Bn0, gb);
  if (!bn) return std::unexpected(bn.error());
  const Division bd = divide(Bd0, gb);
  if (!bd) return std::unexpected(bd.error());
  const RatUniPoly& Bn = bn->first;
  const RatUniPoly& Bd = bd->first;
  const int64_t n = qgcd::degree(Pq);
  std::vector<RatUniPoly> ms;
  for (const RatUniPoly& pole : poles) {
    const RatUniPoly m = qgcd::monic(pole);
    if (qgcd::degree(m) < 1 || qgcd::degree(qgcd::gcd(m, Pq)) >= 1) return std::nullopt;
    ms.push_back(m);
  }
  if (ms.empty() || ms.size() > 4) return std::nullopt;
  const RatUniPoly dP = qgcd::derivative(Pq);
  const RatUniPoly twoP = qgcd::scale(Pq, Rational(2, 1));
  std::vector<int64_t> e(ms.size(), 1);
  std::size_t tries = 0, visits = 0;
  // Exponents e_j ≥ 1 with Σ e_j·deg m_j = deg P, in lexicographic order.
  auto attempt = [&]() -> Found {
    RatUniPoly T{Pq.back()};
    for (size_t j = 0; j < ms.size(); ++j)
      for (int64_t i = 0; i < e[j]; ++i) {
        const Poly next = mul(T, ms[j]);
        if (!next) return std::unexpected(next.error());
        T = *next;
      }
    const RatUniPoly R = qgcd::trimmed(qgcd::sub(Pq, T));
    if (R.empty() || qgcd::degree(R) >= n) return std::nullopt;
    const Rational c = R.back();
    const auto root = monic_sqrt(qgcd::monic(R));
    if (!root) return std::unexpected(root.error());
    const std::optional<RatUniPoly>& q = *root;
    if (!q) return std::nullopt;
    // W = (q·P' − 2·q'·P)/(2·P·T), reduced.
    const Poly qdP = mul(*q, dP);
    if (!qdP) return std::unexpected(qdP.error());
    const Poly dqP = mul(qgcd::derivative(*q), twoP);
    if (!dqP) return std::unexpected(dqP.error());
    const RatUniPoly Wn0 = qgcd::trimmed(qgcd::sub(*qdP, *dqP));
    if (Wn0.empty()) return std::nullopt;
    const Poly Wd0 = mul(twoP, T);
    if (!Wd0) return std::unexpected(Wd0.error());
    const RatUniPoly gw = qgcd::gcd(Wn0, *Wd0);
    const Division wn = divide(Wn0, gw);
    if (!wn) return std::unexpected(wn.error());
    const Division wd = divide(*Wd0, gw);
    if (!wd) return std::unexpected(wd.error());
    const RatUniPoly& Wn = wn->first;
    const RatUniPoly& Wd = wd->first;
    // k from the residues at the roots of m_0: B·m and W·m at a root.
    const RatUniPoly& m = ms[0];
    const Division bm = divide(Bd, m);
    if (!bm) return std::unexpected(bm.error());
    const Division wm = divide(Wd, m);
    if (!wm) return std::unexpected(wm.error());
    const auto& [Bc, Bm] = *bm;
    const auto& [Wc, Wm] = *wm;
    if (!qgcd::trimmed(Bm).empty() || !qgcd::trimmed(Wm).empty()) return std::nullopt;
    // Remainders modulo m (non-zero: deg m ≥ 1).
    auto rem = [&](std::span<const Rational> a) -> Poly {
      const Division d = divide(a, m);
      if (!d) return std::unexpected(d.error());
      return d->second;
    };
    const Poly Bc_m = rem(Bc);
    if (!Bc_m) return std::unexpected(Bc_m.error());
    const Poly Wc_m = rem(Wc);
    if (!Wc_m) return std::unexpected(Wc_m.error());
    if (Bc_m->empty() || Wc_m->empty()) return std::nullopt;
    const Poly BnWc = mul(Bn, Wc);
    if (!BnWc) return std::unexpected(BnWc.error());
    const Poly U = rem(*BnWc);
    if (!U) return std::unexpected(U.error());
    const Poly WnBc = mul(Wn, Bc);
    if (!WnBc) return std::unexpected(WnBc.error());
    const Poly V = rem(*WnBc);
    if (!V) return std::unexpected(V.error());
    if (V->empty() || U->size() != V->size()) return std::nullopt;
    const Rational k = U->back() / V->back();
    if (qgcd::trimmed(qgcd::sub(*U, qgcd::scale(*V, k))) != RatUniPoly{} || k.is_zero())
      return std::nullopt;
    // The rest B − k·W must integrate to b·√P.
    const Poly BnWd = mul(Bn, Wd);
    if (!BnWd) return std::unexpected(BnWd.error());
    const Poly WnBd = mul(Wn, Bd);
    if (!WnBd) return std::unexpected(WnBd.error());
    const RatUniPoly Rn = qgcd::trimmed(qgcd::sub(*BnWd, qgcd::scale(*WnBd, k)));
    const Poly Rd = mul(Bd, Wd);
    if (!Rd) return std::unexpected(Rd.error());
    std::optional<ExprId> algebraic;
    if (!Rn.empty()) {
      const RdeOutcome o = rational_rde::solve_rde(dP, twoP, Rn, *Rd);
      if (o.budget) return std::unexpected(*o.budget);
      if (!o.is_solved()) return std::nullopt;
      algebraic = pool.mul({qfrac_to_expr(o.num, o.den, x, pool), r});
    }
    const Rational ac = c.sign() < 0 ? -c : c;
    const ExprId root_c = pool.func("sqrt", {pool.rational_from_mpq(ac.get())});
    const ExprId qx = qgcd::to_expr(*q, x, pool);
    const ExprId sq = pool.mul({root_c, qx});
    ExprId term;
    if (c.sign() > 0) {
      const ExprId ratio = pool.mul({pool.add({r, pool.mul({pool.integer_i32(-1), sq})}),
                                     pool.pow(pool.add({r, sq}), pool.integer_i32(-1))});
      const Rational coeff = k / (Rational(4, 1) * ac);
      term = pool.mul({pool.rational_from_mpq(coeff.get()), root_c,
                       pool.func("log", {pool.pow(ratio, pool.integer_i32(2))})});
    } else {
      const Rational coeff = -k / ac;
      term = pool.mul({pool.rational_from_mpq(coeff.get()), root_c,
                       pool.func("atan", {pool.mul({sq, pool.pow(r, pool.integer_i32(-1))})})});
    }
    const ExprId F = algebraic ? pool.add({term, *algebraic}) : term;
    const auto gate = numeric_derivative_check_or_stop(F, integrand, Pq, x, pool);
    if (!gate) return std::unexpected(gate.error());
    if (!*gate) return std::nullopt;
    const auto verdict = integrate::check_antiderivative_or_stop(F, target, x, pool);
    if (!verdict) return std::unexpected(verdict.error());
    if (*verdict == integrate::Verdict::Failed) return std::nullopt;
    return F;
  };
  // Odometer over the exponent vectors (Σ e_j·deg m_j ≤ deg P).
  while (true) {
    if (++visits > kMaxPseudoEllipticVisits) return std::nullopt;
    int64_t total = 0;
    for (size_t j = 0; j < ms.size(); ++j) total += e[j] * qgcd::degree(ms[j]);
    if (total == n) {
      if (++tries > kMaxPseudoEllipticTries) return std::nullopt;
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
      Found found = attempt();
      if (!found || *found) return found;
    }
    size_t j = 0;
    while (j < ms.size()) {
      ++e[j];
      int64_t t2 = 0;
      for (size_t i = 0; i < ms.size(); ++i) t2 += e[i] * qgcd::degree(ms[i]);
      if (t2 <= n) break;
      e[j] = 1;
      ++j;
    }
    if (j == ms.size()) return std::nullopt;
  }
}
// The search: an attempt answers the stop of its checked products,
// divisions, rational RDE and derivative checks.
Found pseudo_elliptic_log(const RatUniPoly& Pq, const RatUniPoly& Bn, const RatUniPoly& Bd,
                          std::span<const RatUniPoly> poles, std::span<const RatFn> integrand, ExprId target,
                          ExprId r, ExprId x, ExprPool& pool) {
  return pseudo_elliptic_search(Pq, Bn, Bd, poles, integrand, target, r, x, pool);
}

// The x-polynomials of the residue divisor's finite support: x − x0 for
// each distinct rational abscissa, and each component's m.
std::vector<RatUniPoly> residue_abscissae(const residues::ResidueDivisor& R) {
  std::vector<RatUniPoly> out;
  std::vector<Rational> seen;
  for (const ResiduePlace& pl : R.places) {
    if (pl.at_infinity || std::find(seen.begin(), seen.end(), pl.x) != seen.end()) continue;
    seen.push_back(pl.x);
    out.push_back(RatUniPoly{-pl.x, Rational(1, 1)});
  }
  for (const auto& c : R.components) out.push_back(c.m);
  return out;
}

}  // namespace

Outcome integrate_sqrt_high_degree(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                   std::vector<RewriteStep>& steps) {
  const auto read = radicand_polynomial_or_stop(P, x, pool);
  if (!read) return std::unexpected(IntegrationError::stopped(read.error()));
  const std::optional<RatUniPoly>& Pq0 = *read;
  if (!Pq0) return not_implemented("radicand P is not a polynomial in the variable");
  auto Bf = ratfn::expr_to_qx_fraction_or_refusal(B, x, pool, rational_integrate::kQxFractionRules);
  if (!Bf) {
    if (const budget::BudgetError* stop = Bf.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
    return not_implemented("weight B is not a rational function");
  }
  const RatUniPoly Pq = qgcd::trimmed(*Pq0);
  if (Pq.size() < 4) return not_implemented("expected deg P ≥ 3 here");
  const RatUniPoly& Bn = Bf->num;
  const RatUniPoly& Bd = Bf->den;

  // The algebraic part b·√P: b' + (P'/(2P))·b = B over ℚ(x).
  const RatUniPoly dP = qgcd::derivative(Pq);
  const RatUniPoly twoP = qgcd::scale(Pq, Rational(2, 1));
  {
    const RdeOutcome o = rational_rde::solve_rde(dP, twoP, Bn, Bd);
    if (o.is_solved()) {
      const ExprId F = pool.mul({qfrac_to_expr(o.num, o.den, x, pool), r});
      steps.push_back(RewriteStep{"alg_integral_part_sqrt", B, F, {}});
      return F;
    }
    if (o.is_refused() && o.budget) return std::unexpected(IntegrationError::stopped(*o.budget));
  }
  const sqrt_rde::SqrtRdeResult S = sqrt_rde::solve_sqrt_rde(Pq, Bn, Bd);
  if (S.refusal) return std::unexpected(IntegrationError::stopped(*S.refusal));
  const std::vector<RatFn> integrand{RatFn::from_i64(0), RatFn::make(Bn, Bd)};
  if (S.kind == sqrt_rde::SqrtRdeResult::Kind::Solved) {
    const ExprId F = pool.mul({qfrac_to_expr(S.q, S.h, x, pool), r});
    const auto checked = numeric_derivative_check_or_stop(F, integrand, Pq, x, pool);
    if (!checked) return std::unexpected(IntegrationError::stopped(checked.error()));
    if (*checked) {
      steps.push_back(RewriteStep{"alg_integral_part_sqrt", B, F, {}});
      return F;
    }
  }
  if (qgcd::degree(qgcd::gcd(Pq, dP)) >= 1) return not_implemented("non-squarefree radicand at deg ≥ 3");

  // The residue divisor of B·y dx, certified complete.
  auto R = residues::residue_divisor(Pq, integrand);
  if (!R) {
    if (const budget::BudgetError* stop = R.error().budget_refusal())
      return std::unexpected(IntegrationError::stopped(*stop));
    return not_implemented(std::string(kNotCertified));
  }
  const std::string curve = genus1_log::describe_curve(Pq);
  // The pseudo-elliptic search over the poles of the residue divisor: its
  // answer (recorded as a step) or its stop, or nothing.
  auto pseudo_elliptic = [&]() -> std::optional<Outcome> {
    Found F = pseudo_elliptic_log(Pq, Bn, Bd, residue_abscissae(*R), integrand, pool.mul({B, r}), r, x, pool);
    if (!F) return Outcome(std::unexpected(IntegrationError::stopped(F.error())));
    if (!*F) return std::nullopt;
    steps.push_back(RewriteStep{"alg_pseudo_elliptic_log", B, **F, {}});
    return Outcome(**F);
  };

  if (!R->components.empty()) {
    bool all_linear = true;
    for (const auto& c : R->components) all_linear = all_linear && c.degree == 1;
    // The verdict answers the stop of its residue fields' factorisations,
    // tower arithmetic and criterion.
    const auto v = all_linear ? rational_x_residue_verdict_or_stop(Pq, R->places, R->components)
                              : quadratic_x_residue_verdict_or_stop(Pq, R->places, R->components);
    if (!v) return std::unexpected(IntegrationError::stopped(v.error()));
    if (*v == 1) return non_elementary(kTragerNonTorsion);
    if (auto o = pseudo_elliptic()) return *o;
    return not_implemented("logarithmic part with algebraic residues " + curve +
                           ": not decided (a torsion log part is not yet emittable on this route, or the residue "
                           "tower is out of the handled scope — non-Galois tower / base degree ≥ 3)" +
                           genus_one_suffix(Pq));
  }
  if (!R->places.empty()) {
    const auto t = find_order::torsion_order(Pq, R->places);
    if (t.stop) return std::unexpected(IntegrationError::stopped(*t.stop));
    if (t.verdict == kTorsion) {
      if (t.order >= 1 && t.order <= UINT32_MAX) {
        auto L = coates::torsion_log_part(Pq, R->places, static_cast<uint32_t>(t.order), integrand, x, pool, steps);
        if (L) return *L;
        if (const budget::BudgetError* stop = L.error().budget_refusal())
          return std::unexpected(IntegrationError::stopped(*stop));
      }
      if (auto o = pseudo_elliptic()) return *o;
      return not_implemented("NotDecided: torsion logarithmic part " + curve +
                             ": the residue divisor is torsion (FIND-ORDER order " + std::to_string(t.order) +
                             "), but the Coates construction did not yield a gate-verified antiderivative in the "
                             "handled scope (odd-degree/imaginary model only, or the constructed argument failed "
                             "the d/dx F = B·√P check)" +
                             genus_one_suffix(Pq));
    }
    if (t.verdict == kNonTorsion) return non_elementary(kPlacesNonTorsion);
    if (auto o = pseudo_elliptic()) return *o;
    return not_implemented("NotDecided: residue divisor " + curve +
                           ": FIND-ORDER could not decide whether the divisor is torsion, so elementarity is "
                           "unknown" +
                           genus_one_suffix(Pq));
  }
  // No residue anywhere: no logarithmic part.
  if (S.kind == sqrt_rde::SqrtRdeResult::Kind::NoSolution) return non_elementary(kEmptyDivisorNoRde);
  return not_implemented(std::string(kEmptyDivisorRdeUndecided));
}

}  // namespace tessaryn::genus_zero
