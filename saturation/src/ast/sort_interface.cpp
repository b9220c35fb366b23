#include "sort/mod.h"

#include <cstring>

#include <fmt/format.h>

#include "util/internal_error.h"

namespace tessaryn::egraph {

std::string value_debug(Value v) { return fmt::format("Value {{ bits: {} }}", v.bits); }

void EngineSort::for_each_eq_value(Value v, const EqValueVisitor& visit) const {
  for (auto& [sort, value] : contained_values(v))
    if (sort->is_eq_sort()) visit(sort, value);
}

bool EngineSort::canonicalize(Value&, UnionFindAccess&) const { return false; }
Symbol EngineSort::head_name(Value) const { return name(); }
std::vector<std::pair<SortRef, Value>> EngineSort::contained_values(Value) const { return {}; }
void EngineSort::register_primitives(const SortRef&, TypeRegistry&) const {}

std::vector<ConstraintPtr> FixedSignatureConstraint::constraints_for(const std::vector<AtomArg>& terms,
                                                                     const TypeRegistry&) const {
  std::vector<ConstraintPtr> out;
  if (terms.size() == sorts.size()) {
    for (std::size_t i = 0; i < terms.size(); ++i) out.push_back(make_has_sort(terms[i], sorts[i]));
    return out;
  }
  out.push_back(make_unsatisfiable(FailureCase::arity(span, name, terms, sorts.size())));
  return out;
}

std::vector<ConstraintPtr> UniformSignatureConstraint::constraints_for(const std::vector<AtomArg>& terms,
                                                                       const TypeRegistry&) const {
  if (terms.empty()) internal_error("all arguments should have length > 0");
  std::vector<ConstraintPtr> out;
  if (exact_length && *exact_length != terms.size()) {
    out.push_back(make_unsatisfiable(FailureCase::arity(span, name, terms, *exact_length)));
    return out;
  }
  std::size_t n_args = terms.size();
  if (output_sort) {
    out.push_back(make_has_sort(terms.back(), output_sort));
    --n_args;
  }
  if (all_arguments_sort) {
    for (std::size_t i = 0; i < n_args; ++i) out.push_back(make_has_sort(terms[i], all_arguments_sort));
  } else {
    for (std::size_t i = 1; i < n_args; ++i) out.push_back(make_same_sort(terms[0], terms[i]));
  }
  return out;
}

std::unique_ptr<PrimitiveTypeConstraint> FixedPrimitive::type_constraint(const Span& span) const {
  return std::make_unique<FixedSignatureConstraint>(span, sorts_, name_);
}

ApplyResult FixedPrimitive::apply(std::span<const Value> values, std::span<const SortRef>, const SortRef&,
                                  EngineAccess* engine) const {
  if (values.size() + 1 != sorts_.size()) internal_error(arity_message_);
  return fn_(values, engine);
}

std::unique_ptr<PrimitiveTypeConstraint> UniformPrimitive::type_constraint(const Span& span) const {
  return std::make_unique<UniformSignatureConstraint>(exact_length_, span, all_, out_, name_);
}

ApplyResult UniformPrimitive::apply(std::span<const Value> values, std::span<const SortRef>, const SortRef&,
                                    EngineAccess* engine) const {
  if (exact_length_) check_arity(values, *exact_length_ - 1);
  return fn_(values, engine);
}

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

Value f64_value(double d) {
  Value v;
  std::memcpy(&v.bits, &d, sizeof d);
  return v;
}

double value_f64(Value v) {
  double d;
  std::memcpy(&d, &v.bits, sizeof d);
  return d;
}

Value string_value(Symbol s) { return Value{s.id()}; }

Symbol value_string(Value v) {
  if (v.bits == 0) internal_error("a String value of 0");
  return Symbol::from_id(v.bits);
}

void check_arity(std::span<const Value> values, std::size_t n) {
  if (values.size() != n) internal_error("wrong number of arguments");
}

}  // namespace tessaryn::egraph
