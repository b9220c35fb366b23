// The double-precision pre-screen of sample boxes: before a box is
// evaluated exactly, the expression is evaluated at five interior points of
// it and the box is dropped when any of them has no finite value.
#pragma once

#include <expected>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::integrate::gate {

// The relative positions probed, in order, counted from lo (so a reversed
// box, lo > hi, is probed from lo towards hi). The end points themselves are
// never evaluated.
inline constexpr double kPrescreenPositions[5] = {0.02, 0.25, 0.5, 0.75, 0.98};

// True when expr, with var bound to lo + (hi - lo) t, has a finite value at
// every t of kPrescreenPositions (evaluated with jit::eval_univariate, in
// order, stopping at the first failure or non-finite value). Never fails.
bool prescreen_box(ExprId expr, ExprId var, const ExprPool& pool, double lo, double hi);
// prescreen_box with the budget's stop of an evaluation as the error.
std::expected<bool, budget::BudgetError> prescreen_box_or_stop(ExprId expr, ExprId var, const ExprPool& pool,
                                                               double lo, double hi);

// The probe of one check: captures the expression, the variable and the
// pool once and is applied to each candidate box.
struct Prescreen {
  ExprId expr;
  ExprId var;
  const ExprPool* pool;
  bool operator()(double lo, double hi) const { return prescreen_box(expr, var, *pool, lo, hi); }
};

}  // namespace tessaryn::integrate::gate
