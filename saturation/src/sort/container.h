// Pieces shared by the container sorts (internal).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ast/printer.h"
#include "ast/typecheck.h"
#include "sort/primitive.h"
#include "util/intern_table.h"

namespace tessaryn::egraph {

inline std::uint64_t hash_words(const std::vector<Value>& v) {
  std::uint64_t h = 0;
  for (Value w : v) h = (((h << 5) | (h >> 59)) ^ w.bits) * 0x517cc1b727220a95ull;
  return h;
}

// Interning of shared, immutable contents: loading is a reference-count copy.
template <class Content>
struct SharedHash {
  std::uint64_t operator()(const std::shared_ptr<const Content>& c) const { return c->hash(); }
};
template <class Content>
struct SharedEq {
  bool operator()(const std::shared_ptr<const Content>& a, const std::shared_ptr<const Content>& b) const {
    return *a == *b;
  }
};
template <class Content>
using SharedTable = InternTable<std::shared_ptr<const Content>, SharedHash<Content>, SharedEq<Content>>;

// A list of value words.
struct Words {
  std::vector<Value> items;
  std::uint64_t hash() const { return hash_words(items); }
  friend bool operator==(const Words& a, const Words& b) { return a.items == b.items; }
};

// "[Var(span, i64), ...]" for refusal messages.
inline std::string args_debug(const std::vector<ProgramExpr>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    print_expr_debug(out, args[i]);
  }
  return out + "]";
}

// The span to report for a malformed declaration.
inline Span decl_span(const std::vector<ProgramExpr>& args) {
  return args.empty() ? Span::here() : args.front().span;
}

// The primitive that makes the empty container ("vec-empty", "set-empty",
// "map-empty"): it takes no values and asserts so.
inline void add_empty(TypeRegistry& reg, Symbol name, const SortRef& self, FixedPrimitive::Fn fn) {
  reg.add_primitive(std::make_shared<FixedPrimitive>(name, std::vector<SortRef>{self}, std::move(fn),
                                                     "assertion failed: values.is_empty()"));
}

// The element sort of a one-element container declaration (Vec, Set,
// MultiSet): refuses anything but one bare sort name (`shape_message`, then
// the arguments' debugging text), an undefined sort, and an element sort that is
// itself an eq container (`nested_message`).
std::expected<SortRef, TypeError> declared_element_sort(TypeRegistry& reg, Symbol name,
                                                        const std::vector<ProgramExpr>& args,
                                                        const char* shape_message, const char* nested_message);

// Adds the "rebuild" primitive of a container of words (Vec, Set): the
// words of a value (`words`) stored again (`store`), each replaced by its
// class root when the element sort is an eq sort. It needs the engine, so in
// a query it has no value.
void add_rebuild_words(TypeRegistry& reg, const SortRef& self, SortRef element,
                       std::function<std::vector<Value>(Value)> words,
                       std::function<ApplyResult(std::vector<Value>)> store);

// The cost and child terms of a term being extracted.
struct ExtractedChildren {
  Cost cost = 0;
  std::vector<TermId> children;
  // Adds the cheapest term of `v`, of sort `sort`; false when it has none.
  bool add(Value v, const SortRef& sort, ExtractorAccess& ex, TermDagAccess& dag) {
    std::optional<ExtractedTerm> t = ex.best_term(v, dag, sort);
    if (!t) return false;
    cost = saturating_add(cost, t->cost);
    children.push_back(t->term);
    return true;
  }
};

// A container over one element sort: its declared name and element sort.
class ElementContainerSort : public EngineSort {
 public:
  Symbol name() const override { return name_; }
  bool is_container_sort() const override { return true; }
  // Whether the element sort is an eq sort (a set of sets answers false).
  bool is_eq_container_sort() const override { return element_->is_eq_sort(); }
  const SortRef& element() const noexcept { return element_; }

 protected:
  ElementContainerSort(Symbol name, SortRef element) : name_(name), element_(std::move(element)) {}

  Symbol name_;
  SortRef element_;
};

// A container whose value is the position of an interned list of element
// words in the sort's own store (vectors and sets).
class WordsContainerSort : public ElementContainerSort {
 public:
  // Stores the words in the container's own form (a set sorts them and drops
  // duplicates) and answers the value.
  virtual Value store(std::vector<Value> words) const = 0;
  std::shared_ptr<const Words> load(Value v) const { return words_.load(v.bits); }

  // Each element brought to canonical form, the list stored again.
  bool canonicalize(Value& v, UnionFindAccess& uf) const override;
  // One (element sort, word) pair per element, in list order.
  std::vector<std::pair<SortRef, Value>> contained_values(Value v) const override;

 protected:
  WordsContainerSort(Symbol name, SortRef element) : ElementContainerSort(name, std::move(element)) {}

  Value store_words(std::vector<Value> words) const;
  // The application of `head` to the cheapest terms of the elements, costing
  // their sum; nothing when an element has no term.
  std::optional<ExtractedTerm> extract_elements(Value v, Symbol head, ExtractorAccess& ex, TermDagAccess& dag) const;
  // How many lists the store holds.
  std::size_t stored_lists() const { return words_.size(); }

 private:
  mutable SharedTable<Words> words_;
};

}  // namespace tessaryn::egraph
