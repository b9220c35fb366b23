// One declared function of the e-graph: its declaration, resolved sorts,
// merge behaviour, table and column indexes, and its share of rebuilding.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ast/typecheck.h"
#include "engine/error.h"
#include "engine/program.h"
#include "engine/table.h"
#include "engine/unionfind.h"

namespace tessaryn::egraph::engine {

// How a new output meets a stored one for the same key.
enum class MergeKind : std::uint8_t { AssertEq, Union, Program };

// A collision met by rebuilding in a function that merges by program: the
// key, the stored output (canonical) and the new output.
struct DeferredMerge {
  std::vector<Value> key;
  Value old_value;
  Value new_value;
};

// Per inner sort name, the rows whose container value holds an id.
struct CompositeIndex {
  std::vector<ColumnIndex> subs;
  ColumnIndex& sub(Symbol sort_name);
  void clear_entries() {
    for (ColumnIndex& s : subs) s.clear();
  }
};

struct RebuildOutcome {
  std::size_t unions = 0;
  std::vector<DeferredMerge> deferred;
};

class Function {
 public:
  ResolvedFunctionDecl decl;
  MergeKind merge = MergeKind::AssertEq;
  ProgramRef merge_program;  // MergeKind::Program
  std::vector<SortRef> input_sorts;
  SortRef output_sort;
  Table table;
  std::vector<Symbol> column_sort_names;  // distinct, inputs then output
  // One per column (inputs, then the output), shared with copies of the
  // e-graph and copied before the first change while shared.
  std::vector<std::shared_ptr<ColumnIndex>> indexes;
  std::vector<std::optional<CompositeIndex>> rebuild_indexes;
  std::size_t index_updated_through = 0;
  // Whether a column holds e-class ids (an eq sort or a container of them).
  bool has_eq_columns = false;
  bool has_eq_container_columns = false;
  // Set when the table changed since the function was last rebuilt.
  bool dirty = false;

  Symbol name() const noexcept { return decl.name; }
  std::size_t arity() const noexcept { return input_sorts.size(); }
  // The sort of column c (c == arity: the output).
  const SortRef& column_sort(std::size_t c) const { return c < input_sorts.size() ? input_sorts[c] : output_sort; }

  // Brings the indexes up to offset `through`.
  void update_indexes(std::size_t through);
  // Compacts the table when more than half of its rows are stale.
  void maybe_rehash();
  // Canonicalises the rows that mention a recently re-parented id (or all
  // rows when those ids are many), merging colliding rows.
  std::expected<RebuildOutcome, EngineError> rebuild(UnionFind& uf, std::uint32_t ts);
  // The merging insert of rebuilding.
  void insert_and_merge(std::span<const Value> key, Value value, std::uint32_t ts, bool subsumed, UnionFind& uf,
                        std::optional<EngineError>& error, std::vector<DeferredMerge>& deferred);

 private:
  void rebuild_row(std::uint32_t off, std::uint32_t ts, UnionFind& uf, std::vector<Value>& scratch,
                   std::vector<DeferredMerge>& deferred, std::optional<EngineError>& error);
  // Scratch of rebuild: rows already chosen in this call.
  std::vector<std::uint32_t> rows_to_canonicalize_;
  std::vector<std::uint32_t> chosen_stamp_;
  std::uint32_t chosen_epoch_ = 0;
};

}  // namespace tessaryn::egraph::engine
