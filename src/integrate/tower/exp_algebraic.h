// The exponential of an algebraic argument: f = R·exp(β) with β and R in
// the radical function field F = ℚ(x)[y]/(yⁿ − a). An elementary
// antiderivative is then v·exp(β) with v ∈ F solving v' + β'·v = R, so the
// Risch equation over F decides the integral: a solution (accepted after a
// numeric check of the derivative), a proof that none exists (only when
// yⁿ − a is irreducible over ℚ(x)), or a refusal.
#pragma once

#include <expected>
#include <vector>

#include "budget/budget.h"
#include "kernel/walk.h"

#include "integrate/tower/tower.h"

namespace tessaryn::exp_algebraic {

// Integrated, Failed (non-elementary, undecided or a budget stop), or
// NotApplicable when f has another shape or the conversion into F fails.
RischCaseOutcome integrate_exp_of_algebraic(ExprId f, ExprId x, ExprPool& pool);

// The exp(β) nodes of f with an algebraic argument, each once; the walk's
// outcome (kStopped, with the refusal, when the budget stopped it).
walk::WalkedOutcome collect_algebraic_exponentials(ExprId e, ExprId x, const ExprPool& pool,
                                                   std::vector<ExprId>& out);
// β contains x, no exponential or logarithm of x, and one radical of a
// polynomial.
bool is_algebraic_argument(ExprId beta, ExprId x, const ExprPool& pool);
// G' against f in double precision at 0.55, 1.3, 2.1, 3.4: at least two
// points agree and none disagrees (a non-finite derivative where f is finite
// disagrees). Where the doubles differ, the difference is evaluated again as
// 256-bit balls and must be proved tiny at two points and nowhere non-zero.
// A budget stop of the derivative or its simplification is the refusal.
std::expected<bool, budget::BudgetError> numeric_check(ExprId G, ExprId f, ExprId x, ExprPool& pool);

}  // namespace tessaryn::exp_algebraic
