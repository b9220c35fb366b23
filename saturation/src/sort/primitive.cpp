/*
 * Connects primitives written as plain callables to type checking and evaluation. A primitive
 * first supplies a constraint built from its sorts, and apply later checks the argument count,
 * where one is fixed, before calling the stored function. The remaining helpers pack doubles and
 * strings into value words and back.
 */
#include "sort/primitive.h"

#include <cstring>

#include "ast/typecheck.h"
#include "util/internal_error.h"

namespace tessaryn::egraph {

std::unique_ptr<PrimitiveTypeConstraint> FixedPrimitive::type_constraint(const Span& span) const {
  return std::make_unique<FixedSignatureConstraint>(span, sorts_, name_);
}

ApplyResult FixedPrimitive::apply(std::span<const Value> values, std::span<const SortRef>, const SortRef&,
                                  EngineAccess* engine) const {
  // The last entry of sorts_ is the result, so map-insert with four sorts takes three values.
  if (values.size() + 1 != sorts_.size()) internal_error(arity_message_);
  return fn_(values, engine);
}

std::unique_ptr<PrimitiveTypeConstraint> UniformPrimitive::type_constraint(const Span& span) const {
  return std::make_unique<UniformSignatureConstraint>(exact_length_, span, all_, out_, name_);
}

ApplyResult UniformPrimitive::apply(std::span<const Value> values, std::span<const SortRef>, const SortRef&,
                                    EngineAccess* engine) const {
  // The exact length also counts the result, hence the minus one.
  if (exact_length_) check_arity(values, *exact_length_ - 1);
  return fn_(values, engine);
}

void add_fixed(TypeRegistry& reg, Symbol name, std::vector<SortRef> sorts, FixedPrimitive::Fn fn) {
  reg.add_primitive(std::make_shared<FixedPrimitive>(name, std::move(sorts), std::move(fn)));
}

// Copies the bit pattern without converting, so 0.0 and -0.0 become different words.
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
  // Zero is refused before it can be turned into a symbol id.
  if (v.bits == 0) internal_error("a String value of 0");
  return Symbol::from_id(v.bits);
}

void check_arity(std::span<const Value> values, std::size_t n) {
  if (values.size() != n) internal_error("wrong number of arguments");
}

}  // namespace tessaryn::egraph
