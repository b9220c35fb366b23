// Names in Lean text.
//
// Symbol and function names of the pool are arbitrary byte strings; Lean
// reads only identifiers. A name that is already a plain Lean identifier
// (ASCII or Greek letters, digits, "_" and "'", subscript digits, not a
// keyword) is written as it is; any other name that Lean can quote is
// written between the guillemets « and »; the rest (empty names, names
// holding a guillemet, a control character or invalid UTF-8) has no Lean
// form, and whatever text would hold it is withheld.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaryn::lean {

// Whether `name` can be written as it stands: a plain identifier that is no
// keyword or token of Lean or Mathlib.
bool is_plain_identifier(std::string_view name);

// The identifier text of `name`: the name itself, «name», or nothing.
std::optional<std::string> identifier(std::string_view name);

// The identifier made of `prefix` followed by `name` (a hypothesis "hx" for
// the symbol x): plain when both together are, else quoted as one; nothing
// when `name` has no Lean form.
std::optional<std::string> prefixed_identifier(std::string_view prefix, std::string_view name);

}  // namespace tessaryn::lean
