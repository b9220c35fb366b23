// The parallel simplifiers: the default rules run on the oneTBB thread pool.
//
// Both drivers rewrite as the rewrite engine does (simplify/engine.h): every
// node's children first, then the rules at the rebuilt node, in passes until
// a pass changes nothing or `max_iterations` passes have run, and then the
// same fact stage (the config's facts, the thread's assumption frames for
// the pool, the domains of the value; the fact-conditioned rebuild, with the
// passes run again when it changes the value). They differ only in how the
// work of a pass is scheduled:
//
// - fork-join (`rules::simplify_fork_join_or_stop`,
//   `rules::simplify_par_or_stop`) recurses
//   over the DAG and rewrites the operands of every sum or product of four
//   or more operands as parallel tasks; one concurrent memo per pass is
//   shared by all threads. It suits wide expressions. The steps of the
//   operands are concatenated in operand order; when two threads reach one
//   shared node at the same moment both rewrite it and both keep their
//   steps, so the log of a DAG with shared nodes may vary between runs.
// - level-scheduled (`redex::simplify_level_scheduled_or_stop`,
//   `redex::simplify_redex_or_stop`)
//   sorts the nodes of the DAG by height and rewrites one height at a time:
//   a level of eight or more nodes in parallel, one task per node, smaller
//   levels on the calling thread. It suits deep expressions. Every node is
//   rewritten exactly once per pass and the steps are merged in level order,
//   node order within a level, so the log holds the same steps in the same
//   order on every run and for every thread count.
//
// Both answer an expression equal to the value `rules::simplify` gives.
// Node ids are handed out in creation order and the operands of sums and
// commutative products are ordered by id. The fork-join driver lets its
// threads create nodes at once, so the operands of a sum or product (in the
// value and in the steps) may be stored in another order than on one
// thread. The level-scheduled driver orders creation: within a parallel
// level a task may create a node only after every task before it in node
// order has finished (kernel/pool.h, CreationGate), so ids come out as on
// one thread, and its log and value are the same text on every run and for
// every thread count; tasks that only find existing nodes run in parallel.
//
// The caller's run state travels with every task and every stack segment
// (simplify/ambient.h): the innermost budget frame (its deadline, step
// limit and byte limit count for all workers together), the cancel flag,
// the calling thread's assumption frames and the run's expansion-limit
// sink. Every worker polls the budget at every node and after every rule
// application; the first refusal stops all workers, and the driver answers
// it as the run's stop (leaving it pending in the calling thread's slot, as
// a poll does) in place of the partial value. A node at
// which the rules keep rewriting ends, as in the engine, with a
// "rewrite_limit_reached" step after kMaxRewritesPerNode rewrites.
//
// Deep recursion of the fork-join driver runs under the stack guard
// (kernel/stack_guard.h) on every thread; a stack segment that forks hands its
// tasks to the thread pool like any other thread. The level-scheduled
// driver does not recurse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::simplify {

// Sums and products of at least this many operands fork their operands.
inline constexpr std::size_t kForkOperands = 4;
// Levels of at least this many nodes are rewritten in parallel.
inline constexpr std::size_t kParallelLevelNodes = 8;

// The number of worker threads the calling thread's work can use: the
// concurrency of the thread pool arena it runs in (the global one outside
// any arena).
int worker_count();

// The shard count of the fork-join memo: a power of two above 1, computed
// once per process from the hardware concurrency.
std::size_t memo_shard_count();

// The number of parallel forks made so far in this process: one per sum or
// product whose operands went to the thread pool and one per level
// rewritten in parallel (for tests).
uint64_t fork_count() noexcept;

}  // namespace tessaryn::simplify

namespace tessaryn::rules {

// The fork-join driver with `config`'s default rule list: the value, or the
// refusal that stopped the run.
std::expected<Derived, budget::BudgetError> simplify_fork_join_or_stop(ExprId expr, ExprPool& pool,
                                                                        const SimplifyConfig& config);
// The same with the default settings (no facts, 100 passes, no expansion).
std::expected<Derived, budget::BudgetError> simplify_par_or_stop(ExprId expr, ExprPool& pool);
// The value where that run ended, its refusal left pending only (the
// benchmarks' entry point).
Derived simplify_par(ExprId expr, ExprPool& pool);

}  // namespace tessaryn::rules

namespace tessaryn::redex {

// The level-scheduled driver with `config`'s default rule list: the value,
// or the refusal that stopped the run.
std::expected<Derived, budget::BudgetError> simplify_level_scheduled_or_stop(ExprId expr, ExprPool& pool,
                                                                              const SimplifyConfig& config);
// The same with the default settings.
std::expected<Derived, budget::BudgetError> simplify_redex_or_stop(ExprId expr, ExprPool& pool);
// The value where that run ended, its refusal left pending only (the
// benchmarks' entry point).
Derived simplify_redex(ExprId expr, ExprPool& pool);

}  // namespace tessaryn::redex
