// Continuity of an expression at a finite point, for the limit engine: a
// value found by substituting the point is the limit only where every
// operation of the expression is continuous at the values of its operands.
// Internal to src/calculus.
#pragma once

#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::limits {

// sin, cos and tan of n·π/2 + u (n an integer, u the rest of the argument)
// rewritten as ±sin u, ±cos u, tan u or −cos u·(sin u)^−1, bottom-up with the
// caller's memo. A zero or a pole at a multiple of π/2 then shows as sin(0)
// (exactly 0) instead of cos(π/2), whose double value 6e−17 passes for a
// number; tan(π/2) becomes a division by sin(0). The budget's refusal when
// it stops the walk.
std::expected<ExprId, budget::BudgetError> reduce_quarter_periods(ExprId e, ExprPool& pool,
                                                                  walk::NodeMemo<ExprId>& memo);

// Whether e is continuous at var = point (a finite expression), the
// parameters (symbols other than var and pi) taking generic values of
// their domains. Decided with 128-bit balls around the point: a denominator
// or a logarithm whose ball reaches zero, a power b^h with h depending on
// var whose base is not positive, a function whose ball at its argument is
// not finite and narrow (poles of tan, gamma, digamma, Ei …), a step
// function (sign, heaviside, arg, floor, ceil, round, diracdelta) whose
// argument's ball holds a jump, or a Piecewise condition that is undecided
// at the point all answer false. Functions outside the built-in set are
// taken as continuous.
bool continuous_at(ExprId e, ExprId var, ExprId point, ExprPool& pool);

}  // namespace tessaryn::limits
