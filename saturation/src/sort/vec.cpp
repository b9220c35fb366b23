/*
 * Builds a sort whose values are element lists kept in their given order, repeats included, and
 * registers the primitives that work on them. A primitive loads a copy of the list, reads or edits
 * it, and interns an edited list through store(), so the list behind an existing value stays as it
 * was. Failed containment tests and out-of-range indexes give no result rather than an error.
 */
#include "sort/vec.h"

#include <algorithm>

#include <fmt/format.h>

#include "sort/engine_access.h"

namespace tessaryn::egraph {

using Vals = std::span<const Value>;

std::span<const char* const> VecSort::reserved_primitive_names() {
  // Static because the returned span only points at the array.
  static const char* const names[] = {"vec-of",           "vec-append",   "vec-empty",  "vec-push",
                                      "vec-pop",          "vec-not-contains", "vec-contains", "vec-length",
                                      "vec-get",          "vec-set",      "vec-remove"};
  return names;
}

std::expected<SortRef, TypeError> VecSort::make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args) {
  auto element = declared_element_sort(reg, name, args, "Vec sort must have sort as argument. Got ",
                                       "Vectors nested with other EqSort containers are not allowed");
  if (!element) return std::unexpected(std::move(element.error()));
  return std::make_shared<VecSort>(name, std::move(*element));
}

// Nothing is sorted or merged, so [1, 2], [2, 1] and [1, 1, 2] are three different values.
Value VecSort::store(std::vector<Value> items) const { return store_words(std::move(items)); }

std::optional<ExtractedTerm> VecSort::extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const {
  // An empty vector becomes the term (vec-empty) here, so extract_elements is reached only with at
  // least one element.
  if (load(v)->items.empty()) return ExtractedTerm{0, dag.app(Symbol("vec-empty"), {})};
  return extract_elements(v, Symbol("vec-of"), ex, dag);
}

std::string VecSort::debug() const {
  return fmt::format("VecSort {{ name: {}, element: {}, vecs: [{} vectors] }}", name_, element_->debug(),
                     stored_lists());
}

void VecSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  // The cast is unchecked, so self must be a VecSort. The lambdas below share this pointer and
  // keep the sort alive.
  auto vec = std::static_pointer_cast<const VecSort>(self);
  SortRef e = element_;
  SortRef unit = reg.literal_sort(Literal::Kind::Unit);
  SortRef i64 = reg.literal_sort(Literal::Kind::Int);
  auto items = [vec](Value v) { return vec->load(v)->items; };
  auto result = [vec](std::vector<Value> xs) { return some(vec->store(std::move(xs))); };
  // Turns an i64 value into a position below len, or nullopt. The sign is tested before the cast
  // to unsigned, which would make -1 a huge number. With len 3 it accepts 0, 1 and 2; with len 0
  // it accepts nothing.
  auto index = [](Value v, std::size_t len) -> std::optional<std::size_t> {
    std::int64_t i = value_i64(v);
    if (i < 0 || static_cast<std::uint64_t>(i) >= len) return std::nullopt;
    return static_cast<std::size_t>(i);
  };

  add_rebuild_words(reg, self, e, items, result);
  // Takes any number of elements; with none the result is the empty vector.
  reg.add_primitive(std::make_shared<UniformPrimitive>(Symbol("vec-of"), std::nullopt, e, self,
                                                       [result](Vals v, EngineAccess*) {
                                                         return result(std::vector<Value>(v.begin(), v.end()));
                                                       }));
  // Joins any number of vectors in argument order: [1, 2] and [3] give [1, 2, 3], and no arguments
  // give the empty vector.
  reg.add_primitive(std::make_shared<UniformPrimitive>(Symbol("vec-append"), std::nullopt, self, nullptr,
                                                       [items, result](Vals v, EngineAccess*) {
                                                         std::vector<Value> out;
                                                         for (Value x : v) {
                                                           std::vector<Value> part = items(x);
                                                           out.insert(out.end(), part.begin(), part.end());
                                                         }
                                                         return result(std::move(out));
                                                       }));
  add_empty(reg, Symbol("vec-empty"), self, [result](Vals, EngineAccess*) { return result({}); });
  add_fixed(reg, Symbol("vec-push"), {self, e, self}, [items, result](Vals v, EngineAccess*) {
    std::vector<Value> xs = items(v[0]);
    xs.push_back(v[1]);
    return result(std::move(xs));
  });
  add_fixed(reg, Symbol("vec-pop"), {self, self}, [items, result](Vals v, EngineAccess*) {
    std::vector<Value> xs = items(v[0]);
    // Popping an empty vector gives the empty vector again, where vec-remove has no result for a
    // bad index. The test is needed because pop_back on an empty std::vector is undefined.
    if (!xs.empty()) xs.pop_back();
    return result(std::move(xs));
  });
  add_fixed(reg, Symbol("vec-not-contains"), {self, e, unit}, [items](Vals v, EngineAccess*) {
    std::vector<Value> xs = items(v[0]);
    // A linear search, since the items are in no sorted order that a binary search could use.
    return std::find(xs.begin(), xs.end(), v[1]) == xs.end() ? some(unit_value()) : none();
  });
  add_fixed(reg, Symbol("vec-contains"), {self, e, unit}, [items](Vals v, EngineAccess*) {
    std::vector<Value> xs = items(v[0]);
    return std::find(xs.begin(), xs.end(), v[1]) != xs.end() ? some(unit_value()) : none();
  });
  add_fixed(reg, Symbol("vec-length"), {self, i64}, [items](Vals v, EngineAccess*) {
    return some(i64_value(static_cast<std::int64_t>(items(v[0]).size())));
  });
  add_fixed(reg, Symbol("vec-get"), {self, i64, e}, [items, index](Vals v, EngineAccess*) {
    std::vector<Value> xs = items(v[0]);
    auto i = index(v[1], xs.size());
    return i ? some(xs[*i]) : none();
  });
  add_fixed(reg, Symbol("vec-set"), {self, i64, e, self}, [items, index, result](Vals v, EngineAccess*) {
    std::vector<Value> xs = items(v[0]);
    auto i = index(v[1], xs.size());
    if (!i) return none();
    // Only the copy changes; v[0] still names the old list, and the edited one gets its own value
    // from store().
    xs[*i] = v[2];
    return result(std::move(xs));
  });
  add_fixed(reg, Symbol("vec-remove"), {self, i64, self}, [items, index, result](Vals v, EngineAccess*) {
    std::vector<Value> xs = items(v[0]);
    auto i = index(v[1], xs.size());
    if (!i) return none();
    // Removes by position, not by element, and closes the gap: [5, 6, 7] without index 1 is [5,
    // 7]. Equal elements elsewhere stay.
    xs.erase(xs.begin() + static_cast<std::ptrdiff_t>(*i));
    return result(std::move(xs));
  });
}

}  // namespace tessaryn::egraph
