// The choice between the two parallel simplifiers (simplify/parallel.h).
//
// With fewer than eight worker threads the level-scheduled driver is chosen
// without looking at the expression. Otherwise the shape of the DAG
// decides: with n distinct nodes and height h, a ratio n / (h + 1) of at
// least 8 (a wide expression, such as a large sum of independent terms)
// picks fork-join, a smaller one (a deep or narrow expression) picks
// level-scheduled. Every child counts here: operands, base and exponent,
// piecewise conditions, values and default, predicate operands, quantifier
// variable and body, the BigO argument and the three parts of a root sum;
// a shared subexpression counts once. The walk is iterative, so depth does
// not matter.
#pragma once

#include <expected>
#include <string_view>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::dispatch {

enum class Strategy : uint8_t { ForkJoin = 0, LevelScheduled = 1 };

// "fork_join" or "level_scheduled".
std::string_view strategy_name(Strategy s) noexcept;

struct DagShape {
  uint64_t nodes = 0;
  uint32_t height = 0;
};

// The distinct node count n and the height h of the DAG below `expr`, or
// the refusal that stopped the walk.
std::expected<DagShape, budget::BudgetError> dag_shape_or_stop(ExprId expr, const ExprPool& pool);

// The choice for `workers` worker threads, or the refusal that stopped the
// walk over the DAG (below eight workers nothing is walked).
std::expected<Strategy, budget::BudgetError> choose_strategy_for_or_stop(ExprId expr, const ExprPool& pool,
                                                                         int workers);

// The choice for the worker count the calling thread sees
// (simplify::worker_count).
std::expected<Strategy, budget::BudgetError> choose_strategy_or_stop(ExprId expr, const ExprPool& pool);

// The chosen driver with the default settings (no facts, 100 passes, no
// expansion), or the refusal that stopped the choice or the run.
std::expected<Derived, budget::BudgetError> simplify_auto_or_stop(ExprId expr, ExprPool& pool);

}  // namespace tessaryn::dispatch
