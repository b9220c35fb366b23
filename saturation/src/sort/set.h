// The set sort: (sort S (Set E)). A value is the position of an interned
// member list, kept in ascending unsigned word order without duplicates.
#pragma once

#include "sort/container.h"

namespace tessaryn::egraph {

class SetSort final : public WordsContainerSort {
 public:
  SetSort(Symbol name, SortRef element) : WordsContainerSort(name, std::move(element)) {}

  static std::expected<SortRef, TypeError> make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args);
  static std::span<const char* const> reserved_primitive_names();

  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override;

  // Sorts and removes duplicates before storing.
  Value store(std::vector<Value> members) const override;
};

}  // namespace tessaryn::egraph
