// The union-find of e-class ids.
//
// Ids are handed out densely from 0 and shared by every eq sort. A union
// keeps the root of the larger class, and of its first argument when both
// classes are equally large (so two singletons unite under the first).
// Sizes matter for rebuilding: every row that mentions a re-parented root
// is rewritten, and a hub class (a constant that many rules union into)
// re-parented once per union would make rebuilding quadratic; under the
// larger root every id is re-parented at most log2(n) times. Besides the
// partition it keeps, per
// sort name, the roots that lost their root status: `staged` collects them
// as they happen, `recent` holds those of the previous rebuild pass (the
// rows a pass must revisit), and `promote_staged_ids` moves one into the
// other between passes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ast/sort_interface.h"
#include "ast/symbol.h"
#include "util/ordered_map.h"

namespace tessaryn::egraph::engine {

class UnionFind final : public UnionFindAccess {
 public:
  using Id = std::uint64_t;

  Id make_set();
  // The root of the class. Shortens the path on the way (each visited node
  // is pointed at its great-grandparent), also through const access: finds
  // are reads for their callers.
  Id find(Id id) override { return find_root(id); }
  Id find_root(Id id) const;
  // The root of an eq-sort value; any other value unchanged.
  Value find_value(const EngineSort& sort, Value v) const;
  // Joins the classes; the root of the larger class survives (a's on a
  // tie). The second part is the root that was re-parented, if any.
  std::pair<Id, std::optional<Id>> unite(Id a, Id b);
  // unite, then stages a re-parented root under the sort name.
  Id union_and_stage(Id a, Id b, Symbol sort);
  // Exchanges the recent and staged lists and empties the staged ones.
  void promote_staged_ids();
  // Moves the recent roots back among the staged ones (for a rebuild that
  // stops before the pass that would have visited them: the next rebuild
  // promotes them again).
  void restage_recent_ids();
  // The roots re-parented in the previous pass (empty for an unknown name).
  const std::vector<Id>& recent_ids(Symbol sort) const;
  const OrderedMap<Symbol, std::vector<Id>>& recent() const noexcept { return recent_; }
  const OrderedMap<Symbol, std::vector<Id>>& staged() const noexcept { return staged_; }
  // Whether any recent list is non-empty.
  bool has_recent() const noexcept;

  std::size_t n_unions() const noexcept { return n_unions_; }
  std::size_t size() const noexcept { return parents_.size(); }
  // The number of ids in the class of a root.
  std::uint32_t class_size(Id root) const { return size_.at(root); }
  // The parent entry (for tests of the path shortening).
  Id parent(Id id) const;

 private:
  mutable std::vector<Id> parents_;
  std::vector<std::uint32_t> size_;  // of each root's class, saturating
  std::size_t n_unions_ = 0;
  OrderedMap<Symbol, std::vector<Id>> recent_;
  OrderedMap<Symbol, std::vector<Id>> staged_;
};

}  // namespace tessaryn::egraph::engine
