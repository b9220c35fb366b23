/*
 * Picks one of two parallel simplifiers from the worker count and the shape of the expression,
 * then runs it. The worker count is tested first; only with enough workers does a post-order walk
 * measure the DAG, whose ratio of nodes to levels makes the choice. A refusal that stops the walk
 * is handed up unchanged, and then no simplifier runs.
 */
#include "simplify/strategy.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <vector>

#include "base/panic.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/parallel.h"

namespace tessaryn::dispatch {

namespace {

constexpr uint32_t kInProgress = 0xffffffffu;  // also the saturation value
constexpr double kForkJoinRatio = 8.0;
constexpr int kMinWorkersForForkJoin = 8;

}  // namespace

std::string_view strategy_name(Strategy s) noexcept {
  return s == Strategy::ForkJoin ? "fork_join" : "level_scheduled";
}

std::expected<DagShape, budget::BudgetError> dag_shape_or_stop(ExprId expr, const ExprPool& pool) {
  // A node's level is 0 without children, else one more than its highest
  // child's (saturating at kInProgress).
  const auto level = [](ExprId, const ExprData& n, const walk::NodeMemo<uint32_t>& memo) -> std::optional<uint32_t> {
    uint32_t l = 0;
    for (ExprId c : n.ids()) {
      // The walk is post-order, so every child already has its level in the memo when its parent
      // is computed.
      const uint32_t cl = memo.at(c);
      l = std::max(l, cl == kInProgress ? kInProgress : cl + 1);
    }
    return l;
  };
  // The memo serves twice: it holds the levels during the walk, and its size afterwards is the
  // number of distinct nodes.
  walk::NodeMemo<uint32_t> levels;
  const walk::Computed<uint32_t> height = walk::post_order_compute<uint32_t>(expr, pool, levels, level);
  if (!height) return std::unexpected(height.error().refusal);
  return DagShape{.nodes = levels.size(), .height = height->value_or(0)};
}

std::expected<Strategy, budget::BudgetError> choose_strategy_for_or_stop(ExprId expr, const ExprPool& pool,
                                                                         int workers) {
  if (workers < kMinWorkersForForkJoin) return Strategy::LevelScheduled;
  const std::expected<DagShape, budget::BudgetError> s = dag_shape_or_stop(expr, pool);
  if (!s) return std::unexpected(s.error());
  uint32_t span = s->height + 1;  // wraps to 0 at the saturation value
  if (span == 0) span = 1;
  // A sum of 20 distinct symbols has 21 nodes and height 1, so 21 / 2 = 10.5 picks fork-join; with
  // 14 symbols 15 / 2 = 7.5 picks level-scheduled.
  const double ratio = static_cast<double>(s->nodes) / static_cast<double>(span);
  return ratio < kForkJoinRatio ? Strategy::LevelScheduled : Strategy::ForkJoin;
}

std::expected<Strategy, budget::BudgetError> choose_strategy_or_stop(ExprId expr, const ExprPool& pool) {
  return choose_strategy_for_or_stop(expr, pool, simplify::worker_count());
}

std::expected<Derived, budget::BudgetError> simplify_auto_or_stop(ExprId expr, ExprPool& pool) {
  const SimplifyConfig config{};
  const std::expected<Strategy, budget::BudgetError> s = choose_strategy_or_stop(expr, pool);
  if (!s) return std::unexpected(s.error());
  if (*s == Strategy::LevelScheduled) return redex::simplify_level_scheduled_or_stop(expr, pool, config);
  return rules::simplify_fork_join_or_stop(expr, pool, config);
}

}  // namespace tessaryn::dispatch
