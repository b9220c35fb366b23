// Small operations on three-component vectors of expressions.
#pragma once

#include <array>

#include "kernel/pool.h"

namespace tessaryn::vector3 {

// The products a[i]·b[i], i = 0, 1, 2, each built by ExprPool::mul from
// [a[i], b[i]] and not simplified: the terms of a dot product.
std::array<ExprId, 3> component_products(const std::array<ExprId, 3>& a, const std::array<ExprId, 3>& b,
                                         ExprPool& pool);

}  // namespace tessaryn::vector3
