/*
 * Holds the default behaviour of sorts, the type-erased sort handle, the two signature constraints
 * and the sort of declared datatypes. The constraints turn the terms of a primitive call, with the
 * result last, into solver constraints; a wrong term count becomes an unsatisfiable constraint
 * rather than an internal error.
 */
#include "ast/sort_interface.h"

#include <fmt/format.h>

#include "util/internal_error.h"
#include "util/text.h"

namespace tessaryn::egraph {

std::string value_debug(Value v) { return fmt::format("Value {{ bits: {} }}", v.bits); }

std::string sort_debug(const SortRef& sort) { return sort ? sort->debug() : "?"; }

std::string sorts_debug(const std::vector<SortRef>& sorts) { return join_texts(sorts, ", ", sort_debug, "[", "]"); }

// Looks one level deep: a contained value that is itself a container is not opened. The result
// depends wholly on the sort's contained_values, which is empty by default.
void EngineSort::for_each_eq_value(Value v, const EqValueVisitor& visit) const {
  for (auto& [sort, value] : contained_values(v))
    if (sort->is_eq_sort()) visit(sort, value);
}

bool EngineSort::canonicalize(Value&, UnionFindAccess&) const { return false; }
std::vector<std::pair<SortRef, Value>> EngineSort::contained_values(Value) const { return {}; }
void EngineSort::register_primitives(const SortRef&, TypeRegistry&) const {}

// The handle must not be null, since typeid dereferences it; sort_cast returns early for a null
// one.
AnySort EngineSort::as_any(const SortRef& self) {
  // The most derived object's address, so that the handle casts back to the
  // concrete type whatever the layout of its bases.
  const void* object = dynamic_cast<const void*>(self.get());
  return AnySort{std::shared_ptr<const void>(self, object), std::type_index(typeid(*self))};
}

std::vector<ConstraintPtr> FixedSignatureConstraint::constraints_for(const std::vector<AtomArg>& terms,
                                                                     const TypeRegistry&) const {
  std::vector<ConstraintPtr> out;
  if (terms.size() == sorts.size()) {
    for (std::size_t i = 0; i < terms.size(); ++i) out.push_back(make_has_sort(terms[i], sorts[i]));
    return out;
  }
  // The expected count includes the result, so a primitive with two arguments reports 3.
  out.push_back(make_unsatisfiable(FailureCase::arity(span, name, terms, sorts.size())));
  return out;
}

std::vector<ConstraintPtr> UniformSignatureConstraint::constraints_for(const std::vector<AtomArg>& terms,
                                                                       const TypeRegistry&) const {
  // Must come first, because terms.back() and terms[0] below need at least one term.
  if (terms.empty()) internal_error("all arguments should have length > 0");
  std::vector<ConstraintPtr> out;
  if (exact_length && *exact_length != terms.size()) {
    out.push_back(make_unsatisfiable(FailureCase::arity(span, name, terms, *exact_length)));
    return out;
  }
  std::size_t n_args = terms.size();
  if (output_sort) {
    out.push_back(make_has_sort(terms.back(), output_sort));
    // Drops the result from the arguments. With terms a, b, c, r and only an output sort given, r
    // gets that sort, n_args is 3, and a is tied to b and to c; without an output sort, r is tied
    // to a as well.
    --n_args;
  }
  if (all_arguments_sort) {
    for (std::size_t i = 0; i < n_args; ++i) out.push_back(make_has_sort(terms[i], all_arguments_sort));
  } else {
    for (std::size_t i = 1; i < n_args; ++i) out.push_back(make_same_sort(terms[0], terms[i]));
  }
  return out;
}

// The returned flag reports whether the id was already a root, so a second call without a union in
// between returns false.
bool EqSort::canonicalize(Value& v, UnionFindAccess& uf) const {
  std::uint64_t root = uf.find(v.bits);
  if (root == v.bits) return false;
  v.bits = root;
  return true;
}

std::optional<ExtractedTerm> EqSort::extract_term(Value, ExtractorAccess&, TermDagAccess&) const {
  internal_error(fmt::format("not implemented: No extract_term for EqSort {}", name_));
}

std::string EqSort::debug() const { return fmt::format("EqSort {{ name: {} }}", name_); }

}  // namespace tessaryn::egraph
