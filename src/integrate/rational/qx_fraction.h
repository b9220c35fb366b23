// The rules of the integration code for expressions as fractions over ℚ(x),
// and the folding of squared imaginary units.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "kernel/pool.h"
#include "poly/ratfn.h"

namespace tessaryn {

namespace rational_integrate {

// An exponent read as a constant integer expression (alg_tower::eval_small_int
// to depth 8); nothing for anything else.
std::optional<int64_t> small_int_exponent(ExprId exp, const ExprPool& pool);

// The rules by which the integration code reads expressions as fractions
// over ℚ(x) (ratfn::expr_to_qx_fraction): exponents that evaluate to
// integers of absolute value below 2^32, Integer leaves of any size,
// products admitted by size, powers capped at degree 8192 and charged to the
// budget, and operands of a sum over the sum's denominator so far added by
// their numerators.
inline constexpr ratfn::ExprRules kQxFractionRules{
    .exponent = &small_int_exponent, .work = ratfn::Work::Admitted, .merge_equal_denominators = true};

// e as a reduced rational function of x read by these rules, nothing when
// it is none; the budget's refusal when it stops the reading or the
// reduction.
std::expected<std::optional<RatFn>, budget::BudgetError> reduced_ratfn_or_stop(ExprId e, ExprId x,
                                                                               const ExprPool& pool);

}  // namespace rational_integrate

namespace alg_tower {

// sqrt(−1)^2 → −1 inside sums, products and powers (not inside function
// arguments); every other node unchanged.
ExprId fold_sqrt_minus_one_squares(ExprId e, ExprPool& pool);

}  // namespace alg_tower
}  // namespace tessaryn
