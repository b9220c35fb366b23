// Expressions read as polynomials Σ c_k·θ^k in a tower generator θ with
// expression coefficients (unsimplified sums whose first term is the
// Integer 0), and small expression tests of the level integrators.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::tower {

// The largest number of new coefficient slots one growth may add when no
// budget frame sets a step limit.
inline constexpr uint64_t kMaxGrowth = uint64_t{1} << 26;

// The coefficients of expr as a polynomial in θ, or nothing when it is not
// one; the budget's refusal (also recorded in the pending slot) when growing
// the list was refused or a poll stops the reading. The reading polls only
// where it grows or multiplies out, so that a read without work succeeds
// under a cancel; it never discards a refusal already pending.
std::expected<std::optional<std::vector<ExprId>>, budget::BudgetError> poly_coefficients_or_stop(ExprId expr,
                                                                                                 ExprId theta,
                                                                                                 ExprPool& pool);
// Adds multiplier·expr to the coefficient list: false when expr is not a
// polynomial in θ within `depth` levels, the budget's refusal on a stop.
std::expected<bool, budget::BudgetError> collect_poly_terms(ExprId expr, ExprId theta, ExprPool& pool,
                                                            std::vector<ExprId>& list, ExprId multiplier, int depth);
// Makes `index` a valid position (new slots the Integer 0), admitted against
// the cancel flag, the wall clock and the step limit of the innermost frame
// (kMaxGrowth without one); a refusal is answered and also recorded in the
// pending slot.
budget::CheckResult grow_with_zeros(std::vector<ExprId>& list, uint64_t index, ExprPool& pool);
// (f1·…·fn)^k as [f1^k, …, fn^k] for a small integer k.
std::optional<std::vector<ExprId>> distribute_power(ExprId expr, ExprPool& pool);
bool is_integer_one(ExprId expr, const ExprPool& pool);

}  // namespace tessaryn::tower
