// The folder src/sum holds symbolic summation and products: the term-ratio recogniser, Gosper's
// algorithm with the exact dispersion set, the sum drivers (telescoped definite sums with their
// pole checks, symbolic geometric series, even Basel series), WZ-pair verification, products of
// rational functions through Gamma functions, sums and products to an infinite bound as limits of
// their finite closed forms, `SumError`, `ProductError`.
//
// The summation operations: indefinite and definite sums of hypergeometric
// terms, and the check of a WZ pair.
//
//   sum_indefinite(t, k)        an antidifference T, T(k+1) - T(k) = t(k),
//                               by Gosper's algorithm; a term g(k + c)
//                               whose symbols besides k enter as an offset
//                               c of k (1/((k+a)(k+a+1))) through the
//                               antidifference of g taken at k + c;
//   sum_definite(t, k, lo, hi)  Σ_{k=lo}^{hi} t: the telescoped value
//                               T(hi+1) - T(lo) after the pole check, else
//                               the geometric series of a symbolic ratio.
//                               A shifted term g(k + c) keeps its poles
//                               below the range under lo + c - p > 0 (p
//                               the largest pole of g), a side condition of
//                               the step unless the domains decide it.
//                               For hi = ∞ the even Basel series
//                               Σ_{k>=1} c/k^p first. An infinite bound
//                               (hi = ∞, lo = −∞) is never substituted into
//                               a closed form: the value is the limit of
//                               the finite sum's closed form as the bound
//                               tends to infinity (sum/infinite_bound.h);
//                               divergent and undecided infinite sums are
//                               refused, never guessed. For hi < lo the
//                               Karr convention holds: the value is
//                               T(hi+1) - T(lo), not 0.
//   verify_wz_pair(F, G, n, k)  whether F(n+1,k) - F(n,k) = G(n,k+1) - G(n,k)
//                               is proved, exactly in ℚ(n)(k).
//
// Every answer carries one derivation step with a fixed rule name:
// "gosper_indefinite", "gosper_definite_telescope",
// "geometric_symbolic_ratio" (side condition q - 1 ≠ 0 for the ratio q),
// "basel_zeta_even". Failures are SumError values; a failure that a budget
// stop caused is SumError::Kind::Stopped, which carries the refusal (its
// own code E-BUDGET-00n and message).
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "kernel/pool.h"
#include "kernel/walk.h"
#include "simplify/rule.h"
#include "sum/errors.h"

namespace tessaryn::sum {

struct SumResult {
  Derived derived;  // the value and its one-step derivation
  // The antidifference G (G(k+1) - G(k) = summand) the answer was built
  // from; absent for the Basel series and every sum with an infinite bound.
  std::optional<ExprId> antidifference;
};

std::expected<SumResult, SumError> sum_indefinite(ExprId expr, ExprId k, ExprPool& pool);
std::expected<SumResult, SumError> sum_definite(ExprId expr, ExprId k, ExprId lo, ExprId hi, ExprPool& pool);
// The value of Σ_{k=1}^{∞} c/k^p for even 2 <= p <= 60 (C·ρ·π^p with
// ρ·π^p = ζ(p)); nothing for every other sum.
std::optional<ExprId> basel_sum(ExprId expr, ExprId k, ExprId lo, ExprId hi, ExprPool& pool);
// True only when the WZ relation is proved: equal simplified differences,
// equal elements of ℚ(n, k), or -- for terms with gamma, factorial,
// binomial and exponential factors -- the identity of the term ratios
// F(n+1,k)/F(n,k) - 1 = (G/F)(n,k+1) F(n,k+1)/F(n,k) - (G/F)(n,k) in
// ℚ(n)(k), with G/F rational. False means "not established". A budget stop
// is SumError's Stopped value.
std::expected<bool, SumError> verify_wz_pair(ExprId F, ExprId G, ExprId n, ExprId k, ExprPool& pool);

// The bases of the powers with a negative Integer or Rational exponent,
// walking sums, products, powers (base and exponent) and function
// arguments; the budget's refusal when it stops the walk.
std::expected<std::vector<ExprId>, budget::BudgetError> negative_power_bases(ExprId expr, const ExprPool& pool);
// Whether the expression holds 0 raised to a negative Integer or Rational
// power (same walk): kFound, kAbsent, or kStopped when the budget stops
// the search, which carries the refusal (also left in the pending slot).
walk::SearchOutcome is_undefined(ExprId expr, const ExprPool& pool);

}  // namespace tessaryn::sum
