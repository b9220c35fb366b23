/*
 * Expands polynomial parts in a pre-pass, then hands the value reached to the rewrite engine. Each
 * entry point owns one event sink for both stages, so limit events recorded in the pre-pass are
 * still there when the engine writes its log. A stop in the pre-pass skips the engine run.
 */
#include "simplify/expanded.h"

#include "budget/budget.h"
#include "simplify/engine.h"
#include "simplify/poly_expand.h"
#include "simplify/rules.h"

namespace tessaryn::simplify {

namespace {
constexpr uint32_t kMaxPrePassDepth = 256;

const SimplifyConfig& expanded_config() {
  static const SimplifyConfig config{{}, 100, true};
  return config;
}

const RuleList& expanded_rules() {
  static const RuleList list = rules::default_rules(expanded_config());
  return list;
}

// The pre-pass's value and steps, with the refusal that stopped it.
struct PrePass {
  ExprId value;
  std::vector<RewriteStep> steps;
  std::optional<budget::BudgetError> stop;
};

PrePass pre_pass(ExprId expr, ExprPool& pool, rules::EventSink& sink) {
  PrePass out{expr, {}, std::nullopt};
  // Too deep is not an error: the expression goes to the engine unexpanded, with no steps and no
  // stop. Depth 256 still gets the pre-pass, 257 does not.
  if (pool.depth(expr) > kMaxPrePassDepth) return out;
  rules::EventSinkScope scope(&sink);
  poly_expand::PassState state{pool, {}, {}, {}, {}};
  if (poly_expand::expansion_estimate(expr, pool, state.estimates) == 0) return out;
  out.value = poly_expand::expand_pass(expr, state);
  out.steps = std::move(state.steps);
  if (state.stop) {
    // After a stop no engine run follows to turn the sink's events into steps, so they are
    // appended here, while the sink scope is still active.
    out.steps = rules::append_expand_limit_steps(std::move(out.steps), true, pool);
    out.stop = std::move(state.stop);
  }
  return out;
}

void prepend_steps(std::vector<RewriteStep>& pre, Derived& out) {
  // The engine started from the pre-pass's value, so its steps must come second for the log to
  // lead from the input to the result.
  if (!pre.empty()) out.log.steps.insert(out.log.steps.begin(), pre.begin(), pre.end());
}

}  // namespace

Derived simplify_expanded(ExprId expr, ExprPool& pool) {
  rules::EventSink sink;
  PrePass pre = pre_pass(expr, pool, sink);
  if (pre.stop) {
    Derived out;
    out.log.steps = std::move(pre.steps);
    out.value = pre.value;
    return out;
  }
  Derived out = rules::simplify_with_sink(pre.value, pool, expanded_rules(), expanded_config(), sink);
  prepend_steps(pre.steps, out);
  return out;
}

std::expected<Derived, budget::BudgetError> simplify_expanded_or_stop(ExprId expr, ExprPool& pool) {
  rules::EventSink sink;
  PrePass pre = pre_pass(expr, pool, sink);
  if (pre.stop) return std::unexpected(std::move(*pre.stop));
  std::expected<Derived, budget::BudgetError> out =
      rules::simplify_with_sink_or_stop(pre.value, pool, expanded_rules(), expanded_config(), sink);
  if (out) prepend_steps(pre.steps, *out);
  return out;
}

}  // namespace tessaryn::simplify
