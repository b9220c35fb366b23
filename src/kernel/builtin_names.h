// The reserved names of the built-in functions and the argument counts each
// admits.
//
// A Func node names its function by a string; the names below belong to the
// built-in functions and each has a fixed range of argument counts. The table
// is consulted when a function application is built from Python, by the
// Unicode and LaTeX printers, and before a built-in's implementation is looked
// up by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessaryn::primitive {

// Marks a name without an upper bound on its argument count (all ones, so an
// unsigned comparison admits every count).
inline constexpr uint32_t kUnboundedArity = UINT32_MAX;

struct BuiltinArity {
  bool known = false;  // false for a name that is not reserved
  uint32_t min = 0;
  uint32_t max = 0;    // kUnboundedArity: no upper bound

  // Whether `count` arguments fit a known name.
  constexpr bool admits(std::size_t count) const noexcept {
    return known && count >= min && (max == kUnboundedArity || count <= max);
  }
};

// The arity range of a reserved name, compared as exact bytes (case-sensitive);
// `known` is false for every other name.
BuiltinArity builtin_arity(std::string_view name) noexcept;

// Every reserved name, in byte order. The registry of the built-in functions
// (src/primitive) files one implementer under each of them except the aliases
// it resolves itself; its test checks that the two agree.
std::span<const std::string_view> builtin_names() noexcept;

}  // namespace tessaryn::primitive
