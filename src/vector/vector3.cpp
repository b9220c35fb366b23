#include "vector/vector3.h"

namespace tessaryn::vector3 {

std::array<ExprId, 3> component_products(const std::array<ExprId, 3>& a, const std::array<ExprId, 3>& b,
                                         ExprPool& pool) {
  return {pool.mul({a[0], b[0]}), pool.mul({a[1], b[1]}), pool.mul({a[2], b[2]})};
}

bool unit_scale_factors(const vector::Coordinates& chart, const ExprPool& pool) { return chart.is_cartesian(pool); }

}  // namespace tessaryn::vector3
