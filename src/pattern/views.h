// Views of pool nodes for rule matching, and the helpers of the matchers'
// subject walk.
//
// The matchers never read pool nodes directly: they look at each node
// through a small value view (which owns copies of the names and operand
// lists, so it stays valid while the pool grows), decide which symbols of a
// pattern are wildcards, and walk the subject with an explicit stack.
//
// Wildcards: a Symbol whose non-empty name starts with a lower-case letter
// (a to z, or a lower-case letter from U+00AA up), and only when bit 0 of
// the caller's flag byte is set.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::matcher {

inline constexpr uint8_t kWildcardsOn = 0x1;

// Whether the first code point of `name` (UTF-8) is a lower-case letter.
bool starts_lower_case(std::string_view name) noexcept;

struct Wildcard { std::string name; };
struct SymbolView { std::string name; };
struct AddView { std::vector<ExprId> operands; };
struct MulView { std::vector<ExprId> operands; };
struct PowView { ExprId base = 0; ExprId exponent = 0; };
struct FuncView { std::string name; std::vector<ExprId> args; };
struct OtherView {};

using PatternView = std::variant<Wildcard, SymbolView, AddView, MulView, PowView, FuncView, OtherView>;
using NodeView = std::variant<SymbolView, AddView, MulView, PowView, FuncView, OtherView>;

// The shape of a node as a rule template is rebuilt from it: a name (a
// Symbol whose name starts with a lower-case letter, as for wildcards), a
// sum, a product, a power, a call, or other (every other symbol, the numbers
// and the remaining kinds), with copies of the name and operand lists.
using NodeShape = std::variant<Wildcard, OtherView, AddView, MulView, PowView, FuncView>;

bool is_wildcard(const ExprPool& pool, ExprId id, uint8_t flags);
PatternView pattern_view(const ExprPool& pool, ExprId id, uint8_t flags);
NodeView node_view(const ExprPool& pool, ExprId id);
// The pattern view with wildcards on, other symbols read as other.
NodeShape node_shape(const ExprPool& pool, ExprId id);

// The operands at `positions`, in that order; a position out of range panics.
std::vector<ExprId> gather_operands(std::span<const std::size_t> positions, std::span<const ExprId> operands);

}  // namespace tessaryn::matcher
