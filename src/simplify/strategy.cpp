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

DagShape dag_shape(ExprId expr, const ExprPool& pool) {
  // A node's level is 0 without children, else one more than its highest
  // child's (saturating at kInProgress).
  const auto level = [](ExprId, const ExprData& n, const walk::NodeMemo<uint32_t>& memo) -> std::optional<uint32_t> {
    uint32_t l = 0;
    for (ExprId c : n.ids()) {
      const uint32_t cl = memo.at(c);
      l = std::max(l, cl == kInProgress ? kInProgress : cl + 1);
    }
    return l;
  };
  walk::NodeMemo<uint32_t> levels;
  DagShape shape;
  const walk::Computed<uint32_t> height = walk::post_order_compute<uint32_t>(expr, pool, levels, level);
  // A stopped walk leaves height 0 and the nodes counted so far: the shape
  // only chooses the strategy, whose own polls then report the refusal.
  shape.height = height ? height->value_or(0) : 0;
  shape.nodes = levels.size();
  return shape;
}

Strategy choose_strategy_for(ExprId expr, const ExprPool& pool, int workers) {
  if (workers < kMinWorkersForForkJoin) return Strategy::LevelScheduled;
  const DagShape s = dag_shape(expr, pool);
  uint32_t span = s.height + 1;  // wraps to 0 at the saturation value
  if (span == 0) span = 1;
  const double ratio = static_cast<double>(s.nodes) / static_cast<double>(span);
  return ratio < kForkJoinRatio ? Strategy::LevelScheduled : Strategy::ForkJoin;
}

Strategy choose_strategy(ExprId expr, const ExprPool& pool) {
  return choose_strategy_for(expr, pool, simplify::worker_count());
}

Derived simplify_auto(ExprId expr, ExprPool& pool) {
  const SimplifyConfig config{};
  if (choose_strategy(expr, pool) == Strategy::LevelScheduled) return redex::simplify_level_scheduled(expr, pool, config);
  return rules::simplify_fork_join(expr, pool, config);
}

}  // namespace tessaryn::dispatch
