// simplify_expanded: products and powers of sums multiplied out, then the
// default rules with expansion switched on.
#pragma once

#include <expected>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::simplify {

// The polynomial pre-pass (simplify/poly_expand.h) when the expression's
// depth is at most 256 and it holds something to expand, then the default
// rules with the expansion rules (at most 100 passes). The log is the
// pre-pass's "expand_polynomial" steps, then the engine's steps; the limit
// steps of both end the passes. A budget refusal in the pre-pass ends the
// call at once with the value reached (the refusal waits in the thread's
// pending slot).
Derived simplify_expanded(ExprId expr, ExprPool& pool);
// simplify_expanded, or the refusal that stopped the pre-pass or the run:
// its own, or one left pending on the thread before or during it (which
// stays pending as well).
std::expected<Derived, budget::BudgetError> simplify_expanded_or_stop(ExprId expr, ExprPool& pool);

}  // namespace tessaryn::simplify
