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
// square over ℚ.
std::optional<RatUniPoly> monic_sqrt(const RatUniPoly& S) {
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
  if (!qgcd::trimmed(qgcd::sub(qgcd::mul_charged(s, s), S)).empty()) return std::nullopt;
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
  const RatUniPoly gb = qgcd::gcd(Bn0, Bd0);
  const RatUniPoly Bn = qgcd::div_rem_charged(Bn0, gb).first;
  const RatUniPoly Bd = qgcd::div_rem_charged(Bd0, gb).first;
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
  std::optional<ExprId> found;
  std::size_t tries = 0, visits = 0;
  // Exponents e_j ≥ 1 with Σ e_j·deg m_j = deg P, in lexicographic order.
  auto attempt = [&]() -> std::optional<ExprId> {
    RatUniPoly T{Pq.back()};
    for (size_t j = 0; j < ms.size(); ++j)
      for (int64_t i = 0; i < e[j]; ++i) T = qgcd::mul_charged(T, ms[j]);
    const RatUniPoly R = qgcd::trimmed(qgcd::sub(Pq, T));
    if (R.empty() || qgcd::degree(R) >= n) return std::nullopt;
    const Rational c = R.back();
    auto q = monic_sqrt(qgcd::monic(R));
    if (!q) return std::nullopt;
    // W = (q·P' − 2·q'·P)/(2·P·T), reduced.
    RatUniPoly Wn = qgcd::trimmed(
        qgcd::sub(qgcd::mul_charged(*q, dP), qgcd::mul_charged(qgcd::derivative(*q), twoP)));
    if (Wn.empty()) return std::nullopt;
    RatUniPoly Wd = qgcd::mul_charged(twoP, T);
    const RatUniPoly gw = qgcd::gcd(Wn, Wd);
    Wn = qgcd::div_rem_charged(Wn, gw).first;
    Wd = qgcd::div_rem_charged(Wd, gw).first;
    // k from the residues at the roots of m_0: B·m and W·m at a root.
    const RatUniPoly& m = ms[0];
    auto [Bc, Bm] = qgcd::div_rem_charged(Bd, m);
    auto [Wc, Wm] = qgcd::div_rem_charged(Wd, m);
    if (!qgcd::trimmed(Bm).empty() || !qgcd::trimmed(Wm).empty()) return std::nullopt;
    if (qgcd::rem(Bc, m).empty() || qgcd::rem(Wc, m).empty()) return std::nullopt;
    const RatUniPoly U = qgcd::rem(qgcd::mul_charged(Bn, Wc), m);
    const RatUniPoly V = qgcd::rem(qgcd::mul_charged(Wn, Bc), m);
    if (V.empty() || U.size() != V.size()) return std::nullopt;
    const Rational k = U.back() / V.back();
    if (qgcd::trimmed(qgcd::sub(U, qgcd::scale(V, k))) != RatUniPoly{} || k.is_zero())
      return std::nullopt;
    // The rest B − k·W must integrate to b·√P.
    const RatUniPoly Rn = qgcd::trimmed(
        qgcd::sub(qgcd::mul_charged(Bn, Wd), qgcd::scale(qgcd::mul_charged(Wn, Bd), k)));
    const RatUniPoly Rd = qgcd::mul_charged(Bd, Wd);
    std::optional<ExprId> algebraic;
    if (!Rn.empty()) {
      const RdeOutcome o = rational_rde::solve_rde(dP, twoP, Rn, Rd);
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
    if (!numeric_derivative_check(F, integrand, Pq, x, pool)) return std::nullopt;
    if (integrate::check_antiderivative(F, target, x, pool) == integrate::Verdict::Failed) return std::nullopt;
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
      found = attempt();
      if (found) return found;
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
// The search; a refusal that an attempt met in code without an error channel
// (its exact products, the rational RDE, the derivative checks) is pending
// in the thread's slot when the search ends without an answer, and is its
// stop.
Found pseudo_elliptic_log(const RatUniPoly& Pq, const RatUniPoly& Bn, const RatUniPoly& Bd,
                          std::span<const RatUniPoly> poles, std::span<const RatFn> integrand, ExprId target,
                          ExprId r, ExprId x, ExprPool& pool) {
  Found f = pseudo_elliptic_search(Pq, Bn, Bd, poles, integrand, target, r, x, pool);
  if (f && !*f)
    if (const auto& pending = budget::refusal_slot()) return std::unexpected(*pending);
  return f;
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
  auto Pq0 = radicand_polynomial(P, x, pool);
  if (!Pq0) {
    if (auto s = budget::poll(); !s) return std::unexpected(IntegrationError::stopped(s.error()));
    return not_implemented("radicand P is not a polynomial in the variable");
  }
  auto Bf = ratfn::expr_to_qx_fraction(B, x, pool, rational_integrate::kQxFractionRules);
  if (!Bf) return not_implemented("weight B is not a rational function");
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
    if (numeric_derivative_check(F, integrand, Pq, x, pool)) {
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
    const int32_t v = all_linear ? rational_x_residue_verdict(Pq, R->places, R->components)
                                 : quadratic_x_residue_verdict(Pq, R->places, R->components);
    // The verdict has no error channel (its residue fields rest on exact
    // factorisations and splitting fields that record a refusal they meet):
    // a pending refusal is its stop, and stays in the slot for the enclosing
    // callers that have no error channel.
    if (const auto& pending = budget::refusal_slot()) return std::unexpected(IntegrationError::stopped(*pending));
    if (v == 1) return non_elementary(kTragerNonTorsion);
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
