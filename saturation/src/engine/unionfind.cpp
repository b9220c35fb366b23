/*
 * Keeps a parent array in which a root is its own parent, and joins classes by hanging the smaller
 * root under the larger. Roots that lose their status are staged per sort, promoted to recent for
 * a rebuild pass, and put back if that pass doesn't run.
 */
#include "engine/unionfind.h"

#include <fmt/format.h>

#include "util/internal_error.h"

namespace tessaryn::egraph::engine {
namespace {

[[noreturn]] void out_of_range(std::uint64_t id, std::size_t len) {
  internal_error(fmt::format("index out of bounds: the len is {} but the index is {}", len, id));
}

const std::vector<UnionFind::Id> kNoIds;

}  // namespace

UnionFind::Id UnionFind::make_set() {
  Id id = parents_.size();
  parents_.push_back(id);
  size_.push_back(1);
  return id;
}

UnionFind::Id UnionFind::find_root(Id id) const {
  std::vector<Id>& parent = parents_;
  if (id >= parent.size()) out_of_range(id, parent.size());
  Id n = id;
  Id p = parent[n];
  // On the chain 0→1→2→3→4, a find from 0 points 0 at 3 and 2 at 4, then returns 4.
  while (true) {
    Id g = parent[p];
    if (g == p) return p;
    parent[n] = parent[g];
    n = g;
    p = parent[g];
  }
}

Value UnionFind::find_value(const EngineSort& sort, Value v) const {
  if (!sort.is_eq_sort()) return v;
  return Value{find_root(v.bits)};
}

std::pair<UnionFind::Id, std::optional<UnionFind::Id>> UnionFind::unite(Id a, Id b) {
  Id ra = find_root(a);
  Id rb = find_root(b);
  if (ra == rb) return {ra, std::nullopt};
  if (size_[rb] > size_[ra]) std::swap(ra, rb);
  std::uint64_t joined = std::uint64_t{size_[ra]} + size_[rb];
  // Only a root's size is kept current; the loser's entry goes stale. The sum is capped instead of
  // wrapping, which would make a huge class look small.
  size_[ra] = joined > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(joined);
  parents_[rb] = ra;
  ++n_unions_;
  return {ra, rb};
}

UnionFind::Id UnionFind::union_and_stage(Id a, Id b, Symbol sort) {
  auto [root, loser] = unite(a, b);
  if (loser) staged_.get_or_insert(sort).push_back(*loser);
  return root;
}

void UnionFind::promote_staged_ids() {
  // After the swap `staged_` holds the previous recent lists, so clearing it drops those and not
  // the new ones.
  std::swap(recent_, staged_);
  for (auto& [name, ids] : staged_) ids.clear();
}

void UnionFind::restage_recent_ids() {
  for (auto& [name, ids] : recent_) {
    if (ids.empty()) continue;
    std::vector<Id>& staged = staged_.get_or_insert(name);
    // Appends, since unions may have staged further roots since the promotion.
    staged.insert(staged.end(), ids.begin(), ids.end());
    ids.clear();
  }
}

const std::vector<UnionFind::Id>& UnionFind::recent_ids(Symbol sort) const {
  const std::vector<Id>* ids = recent_.find(sort);
  return ids ? *ids : kNoIds;
}

bool UnionFind::has_recent() const noexcept {
  for (const auto& [name, ids] : recent_)
    if (!ids.empty()) return true;
  return false;
}

UnionFind::Id UnionFind::parent(Id id) const {
  if (id >= parents_.size()) out_of_range(id, parents_.size());
  return parents_[id];
}

}  // namespace tessaryn::egraph::engine
