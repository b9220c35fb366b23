// Expressions read as polynomials Σ c_k·θ^k in a tower generator θ with
// expression coefficients (unsimplified sums whose first term is the
// Integer 0), and small expression tests of the level integrators.
#pragma once

#include <optional>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::tower {

// The largest number of new coefficient slots one growth may add when no
// budget frame sets a step limit.
inline constexpr uint64_t kMaxGrowth = uint64_t{1} << 26;

// Nothing at once when a refusal is already pending. Nothing when the expression
// is not a polynomial in θ, or when growing the list was refused (then the
// refusal waits in the pending slot).
std::optional<std::vector<ExprId>> poly_coefficients(ExprId expr, ExprId theta, ExprPool& pool);
bool collect_poly_terms(ExprId expr, ExprId theta, ExprPool& pool, std::vector<ExprId>& list, ExprId multiplier,
                        int depth);
// Makes `index` a valid position (new slots the Integer 0), admitted against
// the cancel flag, the wall clock and the step limit of the innermost frame
// (kMaxGrowth without one); a refusal is left in the pending slot.
bool grow_with_zeros(std::vector<ExprId>& list, uint64_t index, ExprPool& pool);
// (f1·…·fn)^k as [f1^k, …, fn^k] for a small integer k.
std::optional<std::vector<ExprId>> distribute_power(ExprId expr, ExprPool& pool);
bool is_integer_one(ExprId expr, const ExprPool& pool);

}  // namespace tessaryn::tower
