#include "simplify/strategy.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <vector>

#include "base/panic.h"
#include "kernel/id_hash.h"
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
  struct Entry {
    ExprId id;
    bool done;
  };
  absl::flat_hash_map<ExprId, uint32_t, ExprIdHash> level;
  std::vector<Entry> stack{{expr, false}};
  DagShape shape;
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(e.id);
    if (!e.done) {
      if (level.contains(e.id)) continue;
      level.emplace(e.id, kInProgress);
      stack.push_back({e.id, true});
      for (ExprId c : n.ids()) {
        if (!level.contains(c)) stack.push_back({c, false});
      }
      continue;
    }
    uint32_t l = 0;
    for (ExprId c : n.ids()) {
      auto it = level.find(c);
      if (it == level.end()) panic("no entry found for key");
      const uint32_t cl = it->second;
      l = std::max(l, cl == kInProgress ? kInProgress : cl + 1);
    }
    level[e.id] = l;
    ++shape.nodes;
    shape.height = std::max(shape.height, l);
  }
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
  return choose_strategy_for(expr, pool, parallel::worker_count());
}

Derived simplify_auto(ExprId expr, ExprPool& pool) {
  const SimplifyConfig config{};
  if (choose_strategy(expr, pool) == Strategy::LevelScheduled) return redex::simplify_level_scheduled(expr, pool, config);
  return rules::simplify_fork_join(expr, pool, config);
}

}  // namespace tessaryn::dispatch
