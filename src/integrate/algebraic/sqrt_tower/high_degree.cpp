#include "integrate/algebraic/sqrt_tower/high_degree.h"

#include <cstdint>
#include <string>

#include "budget/budget.h"
#include "integrate/algebraic/curves/residues.h"
#include "integrate/algebraic/genus1/curve_info.h"
#include "integrate/algebraic/sqrt_tower/residue_fields.h"
#include "integrate/algebraic/sqrt_tower/sqrt_rde.h"
#include "integrate/algebraic/sqrt_tower/weighted.h"
#include "integrate/algebraic/torsion/coates.h"
#include "integrate/algebraic/torsion/find_order.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/risch/expr_poly.h"
#include "integrate/risch/rde.h"

namespace tessaryn::genus_zero {
namespace {

using integrate::IntegrationError;

Outcome not_implemented(std::string text) { return std::unexpected(IntegrationError::not_implemented(std::move(text))); }
Outcome non_elementary(std::string_view text) {
  return std::unexpected(IntegrationError::non_elementary(std::string(text)));
}
Outcome budget_stop() {
  auto r = budget::take_refusal();
  if (!r) return not_implemented("the budget stopped the square-root pipeline");
  return std::unexpected(IntegrationError::from_budget(*r));
}

std::string genus_one_suffix(const RatUniPoly& P) {
  auto g = find_order::squarefree_check(2, P);
  if (g && *g < 2)
    return ".  This is not the genus-≥2 Coates gap: a genus-1 curve reaches this deg P ≥ 3 fallback only when the "
           "genus-0/1 routes upstream (rational parametrisation, the genus-1 elliptic capstone) have already declined";
  return "";
}

}  // namespace

Outcome integrate_sqrt_high_degree(ExprId B, ExprId P, ExprId r, ExprId x, ExprPool& pool,
                                   std::vector<RewriteStep>& steps) {
  auto Pq0 = poly_rde::qpoly_from_expr(P, x, pool);
  if (!Pq0) return not_implemented("radicand P is not a polynomial in the variable");
  auto Bf = parametrize::expr_to_qx_fraction(B, x, pool);
  if (!Bf) return not_implemented("weight B is not a rational function");
  const RatUniPoly Pq = poly_rde::qpoly_trim(*Pq0);
  if (Pq.size() < 4) return not_implemented("expected deg P ≥ 3 here");
  const RatUniPoly& Bn = Bf->first;
  const RatUniPoly& Bd = Bf->second;

  // The algebraic part b·√P: b' + (P'/(2P))·b = B over ℚ(x).
  const RatUniPoly dP = qgcd::derivative(Pq);
  const RatUniPoly twoP = rational_rde::qpoly_scale(Pq, Rational(2, 1));
  {
    const RdeOutcome o = rational_rde::solve_rde(dP, twoP, Bn, Bd);
    if (o.is_solved()) {
      const ExprId F = pool.mul({qfrac_to_expr(o.num, o.den, x, pool), r});
      steps.push_back(RewriteStep{"alg_integral_part_sqrt", B, F, {}});
      return F;
    }
    if (o.is_refused() && o.budget) return std::unexpected(IntegrationError::from_budget(*o.budget));
  }
  const sqrt_rde::SqrtRdeResult S = sqrt_rde::solve_sqrt_rde(Pq, Bn, Bd);
  if (S.budget_stop) return budget_stop();
  const std::vector<RatFn> integrand{RatFn::from_i64(0), RatFn::make(Bn, Bd)};
  if (S.kind == sqrt_rde::SqrtRdeResult::Kind::Solved) {
    const ExprId F = pool.mul({qfrac_to_expr(S.q, S.h, x, pool), r});
    if (numeric_derivative_check(F, integrand, Pq, x, pool)) {
      steps.push_back(RewriteStep{"alg_integral_part_sqrt", B, F, {}});
      return F;
    }
  }
  if (poly_rde::qpoly_degree(qgcd::gcd(Pq, dP)) >= 1) return not_implemented("non-squarefree radicand at deg ≥ 3");

  // The residue divisor of B·y dx, certified complete.
  auto R = residues::residue_divisor(Pq, integrand);
  if (budget::stopped()) return budget_stop();
  if (!R) return not_implemented(std::string(kNotCertified));
  const std::string curve = genus1_log::describe_curve(Pq);

  if (!R->components.empty()) {
    bool all_linear = true;
    for (const auto& c : R->components) all_linear = all_linear && c.degree == 1;
    const int32_t v = all_linear ? rational_x_residue_verdict(Pq, R->places, R->components)
                                 : quadratic_x_residue_verdict(Pq, R->places, R->components);
    if (budget::stopped()) return budget_stop();
    if (v == 1) return non_elementary(kTragerNonTorsion);
    return not_implemented("logarithmic part with algebraic residues " + curve +
                           ": not decided (a torsion log part is not yet emittable on this route, or the residue "
                           "tower is out of the handled scope — non-Galois tower / base degree ≥ 3)" +
                           genus_one_suffix(Pq));
  }
  if (!R->places.empty()) {
    const auto t = find_order::torsion_order(Pq, R->places);
    if (budget::stopped()) return budget_stop();
    if (t.verdict == kTorsion) {
      if (t.order >= 1 && t.order <= UINT32_MAX) {
        auto L = coates::torsion_log_part(Pq, R->places, static_cast<uint32_t>(t.order), integrand, x, pool, steps);
        if (budget::stopped()) return budget_stop();
        if (L) return *L;
      }
      return not_implemented("NotDecided: torsion logarithmic part " + curve +
                             ": the residue divisor is torsion (FIND-ORDER order " + std::to_string(t.order) +
                             "), but the Coates construction did not yield a gate-verified antiderivative in the "
                             "handled scope (odd-degree/imaginary model only, or the constructed argument failed "
                             "the d/dx F = B·√P check)" +
                             genus_one_suffix(Pq));
    }
    if (t.verdict == kNonTorsion) return non_elementary(kPlacesNonTorsion);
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
