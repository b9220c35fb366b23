// Rational functions whose coefficients hold radical constants (√2, 3^(1/3),
// √2 beside √3). The constants generate a number field K; a fraction A/D
// over K(x) is rewritten as Σ_j β_j·N_j/D_ℚ, where β_j runs over a basis of
// K over ℚ (1, √n; 1, a^(1/m), a^(2/m), …; 1, √a, √b, √a·√b), D_ℚ is the
// least monic polynomial over ℚ that D divides and the N_j lie in ℚ[x]. A
// radical constant is thereby a constant of the coefficient field, never a
// generator: integration stays over ℚ(x), one fraction per basis element,
// and its answers keep the real forms of the rational integrator.
//
// Everything is exact. Every failure is an absent result; a budget stop is
// the error (the refusal, also recorded in the thread's slot), never nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "integrate/risch/nf_poly.h"
#include "kernel/pool.h"
#include "nfield/field.h"

namespace tessaryn::k_rational_integrate {

// The largest degree of D_ℚ searched (deg D · [K:ℚ] bounds it).
inline constexpr int64_t kMaxRationalMultipleDegree = 96;

// The least monic polynomial over ℚ that d divides in K[x]: the minimal
// polynomial of x over ℚ in the algebra K[x]/(d), found as the first linear
// dependence among 1, x, x², … modulo d. Nothing for a zero or constant d or
// above kMaxRationalMultipleDegree; the stop when the budget stops it.
std::expected<std::optional<RatUniPoly>, budget::BudgetError> rational_multiple(const numfield::NumberField& k,
                                                                               const NfPoly& d);

// One coordinate of a part: num/den over ℚ, reduced, den monic (den = 1 for
// a polynomial; num empty for zero).
struct RationalPart {
  RatUniPoly num;
  RatUniPoly den;
  ExprId expr = 0;  // num/den as an expression of the pool
};

// parts[i] = Σ_j constants[j]·coordinates[j][i].
struct ConstantSplit {
  std::vector<ExprId> constants;                      // β_j; only those with a non-zero coordinate
  std::vector<std::vector<RationalPart>> coordinates;  // [j][i]
};

// Splits every expression of `parts` (sums, products and integer powers of
// var, rational numbers and radical constants) over the basis of the field
// of their radical constants. Nothing when no part has a radical constant,
// when the constants do not form one of the fields of
// exp_case::find_constant_extension, when a part is not such a fraction or
// has a zero denominator, or when a step is refused; the stop when the budget
// stops a step.
std::expected<std::optional<ConstantSplit>, budget::BudgetError> split_over_constants(std::span<const ExprId> parts,
                                                                                     ExprId var, ExprPool& pool);

// ∫ f dx for a rational function f over K(x) with radical constants:
// Σ_j β_j·∫ f_j dx by the rational integrator over ℚ(x). Nothing when f does
// not split (see above) or a part's integration declines; the stop when the
// budget stops a step. Not simplified.
std::expected<std::optional<ExprId>, budget::BudgetError> integrate_over_constants(ExprId f, ExprId var,
                                                                                   ExprPool& pool);

}  // namespace tessaryn::k_rational_integrate
