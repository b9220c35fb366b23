/*
 * Builds the three products that dot_with in vector.cpp adds up and simplifies as one sum.
 */
#include "vector/vector3.h"

namespace tessaryn::vector3 {

std::array<ExprId, 3> component_products(const std::array<ExprId, 3>& a, const std::array<ExprId, 3>& b,
                                         ExprPool& pool) {
  return {pool.mul({a[0], b[0]}), pool.mul({a[1], b[1]}), pool.mul({a[2], b[2]})};
}

}  // namespace tessaryn::vector3
