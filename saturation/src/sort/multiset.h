// The multiset sort: (sort B (MultiSet E)). A value is the position of an
// interned multiset: elements in ascending unsigned word order with their
// counts (never 0) and the total count.
#pragma once

#include "sort/container.h"

namespace tessaryn::egraph {

class FunctionSort;

class MultiSetSort final : public ElementContainerSort {
 public:
  struct Bag {
    std::vector<std::pair<Value, std::uint64_t>> counts;  // ascending by element
    std::uint64_t total = 0;
    std::uint64_t hash() const;
    friend bool operator==(const Bag& a, const Bag& b) { return a.counts == b.counts && a.total == b.total; }
  };

  MultiSetSort(Symbol name, SortRef element) : ElementContainerSort(name, std::move(element)) {}

  static std::expected<SortRef, TypeError> make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args);
  static std::span<const char* const> reserved_primitive_names();

  bool canonicalize(Value& v, UnionFindAccess& uf) const override;
  // One pair per element occurrence, in ascending order.
  std::vector<std::pair<SortRef, Value>> contained_values(Value v) const override;
  // Adds "unstable-multiset-map" only when a function sort from the element
  // sort to itself is already registered.
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override;

  Value store_multiset(Bag b) const;
  std::shared_ptr<const Bag> load_multiset(Value v) const;
  // The bag of the words, each counted once per occurrence.
  static Bag bag_of(std::vector<Value> words);

 private:
  mutable SharedTable<Bag> multisets_;
};

}  // namespace tessaryn::egraph
