// A fraction of integer multivariate polynomials with their greatest common
// divisor cancelled, for the rational-function arithmetic of the equation
// solvers.
#pragma once

#include <utility>

#include "poly/multipoly.h"

namespace tessaryn::ode {

// (numerator / g, denominator / g), g the gcd (its integer content
// included); copies of the inputs when either is the constant 1, when g is
// 1, or when the gcd or an exact division cannot be formed.
std::pair<poly::MultiPoly, poly::MultiPoly> cancel_common_factor(const poly::MultiPoly& numerator,
                                                                 const poly::MultiPoly& denominator);

}  // namespace tessaryn::ode
