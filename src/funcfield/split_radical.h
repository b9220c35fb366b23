// An expression built from one square-root node y (y² = c) by sums,
// products and integer powers, rewritten as P + Q·y with P and Q free of y:
// the expression-level form of the (p + q·y) elements of the function field.
#pragma once

#include <cstdint>
#include <optional>

#include "kernel/pool.h"

namespace tessaryn::radical_split {

// P + Q·y.
struct RadicalParts {
  ExprId p;
  ExprId q;
};

// Nothing when e is not built from y by the handled operations (sums,
// products, integer powers up to 64 in magnitude; y inside a function or
// under a non-integer power is not split out); otherwise P + Q·y equal to
// e under y² = c. This is the integrator's splitter
// (integrate::sqrt_dispatch::split_by_sqrt) under the function-field name.
std::optional<RadicalParts> split_over_radical(ExprId e, ExprId y, ExprId c, ExprPool& pool);
// (a·a′ + b·b′·c, a·b′ + b·a′).
RadicalParts mul_parts(const RadicalParts& x, const RadicalParts& z, ExprId c, ExprPool& pool);
// (a + b·y)^n for any 64-bit n: squaring on |n| taken as an unsigned word
// (n = −2^63 included), negative powers through the conjugate over the norm.
RadicalParts pow_parts(const RadicalParts& x, int64_t n, ExprId c, ExprPool& pool);

}  // namespace tessaryn::radical_split
