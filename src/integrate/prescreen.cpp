#include "integrate/prescreen.h"

#include <cmath>

#include "eval/tree_f64.h"

namespace tessaryn::integrate::gate {

bool prescreen_box(ExprId expr, ExprId var, const ExprPool& pool, double lo, double hi) {
  const double w = hi - lo;
  for (const double t : kPrescreenPositions) {
    const double x = lo + w * t;
    const auto v = jit::eval_univariate(expr, var, pool, x);
    if (!v || !std::isfinite(*v)) return false;
  }
  return true;
}

}  // namespace tessaryn::integrate::gate
