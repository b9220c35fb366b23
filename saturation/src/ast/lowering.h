// Lowering of facts, actions and expressions into the core form, and the
// canonical core rule.
//
// In a query every call draws its result variable before its arguments are
// looked at (parent first), while its atom comes after theirs; in actions a
// call draws its variable after its arguments. Fresh names are the called
// function's or primitive's name with the generator's counter ($Add0, ...).
// All walks use explicit stacks.
#pragma once

#include <expected>
#include <functional>
#include <utility>
#include <vector>

#include "ast/core.h"
#include "ast/typecheck.h"
#include "ast/typed.h"

namespace tessaryn::egraph {

using NameBound = OrderedSet<Symbol>;
using ResolvedBound = OrderedSet<ResolvedVar, ResolvedVarHash, ResolvedVarEq>;

// ---- Name level (type checking) ----

// A literal gives Literal; a variable gives Global when it names a global of
// the registry, else Var; a call gives Var of its result variable.
AtomArg term_of(const MappedExpr& e, const TypeRegistry& reg);
std::pair<NameQuery, std::vector<MappedFact>> facts_to_query(const std::vector<Fact>& facts, const TypeRegistry& reg,
                                                             NameGenerator& gen);
// Unbound, or AlreadyDefined for a let of a bound name.
std::expected<std::pair<std::vector<NameCoreAction>, std::vector<MappedAction>>, TypeError> actions_to_core(
    const std::vector<Action>& actions, const TypeRegistry& reg, NameBound& bound, NameGenerator& gen);

// ---- Resolved level (runtime) ----

using ResolvedPreAtom = GenericAtom<AtomHead<ResolvedCall>, ResolvedVar>;

// The core actions of an expression and the term that holds its value.
struct LoweredExpr {
  std::vector<CoreAction> actions;
  ResolvedAtomArg result;
};
ResolvedAtomArg resolved_term_of_leaf(const ResolvedExpr& e, const TypeRegistry& reg);
std::vector<ResolvedPreAtom> lower_facts_to_query(const std::vector<ResolvedFact>& facts, const TypeRegistry& reg,
                                                  NameGenerator& gen);
std::expected<LoweredExpr, TypeError> lower_expr_to_core(const ResolvedExpr& e, const TypeRegistry& reg,
                                                         ResolvedBound& bound, NameGenerator& gen);
std::expected<std::vector<CoreAction>, TypeError> lower_actions_to_core(const std::vector<ResolvedAction>& actions,
                                                                        const TypeRegistry& reg, ResolvedBound& bound,
                                                                        NameGenerator& gen);
// The canonical core rule of a type-checked, global-free rule (a rule without
// actions for a list of facts to be checked).
std::expected<CoreRule, TypeError> lower_rule(const ResolvedRule& rule, const TypeRegistry& reg, NameGenerator& gen);

// Eliminates equalities between a variable and a term by substitution, drops
// trivial equalities, and turns equalities of two different non-variable
// terms into calls of value-eq (built by `value_eq`) with a unit result.
using ValueEqBuilder = std::function<ResolvedCall(const ResolvedAtomArg&, const ResolvedAtomArg&)>;
CoreRule canonicalize_rule(Span span, std::vector<ResolvedPreAtom> atoms, std::vector<CoreAction> actions,
                           const ValueEqBuilder& value_eq);

}  // namespace tessaryn::egraph
