// Building blocks of the built-in primitives: primitives whose operation is a
// plain function of the argument values, the value encodings of the base
// sorts, and the registration of a primitive with a fixed signature.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ast/sort_interface.h"

namespace tessaryn::egraph {

// A primitive with a fixed signature whose operation is a plain function of
// the argument values (and the engine, where one is at hand).
class FixedPrimitive final : public EnginePrimitive {
 public:
  using Fn = std::function<ApplyResult(std::span<const Value>, EngineAccess*)>;
  // `sorts`: argument sorts, then the result sort. A call with another
  // number of values stops with `arity_message`.
  FixedPrimitive(Symbol name, std::vector<SortRef> sorts, Fn fn,
                 const char* arity_message = "wrong number of arguments")
      : name_(name), sorts_(std::move(sorts)), fn_(std::move(fn)), arity_message_(arity_message) {}
  Symbol name() const override { return name_; }
  std::unique_ptr<PrimitiveTypeConstraint> type_constraint(const Span& span) const override;
  ApplyResult apply(std::span<const Value> values, std::span<const SortRef> input, const SortRef& output,
                    EngineAccess* engine) const override;
  const std::vector<SortRef>& sorts() const noexcept { return sorts_; }

 private:
  Symbol name_;
  std::vector<SortRef> sorts_;
  Fn fn_;
  const char* arity_message_;
};

// A primitive with a uniform signature; `exact_length` (when set) is checked
// at apply.
class UniformPrimitive final : public EnginePrimitive {
 public:
  using Fn = std::function<ApplyResult(std::span<const Value>, EngineAccess*)>;
  UniformPrimitive(Symbol name, std::optional<std::size_t> exact_length, SortRef all_arguments_sort,
                   SortRef output_sort, Fn fn)
      : name_(name),
        exact_length_(exact_length),
        all_(std::move(all_arguments_sort)),
        out_(std::move(output_sort)),
        fn_(std::move(fn)) {}
  Symbol name() const override { return name_; }
  std::unique_ptr<PrimitiveTypeConstraint> type_constraint(const Span& span) const override;
  ApplyResult apply(std::span<const Value> values, std::span<const SortRef> input, const SortRef& output,
                    EngineAccess* engine) const override;

 private:
  Symbol name_;
  std::optional<std::size_t> exact_length_;
  SortRef all_, out_;
  Fn fn_;
};

// Registers a FixedPrimitive under `name` (argument sorts, then the result
// sort, in `sorts`).
void add_fixed(TypeRegistry& reg, Symbol name, std::vector<SortRef> sorts, FixedPrimitive::Fn fn);
inline void add_fixed(TypeRegistry& reg, const char* name, std::vector<SortRef> sorts, FixedPrimitive::Fn fn) {
  add_fixed(reg, Symbol(name), std::move(sorts), std::move(fn));
}

// Value encodings of the base sorts.
inline Value unit_value() { return Value{0}; }
inline Value bool_value(bool b) { return Value{b ? 1u : 0u}; }
inline Value i64_value(std::int64_t i) { return Value{static_cast<std::uint64_t>(i)}; }
inline std::int64_t value_i64(Value v) { return static_cast<std::int64_t>(v.bits); }
Value f64_value(double d);
double value_f64(Value v);
// A String value holds the id of an interned symbol; 0 is a broken invariant.
Value string_value(Symbol s);
Symbol value_string(Value v);

// Stops with "wrong number of arguments" unless values.size() == n.
void check_arity(std::span<const Value> values, std::size_t n);
inline ApplyResult some(Value v) { return std::optional<Value>(v); }
inline ApplyResult none() { return std::optional<Value>(); }

}  // namespace tessaryn::egraph
