// Exact decisions on constants for the limit, series and asymptotic code: whether a
// constant vanishes and which sign it has, by exact arithmetic, the zero test and
// rigorous balls, never by a double or a fixed tolerance. A constant as small as
// 10^-15 or exp(-1000) is non-zero here; one that no exact or ball test settles is
// undecided, and the callers decline or keep it rather than take it for zero.
#pragma once

#include <expected>
#include <optional>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "zero_test/zero_test.h"

namespace tessaryn::exact_sign {

// Whether `c` has no symbols (its value is one number).
bool is_constant(ExprId c, const ExprPool& pool);
// Each answers the refusal that stopped its zero test or ball evaluations
// (left pending on the thread as well, as the budget's poll leaves it) in
// place of its answer.
//
// Zero, NonZero or Undecided for a constant `c`: the zero test on it as given;
// when that is undecided, Zero for an exact ball 0 (erf(0)), and when `c` has
// no ball value at all (a function
// the balls do not cover), NonZero for a finite double value of magnitude above
// 1e-9. Never Zero by rounding. Undecided for an expression with symbols.
std::expected<zero_test::ZeroVerdict, budget::BudgetError> constant_verdict_or_stop(ExprId c, ExprPool& pool);
// Whether a constant `c` evaluates to the exact ball 0 at 128 bits (erf(0)):
// a proof that it is zero.
std::expected<bool, budget::BudgetError> is_exact_zero_ball_or_stop(ExprId c, const ExprPool& pool);
// Whether a constant `c` has a finite ball value at 128 bits (exp(1000),
// beyond the double range, has).
std::expected<bool, budget::BudgetError> has_finite_ball_or_stop(ExprId c, const ExprPool& pool);
// The sign of a constant `c`, −1, 0 or +1, when exact arithmetic or a ball at
// 128 or 512 bits proves it; nothing otherwise (also for an expression with
// symbols).
std::expected<std::optional<int>, budget::BudgetError> constant_sign_or_stop(ExprId c, ExprPool& pool);

}  // namespace tessaryn::exact_sign
