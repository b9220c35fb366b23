/*
 * Builds a sort whose values are sorted member lists without duplicates, and registers the
 * primitives that work on them. A primitive loads a copy of a member list, then searches or edits
 * it. An edited list goes back through store(), which puts it in canonical order before interning,
 * so equal sets get equal values. Membership tests use binary search and depend on that order, so
 * a list that reached store_words() unsorted would break them.
 */
#include "sort/set.h"

#include <algorithm>

#include <fmt/format.h>

#include "sort/engine_access.h"

namespace tessaryn::egraph {

using Vals = std::span<const Value>;

std::span<const char* const> SetSort::reserved_primitive_names() {
  // Static because the returned span only points at the array, which must outlive the call.
  static const char* const names[] = {"set-of",  "set-empty", "set-insert",    "set-not-contains",
                                      "set-contains", "set-remove", "set-union", "set-diff",
                                      "set-intersect", "set-get",  "set-length"};
  return names;
}

std::expected<SortRef, TypeError> SetSort::make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args) {
  auto element = declared_element_sort(reg, name, args, "Set sort must have sort as argument. Got ",
                                       "Sets nested with other EqSort containers are not allowed");
  if (!element) return std::unexpected(std::move(element.error()));
  return std::make_shared<SetSort>(name, std::move(*element));
}

Value SetSort::store(std::vector<Value> members) const {
  // std::unique drops only adjacent repeats, so the sort must come first: {3, 1, 3} becomes {1, 3,
  // 3}, then {1, 3}.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  return store_words(std::move(members));
}

std::optional<ExtractedTerm> SetSort::extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const {
  return extract_elements(v, Symbol("set-of"), ex, dag);
}

std::string SetSort::debug() const {
  return fmt::format("SetSort {{ element: {}, sets: [{} sets], name: {} }}", element_->debug(), stored_lists(),
                     name_);
}

void SetSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  // The cast is unchecked, so self must be a SetSort. The lambdas below hold this pointer and keep
  // the sort alive as long as their primitives.
  auto set = std::static_pointer_cast<const SetSort>(self);
  SortRef e = element_;
  SortRef unit = reg.literal_sort(Literal::Kind::Unit);
  SortRef i64 = reg.literal_sort(Literal::Kind::Int);
  // Returns a copy, so a primitive can edit the list without touching the stored one.
  auto members = [set](Value v) { return set->load(v)->items; };
  auto result = [set](std::vector<Value> xs) { return some(set->store(std::move(xs))); };
  auto has = [](const std::vector<Value>& xs, Value x) { return std::binary_search(xs.begin(), xs.end(), x); };

  // A list that comes back through result is sorted and deduplicated again, which matters once its
  // words have changed.
  add_rebuild_words(reg, self, e, members, result);
  // With no exact length any number of arguments is accepted; none gives the empty set.
  reg.add_primitive(std::make_shared<UniformPrimitive>(Symbol("set-of"), std::nullopt, e, self,
                                                       [result](Vals v, EngineAccess*) {
                                                         return result(std::vector<Value>(v.begin(), v.end()));
                                                       }));
  add_empty(reg, Symbol("set-empty"), self, [result](Vals, EngineAccess*) { return result({}); });
  add_fixed(reg, Symbol("set-insert"), {self, e, self}, [members, result](Vals v, EngineAccess*) {
    std::vector<Value> xs = members(v[0]);
    // Appending breaks the order until store() sorts again. Inserting a member already present
    // gives back the same set value.
    xs.push_back(v[1]);
    return result(std::move(xs));
  });
  // A test answers by having a result or not: unit when it holds, none() when it fails.
  add_fixed(reg, Symbol("set-not-contains"), {self, e, unit}, [members, has](Vals v, EngineAccess*) {
    return has(members(v[0]), v[1]) ? none() : some(unit_value());
  });
  add_fixed(reg, Symbol("set-contains"), {self, e, unit}, [members, has](Vals v, EngineAccess*) {
    return has(members(v[0]), v[1]) ? some(unit_value()) : none();
  });
  add_fixed(reg, Symbol("set-remove"), {self, e, self}, [members, result](Vals v, EngineAccess*) {
    std::vector<Value> xs = members(v[0]);
    // Removing an absent member leaves the list unchanged, so the result is the same set.
    xs.erase(std::remove(xs.begin(), xs.end(), v[1]), xs.end());
    return result(std::move(xs));
  });
  // The index counts in stored word order, not insertion order: a set built from words 9 and 4 has
  // 4 at index 0.
  add_fixed(reg, Symbol("set-get"), {self, i64, e}, [members](Vals v, EngineAccess*) {
    std::vector<Value> xs = members(v[0]);
    std::int64_t i = value_i64(v[1]);
    // The sign is tested first, since a negative index cast to unsigned would be a huge number.
    // Out of range gives no result.
    if (i < 0 || static_cast<std::uint64_t>(i) >= xs.size()) return none();
    return some(xs[static_cast<std::size_t>(i)]);
  });
  add_fixed(reg, Symbol("set-length"), {self, i64}, [members](Vals v, EngineAccess*) {
    return some(i64_value(static_cast<std::int64_t>(members(v[0]).size())));
  });
  add_fixed(reg, Symbol("set-union"), {self, self, self}, [members, result](Vals v, EngineAccess*) {
    std::vector<Value> xs = members(v[0]), ys = members(v[1]);
    xs.insert(xs.end(), ys.begin(), ys.end());
    return result(std::move(xs));
  });
  add_fixed(reg, Symbol("set-diff"), {self, self, self}, [members, result, has](Vals v, EngineAccess*) {
    std::vector<Value> xs = members(v[0]), ys = members(v[1]), out;
    // xs is filtered in order, and ys can be binary searched because it was stored sorted: {1, 2,
    // 3} without {2} gives {1, 3}.
    for (Value x : xs)
      if (!has(ys, x)) out.push_back(x);
    return result(std::move(out));
  });
  add_fixed(reg, Symbol("set-intersect"), {self, self, self}, [members, result, has](Vals v, EngineAccess*) {
    std::vector<Value> xs = members(v[0]), ys = members(v[1]), out;
    for (Value x : xs)
      if (has(ys, x)) out.push_back(x);
    return result(std::move(out));
  });
}

}  // namespace tessaryn::egraph
