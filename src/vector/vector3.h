// Small operations on three-component vectors of expressions.
#pragma once

#include <array>

#include "kernel/pool.h"
#include "vector/coordinates.h"

namespace tessaryn::vector3 {

// The products a[i]·b[i], i = 0, 1, 2, each built by ExprPool::mul from
// [a[i], b[i]] and not simplified: the terms of a dot product.
std::array<ExprId, 3> component_products(const std::array<ExprId, 3>& a, const std::array<ExprId, 3>& b,
                                         ExprPool& pool);

// Each of the chart's scale factors h1, h2, h3 is the Integer 1 (a Rational,
// Float or symbolic 1 does not count): the Cartesian case.
bool unit_scale_factors(const vector::Coordinates& chart, const ExprPool& pool);

}  // namespace tessaryn::vector3
