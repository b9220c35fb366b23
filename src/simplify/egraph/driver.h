// The folder src/simplify/egraph holds the e-graph simplifier: translation of expressions into
// engine programs and back, the fixed preludes and schedules, the driver with its per-thread cache
// of prepared e-graphs, the folding passes after extraction, the trigonometric rule list.
//
// The e-graph simplifier: simplification of one expression by equality
// saturation in the engine of saturation/.
//
// The driver decides whether the engine may see the expression, writes the
// engine program (simplify/egraph/program.h) with the expression as a term
// of the datatype Expr (simplify/egraph/translate.h), runs it on a copy of a
// prepared e-graph, turns the extracted cheapest term back into pool nodes
// and applies the folding passes (simplify/egraph/fold.h). Its derivation
// log holds at most one step.
//
// - A non-commutative expression, one that mentions infinity or a
//   non-finite float, and one in which a power with a negative numeric
//   exponent has a base that is zero (a literal zero, or one the zero test
//   decides is zero) goes to the rewrite engine instead (rules::simplify),
//   whose result is returned as it is.
// - With a node limit, an input with more distinct nodes comes back
//   unchanged with the single step "egraph_node_limit_exceeded".
// - When some power's base may be zero (the zero test cannot decide it),
//   the cancellation rewrites x·x^-1 -> 1 are left out of the program.
// - An engine failure of any kind (a constant-folding overflow of the
//   engine's 64-bit integers included) is not reported: the input stands
//   in for the extracted term and still goes through the folding passes.
// - A budget refusal (deadline, steps, memory, cancellation) met anywhere
//   in it -- the zero test, the engine, the folding passes, the rewrite
//   engine's run for the inputs it takes -- is the answer of
//   simplify_egraph_or_stop, left in the calling thread's pending slot as
//   well.
// - The engine never touches files: the prepared e-graphs refuse include,
//   input and output.
//
// Every walk is iterative, so the driver takes expressions of any depth.
// The result is "egraph_simplify" (before: the input, after: the value)
// when the value's id differs from the input's, else an empty log.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <expected>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/egraph/config.h"
#include "simplify/rule.h"

namespace tessaryn::egraph {

// The simplification, or the budget refusal that stopped it.
std::expected<Derived, budget::BudgetError> simplify_egraph_or_stop(ExprId expr, ExprPool& pool,
                                                                    const EgraphConfig& config);

// Adds `expr` and every node reachable from it through the children of
// every node kind to `out` (nodes already there are not entered again).
// With `order`, the nodes added are also listed there in the order they are
// found: each node's children, in order, when the node is reached.
void collect_subterms(ExprId expr, const ExprPool& pool, absl::flat_hash_set<ExprId>& out,
                      std::vector<ExprId>* order = nullptr);

// The zero test of power bases: the expression simplified by the rewrite
// engine with its defaults (is_zero, which answers that run's stop), then
// decided (decide_zero): numbers by their value, symbols of domain Positive
// or NonZero as nonzero, the rest by exact or rigorous ball evaluation of
// "e != 0"; whatever that cannot settle is undecided.
inline constexpr std::uint8_t kZero = 0;
inline constexpr std::uint8_t kNonZero = 1;
inline constexpr std::uint8_t kUndecided = 2;
std::uint8_t decide_zero(const ExprPool& pool, ExprId simplified);
std::expected<std::uint8_t, budget::BudgetError> is_zero(ExprPool& pool, ExprId expr);

}  // namespace tessaryn::egraph
