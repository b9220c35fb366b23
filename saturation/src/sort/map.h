// The map sort: (sort M (Map K V)). A value is the position of an interned
// list of (key, value) pairs with distinct keys in ascending unsigned order.
#pragma once

#include "sort/container.h"

namespace tessaryn::egraph {

class MapSort final : public EngineSort {
 public:
  struct Pairs {
    std::vector<std::pair<Value, Value>> items;
    std::uint64_t hash() const;
    friend bool operator==(const Pairs& a, const Pairs& b) { return a.items == b.items; }
  };

  MapSort(Symbol name, SortRef key, SortRef value) : key_(std::move(key)), value_(std::move(value)), name_(name) {}

  static std::expected<SortRef, TypeError> make_sort(TypeRegistry& reg, Symbol name,
                                                     const std::vector<ProgramExpr>& args);
  static std::span<const char* const> reserved_primitive_names();

  Symbol name() const override { return name_; }
  bool is_container_sort() const override { return true; }
  bool is_eq_container_sort() const override { return key_->is_eq_sort() || value_->is_eq_sort(); }
  bool canonicalize(Value& v, UnionFindAccess& uf) const override;
  std::vector<std::pair<SortRef, Value>> contained_values(Value v) const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override;

  const SortRef& key() const noexcept { return key_; }
  const SortRef& value() const noexcept { return value_; }
  // `pairs` sorted by key (stable); of equal keys the last pair survives.
  Value store(std::vector<std::pair<Value, Value>> pairs) const;
  std::shared_ptr<const Pairs> load(Value v) const;

 private:
  SortRef key_, value_;
  mutable SharedTable<Pairs> maps_;
  Symbol name_;
};

}  // namespace tessaryn::egraph
