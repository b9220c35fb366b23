/*
 * Keeps a function's table canonical as e-classes are united, and keeps the column indexes in step
 * with it. A rebuild indexes new rows, finds those naming recently re-parented ids, rewrites them
 * through the merging insert, and compacts the table last. Index entries for rows that die are not
 * taken out until compaction, so readers must test that an offset is live. Collisions that need a
 * merge program are handed back to the caller.
 */
#include "engine/function.h"

#include <algorithm>

#include "util/internal_error.h"

namespace tessaryn::egraph::engine {

ColumnIndex& CompositeIndex::sub(Symbol sort_name) {
  for (ColumnIndex& s : subs)
    if (s.sort_name() == sort_name) return s;
  // The new sub-index may move the others, so a reference from an earlier call must not be held
  // across this one.
  subs.emplace_back(sort_name);
  return subs.back();
}

void Function::update_indexes(std::size_t through) {
  std::size_t start = index_updated_through;
  if (start < through) {
    std::size_t n = std::min(indexes.size(), rebuild_indexes.size());
    for (std::size_t c = 0; c < n; ++c) {
      if (indexes[c].use_count() > 1) indexes[c] = std::make_shared<ColumnIndex>(*indexes[c]);
      ColumnIndex& index = *indexes[c];
      for (std::size_t off = start; off < through; ++off)
        if (table.is_live(off)) index.add(table.column(off, c), static_cast<std::uint32_t>(off));
      if (rebuild_indexes[c]) {
        CompositeIndex& composite = *rebuild_indexes[c];
        const SortRef& sort = column_sort(c);
        for (std::size_t off = start; off < through; ++off) {
          if (!table.is_live(off)) continue;
          auto o = static_cast<std::uint32_t>(off);
          sort->for_each_eq_value(table.column(off, c),
                                  [&](const SortRef& inner, Value v) { composite.sub(inner->name()).add(v, o); });
        }
      }
    }
  }
  index_updated_through = std::max(start, through);
}

void Function::maybe_rehash() {
  if (table.n_stale() <= table.offset_count() / 2) return;
  for (auto& index : indexes) {
    if (index.use_count() > 1)
      index = std::make_shared<ColumnIndex>(index->sort_name());
    else
      index->clear();
  }
  for (auto& composite : rebuild_indexes)
    if (composite) composite->clear_entries();
  table.rehash();
  // Compaction renumbers rows, so old offsets mean nothing and indexing restarts from zero.
  index_updated_through = 0;
  if (table.offset_count() > 0) update_indexes(table.offset_count());
}

void Function::insert_and_merge(std::span<const Value> key, Value value, std::uint32_t ts, bool subsumed,
                                UnionFind& uf, std::optional<EngineError>& error,
                                std::vector<DeferredMerge>& deferred) {
  table.advance_ts(ts);
  std::uint32_t off = table.find(key);
  if (off == kNoRow) {
    table.append_row(key, value, ts, subsumed);
    return;
  }
  Value stored = table.row(off).value;
  bool was_subsumed = table.row(off).subsumed;
  Value old = stored;
  // The stored output may name an id that is no longer a root; stored 3 with root 1 must compare
  // equal to an incoming 1.
  output_sort->canonicalize(old, uf);
  Value merged = old;
  switch (merge) {
    case MergeKind::AssertEq:
      if (old != value) error = EngineError(EngineError::MergeError{decl.name, old, value});
      break;
    case MergeKind::Union:
      merged = Value{uf.union_and_stage(old.bits, value.bits, output_sort->name())};
      break;
    case MergeKind::Program:
      // The key is copied because rebuild_row passes its scratch vector, which the next row
      // overwrites. Until the caller settles the merge, the row keeps the canonical old output.
      if (old != value) deferred.push_back(DeferredMerge{std::vector<Value>(key.begin(), key.end()), old, value});
      break;
  }
  // An unchanged row is left alone and keeps its timestamp. Subsumption sticks: once either side
  // is subsumed, so is the merged row.
  if (merged != stored || subsumed != was_subsumed) table.replace_row(off, merged, ts, subsumed || was_subsumed);
}

void Function::rebuild_row(std::uint32_t off, std::uint32_t ts, UnionFind& uf, std::vector<Value>& scratch,
                           std::vector<DeferredMerge>& deferred, std::optional<EngineError>& error) {
  if (off >= table.offset_count() || !table.is_live(off)) return;
  std::span<const Value> key = table.key(off);
  scratch.assign(key.begin(), key.end());
  Value out = table.row(off).value;
  bool subsumed = table.row(off).subsumed;
  bool changed = false;
  std::size_t n = std::min(input_sorts.size(), scratch.size());
  // canonicalize stands left of || so that it runs for each column; the other order would skip the
  // rest after the first change.
  for (std::size_t j = 0; j < n; ++j) changed = input_sorts[j]->canonicalize(scratch[j], uf) || changed;
  changed = output_sort->canonicalize(out, uf) || changed;
  if (!changed) return;
  insert_and_merge(scratch, out, ts, subsumed, uf, error, deferred);
  // If only the output changed, off may still be the row just merged into, and it stays; it is
  // removed only when its key differs from the canonical one.
  if (table.is_live(off)) {
    std::span<const Value> now = table.key(off);
    if (!std::equal(now.begin(), now.end(), scratch.begin(), scratch.end())) table.remove_at(off, ts);
  }
}

std::expected<RebuildOutcome, EngineError> Function::rebuild(UnionFind& uf, std::uint32_t ts) {
  std::size_t count = table.offset_count();
  update_indexes(count);
  RebuildOutcome outcome;
  if (!has_eq_columns) return outcome;
  std::size_t u0 = uf.n_unions();
  std::optional<EngineError> error;
  std::vector<Value> scratch;
  std::size_t k = 0;
  for (const auto& [sort, ids] : uf.recent())
    if (std::find(column_sort_names.begin(), column_sort_names.end(), sort) != column_sort_names.end())
      k += ids.size();
  // With 10 offsets, 5 recent ids still use the indexes and 6 cause a sweep of the whole table.
  if (count / 2 < k) {
    for (std::size_t off = 0; off < count; ++off) {
      rebuild_row(static_cast<std::uint32_t>(off), ts, uf, scratch, outcome.deferred, error);
      if (error) return std::unexpected(std::move(*error));
    }
  } else {
    rows_to_canonicalize_.clear();
    if (chosen_stamp_.size() < count) chosen_stamp_.resize(count, 0);
    // Bumping the epoch forgets earlier choices without clearing the stamps. When it wraps to 0,
    // the value of an unused stamp, the stamps are reset and it restarts at 1.
    if (++chosen_epoch_ == 0) {
      std::fill(chosen_stamp_.begin(), chosen_stamp_.end(), 0);
      chosen_epoch_ = 1;
    }
    auto choose = [&](const OffsetList& offs) {
      for (std::uint32_t o : offs) {
        if (o < chosen_stamp_.size() && chosen_stamp_[o] == chosen_epoch_) continue;
        if (o >= chosen_stamp_.size()) chosen_stamp_.resize(o + 1, 0);
        chosen_stamp_[o] = chosen_epoch_;
        rows_to_canonicalize_.push_back(o);
      }
    };
    std::size_t columns = indexes.size();
    for (std::size_t c = 0; c < columns; ++c) {
      const SortRef& sort = column_sort(c);
      if (!sort->is_eq_sort() && !sort->is_eq_container_sort()) continue;
      if (c < rebuild_indexes.size() && rebuild_indexes[c]) {
        for (const ColumnIndex& sub : rebuild_indexes[c]->subs)
          for (UnionFind::Id id : uf.recent_ids(sub.sort_name()))
            if (const OffsetList* offs = sub.get(Value{id})) choose(*offs);
      } else {
        const ColumnIndex& index = *indexes[c];
        for (UnionFind::Id id : uf.recent_ids(index.sort_name()))
          if (const OffsetList* offs = index.get(Value{id})) choose(*offs);
      }
    }
    std::vector<std::uint32_t> rows = std::move(rows_to_canonicalize_);
    for (std::uint32_t off : rows) {
      rebuild_row(off, ts, uf, scratch, outcome.deferred, error);
      if (error) {
        rows_to_canonicalize_ = std::move(rows);
        return std::unexpected(std::move(*error));
      }
    }
    rows_to_canonicalize_ = std::move(rows);
  }
  // Only now, since compaction would renumber the offsets being walked above.
  maybe_rehash();
  outcome.unions = uf.n_unions() - u0;
  return outcome;
}

}  // namespace tessaryn::egraph::engine
