/*
 * Implements maps as interned pair lists sorted by key, where a value is the position of its list
 * in the sort's table. An operation that changes a map copies the list, edits the copy and hands
 * it to store, which restores the order and drops duplicate keys. That normal form gives equal
 * maps equal lists and lets lookups use binary search. The primitives' closures share ownership of
 * the sort, and so keep its table alive. Canonicalizing also goes through store, since replaced
 * ids can reorder or merge keys.
 */
#include "sort/map.h"

#include <algorithm>

#include <fmt/format.h>

#include "sort/engine_access.h"

namespace tessaryn::egraph {

using Vals = std::span<const Value>;
using PairList = std::vector<std::pair<Value, Value>>;

// Depends on the order of the pairs, which is sound because store sorts them: equal maps are
// hashed in the same sequence. The empty map hashes to 0.
std::uint64_t MapSort::Pairs::hash() const {
  std::uint64_t h = 0;
  for (auto [k, v] : items) {
    h = (((h << 5) | (h >> 59)) ^ k.bits) * 0x517cc1b727220a95ull;
    h = (((h << 5) | (h >> 59)) ^ v.bits) * 0x517cc1b727220a95ull;
  }
  return h;
}

std::span<const char* const> MapSort::reserved_primitive_names() {
  static const char* const names[] = {"rebuild",  "map-empty", "map-insert",   "map-get",
                                      "map-not-contains", "map-contains", "map-remove", "map-length"};
  return names;
}

// Needs exactly two bare sort names, both already registered. A key may be a container as long as
// it is not an eq container, whereas a value may not be a container at all.
std::expected<SortRef, TypeError> MapSort::make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args) {
  if (args.size() != 2 || !args[0].is_var() || !args[1].is_var())
    return std::unexpected(TypeError(TypeError::DisallowedSort{
        name, "Map sort must have two sorts as arguments. Got " + args_debug(args),
        decl_span(args)}));
  SortRef key = reg.lookup_sort(args[0].var);
  if (!key) return std::unexpected(TypeError(TypeError::UndefinedSort{args[0].var, args[0].span}));
  SortRef value = reg.lookup_sort(args[1].var);
  if (!value) return std::unexpected(TypeError(TypeError::UndefinedSort{args[1].var, args[1].span}));
  const char* nested = "Maps nested with other EqSort containers are not allowed";
  if (key->is_eq_container_sort())
    return std::unexpected(TypeError(TypeError::DisallowedSort{name, nested, args[0].span}));
  if (value->is_container_sort())
    return std::unexpected(TypeError(TypeError::DisallowedSort{name, nested, args[1].span}));
  return std::make_shared<MapSort>(name, std::move(key), std::move(value));
}

// The sort must be stable, because the last of several equal keys wins and input order decides
// which is last. Adding (3,30) to (3,10),(7,20) sorts to (3,10),(3,30),(7,20) and is stored as
// (3,30),(7,20).
Value MapSort::store(PairList pairs) const {
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  PairList out;
  for (auto& p : pairs) {
    if (!out.empty() && out.back().first == p.first)
      out.back() = p;
    else
      out.push_back(p);
  }
  return Value{maps_.store(std::make_shared<const Pairs>(Pairs{std::move(out)}))};
}

std::shared_ptr<const MapSort::Pairs> MapSort::load(Value v) const { return maps_.load(v.bits); }

// Works on a copy, since the interned list is shared and const. If keys 2 and 5 both become 2, the
// pairs (2,10),(5,20) turn into (2,10),(2,20), and store keeps only (2,20).
bool MapSort::canonicalize(Value& v, UnionFindAccess& uf) const {
  PairList pairs = load(v)->items;
  bool changed = false;
  for (auto& [k, x] : pairs) {
    // The call stands left of the || so that it still runs once changed is true; the other way
    // round, later ids would stay stale.
    changed = key_->canonicalize(k, uf) || changed;
    changed = value_->canonicalize(x, uf) || changed;
  }
  v = store(std::move(pairs));
  return changed;
}

std::vector<std::pair<SortRef, Value>> MapSort::contained_values(Value v) const {
  std::vector<std::pair<SortRef, Value>> out;
  for (auto [k, x] : load(v)->items) {
    out.emplace_back(key_, k);
    out.emplace_back(value_, x);
  }
  return out;
}

// Builds nested map-insert calls around map-empty, starting from the largest key, so the smallest
// key ends up outermost. The cost is the saturating sum of key and value costs alone; the map
// nodes add nothing. One key or value without a term makes the whole map unextractable.
std::optional<ExtractedTerm> MapSort::extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const {
  auto pairs = load(v);
  Cost cost = 0;
  TermId term = dag.app(Symbol("map-empty"), {});
  Symbol insert("map-insert");
  for (auto it = pairs->items.rbegin(); it != pairs->items.rend(); ++it) {
    std::optional<ExtractedTerm> k = ex.best_term(it->first, dag, key_);
    if (!k) return std::nullopt;
    std::optional<ExtractedTerm> x = ex.best_term(it->second, dag, value_);
    if (!x) return std::nullopt;
    cost = saturating_add(saturating_add(cost, k->cost), x->cost);
    TermId children[3] = {term, k->term, x->term};
    term = dag.app(insert, children);
  }
  return ExtractedTerm{cost, term};
}

std::string MapSort::debug() const {
  return fmt::format("MapSort {{ key: {}, value: {}, maps: [{} maps], name: {} }}", key_->debug(), value_->debug(),
                     maps_.size(), name_);
}

void MapSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  auto map = std::static_pointer_cast<const MapSort>(self);
  SortRef k = key_, x = value_;
  SortRef unit = reg.literal_sort(Literal::Kind::Unit);
  SortRef i64 = reg.literal_sort(Literal::Kind::Int);
  // Returns a copy of the list, so primitives can edit it without touching the interned one.
  auto pairs = [map](Value v) { return map->load(v)->items; };
  auto result = [map](PairList ps) { return some(map->store(std::move(ps))); };
  // Binary search over a list in store's order. The result points into ps and is valid only while
  // that list lives; null means the key is absent.
  auto find = [](const PairList& ps, Value key) -> const std::pair<Value, Value>* {
    auto it = std::lower_bound(ps.begin(), ps.end(), key, [](const auto& p, Value w) { return p.first < w; });
    return it != ps.end() && it->first == key ? &*it : nullptr;
  };

  // Replaces ids of eq sorts by their union-find representatives. It needs the engine for that and
  // has no result without one.
  add_fixed(reg, Symbol("rebuild"), {self, self}, [k, x, pairs, result](Vals v, EngineAccess* engine) {
    if (engine == nullptr) return none();
    PairList ps = pairs(v[0]);
    for (auto& [key, val] : ps) {
      if (k->is_eq_sort()) key.bits = engine->union_find().find(key.bits);
      if (x->is_eq_sort()) val.bits = engine->union_find().find(val.bits);
    }
    return result(std::move(ps));
  });
  add_empty(reg, Symbol("map-empty"), self, [result](Vals, EngineAccess*) { return result({}); });
  add_fixed(reg, Symbol("map-insert"), {self, k, x, self}, [pairs, result](Vals v, EngineAccess*) {
    PairList ps = pairs(v[0]);
    ps.emplace_back(v[1], v[2]);  // a later pair replaces an earlier one of the same key
    return result(std::move(ps));
  });
  add_fixed(reg, Symbol("map-get"), {self, k, x}, [pairs, find](Vals v, EngineAccess*) {
    // Kept in a local because p points into it; the contains primitives only test the pointer, so
    // a temporary is enough there.
    PairList ps = pairs(v[0]);
    const auto* p = find(ps, v[1]);
    return p ? some(p->second) : none();
  });
  add_fixed(reg, Symbol("map-not-contains"), {self, k, unit}, [pairs, find](Vals v, EngineAccess*) {
    return find(pairs(v[0]), v[1]) ? none() : some(unit_value());
  });
  add_fixed(reg, Symbol("map-contains"), {self, k, unit}, [pairs, find](Vals v, EngineAccess*) {
    return find(pairs(v[0]), v[1]) ? some(unit_value()) : none();
  });
  add_fixed(reg, Symbol("map-remove"), {self, k, self}, [pairs, result](Vals v, EngineAccess*) {
    PairList ps = pairs(v[0]);
    // Removing an absent key is no failure: the same pairs are stored again.
    ps.erase(std::remove_if(ps.begin(), ps.end(), [&](const auto& p) { return p.first == v[1]; }), ps.end());
    return result(std::move(ps));
  });
  add_fixed(reg, Symbol("map-length"), {self, i64}, [pairs](Vals v, EngineAccess*) {
    return some(i64_value(static_cast<std::int64_t>(pairs(v[0]).size())));
  });
}

}  // namespace tessaryn::egraph
