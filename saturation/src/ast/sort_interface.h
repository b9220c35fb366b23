// The sort and primitive interfaces of the engine, as the type checker and
// the runtime see them.
//
// Every sort (built in or declared by a program) implements EngineSort; every
// built-in operation on values implements EnginePrimitive. Sorts live in the
// TypeRegistry under their names and add their own primitives to it when
// they are added. The type checker asks primitives for type constraints; the
// runtime calls `apply`, `canonicalize` and `extract_term`. The concrete
// built-in sorts and the primitive helpers live in the sort library
// (sort/builtin.h, sort/primitive.h); only EqSort, the sort the type checker
// makes for each declared datatype, is defined here.
//
// What the sorts need of the runtime is reached through three small
// interfaces that the runtime implements: UnionFindAccess (the root of an
// e-class), TermDagAccess (make literal and application terms) and
// ExtractorAccess (the cheapest term of a value of a sort); EngineAccess
// (sort/engine_access.h) is the e-graph as primitives applied inside actions
// see it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ast/constraint.h"
#include "ast/literal.h"
#include "ast/run_error.h"
#include "ast/span.h"
#include "ast/symbol.h"
#include "ast/value.h"

namespace tessaryn::egraph {

class TypeRegistry;
class EngineAccess;

// Extraction costs; additions saturate at the largest value.
using Cost = std::uint64_t;
inline Cost saturating_add(Cost a, Cost b) noexcept {
  Cost s = a + b;
  return s < a ? std::numeric_limits<Cost>::max() : s;
}

// Id of a term in the runtime's hash-consed term DAG.
using TermId = std::uint64_t;
struct ExtractedTerm {
  Cost cost = 0;
  TermId term = 0;
};

// The runtime's union-find, as the sorts use it.
class UnionFindAccess {
 public:
  virtual ~UnionFindAccess() = default;
  // The root of the class of `id` (may shorten paths).
  virtual std::uint64_t find(std::uint64_t id) = 0;
};

// The runtime's term DAG, as the sorts use it.
class TermDagAccess {
 public:
  virtual ~TermDagAccess() = default;
  // The literal term (added when absent).
  virtual TermId add_literal(const Literal& lit) = 0;
  // The application of `head` to already stored children (added when absent).
  virtual TermId app(Symbol head, std::span<const TermId> children) = 0;
};

// The runtime's extractor, as container sorts use it for their elements.
class ExtractorAccess {
 public:
  virtual ~ExtractorAccess() = default;
  // The cheapest term of a value of the sort, or nothing.
  virtual std::optional<ExtractedTerm> best_term(Value v, TermDagAccess& dag, const SortRef& sort) = 0;
};

using EqValueVisitor = std::function<void(const SortRef&, Value)>;

// A sort as a type-erased shared handle: the same object, at the address of
// its concrete type and owned together with the handle it came from, and the
// type identity of that concrete type.
struct AnySort {
  std::shared_ptr<const void> object;
  std::type_index type;
};

class EngineSort {
 public:
  virtual ~EngineSort() = default;

  // The sort's name (fixed for the built-in sorts, declared for the others);
  // the solver and call resolution compare sorts by it.
  virtual Symbol name() const = 0;
  virtual bool is_eq_sort() const { return false; }
  virtual bool is_container_sort() const { return false; }
  // A container whose values hold e-class ids.
  virtual bool is_eq_container_sort() const { return false; }
  // Calls `visit` for each contained (sort, value) whose sort is an eq sort,
  // in `contained_values` order.
  virtual void for_each_eq_value(Value v, const EqValueVisitor& visit) const;
  // Brings the value to canonical form in place; true when it changed.
  virtual bool canonicalize(Value& v, UnionFindAccess& uf) const;
  // The (sort, value) pairs held inside the value, in element order.
  virtual std::vector<std::pair<SortRef, Value>> contained_values(Value v) const;
  // Adds the sort's primitives to the registry; called once, when the sort
  // is added. `self` is this sort's own handle.
  virtual void register_primitives(const SortRef& self, TypeRegistry& reg) const;
  // The cheapest term of a value (not called for eq sorts, whose terms the
  // extractor finds itself).
  virtual std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const = 0;
  // Debugging text: the concrete type's name ("I64Sort", "EqSort { name: E }", ...).
  virtual std::string debug() const = 0;

  // The sort `self` as a type-erased shared handle to the same object (no
  // copy, no conversion), from which a SortRef is turned back into its
  // concrete sort type: sort_cast, and the registry's look-up of a built-in
  // sort by type. Every sort has it.
  static AnySort as_any(const SortRef& self);
};

// Debugging text of a sort ("?" for none) and of a list of sorts
// ("[I64Sort, StringSort]").
std::string sort_debug(const SortRef& sort);
std::string sorts_debug(const std::vector<SortRef>& sorts);

// The concrete sort T of a type-erased handle, sharing its ownership (empty
// when the sort is not a T).
template <class T>
std::shared_ptr<const T> sort_cast(const AnySort& any) {
  if (!any.object || any.type != std::type_index(typeid(T))) return nullptr;
  return std::static_pointer_cast<const T>(any.object);
}

// Converts a sort handle back to its concrete type (empty when it is not one).
template <class T>
std::shared_ptr<const T> sort_cast(const SortRef& s) {
  if (!s) return nullptr;
  return sort_cast<T>(EngineSort::as_any(s));
}

// The type constraint of one primitive call: given the call's terms (the
// arguments, then the result) it yields solver constraints.
class PrimitiveTypeConstraint {
 public:
  virtual ~PrimitiveTypeConstraint() = default;
  virtual std::vector<ConstraintPtr> constraints_for(const std::vector<AtomArg>& terms,
                                                     const TypeRegistry& reg) const = 0;
};

// Exactly the listed sorts (arguments, then the result); other term counts
// give one Unsatisfiable ArityMismatch.
class FixedSignatureConstraint final : public PrimitiveTypeConstraint {
 public:
  FixedSignatureConstraint(Span span, std::vector<SortRef> sorts, Symbol name)
      : span(std::move(span)), sorts(std::move(sorts)), name(name) {}
  std::vector<ConstraintPtr> constraints_for(const std::vector<AtomArg>& terms, const TypeRegistry& reg) const override;

  Span span;
  std::vector<SortRef> sorts;
  Symbol name;
};

// Arguments of one sort: an optional exact term count, an optional sort of
// every argument, an optional result sort (without it the result counts as an
// argument too).
class UniformSignatureConstraint final : public PrimitiveTypeConstraint {
 public:
  UniformSignatureConstraint(std::optional<std::size_t> exact_length, Span span, SortRef all_arguments_sort,
                             SortRef output_sort, Symbol name)
      : exact_length(exact_length),
        span(std::move(span)),
        all_arguments_sort(std::move(all_arguments_sort)),
        output_sort(std::move(output_sort)),
        name(name) {}
  std::vector<ConstraintPtr> constraints_for(const std::vector<AtomArg>& terms, const TypeRegistry& reg) const override;

  std::optional<std::size_t> exact_length;
  Span span;
  SortRef all_arguments_sort;  // may be null
  SortRef output_sort;         // may be null
  Symbol name;
};

// The result of applying a primitive: a value, no value (an ordinary answer:
// the primitive does not hold for these arguments), or an error that ends the
// run (for example a negative big-integer shift).
using ApplyResult = std::expected<std::optional<Value>, RunError>;

class EnginePrimitive {
 public:
  virtual ~EnginePrimitive() = default;
  // The name the primitive is registered and called under.
  virtual Symbol name() const = 0;
  // The type constraint of a call at `span` (a Panic span for none).
  virtual std::unique_ptr<PrimitiveTypeConstraint> type_constraint(const Span& span) const = 0;
  // Applies the primitive. `input` and `output` are the sorts type checking
  // settled for the call; `engine` is present when an action applies it and
  // absent inside a query. A wrong number of values is a broken invariant.
  virtual ApplyResult apply(std::span<const Value> values, std::span<const SortRef> input, const SortRef& output,
                            EngineAccess* engine) const = 0;
};

// The sort of a program's declared datatype: its values are e-class ids.
class EqSort final : public EngineSort {
 public:
  explicit EqSort(Symbol name) : name_(name) {}
  Symbol name() const override { return name_; }
  bool is_eq_sort() const override { return true; }
  // Replaces the id by the root of its class; true when it changed.
  bool canonicalize(Value& v, UnionFindAccess& uf) const override;
  // Never used (the extractor looks e-classes up itself); asking is a broken
  // invariant.
  std::optional<ExtractedTerm> extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const override;
  std::string debug() const override;

 private:
  Symbol name_;
};

}  // namespace tessaryn::egraph
