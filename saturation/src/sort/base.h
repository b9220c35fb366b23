// The base value sorts: Unit, bool, i64, f64 and String.
//
// They hold no data; the registry holds one instance of each (found through
// get_sort_unit and its family), and other instances are interchangeable
// with it, since sorts compare by name.
#pragma once

#include <memory>

#include "ast/typecheck.h"
#include "sort/primitive.h"

namespace tessaryn::egraph {

// "Unit": the single value 0. Primitive "!=".
class UnitSort final : public EngineSort {
 public:
  Symbol name() const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override { return "UnitSort"; }
};

// "bool": 0 false, 1 true (any non-zero word reads as true). Primitives
// "not", "and", "or", "xor", "=>".
class BoolSort final : public EngineSort {
 public:
  Symbol name() const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override { return "BoolSort"; }
};

// "i64": two's complement. Arithmetic never wraps: an overflow, a division
// by zero or a shift count outside 0..63 gives no value.
class I64Sort final : public EngineSort {
 public:
  Symbol name() const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override { return "I64Sort"; }
};

// "f64": the IEEE-754 bit pattern. Only division and remainder by zero give
// no value.
class F64Sort final : public EngineSort {
 public:
  Symbol name() const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override { return "F64Sort"; }
};

// "String": the id of an interned symbol. Primitives "+" and "replace".
class StringSort final : public EngineSort {
 public:
  Symbol name() const override;
  void register_primitives(const SortRef& self, TypeRegistry& reg) const override;
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override { return "StringSort"; }
};

// The registered instance of each base sort; none is a broken invariant
// ("Failed to lookup sort: " and the type's full name).
std::shared_ptr<const UnitSort> get_sort_unit(const TypeRegistry& reg);
std::shared_ptr<const BoolSort> get_sort_bool(const TypeRegistry& reg);
std::shared_ptr<const I64Sort> get_sort_i64(const TypeRegistry& reg);
std::shared_ptr<const F64Sort> get_sort_f64(const TypeRegistry& reg);
std::shared_ptr<const StringSort> get_sort_string(const TypeRegistry& reg);

// The primitive "value-eq": two arguments of one (any) sort, result Unit; the
// unit value when the words are equal, else no value.
PrimitiveRef make_value_eq_primitive(SortRef unit);

}  // namespace tessaryn::egraph
