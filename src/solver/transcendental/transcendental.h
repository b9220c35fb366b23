// One equation f(x) = 0 in closed form when f is affine in a single
// trigonometric kernel (sin, cos, tan of an affine argument), has the
// Lambert-W shape A·exp(arg) + B with A a constant multiple of arg, or is a
// polynomial of degree at most 2 in a single exp or log kernel.
//
// Partial answers by design: inverse trigonometric functions and W are
// taken on their principal branch (W₀), so the trigonometric and Lambert
// shapes give at most one solution and no integer families.
//
// The Lambert argument z must satisfy z >= -1/e; the test encloses e^-1 in
// a ball (a rational z is never exactly -1/e, so raising the precision
// decides it); below the bound the answer is the empty list.
//
// Walks stop 256 levels below their start.
#pragma once

#include <optional>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::transcendental {

// The solutions (at most two; empty when the recognised shape has no real
// solution), or nothing when no shape applies or its closed form is out of
// reach.
std::optional<std::vector<ExprId>> solve_transcendental(ExprId e, ExprId x, ExprPool& pool);

// The factors of a Mul node; nothing for any other node.
std::optional<std::vector<ExprId>> mul_factors(ExprId e, const ExprPool& pool);

}  // namespace tessaryn::transcendental
