// Coates' construction of the logarithmic part on y² = P(x), deg P ≥ 3 (an
// even-degree P through the model with a rational root moved to infinity):
// when the residue divisor D of the integrand is torsion of order N, the
// divisor N·D is principal, div(f) = N·D, and the logarithmic part is
// c·log(f) for a rational c. f is found by adding the points of N·D one at a
// time to a reduced divisor that tracks a function beside it
// (`TrackedDivisor`), all against the single place at infinity; the result
// must pass the antiderivative check before it is returned.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/curves/records.h"
#include "kernel/pool.h"
#include "poly/ratfn.h"
#include "simplify/rule.h"

namespace tessaryn::coates {

// The most point additions one construction performs (Σ |multiplicity| of
// N·D): each addition records one factor of the function, so the answer
// grows linearly and its coefficients roughly quadratically with it.
inline constexpr uint64_t kMaxPointAdditions = 256;

// A reduced divisor D(u, v) on Y² = F(X) and a function
// f = A(X)·Π_k (Y − lines_k(X)) / C(X) with
//   accumulated divisor = D(u, v) + div(f)   (against infinity).
struct TrackedDivisor {
  RatUniPoly u{Rational(1, 1)};
  RatUniPoly v{};
  RatUniPoly A{Rational(1, 1)};
  RatUniPoly C{Rational(1, 1)};
  std::vector<RatUniPoly> lines;
  RatUniPoly F;  // monic, odd degree 2g + 1
  int64_t g = 0;
};

// x − r.
RatUniPoly x_minus(const Rational& r);

// The operations on the divisor answer a budget stop of a charged product
// or division (or of the reduction's poll) as the budget's refusal, the
// divisor then left part-way.
using Step = std::expected<bool, budget::BudgetError>;
// Composition of (u, v) with the point (X, Y), without reduction; false on
// doubling a point with Y = 0 or when u does not divide v² − F.
Step compose_point_or_stop(TrackedDivisor& d, const Rational& X, const Rational& Y);
// Takes the point over X out of (u, v).
std::expected<void, budget::BudgetError> remove_point_or_stop(TrackedDivisor& d, const Rational& X);
// Cantor reduction to deg u ≤ g, recording each replaced v as a line and
// multiplying C by each new u; false when a division is not exact or the
// step cap is hit.
Step reduce_or_stop(TrackedDivisor& d);
// The accumulated divisor gains (X, Y); false on an inconsistency.
Step add_point_or_stop(TrackedDivisor& d, const Rational& X, const Rational& Y);

// The logarithmic part of ∫ (A + B·y) dx, y = √P, whose residue divisor has
// the finite places `places` (residues in their residue field) and is
// torsion of order N ≥ 1 (as found by find_order::torsion_order). For odd
// deg P the place at infinity is the base point and its record is ignored;
// for even deg P the first rational root r of P is moved to infinity
// (x = r + 1/X, Y = y·X^(deg P/2)) and places at infinity must carry residue
// 0. `integrand` holds A and B (coefficients of y⁰ and y¹). On success
// appends the step "genus2_coates_torsion_log" and returns the checked
// candidate; declined when deg P < 3, an even P has no rational root or a
// place at infinity with a residue, a place is off the curve, the
// additions would exceed kMaxPointAdditions, N·D does not reduce to the
// identity, or the candidate fails the antiderivative check; the budget's
// stop when it stops the root finding, the exact arithmetic, the
// simplifier or the checks.
CurveResult<ExprId> torsion_log_part(const RatUniPoly& P, std::span<const ResiduePlace> places, uint32_t N,
                                     std::span<const RatFn> integrand, ExprId var, ExprPool& pool,
                                     std::vector<RewriteStep>& steps);

}  // namespace tessaryn::coates
