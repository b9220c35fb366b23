// Rebuilding: passes over the functions until a pass makes no union, and the
// merge programs of rows that collided.
//
// A pass visits, in function-map order, the functions whose rebuild can do
// something: those whose tables changed since they were last rebuilt (their
// indexes lag behind or they may need compacting) and, when ids were
// re-parented in the previous pass, those with a column that can hold such
// an id. Every other function's rebuild would find no row to visit, so
// skipping it leaves the result unchanged and keeps a rebuild with nothing
// to do from walking every function (programs with thousands of global
// bindings declare thousands of functions).
#include <algorithm>

#include "engine/log.h"
#include "engine/poll.h"
#include "engine/state.h"
#include "util/internal_error.h"

namespace tessaryn::egraph::engine {

Result<std::size_t> State::rebuild() {
  unionfind.promote_staged_ids();
  std::size_t total = 0;
  while (true) {
    auto n = rebuild_pass();
    if (!n) return std::unexpected(std::move(n.error()));
    TSR_LOG(LogLevel::Debug, kLogEngine, "{} rebuilds?", *n);
    unionfind.promote_staged_ids();
    total += *n;
    if (*n == 0) return total;
    // Congruences can cascade through as many passes as terms are deep. A
    // stop between passes leaves the roots of the last pass staged, so the
    // next rebuild carries on where this one stopped.
    if (auto p = poll_budget(); !p) {
      unionfind.restage_recent_ids();
      return std::unexpected(std::move(p.error()));
    }
  }
}

Result<std::size_t> State::rebuild_pass() {
  std::vector<std::uint32_t> visit = std::move(dirty_functions);
  dirty_functions.clear();
  bool recent = false;
  for (const auto& [sort, ids] : unionfind.recent()) {
    if (ids.empty()) continue;
    recent = true;
    if (const std::vector<std::uint32_t>* fs = functions_by_eq_sort.find(sort))
      visit.insert(visit.end(), fs->begin(), fs->end());
  }
  if (recent) visit.insert(visit.end(), eq_container_functions.begin(), eq_container_functions.end());
  std::sort(visit.begin(), visit.end());
  visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
  for (std::uint32_t fi : visit) function_at(fi).dirty = false;

  std::size_t made = 0;
  std::vector<std::pair<std::uint32_t, std::vector<DeferredMerge>>> pass;
  for (std::size_t i = 0; i < visit.size(); ++i) {
    std::uint32_t fi = visit[i];
    Function& f = function_at(fi);
    auto r = f.rebuild(unionfind, timestamp);
    if (!r) {
      // The functions not rebuilt keep their pending work.
      for (std::size_t j = i; j < visit.size(); ++j) mark_dirty(visit[j]);
      return std::unexpected(std::move(r.error()));
    }
    if (f.index_updated_through < f.table.offset_count()) mark_dirty(fi);
    made += r->unions;
    if (!r->deferred.empty()) pass.emplace_back(fi, std::move(r->deferred));
  }
  for (auto& [fi, merges] : pass) {
    auto n = apply_deferred_merges(fi, merges);
    if (!n) return std::unexpected(std::move(n.error()));
    made += *n;
  }
  return made;
}

Result<std::size_t> State::apply_deferred_merges(std::uint32_t fi, std::vector<DeferredMerge>& merges) {
  if (fi >= functions.size()) internal_error("a deferred merge names a function that does not exist");
  std::size_t before = unionfind.n_unions();
  ProgramRef program = function_at(fi).merge == MergeKind::Program ? function_at(fi).merge_program : nullptr;
  if (!program) return 0;
  std::vector<Value> stack;
  for (DeferredMerge& m : merges) {
    Value subst[2] = {m.old_value, m.new_value};
    auto r = run_actions(stack, subst, *program);
    if (!r) {
      if (r.error().ends_run()) return std::unexpected(std::move(r.error()));
      return std::unexpected(EngineError::stopped(
          "error while running the merge of " + function_at(fi).name().string() + ": " + r.error().message()));
    }
    if (stack.empty()) return std::unexpected(EngineError::stopped("merges should produce a value"));
    Value merged = stack.back();
    stack.clear();
    Function& f = function_at(fi);
    f.table.insert(m.key, merged, timestamp);
    mark_dirty(fi);
    f.maybe_rehash();
  }
  return unionfind.n_unions() - before;
}

}  // namespace tessaryn::egraph::engine
