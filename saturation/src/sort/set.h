// The set sort: (sort S (Set E)). A value is the position of an interned
// member list, kept in ascending unsigned word order without duplicates.
#pragma once

#include "sort/container.h"

namespace tessaryn::egraph {

class SetSort final : public container::ElementContainerSort {
 public:
  SetSort(Symbol name, SortRef element) : ElementContainerSort(name, std::move(element)) {}

  static std::expected<SortRef, TypeError> make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args);
  static std::span<const char* const> reserved_primitive_names();

  bool canonicalize(Value& v, UnionFindAccess& uf) const override;
  Symbol head_name(Value v) const override;
  std::vector<std::pair<SortRef, Value>> contained_values(Value v) const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override;

  // Sorts and removes duplicates before storing.
  Value store(std::vector<Value> members) const;
  std::shared_ptr<const container::Words> load(Value v) const;

 private:
  mutable container::SharedTable<container::Words> sets_;
};

}  // namespace tessaryn::egraph
