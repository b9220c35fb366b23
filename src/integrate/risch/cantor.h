// Cantor's reduction of a Mumford pair (u, v) on the curve y² = D(x) over
// ℚ: u monic dividing D − v², reduced until deg u ≤ bound, keeping every
// replaced v and the product of the new u's.
//
// The degree of u falls at each step when D has odd degree 2·bound + 1,
// but not for every even-degree D; the number of steps is capped (hitting
// the cap is a refusal, not a failed pair) and the budget polled, a stop
// answered as the budget's refusal.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "budget/budget.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

struct ReductionState {
  RatUniPoly u;
  RatUniPoly v;
  RatUniPoly product;
  std::vector<RatUniPoly> history;
  const RatUniPoly& curve;
  int64_t bound = 0;
};

namespace rational_rde {

inline constexpr int kMaxCantorSteps = 256;

enum class CantorResult : uint8_t {
  Reduced,      // deg u ≤ bound
  NotDivisible, // a step found that u does not divide D − v²
  Refused,      // the step cap was hit
};

// The reduction's outcome; the budget's refusal (also recorded) when it
// stops a step, the pair then left part-way.
std::expected<CantorResult, budget::BudgetError> cantor_reduce(ReductionState& state);

}  // namespace rational_rde
}  // namespace tessaryn
