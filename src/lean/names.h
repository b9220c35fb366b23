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

// The identifier without its guillemets («a b» gives a b): what Lean
// resolves.
std::string_view unquoted(std::string_view id);

// Whether Lean resolves the identifier (quoted or not) to a constant of the
// libraries in every certificate: a listed constant, its short form under an
// opened namespace, pi and its notation π, and a few names of Lean's core. A
// symbol of such a name would not be a free variable of a statement.
bool is_library_name(std::string_view id);

}  // namespace tessaryn::lean
