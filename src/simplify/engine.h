// The folder src/simplify holds rewrite rules, the rewrite engine; assumptions (the per-thread
// stack, assumption sets, domain facts), sign inference, the fact-conditioned rebuild, bounded
// polynomial expansion and `simplify_expanded`, the node views they read through; the parallel
// simplifiers on oneTBB (fork-join, level-scheduled) and the choice between them; the Pauli and
// orthogonal Clifford rules.
//
// The rewrite engine: the everyday simplifier.
//
// Given an expression, a rule list and settings, the engine rewrites the
// expression's DAG bottom-up in passes until a pass changes nothing or the
// pass limit is reached, and returns the final expression with the log of
// every rewrite made. Within a pass each distinct node is rewritten once (a
// memo); between passes nodes that are final stay in the memo, so later
// passes skip every subtree that is already done. Recursion
// runs under the stack guard (kernel/stack_guard.h), so expressions of any depth
// are handled.
//
// Stopping. The run polls the budget (budget::check: cancel flag, wall
// clock, steps, memory) before every pass, at every node and at every rule
// application, so even a single huge pass stops within moments of a limit;
// each poll is one step of the innermost frame. On a refusal the run ends
// at once and leaves the refusal in the calling thread's pending slot
// (budget::refusal_slot): the value it returns is then only the point where
// it stopped, and the entry point reports the refusal instead. Callers that
// compose runs take the stop as a value from the `_or_stop` forms. A rule list whose
// rules keep rewriting one node (a rule that undoes another, a user rule
// x -> x + 0) is stopped after kMaxRewritesPerNode rewrites at that node:
// the log then ends its steps for that node with a "rewrite_limit_reached"
// step (before = after = the node reached) and the run ends after the pass;
// that value is an expression equal to the input, and the log holds exactly
// the rewrites made.
//
// Expansion-limit events. Each run records the powers and products its
// rules leave unexpanded in a sink of its own, which its stack segments
// share; the run's log ends its passes with their steps
// ("expand_pow_limit_reached", "expand_mul_limit_reached"), each node once.
//
// Facts. After the passes the engine gathers the facts in force: the
// config's facts, the facts of the calling thread's assumption frames for
// this pool (simplify/assumptions.h), and those implied by the symbol
// domains of the value. With any, it runs the fact-conditioned rebuild
// (simplify/colored.h), whose steps carry the side conditions they rely on;
// when the rebuild changes the value, the passes run again on it, and when
// they change it further the rebuild runs again: at most four rounds.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/rule.h"
#include "simplify/rules.h"

namespace tessaryn::rules {

inline constexpr uint32_t kMaxRewritesPerNode = 1000;

// The core: runs `rules` to a fixpoint under `config`.
Derived simplify_with_rules(ExprId expr, ExprPool& pool, const RuleList& rules, const SimplifyConfig& config);
// The same, recording expansion-limit events into `sink` (which may already
// hold events of the caller's earlier work on this pool: they end up in the
// log as well).
Derived simplify_with_sink(ExprId expr, ExprPool& pool, const RuleList& rules, const SimplifyConfig& config,
                           EventSink& sink);
// simplify_with_sink, or the run's stop as simplify_or_stop answers it.
std::expected<Derived, budget::BudgetError> simplify_with_sink_or_stop(ExprId expr, ExprPool& pool,
                                                                        const RuleList& rules,
                                                                        const SimplifyConfig& config, EventSink& sink);

// The default rules with the default settings (no facts, 100 passes, no
// expansion).
Derived simplify(ExprId expr, ExprPool& pool);
// The value of simplify(expr, pool), for callers that keep no log.
inline ExprId simplified(ExprId expr, ExprPool& pool) { return simplify(expr, pool).value; }
// simplify(expr, pool), or the refusal that stopped the run: its own, or one
// a rule's inner computation (or the caller, before the run) left pending on
// the thread. The refusal stays pending as well, so enclosing code without
// an error channel stops too.
std::expected<Derived, budget::BudgetError> simplify_or_stop(ExprId expr, ExprPool& pool);
// The value of simplify_or_stop, for callers that keep no log.
std::expected<ExprId, budget::BudgetError> simplified_or_stop(ExprId expr, ExprPool& pool);
// simplify_with_rules, or the run's stop as simplify_or_stop answers it.
std::expected<Derived, budget::BudgetError> simplify_with_rules_or_stop(ExprId expr, ExprPool& pool,
                                                                         const RuleList& rules,
                                                                         const SimplifyConfig& config);
// The default simplification of one expression after another, through
// simplified_or_stop, keeping the first stop: once a run has stopped, every
// later call answers its input unchanged without running the rules, and
// `stop()` holds the refusal. For a computation that simplifies many
// intermediate values and answers the stop once, after them.
class CheckedSimplifier {
 public:
  explicit CheckedSimplifier(ExprPool& pool) noexcept : pool_(pool) {}
  ExprId operator()(ExprId expr) {
    if (stop_) return expr;
    auto r = simplified_or_stop(expr, pool_);
    if (!r) {
      stop_ = std::move(r.error());
      return expr;
    }
    return *r;
  }
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  ExprPool& pool_;
  std::optional<budget::BudgetError> stop_;
};
// The same, with a log that starts with `earlier` (the steps of the work
// that made `expr`): the run's own steps are appended to them in place, so
// a long log is not copied to join the two.
Derived simplify_after(std::vector<RewriteStep> earlier, ExprId expr, ExprPool& pool);

// While a scope is active, the runs of the engine on the calling thread
// remember nothing about the nodes they have seen beyond the pass memo:
// every node is offered to the rules and every split term is split afresh.
// The remembering runs give the same values, logs and pool contents (node
// for node, in creation order); this is the reference they are tested
// against. Scopes nest (LIFO, one thread).
class PlainRunScope {
 public:
  PlainRunScope() noexcept;
  ~PlainRunScope();
  PlainRunScope(const PlainRunScope&) = delete;
  PlainRunScope& operator=(const PlainRunScope&) = delete;

 private:
  bool saved_;
};
// Whether a PlainRunScope is active on the calling thread.
bool plain_runs() noexcept;

// Whether a run with `rules` under `config` may remember the nodes on which
// every rule declined: not with the expansion rules, which record an event
// when they decline, nor under a PlainRunScope.
bool declines_cacheable(const RuleList& rules, const SimplifyConfig& config);

}  // namespace tessaryn::rules

namespace tessaryn::engine {

// One (log, value) per input, in input order: the default rules without
// expansion, one memo shared by all inputs, at most 100 passes.
// On a stop the values are where the run ended and the refusal is pending
// on the thread.
std::vector<Derived> simplify_batch(std::span<const ExprId> ids, ExprPool& pool);
// simplify_batch, or the run's stop as rules::simplify_or_stop answers it
// (also left pending on the thread).
std::expected<std::vector<Derived>, budget::BudgetError> simplify_batch_or_stop(std::span<const ExprId> ids,
                                                                                ExprPool& pool);

}  // namespace tessaryn::engine
