/*
 * Turns type-checked but sort-less expressions, facts and actions into forms where each variable
 * has a sort and each call has one target. Typing works bottom-up: children are typed first, their
 * sorts plus the sort solved for the call's result variable select the target, and the action
 * typers build on that. Primitive overloads are chosen by solving a small constraint problem per
 * candidate. Everything reads the finished solver assignment and the registry and keeps no state
 * of its own, so solving must come first. The remaining functions convert back to the written
 * form, collect query variables and render diagnostics.
 */
#include "ast/typed.h"

#include <fmt/format.h>

#include "ast/printer.h"
#include "ast/typecheck.h"
#include "util/internal_error.h"
#include "util/ordered_map.h"
#include "util/text.h"

namespace tessaryn::egraph {
namespace {

// `sorts` holds the arguments and then the result, so a function with two inputs matches only a
// list of three. The size test also guarantees that `sorts.back()` exists. Sorts are compared by
// name, not by handle.
bool same_names(const std::vector<SortRef>& a, const SortRef& out, std::span<const SortRef> sorts) {
  if (a.size() + 1 != sorts.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i]->name() != sorts[i]->name()) return false;
  return out->name() == sorts.back()->name();
}

// Being noreturn, this lets callers dereference the looked-up pointer straight after their null
// test.
[[noreturn]] void unassigned() { internal_error("All variables should be assigned before annotation"); }

}  // namespace

std::string FuncType::debug() const {
  return fmt::format("FuncType {{ name: {}, subtype: {}, input: {}, output: {} }}", name,
                     function_subtype_name(subtype), sorts_debug(input), sort_debug(output));
}

std::string SpecializedPrimitive::debug() const {
  return fmt::format("SpecializedPrimitive {{ primitive: Prim({}), input: {}, output: {} }}", primitive->name(),
                     sorts_debug(input), sort_debug(output));
}

std::string ResolvedVar::debug() const {
  return fmt::format("ResolvedVar {{ name: {}, sort: {}, is_global_ref: {} }}", name, sort_debug(sort),
                     is_global_ref);
}

Symbol ResolvedCall::name() const { return is_func() ? as_func().name : as_primitive().primitive->name(); }

// The reference points into the stored target, so it must not outlive this call object.
const SortRef& ResolvedCall::output() const { return is_func() ? as_func().output : as_primitive().output; }

const std::vector<SortRef>& ResolvedCall::input() const { return is_func() ? as_func().input : as_primitive().input; }

std::string ResolvedCall::debug() const {
  return is_func() ? "Func(" + as_func().debug() + ")" : "Primitive(" + as_primitive().debug() + ")";
}

std::expected<ResolvedCall, std::string> ResolvedCall::try_resolve(Symbol head, std::span<const SortRef> sorts,
                                                                   const TypeRegistry& reg) {
  std::vector<ResolvedCall> candidates;
  // Without this test an empty list would reach `end() - 1` and `back()` below; with it, an empty
  // list leaves no candidates and ends in the error.
  if (!sorts.empty()) {
    if (const FuncType* f = reg.lookup_function(head))
      if (same_names(f->input, f->output, sorts)) candidates.push_back(ResolvedCall::func(*f));
    if (const std::vector<PrimitiveRef>* prims = reg.lookup_primitives(head)) {
      for (const PrimitiveRef& p : *prims) {
        if (!primitive_accepts(*p, sorts, reg)) continue;
        // The last sort becomes the output and the rest the input: {i64, i64, bool} gives input
        // {i64, i64} and output bool.
        candidates.push_back(ResolvedCall::primitive(SpecializedPrimitive{
            p, std::vector<SortRef>(sorts.begin(), sorts.end() - 1), sorts.back()}));
      }
    }
  }
  // No match and several matches give the same message. A function and a primitive that share a
  // name and both fit count as two candidates, so neither wins by kind.
  if (candidates.size() != 1) return std::unexpected("Ambiguous resolution for " + head.string());
  return std::move(candidates.front());
}

// For callers whose sorts were already solved, where a failed binding is an internal error and not
// something to report to the user.
ResolvedCall ResolvedCall::resolve(Symbol head, std::span<const SortRef> sorts, const TypeRegistry& reg) {
  auto r = try_resolve(head, sorts, reg);
  if (!r) internal_error(r.error());
  return std::move(*r);
}

bool same_leaf(const ResolvedVar& a, const ResolvedVar& b) {
  if (a.name != b.name) return false;
  // Two variables without a sort are equal if their names are; one with a sort never equals one
  // without.
  if (!a.sort || !b.sort) return !a.sort && !b.sort;
  return a.sort->name() == b.sort->name();
}

// Mixes just the name and the sort's name, the same parts that `same_leaf` compares, so equal
// variables hash alike. Adding the global flag here would break that for sets keyed by these
// variables.
std::size_t ResolvedVarHash::operator()(const ResolvedVar& v) const noexcept {
  std::size_t h = static_cast<std::size_t>(v.name.id()) * 0x9E3779B97F4A7C15ull;
  if (v.sort) h ^= static_cast<std::size_t>(v.sort->name().id()) * 0x517cc1b727220a95ull;
  return h;
}

SortRef expr_sort(const ResolvedExpr& e, const TypeRegistry& reg) {
  switch (e.kind) {
    case ExprKind::Lit: return reg.literal_sort(e.lit.kind);
    case ExprKind::Var: return e.var.sort;
    case ExprKind::Call: return e.head.output();
  }
  return nullptr;
}

// Rebuilds the tree from the leaves up, keeping spans and dropping sorts and bindings. The `Empty`
// value fills the per-node slot of the fold, as nothing has to be carried along. Both callbacks
// always produce an expression.
ProgramExpr unresolve(const ResolvedExpr& e) {
  struct Empty {};
  auto r = fold_expr(
      e, [](const ResolvedExpr&) { return Empty{}; },
      [](const ResolvedExpr& n) -> std::optional<ProgramExpr> {
        if (n.is_lit()) return ProgramExpr::make_lit(n.span, n.lit);
        return ProgramExpr::make_var(n.span, n.var.name);
      },
      [](const ResolvedExpr& n, Empty, std::vector<ProgramExpr>&& args) -> std::optional<ProgramExpr> {
        return ProgramExpr::make_call(n.span, n.head.name(), std::move(args));
      });
  return std::move(*r);
}

Fact unresolve(const ResolvedFact& f) {
  if (f.is_eq()) return Fact::make_eq(f.span, unresolve(f.lhs), unresolve(f.rhs));
  // A fact that is not an equality keeps its single expression in `lhs`.
  return Fact::make_fact(unresolve(f.lhs));
}

SortRef term_sort(const ResolvedAtomArg& t, const TypeRegistry& reg) {
  if (t.is_literal()) return reg.literal_sort(t.lit.kind);
  return t.var.sort;
}

// For the atoms (f x y) and (g y z) the result is x, y, z: the second y is already in the set and
// does not move.
std::vector<ResolvedVar> query_variables(const Query& q) {
  OrderedSet<ResolvedVar, ResolvedVarHash, ResolvedVarEq> vars;
  for (const ResolvedAtom& a : q.atoms)
    for (const ResolvedAtomArg& t : a.args)
      if (t.is_var()) vars.insert(t.var);
  return vars.items();
}

// Types one expression from the assignment. For (f 1 x), the literal and x are typed first, then
// their sorts and the sort solved for the call's own result variable pick the target of f.
ResolvedExpr type_expr(const SortAssignment& a, const MappedExpr& e, const TypeRegistry& reg) {
  struct Empty {};
  auto sort_of_var = [&](const Span& span, Symbol name) {
    const SortRef* s = a.find(AtomArg::make_var(span, name));
    if (!s) unassigned();
    return *s;
  };
  auto r = fold_expr(
      e, [](const MappedExpr&) { return Empty{}; },
      [&](const MappedExpr& n) -> std::optional<ResolvedExpr> {
        if (n.is_lit()) return ResolvedExpr::make_lit(n.span, n.lit);
        // Globals are looked up first, so a global's sort comes from the registry and the
        // assignment is consulted just for names that are not global.
        if (SortRef g = reg.lookup_global(n.var)) return ResolvedExpr::make_var(n.span, ResolvedVar{n.var, g, true});
        return ResolvedExpr::make_var(n.span, ResolvedVar{n.var, sort_of_var(n.span, n.var), false});
      },
      [&](const MappedExpr& n, Empty, std::vector<ResolvedExpr>&& args) -> std::optional<ResolvedExpr> {
        std::vector<SortRef> sorts;
        sorts.reserve(args.size() + 1);
        for (const ResolvedExpr& x : args) sorts.push_back(expr_sort(x, reg));
        // The result sort must come last, since `resolve` splits the list there. It tells apart
        // overloads that take the same arguments but return different sorts.
        sorts.push_back(sort_of_var(n.span, n.head.result));
        ResolvedCall call = ResolvedCall::resolve(n.head.head, sorts, reg);
        return ResolvedExpr::make_call(n.span, std::move(call), std::move(args));
      });
  return std::move(*r);
}

ResolvedFact type_fact(const SortAssignment& a, const MappedFact& f, const TypeRegistry& reg) {
  if (f.is_eq()) {
    ResolvedExpr l = type_expr(a, f.lhs, reg);
    ResolvedExpr r = type_expr(a, f.rhs, reg);
    return ResolvedFact::make_eq(f.span, std::move(l), std::move(r));
  }
  return ResolvedFact::make_fact(type_expr(a, f.lhs, reg));
}

std::vector<ResolvedFact> type_facts(const SortAssignment& a, const std::vector<MappedFact>& fs,
                                     const TypeRegistry& reg) {
  std::vector<ResolvedFact> out;
  out.reserve(fs.size());
  for (const MappedFact& f : fs) out.push_back(type_fact(a, f, reg));
  return out;
}

// Types one action. Set and Change can fail with a TypeError because their target is checked here;
// a missing variable assignment is an internal error instead.
std::expected<ResolvedAction, TypeError> type_action(const SortAssignment& a, const MappedAction& act,
                                                     const TypeRegistry& reg) {
  using K = MappedAction::Kind;
  switch (act.kind) {
    case K::Let: {
      ResolvedExpr e = type_expr(a, act.e1, reg);
      // The bound variable's sort is read from the assignment, not taken from the typed
      // expression.
      const SortRef* s = a.find(AtomArg::make_var(act.span, act.var));
      if (!s) unassigned();
      return ResolvedAction::make_let(act.span, ResolvedVar{act.var, *s, false}, std::move(e));
    }
    case K::Set: {
      std::vector<ResolvedExpr> args;
      std::vector<SortRef> sorts;
      for (const MappedExpr& x : act.args) {
        args.push_back(type_expr(a, x, reg));
        sorts.push_back(expr_sort(args.back(), reg));
      }
      ResolvedExpr value = type_expr(a, act.e1, reg);
      // The value's sort stands in the result position, so setting f at an i64 to a String needs a
      // function f from i64 to String.
      sorts.push_back(expr_sort(value, reg));
      auto target = ResolvedCall::try_resolve(act.head.head, sorts, reg);
      // A primitive that fits is refused too, because a set writes a row in a function's table and
      // primitives have none.
      if (!target || !target->is_func())
        return std::unexpected(TypeError(TypeError::UnboundFunction{act.head.head, act.span}));
      return ResolvedAction::make_set(act.span, std::move(*target), std::move(args), std::move(value));
    }
    case K::Change: {
      std::vector<ResolvedExpr> args;
      for (const MappedExpr& x : act.args) args.push_back(type_expr(a, x, reg));
      // A change has no value and so no result sort to resolve with. The function is found by name
      // alone and just its input sorts are compared.
      const FuncType* f = reg.lookup_function(act.head.head);
      bool ok = f != nullptr && f->input.size() == args.size();
      // `ok` starts false for an unknown function or a wrong argument count, so `f` is not
      // dereferenced then, and the loop stops at the first mismatch.
      for (std::size_t i = 0; ok && i < args.size(); ++i) ok = f->input[i]->name() == expr_sort(args[i], reg)->name();
      if (!ok) return std::unexpected(TypeError(TypeError::UnboundFunction{act.head.head, act.span}));
      return ResolvedAction::make_change(act.span, act.change, ResolvedCall::func(*f), std::move(args));
    }
    case K::Union: {
      ResolvedExpr l = type_expr(a, act.e1, reg);
      ResolvedExpr r = type_expr(a, act.e2, reg);
      return ResolvedAction::make_union(act.span, std::move(l), std::move(r));
    }
    case K::Extract: {
      ResolvedExpr l = type_expr(a, act.e1, reg);
      ResolvedExpr r = type_expr(a, act.e2, reg);
      return ResolvedAction::make_extract(act.span, std::move(l), std::move(r));
    }
    case K::Panic: return ResolvedAction::make_panic(act.span, act.message);
    case K::Expr: return ResolvedAction::make_expr(act.span, type_expr(a, act.e1, reg));
  }
  internal_error("unknown action kind");
}

// Keeps the order of the actions and stops at the first error, discarding those already typed.
std::expected<std::vector<ResolvedAction>, TypeError> type_actions(const SortAssignment& a,
                                                                   const std::vector<MappedAction>& acts,
                                                                   const TypeRegistry& reg) {
  std::vector<ResolvedAction> out;
  for (const MappedAction& act : acts) {
    auto r = type_action(a, act, reg);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// Asks whether the primitive's own constraints hold once each position is pinned to a given sort.
// For {i64, i64, bool} the placeholders are the literals 0, 1 and 2, pinned to i64, i64 and bool.
bool primitive_accepts(const EnginePrimitive& prim, std::span<const SortRef> sorts, const TypeRegistry& reg) {
  if (sorts.empty()) return false;
  std::vector<AtomArg> terms;
  InferenceProblem problem;
  for (std::size_t k = 0; k < sorts.size(); ++k) {
    // Each position gets a different number so that it is a separate term; a shared literal would
    // put two sorts on one term.
    terms.push_back(AtomArg::make_literal(Span(), Literal::of_int(static_cast<std::int64_t>(k))));
    problem.add_constraint(make_has_sort(terms.back(), sorts[k]));
  }
  for (ConstraintPtr& c : prim.type_constraint(Span())->constraints_for(terms, reg))
    problem.add_constraint(std::move(c));
  return problem.solve().has_value();
}

namespace {

void append_term(std::string& out, const ResolvedAtomArg& t) {
  if (t.is_literal())
    append_literal_text(out, t.lit);
  else
    out += t.var.name.str();
}

// "(head a b)": the head, a blank, the terms separated by blanks.
void append_atom(std::string& out, const ResolvedAtom& atom) {
  out += '(';
  out += atom.head.name().str();
  out += ' ';
  // An atom without arguments still has the blank after its head, as in "(f )".
  for (std::size_t i = 0; i < atom.args.size(); ++i) {
    if (i) out += ' ';
    append_term(out, atom.args[i]);
  }
  out += ')';
}

}  // namespace

std::string atom_text(const ResolvedAtom& atom) {
  std::string out;
  append_atom(out, atom);
  out += ' ';
  return out;
}

// Walks the atoms twice so that function atoms come before the filters whatever their order in the
// query. An (f x) and a primitive atom (p x) give "(f x) ", "where " and "(p x)" on three lines;
// without primitive atoms the "where " line is left out.
std::string query_text(const Query& q) {
  std::string out;
  bool filters = false;
  for (const ResolvedAtom& a : q.atoms) {
    if (a.head.is_func())
      out += atom_text(a) + "\n";
    else
      filters = true;
  }
  if (filters) {
    out += "where \n";
    for (const ResolvedAtom& a : q.atoms) {
      if (a.head.is_func()) continue;
      append_atom(out, a);
      out += '\n';
    }
  }
  return out;
}

std::vector<ResolvedAtom> query_filters(const Query& q) {
  std::vector<ResolvedAtom> out;
  for (const ResolvedAtom& a : q.atoms)
    if (a.head.is_primitive()) out.push_back(a);
  return out;
}

std::string resolved_atom_arg_debug(const ResolvedAtomArg& t) {
  switch (t.kind) {
    case ResolvedAtomArg::Kind::Var: return fmt::format("Var({}, {})", span_debug(t.span), t.var.debug());
    case ResolvedAtomArg::Kind::Literal: return fmt::format("Literal({}, {})", span_debug(t.span), literal_debug(t.lit));
    case ResolvedAtomArg::Kind::Global: return fmt::format("Global({}, {})", span_debug(t.span), t.var.debug());
  }
  return "";
}

std::string resolved_atom_debug(const ResolvedAtom& a) {
  std::string args = join_texts(a.args, ", ", resolved_atom_arg_debug, "[", "]");
  return fmt::format("GenericAtom {{ span: {}, head: {}, args: {} }}", span_debug(a.span), a.head.debug(), args);
}

}  // namespace tessaryn::egraph
