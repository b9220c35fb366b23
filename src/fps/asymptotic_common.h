// Shared routines of the asymptotic methods: the rules by which they read
// expressions as fractions over ℚ (poly/ratfn.h), the rational roots of a
// polynomial that splits over ℚ, and all complex roots of a polynomial with
// double coefficients (Durand–Kerner).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"

namespace tessaryn::fps::asymptotic_common {

struct ComplexRoot {
  double re = 0;
  double im = 0;
};

// The rules of ratfn::expr_to_qx_fraction for generating functions and
// recurrence coefficients: Integer leaves of any size, Integer exponents
// with |e| ≤ 64, products and powers admitted by size and polled (shared
// subterms make an expression of a few nodes denote a product of any size).
inline constexpr ratfn::ExprRules kFractionRules{
    .max_exponent = 64, .work = ratfn::Work::Admitted};

// expr as a fraction in `var` by kFractionRules, its size admitted first: a
// walk over the shared nodes bounds the degrees of the numerator and the
// denominator the conversion forms, and a fraction whose coefficient vectors
// alone the budget's allocation admission refuses (larger than physical
// memory, the address space or the frame's byte limit) is not formed.
// Nothing when expr is not such a fraction, or the refusal when the size is
// refused or the budget stops the work (recorded in the thread's slot as
// well, as the budget's poll records it). A fraction made while a
// stop was met inside the conversion may be a placeholder: the caller's next
// poll answers that stop.
std::expected<std::optional<RatFn>, budget::BudgetError> to_fraction_or_stop(ExprId expr, ExprId var,
                                                                             const ExprPool& pool);

// The complex roots of c₀ + c₁x + … (Durand–Kerner, at most 2000 sweeps,
// each charged to the budget); nothing for no coefficients or no
// convergence, and nothing with the refusal in the thread's slot when the
// budget stops the sweeps; empty for a constant.
std::optional<std::vector<ComplexRoot>> complex_roots(const std::vector<double>& c);
// complex_roots, or the refusal when the budget stops the sweeps (recorded
// in the thread's slot as well).
std::expected<std::optional<std::vector<ComplexRoot>>, budget::BudgetError> complex_roots_or_stop(
    const std::vector<double>& c);

}  // namespace tessaryn::fps::asymptotic_common
