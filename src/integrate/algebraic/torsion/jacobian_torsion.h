// The folder src/integrate/algebraic/torsion holds torsion of divisors and the logarithmic part:
// Mumford arithmetic over GF(p), torsion by reduction, the order search, torsion for genus ≥ 2, the
// ℚ-basis criterion, tracked divisors, Coates logarithms.
//
// Torsion of degree-0 divisor classes on y² = f(x) for genus 2 and more, by
// reduction modulo small primes: the class is reduced modulo up to four odd
// primes of good reduction (3..199), its order over each GF(p) is found by
// Mumford arithmetic, the orders are combined into the only order the class
// can have over ℚ, and that order is confirmed or refuted exactly.
//
// The entry for residue divisors turns rational residues into an integral
// primitive divisor and brings an even-degree radicand to an odd-degree
// model by moving a rational Weierstrass point to infinity.
//
// Every obstacle is a verdict: kUndecided whenever a step cannot run (too
// few usable primes, an exact check beyond the multiplier cap, families of
// places whose sum has no exact Mumford form, a budget stop — the refusal
// is then the result's `stop`). kTorsion is only answered after the
// class times the order has been shown to be principal exactly, or when
// every point is a Weierstrass point (the class is then 2-torsion).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "integrate/algebraic/curves/records.h"
#include "integrate/algebraic/torsion/mumford.h"
#include "kernel/pool.h"

namespace tessaryn::jacobian_torsion {

// F rewritten on the curve y² = P when P is a non-constant polynomial in x
// over ℚ: every square root whose radicand equals P as a polynomial becomes
// the one node sqrt(P), and the parts of F that lie in ℚ(x)(√P) are brought
// to the normal form A/D + (B/D)·sqrt(P) (sqrt_normal_form::normalize).
// Otherwise F unchanged. A budget stop is the error value; shared
// sub-expressions are walked once.
std::expected<ExprId, budget::BudgetError> normalize_on_curve(ExprId F, ExprId P, ExprId x, ExprPool& pool);

// The verdict and, with kTorsion, the order of the class.
struct TorsionResult {
  TorsionVerdict verdict = kUndecided;
  uint64_t order = 0;
  // The budget's refusal when it stopped the test (the verdict is then
  // kUndecided).
  std::optional<budget::BudgetError> stop = std::nullopt;
  friend bool operator==(const TorsionResult&, const TorsionResult&) = default;
};

// kUndecided for a budget stop.
inline TorsionResult torsion_stopped(const budget::BudgetError& refusal) { return {kUndecided, 0, refusal}; }
// kUndecided for a step that could not run, carrying the budget's stop when
// that is why.
inline TorsionResult torsion_undecided(const CurveRefusal& why) {
  if (const budget::BudgetError* stop = why.budget_refusal()) return torsion_stopped(*stop);
  return {kUndecided, 0};
}

// A rational point with an integer multiplicity (any sign; 0 contributes
// nothing).
struct IntegralPlace {
  Rational x;
  Rational y;
  Integer mult;
};

// The largest odd candidate prime of the reduction test, and the number of
// primes whose orders it combines.
inline constexpr uint64_t kMaxReductionPrime = 199;
inline constexpr std::size_t kReductionPrimes = 4;
// The most single additions the order searches of one test perform over all
// its primes together; a prime whose search would exceed what is left is
// searched only that far and, if capped, not recorded.
inline constexpr uint64_t kMaxReductionAdditions = uint64_t{1} << 18;

// num · den⁻¹ modulo p; nothing when p divides the denominator.
std::optional<uint64_t> rational_mod_p(const Rational& q, uint64_t p);
// rational_mod_p on every coefficient, trimmed; nothing at the first failure.
std::optional<PolyModP> poly_mod_p(std::span<const Rational> coefficients, uint64_t p);
// q^e (e < 0: the reciprocal of q^|e|; q = 0 with e < 0 panics).
Rational rational_pow(const Rational& q, int64_t e);

// The order over ℚ that the orders N at the primes p of `pairs` leave: for
// every prime ℓ dividing some N, the ℓ-adic valuations at the primes other
// than ℓ must agree (e), and the valuation at p = ℓ may not exceed e; the
// result is the product of the ℓ^e. Nothing when they disagree (the class is
// then not torsion); 0 when the product does not fit 64 bits.
std::optional<uint64_t> combine_orders(std::span<const std::pair<uint64_t, uint64_t>> pairs);

// The test on y² = f(x), f of odd degree 2g + 1 ≥ 5 (any other f:
// kUndecided).
TorsionResult torsion_by_reduction(const RatUniPoly& f, std::span<const IntegralPlace> places,
                                   std::span<const ResidueFamily> families);

// The curve with the rational simple root r of the even-degree P moved to
// infinity (x = r + 1/X, Y = y·X^(d/2)): the reversed P(x + r), of degree
// d − 1, and the mapped places; nothing when r is not a simple root or a
// place lies over r.
std::optional<std::pair<RatUniPoly, std::vector<IntegralPlace>>> move_root_to_infinity(
    const RatUniPoly& P, const Rational& r, std::span<const IntegralPlace> places);

// The family with trimmed m and B and the multiplicity `mult`; nothing when
// `mult` is 0.
std::optional<ResidueFamily> scale_family(const ResidueFamily& family, const Integer& mult);

// The torsion test of the residue divisor on yⁿ = P (n = 2, deg P ≥ 5):
// places weighted by their residues, families by their multiplicities.
TorsionResult residue_divisor_torsion(uint64_t n, const RatUniPoly& P, std::span<const ResiduePlace> places,
                                      std::span<const ResidueFamily> families);

}  // namespace tessaryn::jacobian_torsion
