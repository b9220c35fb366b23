// Removal of global bindings from type-checked commands.
//
// A top-level (let g e) becomes the declaration of a nullary Custom function
// g (marked global_binding) and the action (set (g) e). Every later reference
// to g becomes the call (g), except in the actions of a rule, where each
// reference becomes a fresh variable $g<n> that the rule's query binds with
// the fact (= (g) $g<n>). Afterwards no ResolvedVar with is_global_ref is left.
#pragma once

#include <vector>

#include "ast/typecheck.h"

namespace tessaryn::egraph {

std::vector<ResolvedCommand> remove_globals(std::vector<ResolvedCommand> commands, NameGenerator& gen);
std::vector<ResolvedCommand> remove_globals_command(ResolvedCommand command, NameGenerator& gen);
// The call (g) of the global's nullary function, with the reference's span;
// a variable that is not a global reference is a broken invariant.
ResolvedExpr global_to_call(const ResolvedExpr& reference);

}  // namespace tessaryn::egraph
