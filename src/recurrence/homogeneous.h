// Closed forms of homogeneous linear recurrences of order 1 and 2 with
// constant rational coefficients and the initial values u(0), u(1).
#pragma once

#include <expected>
#include <span>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "recurrence/errors.h"

namespace tessaryn::recurrence {

// The sequence u with c_0*u(n) + c_1*u(n+1) + ... + c_k*u(n+k) = 0 and
// u(i) = initials[i], as an expression in n. Order 1 gives u0*rho^n; order 2
// with two distinct real roots gives A*r1^n + B*r2^n, with a double root r
// (u0 + n*(u1 - u0*r)/r)*r^n. Refused with UnsupportedOrder: fewer than two
// or more than three coefficients, a zero leading coefficient, complex roots
// (a negative discriminant) and a double root at 0; with InitialCount when
// the number of initial values differs from the order (tested first);
// Stopped, carrying the refusal, when the budget stops the simplification.
std::expected<ExprId, LinearRecurrenceError> solve_linear_homogeneous(ExprPool& pool, ExprId n,
                                                                      std::span<const Rational> coeffs,
                                                                      std::span<const ExprId> initials);

}  // namespace tessaryn::recurrence
