// The continuity check of antiderivatives of integrands with radicals.
//
// An antiderivative of an integrand continuous on an interval is continuous
// there. Answers built from sqrt(S^2 Q) as a rational multiple of it over S
// (and similar forms from substitutions) differentiate back everywhere but
// change sign where S does, so F(b) - F(a) is wrong across such a point.
// find_jump scans F along a fixed grid of the real line and bisects every
// step whose change is too large for the integrand's size there: a step
// that keeps a change of F while the integrand stays bounded and the width
// shrinks to nothing is a jump. A step where the integrand grows without
// bound (a pole, a non-integrable singularity) is not one, and points where
// either side has no real value are skipped.
#pragma once

#include <expected>
#include <optional>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::integrate {

// The grid of find_jump: kJumpGridSteps equal steps over
// [-kJumpGridHalfWidth, kJumpGridHalfWidth], shifted off simple rationals.
inline constexpr int kJumpGridSteps = 800;
inline constexpr double kJumpGridHalfWidth = 8.0;

// A point of the grid where F jumps while f stays bounded, or nothing; the
// budget's refusal (also recorded in the thread's slot) when it stops the
// scan. F and f are evaluated in double precision with var bound (no other
// symbol).
std::expected<std::optional<double>, budget::BudgetError> find_jump(ExprId F, ExprId f, ExprId var,
                                                                   const ExprPool& pool);

}  // namespace tessaryn::integrate
