// Small helpers beside the elliptic logarithmic part that other square-root
// routes use too: a double-precision evaluator of the expressions that
// integration produces, for the numeric checks of candidate antiderivatives,
// and a one-line description of the curve y^2 = P for messages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"

namespace tessaryn::genus1_log {

// The value of e at var = t in double precision: numbers, sums, products,
// powers (C pow) and the one-argument functions exp, log, sqrt and cbrt.
// Nothing for any other node (another symbol, a float, another function,
// piecewise, predicates, quantifiers, BigO, RootSum) or when an operand has
// none. There is no domain check: log or sqrt of a negative value is a NaN,
// which is present; callers test finiteness.
// The walk polls the budget: a stop answers the budget's refusal (also
// recorded).
std::expected<std::optional<double>, budget::BudgetError> eval_at_point_or_stop(ExprId e, ExprId var,
                                                                              const ExprPool& pool, double t);

// "on y² = P, deg P = {d} squarefree ⇒ genus {g}" for a squarefree P, else
// "on y² = P, deg P = {d}, genus not determined (P is not squarefree, so
// ⌊(deg P − 1)/2⌋ does not describe the normalised curve)"; d is -1 for the
// zero polynomial.
std::string describe_curve(const RatUniPoly& P);

}  // namespace tessaryn::genus1_log
