/*
 * Rewrites type-checked commands so that references to global variables become calls or rule
 * variables. Each command passes through remove_globals_command, which picks a case by the
 * command's variant and returns one or more commands to take its place. A let is split in two, a
 * rule goes to remove_from_rule, a fail recurses into the command it wraps, and the other cases
 * edit their expressions in place.
 */
#include "ast/remove_globals.h"

#include "util/internal_error.h"
#include "util/ordered_map.h"

namespace tessaryn::egraph {
namespace {

using RC = ResolvedCommand;

// The declaration, the set and the calls must agree on this shape: the global's name, Custom, no
// inputs, and the variable's sort as output.
FuncType global_function(const ResolvedVar& v) { return FuncType{v.name, FunctionSubtype::Custom, {}, v.sort}; }

// Replaces every global reference in the expression (at any depth).
template <class Fn>
void replace_globals(ResolvedExpr& e, Fn&& replacement) {
  // The replacement is built from n before it overwrites n. Both replacements in use yield a node
  // that is not a global reference, so no node is rewritten twice.
  for_each_node(e, [&](ResolvedExpr& n) {
    if (n.is_var() && n.var.is_global_ref) n = replacement(n);
  });
}

void to_calls(ResolvedExpr& e) { replace_globals(e, [](const ResolvedExpr& n) { return global_to_call(n); }); }

// Which fields hold expressions depends on the kind; a new kind needs a case here, or its global
// references survive the pass.
template <class Fn>
void for_each_action_expr(ResolvedAction& a, Fn&& fn) {
  using K = ResolvedAction::Kind;
  switch (a.kind) {
    case K::Let:
    case K::Expr: fn(a.e1); break;
    case K::Set:
      for (ResolvedExpr& x : a.args) fn(x);
      fn(a.e1);
      break;
    case K::Change:
      for (ResolvedExpr& x : a.args) fn(x);
      break;
    case K::Union:
    case K::Extract:
      fn(a.e1);
      fn(a.e2);
      break;
    case K::Panic: break;
  }
}

void facts_to_calls(std::vector<ResolvedFact>& facts) {
  for (ResolvedFact& f : facts) {
    to_calls(f.lhs);
    if (f.is_eq()) to_calls(f.rhs);
  }
}

void schedule_to_calls(ResolvedSchedule& s) {
  for (ResolvedSchedule& c : s.children) schedule_to_calls(c);
  if (s.kind == ResolvedSchedule::Kind::Run && s.run.until) facts_to_calls(*s.run.until);
}

// The steps share one map, so their order matters. If the head uses g twice, two names are drawn,
// say x1 and then x2; the map keeps x2, the body gains the single fact (= (g) x2), and both head
// references become x2. The name x1 ends up unused.
RC::Rule remove_from_rule(RC::Rule r, NameGenerator& gen) {
  // 1. Every global reference in the head draws a fresh variable; the map
  //    keeps the last one drawn for each global, in order of first sight.
  OrderedMap<ResolvedVar, ResolvedExpr, ResolvedVarHash, ResolvedVarEq> map;
  for (ResolvedAction& a : r.rule.head) {
    for_each_action_expr(a, [&](ResolvedExpr& e) {
      // This walk only reads: the head must keep its global references until step 3, which looks
      // them up in the map by variable.
      for_each_node(std::as_const(e), [&](const ResolvedExpr& n) {
        if (!n.is_var() || !n.var.is_global_ref) return;
        Symbol fresh = gen.fresh(n.var.name);
        map.insert_or_assign(n.var, ResolvedExpr::make_var(n.span, ResolvedVar{fresh, n.var.sort, false}));
      });
    });
  }
  // 2. The body: references become calls; then one fact per global.
  facts_to_calls(r.rule.body);
  // x is copied into the fact, not moved, because step 3 still reads it from the map.
  for (const auto& [g, x] : map) {
    ResolvedExpr call = ResolvedExpr::make_call(x.span, ResolvedCall::func(global_function(g)), {});
    r.rule.body.push_back(ResolvedFact::make_eq(x.span, std::move(call), x));
  }
  // 3. The head: references become the map's variable.
  for (ResolvedAction& a : r.rule.head) {
    for_each_action_expr(a, [&](ResolvedExpr& e) {
      replace_globals(e, [&](const ResolvedExpr& n) {
        const ResolvedExpr* v = map.find(n.var);
        if (!v) internal_error("a global reference of a rule's head is missing from its map");
        return *v;
      });
    });
  }
  return r;
}

}  // namespace

ResolvedExpr global_to_call(const ResolvedExpr& reference) {
  if (!reference.is_var() || !reference.var.is_global_ref)
    internal_error("resolved_var_to_call called on non-global var");
  return ResolvedExpr::make_call(reference.span, ResolvedCall::func(global_function(reference.var)), {});
}

std::vector<ResolvedCommand> remove_globals_command(ResolvedCommand command, NameGenerator& gen) {
  std::vector<RC> out;
  auto& node = command.node;
  if (auto* n = std::get_if<RC::Action>(&node)) {
    ResolvedAction& a = n->action;
    if (a.kind == ResolvedAction::Kind::Let) {
      // The let's variable carries the sort of its expression.
      SortRef sort = a.var.sort;
      // The sort is dereferenced for the signature below and is the output sort of the function
      // being set.
      if (!sort) internal_error("a global binding without a sort");
      ResolvedFunctionDecl decl;
      decl.name = a.var.name;
      decl.subtype = FunctionSubtype::Custom;
      decl.signature = Signature{{}, sort->name()};
      decl.unextractable = true;
      decl.global_binding = true;
      decl.span = a.span;
      // The declaration must come before the set that gives the function its value.
      out.push_back(RC{RC::Function{std::move(decl)}});
      // A let may itself refer to earlier globals: (let h (f g)) yields the declaration of h and
      // then (set (h) (f (g))).
      ResolvedExpr value = std::move(a.e1);
      to_calls(value);
      FuncType f{a.var.name, FunctionSubtype::Custom, {}, sort};
      out.push_back(RC{RC::Action{ResolvedAction::make_set(a.span, ResolvedCall::func(std::move(f)), {}, std::move(value))}});
      return out;
    }
    for_each_action_expr(a, [](ResolvedExpr& e) { to_calls(e); });
  } else if (auto* n = std::get_if<RC::Rule>(&node)) {
    out.push_back(RC{remove_from_rule(std::move(*n), gen)});
    return out;
  } else if (auto* n = std::get_if<RC::Fail>(&node)) {
    // Only the last resulting command stays under the fail. For a failing let, the declaration is
    // emitted unwrapped and the set is what is expected to fail.
    std::vector<RC> inner = remove_globals_command(n->command.take(), gen);
    if (inner.empty()) internal_error("a failing command yields no command after global removal");
    RC last = std::move(inner.back());
    inner.pop_back();
    for (RC& c : inner) out.push_back(std::move(c));
    out.push_back(RC{RC::Fail{n->span, NodePtr<RC>(std::move(last))}});
    return out;
  } else if (auto* n = std::get_if<RC::SetOption>(&node)) {
    to_calls(n->value);
  } else if (auto* n = std::get_if<RC::Function>(&node)) {
    if (n->decl.merge) to_calls(*n->decl.merge);
  } else if (auto* n = std::get_if<RC::RunSchedule>(&node)) {
    schedule_to_calls(n->schedule);
  } else if (auto* n = std::get_if<RC::Check>(&node)) {
    facts_to_calls(n->facts);
  } else if (auto* n = std::get_if<RC::Output>(&node)) {
    for (ResolvedExpr& e : n->exprs) to_calls(e);
  }
  // Reached by the commands edited in place and by kinds without a case above, which pass through
  // unchanged.
  out.push_back(std::move(command));
  return out;
}

std::vector<ResolvedCommand> remove_globals(std::vector<ResolvedCommand> commands, NameGenerator& gen) {
  std::vector<RC> out;
  for (RC& c : commands)
    for (RC& r : remove_globals_command(std::move(c), gen)) out.push_back(std::move(r));
  return out;
}

}  // namespace tessaryn::egraph
