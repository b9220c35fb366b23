// Residues of a differential w = (sum_i A_i(x) y^i) dx on the curve
// y^n = P(x), read off exact local expansions: at the places over rational
// points where the integrand or the curve is singular, at the places over
// infinity, and, for y^2 = P, over the irrational roots of the
// integrand's denominator as components over the factors of that
// denominator. The residue divisor of a differential on y^2 = P collects
// them and certifies by the residue theorem that no place with a residue
// was missed.
//
// Puiseux branches come from the polynomial layer's Newton-polygon
// expansion; only branches with rational coefficients are followed, so a
// place outside that scope is simply not enumerated and the certificate
// then refuses. A budget stop inside the expansions, or a refusal the exact
// arithmetic left pending, is the divisor's stop (CurveResult carrying it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "integrate/algebraic/curves/records.h"
#include "poly/puiseux.h"
#include "poly/ratfn.h"

namespace tessaryn::residues {

// The largest n of y^n = P the enumerations expand (beyond it they find
// no place, and a residue sum over them does not certify anything).
inline constexpr uint64_t kMaxCurveIndex = 64;

// One term c x^i y^j of a curve polynomial.
struct CurveTerm {
  uint32_t i = 0;
  uint32_t j = 0;
  Rational c;
};

// The closed-form data at infinity of y^2 = P: the residues there are a
// (odd degree, one place) or a + sqrt(lc) b and a - sqrt(lc) b (even
// degree, two places).
struct InfinityData {
  Rational a;
  Rational b;
  Rational lc;
  bool even = false;
};

// A residue component over the roots t of a monic irreducible factor m of
// the integrand's denominator: the residue at the place (t, eta),
// eta^2 = P(t), is ra(t) + eta rb(t) (ra, rb reduced modulo m).
struct AlgebraicResidue {
  RatUniPoly m;
  RatUniPoly ra;
  RatUniPoly rb;
  uint64_t degree = 0;
};

struct ResidueDivisor {
  // Finite places by ascending x (within one x in branch order), then the
  // places at infinity.
  std::vector<ResiduePlace> places;
  // In the order of the factors of the denominator.
  std::vector<AlgebraicResidue> components;
};

// The certified residue divisor of (A + B y) dx on y^2 = P, A and B the
// coefficients 0 and 1 of the slice (missing ones are 0). Nothing means
// refused: P constant or not squarefree, a non-zero coefficient of y^2 or
// higher, a pole of A at a root of P, a common denominator that is not
// squarefree while it has a pole away from the roots of P, b != 0 at
// infinity with a leading coefficient that is not a rational square, a
// residue sum that is not 0 (all declined); the budget's stop when it asks
// to stop (also when an expansion or an exact product met a refusal).
CurveResult<ResidueDivisor> residue_divisor(const RatUniPoly& P, std::span<const RatFn> coefficients);
// The components over irrational points (n = 2 only; empty otherwise, and
// empty for a denominator that is not squarefree). Factors sharing a root
// with P, and degree-1 factors over which both places are rational, are
// left out. The budget's refusal (also recorded) when it stops the
// factorisation or a charged product or division.
std::expected<std::vector<AlgebraicResidue>, budget::BudgetError> algebraic_components_or_stop(
    uint64_t n, const RatUniPoly& P, std::span<const RatFn> coefficients);
// The monic irreducible factors over Q with their degrees (x last when it
// divides p); none for zero; the budget's refusal (also recorded) when it
// stops the factorisation.
std::expected<std::vector<std::pair<RatUniPoly, uint64_t>>, budget::BudgetError> irreducible_factors_or_stop(
    const RatUniPoly& p);
// The denominator of f, or 1 when f is zero.
RatUniPoly denominator_or_one(const RatFn& f);

// Residues at the finite places over rational x (candidates: the rational
// roots of P and of the denominators), for y^n = P; empty for n < 2 and
// for n above kMaxCurveIndex; the budget's stop when it asks to stop.
CurveResult<std::vector<ResiduePlace>> finite_rational_residues(uint64_t n, const RatUniPoly& P,
                                                                std::span<const RatFn> coefficients);
// The closed-form data at infinity of y^2 = P; nothing when P is constant,
// a coefficient of y^2 or higher is non-zero, or the reversed monic
// polynomial does not start with 1; the budget's refusal (also recorded)
// when it stops a series reciprocal.
std::expected<std::optional<InfinityData>, budget::BudgetError> expansion_at_infinity_or_stop(
    const RatUniPoly& P, std::span<const RatFn> coefficients);
// The branches of the curve (as terms) at x = x0, truncated at
// `precision`; the budget's refusal when it stopped the expansion.
std::expected<std::vector<puiseux::PuiseuxBranch>, budget::BudgetError> puiseux_at(std::span<const CurveTerm> terms,
                                                                                   const Rational& x0,
                                                                                   uint32_t precision);
// f(t^(-e)) exactly below `bound`.
LaurentSeries ratfn_at_infinity(const RatFn& f, int64_t e, int64_t bound);
// The same series, the budget's refusal (also recorded) when it stops the
// reciprocal of the denominator; the plain form answers the zero series
// then.
std::expected<LaurentSeries, budget::BudgetError> ratfn_at_infinity_or_stop(const RatFn& f, int64_t e, int64_t bound);
// p(t^(-e)) below `bound`.
LaurentSeries poly_at_infinity(std::span<const Rational> p, int64_t e, int64_t bound);
// p_(d-i) / lc for i = 0..d.
std::vector<Rational> reversed_monic_coeffs(std::span<const Rational> p, int64_t d, const Rational& lc);
Rational reversed_monic_entry(std::span<const Rational> p, int64_t d, int64_t i, const Rational& lc);

}  // namespace tessaryn::residues
