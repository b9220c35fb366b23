/*
 * Does the work that containers of element words have in common: checking a declaration,
 * rebuilding, canonicalizing and extracting. Contents are interned as immutable shared lists, so a
 * change copies the words, edits the copy and stores it again, which yields a value rather than
 * altering the old list. A container that needs a particular form, such as a sorted set, gets it
 * from the store step it supplies or overrides.
 */
#include "sort/container.h"

#include "sort/engine_access.h"

namespace tessaryn::egraph {

std::expected<SortRef, TypeError> declared_element_sort(TypeRegistry& reg, Symbol name,
                                                        const std::vector<ProgramExpr>& args,
                                                        const char* shape_message, const char* nested_message) {
  if (args.size() != 1 || !args[0].is_var())
    return std::unexpected(
        TypeError(TypeError::DisallowedSort{name, shape_message + args_debug(args), decl_span(args)}));
  SortRef element = reg.lookup_sort(args[0].var);
  if (!element) return std::unexpected(TypeError(TypeError::UndefinedSort{args[0].var, args[0].span}));
  if (element->is_eq_container_sort())
    return std::unexpected(TypeError(TypeError::DisallowedSort{name, nested_message, args[0].span}));
  return element;
}

void add_rebuild_words(TypeRegistry& reg, const SortRef& self, SortRef element,
                       std::function<std::vector<Value>(Value)> words,
                       std::function<ApplyResult(std::vector<Value>)> store) {
  add_fixed(reg, Symbol("rebuild"), {self, self},
            [element = std::move(element), words = std::move(words), store = std::move(store)](
                std::span<const Value> v, EngineAccess* engine) {
              if (engine == nullptr) return none();
              std::vector<Value> xs = words(v[0]);
              // Words of other sorts are stored back as they are, since their bits are not
              // union-find ids.
              if (element->is_eq_sort())
                for (Value& x : xs) x.bits = engine->union_find().find(x.bits);
              return store(std::move(xs));
            });
}

Value WordsContainerSort::store_words(std::vector<Value> words) const {
  return Value{words_.store(std::make_shared<const Words>(Words{std::move(words)}))};
}

bool WordsContainerSort::canonicalize(Value& v, UnionFindAccess& uf) const {
  std::vector<Value> items = load(v)->items;
  bool changed = false;
  // The call stands left of || so that it still runs for the elements after the first changed one.
  for (Value& x : items) changed = element_->canonicalize(x, uf) || changed;
  // Goes through the virtual store: in a set of 3 and 5 where 5 has root 3, both become 3 and one
  // is dropped.
  v = store(std::move(items));
  return changed;
}

std::vector<std::pair<SortRef, Value>> WordsContainerSort::contained_values(Value v) const {
  std::vector<std::pair<SortRef, Value>> out;
  for (Value x : load(v)->items) out.emplace_back(element_, x);
  return out;
}

std::optional<ExtractedTerm> WordsContainerSort::extract_elements(Value v, Symbol head, ExtractorAccess& ex,
                                                                  TermDagAccess& dag) const {
  ExtractedChildren acc;
  for (Value x : load(v)->items)
    if (!acc.add(x, element_, ex, dag)) return std::nullopt;
  return ExtractedTerm{acc.cost, dag.app(head, acc.children)};
}

}  // namespace tessaryn::egraph
