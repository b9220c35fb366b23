/*
 * Rejects an interval at the first probe without a finite value; the bool form delegates to the
 * one that reports budget stops.
 */
#include "integrate/prescreen.h"

#include <cmath>

#include "eval/tree_f64.h"

namespace tessaryn::integrate::gate {

std::expected<bool, budget::BudgetError> prescreen_box_or_stop(ExprId expr, ExprId var, const ExprPool& pool,
                                                               double lo, double hi) {
  // Signed: lo = 2, hi = 1 gives w = -1 and a first probe at 1.98.
  const double w = hi - lo;
  for (const double t : kPrescreenPositions) {
    const double x = lo + w * t;
    const auto v = jit::eval_univariate_or_stop(expr, var, pool, x);
    if (!v) return std::unexpected(v.error());
    if (!*v || !std::isfinite(**v)) return false;
  }
  return true;
}

bool prescreen_box(ExprId expr, ExprId var, const ExprPool& pool, double lo, double hi) {
  const auto r = prescreen_box_or_stop(expr, var, pool, lo, hi);
  // A budget stop also becomes false here, indistinguishable from a failed probe.
  return r && *r;
}

}  // namespace tessaryn::integrate::gate
