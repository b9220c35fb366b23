// The distinct square roots that occur in an expression.
#pragma once

#include <vector>

#include "kernel/pool.h"

namespace tessaryn {

// Appends to `out`, in the order of first visit, each distinct one-argument
// "sqrt" application of `e` that is not inside another one; walks function
// arguments, sum and product operands, and the base then the exponent of
// powers, and nothing else (piecewise, predicates, ...). Only reads the pool.
void collect_sqrt_subterms(ExprId e, const ExprPool& pool, std::vector<ExprId>& out);

}  // namespace tessaryn
