// The engine's value word and the shared handles of sorts and primitives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessaryn::egraph {

// One untyped 64-bit word; the sort of the place where it stands gives it its
// meaning (an i64, the bits of an f64, an interned string id, an e-class id,
// a position in a sort's interning table, ...).
struct Value {
  std::uint64_t bits = 0;

  friend bool operator==(Value a, Value b) noexcept { return a.bits == b.bits; }
  friend bool operator!=(Value a, Value b) noexcept { return a.bits != b.bits; }
  // Unsigned order of the words (the order of container contents).
  friend bool operator<(Value a, Value b) noexcept { return a.bits < b.bits; }
};

// "Value { bits: 5 }".
std::string value_debug(Value v);

class EngineSort;
class EnginePrimitive;
// Sorts and primitives are immutable shared objects (container sorts keep
// their interning tables behind locks of their own).
using SortRef = std::shared_ptr<const EngineSort>;
using PrimitiveRef = std::shared_ptr<const EnginePrimitive>;

}  // namespace tessaryn::egraph

template <>
struct std::hash<tessaryn::egraph::Value> {
  std::size_t operator()(tessaryn::egraph::Value v) const noexcept {
    return static_cast<std::size_t>(v.bits * 0x517cc1b727220a95ull);
  }
};
