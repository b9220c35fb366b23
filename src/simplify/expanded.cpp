#include "simplify/expanded.h"

#include "budget/budget.h"
#include "simplify/engine.h"
#include "simplify/poly_expand.h"
#include "simplify/rules.h"

namespace tessaryn::simplify {

namespace {
constexpr uint32_t kMaxPrePassDepth = 256;
}

Derived simplify_expanded(ExprId expr, ExprPool& pool) {
  static const SimplifyConfig config{{}, 100, true};
  static const RuleList list = rules::default_rules(config);
  rules::EventSink sink;
  std::vector<RewriteStep> pre;
  ExprId current = expr;
  if (pool.depth(expr) <= kMaxPrePassDepth) {
    rules::EventSinkScope scope(&sink);
    poly_expand::PassState state{pool, {}, {}, {}, {}};
    if (poly_expand::expansion_estimate(expr, pool, state.estimates) != 0) {
      current = poly_expand::expand_pass(expr, state);
      pre = std::move(state.steps);
      if (state.stop) {
        Derived out;
        out.log.steps = rules::append_expand_limit_steps(std::move(pre), true, pool);
        out.value = current;
        return out;
      }
    }
  }
  Derived out = rules::simplify_with_sink(current, pool, list, config, sink);
  if (!pre.empty()) out.log.steps.insert(out.log.steps.begin(), pre.begin(), pre.end());
  return out;
}

}  // namespace tessaryn::simplify
