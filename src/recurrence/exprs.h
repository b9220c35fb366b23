// Expression builders shared by the recurrence solvers (internal to this
// folder).
#pragma once

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::recurrence {

// An Integer node when the denominator of q is 1, else a canonical Rational.
ExprId rational_expr(ExprPool& pool, const Rational& q);
// Mul[a, Pow(b, -1)], interned without simplification.
ExprId quotient(ExprPool& pool, ExprId a, ExprId b);
// The square root of the positive rational p/q (lowest terms) as
// sqrt(p*q) / q: the function application "sqrt" of the Integer p*q over
// the Integer q, interned without simplification.
ExprId sqrt_of_rational(ExprPool& pool, const Rational& d);

}  // namespace tessaryn::recurrence
