// The typed (resolved) forms of type checking.
//
// Every variable becomes a ResolvedVar carrying its sort, and every call is
// bound to one target: a declared function (FuncType) or one primitive at the
// argument and result sorts it is used at (SpecializedPrimitive). These forms
// are what global removal, rule lowering and the runtime consume.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ast/constraint.h"
#include "ast/core.h"
#include "ast/desugar.h"
#include "ast/sort_interface.h"

namespace tessaryn::egraph {

// A function's signature as the type checker knows it.
struct FuncType {
  Symbol name;
  FunctionSubtype subtype = FunctionSubtype::Custom;
  std::vector<SortRef> input;
  SortRef output;
  std::string debug() const;
};

// A resolved primitive call: the primitive and the sorts it is used at.
struct SpecializedPrimitive {
  PrimitiveRef primitive;
  std::vector<SortRef> input;
  SortRef output;
  std::string debug() const;
};

struct ResolvedVar {
  Symbol name;
  SortRef sort;
  bool is_global_ref = false;  // the name refers to a global binding
  std::string debug() const;
};

// What a call is bound to.
struct ResolvedCall {
  std::variant<FuncType, SpecializedPrimitive> target;

  static ResolvedCall func(FuncType f) { return ResolvedCall{std::move(f)}; }
  static ResolvedCall primitive(SpecializedPrimitive p) { return ResolvedCall{std::move(p)}; }

  bool is_func() const noexcept { return target.index() == 0; }
  bool is_primitive() const noexcept { return target.index() == 1; }
  const FuncType& as_func() const { return std::get<0>(target); }
  const SpecializedPrimitive& as_primitive() const { return std::get<1>(target); }
  // The function's name or the primitive's name.
  Symbol name() const;
  const SortRef& output() const;
  const std::vector<SortRef>& input() const;
  std::string debug() const;

  // Binds a call of `head` whose argument sorts followed by its result sort
  // are `sorts`: the declared function with exactly these sort names, and
  // every primitive of that name that accepts them. Exactly one candidate is
  // the answer; none or several is a broken invariant ("Ambiguous resolution
  // for "). `try_resolve` answers the message instead.
  static ResolvedCall resolve(Symbol head, std::span<const SortRef> sorts, const TypeRegistry& reg);
  static std::expected<ResolvedCall, std::string> try_resolve(Symbol head, std::span<const SortRef> sorts,
                                                              const TypeRegistry& reg);
};

inline std::string_view display_name(const ResolvedVar& v) { return v.name.str(); }
inline std::string_view display_name(const ResolvedCall& c) { return c.name().str(); }

// Two resolved variables are the same when their names and the names of
// their sorts are equal (the global flag is not compared).
bool same_leaf(const ResolvedVar& a, const ResolvedVar& b);
struct ResolvedVarHash {
  std::size_t operator()(const ResolvedVar& v) const noexcept;
};
struct ResolvedVarEq {
  bool operator()(const ResolvedVar& a, const ResolvedVar& b) const noexcept { return same_leaf(a, b); }
};

using ResolvedExpr = GenericExpr<ResolvedCall, ResolvedVar>;
using ResolvedFact = GenericFact<ResolvedExpr>;
using ResolvedAction = GenericAction<ResolvedCall, ResolvedVar>;
using ResolvedRule = GenericRule<ResolvedCall, ResolvedVar>;
using ResolvedRunStep = GenericRunStep<ResolvedFact>;
using ResolvedSchedule = GenericSchedule<ResolvedFact>;
using ResolvedFunctionDecl = GenericFunctionDecl<ResolvedExpr>;

// The sort of a resolved expression: a literal's built-in sort (registered
// in `reg`), a variable's sort, a call's output sort.
SortRef expr_sort(const ResolvedExpr& e, const TypeRegistry& reg);
// The written (unresolved) form: heads and variables become their names.
ProgramExpr unresolve(const ResolvedExpr& e);
Fact unresolve(const ResolvedFact& f);

// The core form at the resolved level, as the runtime executes it.
using ResolvedAtomArg = GenericAtomArg<ResolvedVar>;
using ResolvedAtom = GenericAtom<ResolvedCall, ResolvedVar>;
using Query = GenericQuery<ResolvedCall, ResolvedVar>;
using CoreAction = GenericCoreAction<ResolvedCall, ResolvedVar>;

struct CoreRule {
  Span span;
  Query body;
  std::vector<CoreAction> head;
};

// The sort of a resolved term (a literal's built-in sort, a variable's sort).
SortRef term_sort(const ResolvedAtomArg& t, const TypeRegistry& reg);
// The variables of a query in order of first appearance, atom by atom and
// argument by argument (same name and sort name: one variable).
std::vector<ResolvedVar> query_variables(const Query& q);

// Typing from the solver's assignment (mapped forms come from lowering).
ResolvedExpr type_expr(const SortAssignment& a, const MappedExpr& e, const TypeRegistry& reg);
ResolvedFact type_fact(const SortAssignment& a, const MappedFact& f, const TypeRegistry& reg);
std::vector<ResolvedFact> type_facts(const SortAssignment& a, const std::vector<MappedFact>& fs,
                                     const TypeRegistry& reg);
std::expected<ResolvedAction, TypeError> type_action(const SortAssignment& a, const MappedAction& act,
                                                     const TypeRegistry& reg);
std::expected<std::vector<ResolvedAction>, TypeError> type_actions(const SortAssignment& a,
                                                                   const std::vector<MappedAction>& acts,
                                                                   const TypeRegistry& reg);

// Whether the primitive accepts the argument sorts followed by the result
// sort (its constraints over literal placeholder terms, solved).
bool primitive_accepts(const EnginePrimitive& prim, std::span<const SortRef> sorts, const TypeRegistry& reg);

// Text forms for diagnostics: an atom "(f x y) " (with the trailing blank);
// a query: one line per function atom, then "where " and one line per
// primitive atom "(p a b)".
std::string atom_text(const ResolvedAtom& atom);
std::string query_text(const Query& q);
// Copies of the primitive atoms of a query.
std::vector<ResolvedAtom> query_filters(const Query& q);
// Debugging texts.
std::string resolved_atom_arg_debug(const ResolvedAtomArg& t);
std::string resolved_atom_debug(const ResolvedAtom& a);

}  // namespace tessaryn::egraph
