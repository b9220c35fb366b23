// The vector sort: programs declare (sort V (Vec E)). A value is the position
// of an interned element list in the sort's own store.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "sort/container.h"

namespace tessaryn::egraph {

class VecSort final : public WordsContainerSort {
 public:
  VecSort(Symbol name, SortRef element) : WordsContainerSort(name, std::move(element)) {}

  // The presort "Vec": exactly one bare element sort name.
  static std::expected<SortRef, TypeError> make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args);
  static std::span<const char* const> reserved_primitive_names();

  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override;

  // Stores the items in their order.
  Value store(std::vector<Value> items) const override;
};

}  // namespace tessaryn::egraph
