/*
 * Checks normalized commands against the registry and produces their typed form. check_command
 * picks the path by command kind. Expressions are wrapped as actions, and actions, facts and rules
 * all take the same route: lower to core form, collect constraints in an InferenceProblem, solve
 * it, then type the mapped source form from the solution. Declarations and global bindings are
 * written to the registry while they are checked, so the order of commands matters: a name is
 * visible only to what is checked after it was recorded.
 */
#include "ast/typecheck.h"

#include <fmt/format.h>

#include "ast/lowering.h"
#include "util/internal_error.h"
#include "util/try.h"

namespace tessaryn::egraph {

std::expected<void, TypeError> TypeRegistry::add_sort(SortRef sort, const Span& span) {
  Symbol name = sort->name();
  if (sorts.contains(name)) return std::unexpected(TypeError(TypeError::SortAlreadyBound{name, span}));
  // Recorded before register_primitives runs, so that a lookup of this sort by name during that
  // call succeeds.
  sorts.insert_or_assign(name, sort);
  sort->register_primitives(sort, *this);
  return {};
}

void TypeRegistry::add_primitive(PrimitiveRef prim) {
  // The name is read before prim is moved from. Several primitives may share a name; they stay in
  // the order in which they were added.
  Symbol name = prim->name();
  primitives.get_or_insert(name).push_back(std::move(prim));
}

void TypeRegistry::add_presort(Symbol name, MakeSortFn make, std::span<const char* const> reserved) {
  // insert_or_assign returns true for a new key, so false means that the presort name was already
  // present.
  if (!presorts.insert_or_assign(name, make)) internal_error(fmt::format("presort {} registered twice", name));
  // Reserved names are consulted by check_function, which refuses them even while no primitive of
  // that name is registered.
  for (const char* r : reserved) reserved_names.insert(Symbol(r));
}

SortRef TypeRegistry::literal_sort(Literal::Kind kind) const {
  // Function-local statics, so these names are interned once, on the first call.
  static const Symbol i64("i64"), f64("f64"), str("String"), boolean("bool"), unit("Unit");
  Symbol name = unit;
  switch (kind) {
    case Literal::Kind::Int: name = i64; break;
    case Literal::Kind::Float: name = f64; break;
    case Literal::Kind::String: name = str; break;
    case Literal::Kind::Bool: name = boolean; break;
    case Literal::Kind::Unit: name = unit; break;
  }
  const SortRef* s = sorts.find(name);
  // Literal sorts are found by name like any other, so a registry fresh from empty() ends up here
  // for every kind.
  if (s == nullptr) internal_error(fmt::format("Failed to lookup sort: the literal sort {} is not registered", name));
  return *s;
}

// An unknown name gives a null handle, not an error. The caller holds the span and builds the
// error, as check_function does with UndefinedSort.
SortRef TypeRegistry::lookup_sort(Symbol name) const {
  const SortRef* s = sorts.find(name);
  return s ? *s : nullptr;
}
const std::vector<PrimitiveRef>* TypeRegistry::lookup_primitives(Symbol name) const { return primitives.find(name); }
const FuncType* TypeRegistry::lookup_function(Symbol name) const { return functions.find(name); }
SortRef TypeRegistry::lookup_global(Symbol name) const {
  const SortRef* s = globals.find(name);
  return s ? *s : nullptr;
}
// Null when the name is unknown; check_sort reports that as PresortNotFound.
MakeSortFn TypeRegistry::lookup_presort(Symbol name) const {
  const MakeSortFn* f = presorts.find(name);
  return f ? *f : nullptr;
}

// ---- checking ----

namespace {

using RC = ResolvedCommand;
using NC = NormalizedCommand;

// The first call of a Custom function in the expression (parents before
// arguments), if any.
const ResolvedExpr* first_custom_lookup(const ResolvedExpr& e) {
  const ResolvedExpr* found = nullptr;
  // An explicit stack replaces recursion, so deeply nested expressions do not use up the call
  // stack.
  std::vector<const ResolvedExpr*> stack{&e};
  while (!stack.empty() && !found) {
    const ResolvedExpr* n = stack.back();
    stack.pop_back();
    if (n->is_call() && n->head.is_func() && n->head.as_func().subtype == FunctionSubtype::Custom) {
      found = n;
      break;
    }
    // Pushed last to first so that the first argument is popped first. For (f (g) (h)) the visit
    // order is f, g, h, which makes the reported call the leftmost one.
    for (std::size_t i = n->args.size(); i-- > 0;) stack.push_back(&n->args[i]);
  }
  return found;
}

// Works on the typed head, because the test needs the function subtype held by a resolved call.
// Actions are taken in order and the first Custom call found decides the error's name and span.
std::expected<void, TypeError> check_head_lookups(const std::vector<ResolvedAction>& head) {
  using K = ResolvedAction::Kind;
  auto check = [](const ResolvedExpr& e) -> std::expected<void, TypeError> {
    if (const ResolvedExpr* c = first_custom_lookup(e))
      return std::unexpected(TypeError(TypeError::LookupInRuleDisallowed{c->head.name(), c->span}));
    return {};
  };
  for (const ResolvedAction& a : head) {
    switch (a.kind) {
      case K::Let:
      case K::Expr: TSR_CHECK(check(a.e1)); break;
      case K::Set:
        // Only the argument and value expressions are searched. The function being set is not
        // itself an expression here, so setting a Custom function passes while reading one in an
        // argument does not.
        for (const ResolvedExpr& x : a.args) TSR_CHECK(check(x));
        TSR_CHECK(check(a.e1));
        break;
      case K::Change:
        for (const ResolvedExpr& x : a.args) TSR_CHECK(check(x));
        break;
      case K::Union:
      case K::Extract:
        TSR_CHECK(check(a.e1));
        TSR_CHECK(check(a.e2));
        break;
      // No expression of a Panic is searched.
      case K::Panic: break;
    }
  }
  return {};
}

}  // namespace

std::expected<ResolvedAction, TypeError> TypeRegistry::check_action(NameGenerator& gen, const Action& a,
                                                                    const VarBindings& bindings) {
  // The bindings are used twice: their names tell the lowering which variables already exist, and
  // further down their sorts enter the inference problem. Both are needed for a variable such as
  // old in a merge expression.
  NameBound bound;
  for (const auto& [name, info] : bindings) bound.insert(name);
  TSR_TRY(auto lowered, actions_to_core(std::vector<Action>{a}, *this, bound, gen));
  InferenceProblem problem;
  TSR_CHECK(problem.add_actions(lowered.first, *this, gen));
  for (const auto& [name, info] : bindings) problem.add_binding(name, info.first, info.second);
  auto solution = problem.solve();
  // The solver reports errors in a type of its own, which is converted before it leaves the
  // registry.
  if (!solution) return std::unexpected(solution.error().to_type_error());
  TSR_TRY(std::vector<ResolvedAction> typed, type_actions(*solution, lowered.second, *this));
  // One action went in, so exactly one must come out; the front() below relies on it.
  if (typed.size() != 1) internal_error("checking one action typed another number of actions");
  return std::move(typed.front());
}

// Wraps the expression in an Expr action and unwraps the typed result, so expressions and actions
// share one inference path.
std::expected<ResolvedExpr, TypeError> TypeRegistry::check_expr(NameGenerator& gen, const ProgramExpr& e,
                                                                const VarBindings& bindings) {
  TSR_TRY(ResolvedAction a, check_action(gen, Action::make_expr(e.span, e), bindings));
  if (a.kind != ResolvedAction::Kind::Expr) internal_error("internal error: entered unreachable code");
  return std::move(a.e1);
}

std::expected<std::vector<ResolvedFact>, TypeError> TypeRegistry::check_facts(NameGenerator& gen,
                                                                              const std::vector<Fact>& facts) {
  // mapped keeps the facts in a form tied to the query, from which type_facts builds the typed
  // facts once the sorts are known.
  auto [query, mapped] = facts_to_query(facts, *this, gen);
  InferenceProblem problem;
  TSR_CHECK(problem.add_query(query, *this));
  auto solution = problem.solve();
  if (!solution) return std::unexpected(solution.error().to_type_error());
  return type_facts(*solution, mapped, *this);
}

// Body and head are solved as one problem, so a variable's sort may be settled by its uses on
// either side. The head is lowered only after the body's constraints could be collected.
std::expected<ResolvedRule, TypeError> TypeRegistry::check_rule(NameGenerator& gen, const Rule& rule) {
  auto [query, mapped_facts] = facts_to_query(rule.body, *this, gen);
  {
    // Errors of the body surface before any error of the head.
    InferenceProblem scratch;
    // The scratch problem is never solved. It only lets add_query report its errors ahead of those
    // from lowering the head, and is then dropped.
    TSR_CHECK(scratch.add_query(query, *this));
  }
  NameBound bound;
  // Only variables that occur in an atom count as bound for the head; one that appears in nothing
  // but an equality is not added by this loop.
  for (const NameAtom& atom : query.atoms)
    for (const AtomArg& t : atom.args)
      if (t.is_var()) bound.insert(t.var);
  TSR_TRY(auto lowered, actions_to_core(rule.head, *this, bound, gen));
  InferenceProblem problem;
  TSR_CHECK(problem.add_query(query, *this));
  TSR_CHECK(problem.add_actions(lowered.first, *this, gen));
  auto solution = problem.solve();
  if (!solution) return std::unexpected(solution.error().to_type_error());
  std::vector<ResolvedFact> body = type_facts(*solution, mapped_facts, *this);
  TSR_TRY(std::vector<ResolvedAction> head, type_actions(*solution, lowered.second, *this));
  // Has to follow type_actions, since the check reads resolved calls.
  TSR_CHECK(check_head_lookups(head));
  return ResolvedRule{rule.span, std::move(head), std::move(body)};
}

std::expected<ResolvedSchedule, TypeError> TypeRegistry::check_schedule(NameGenerator& gen, const Schedule& s) {
  using K = Schedule::Kind;
  ResolvedSchedule out;
  // The kind is carried over by its numeric value, so both Kind enumerations must keep their
  // enumerators in the same order.
  out.kind = static_cast<ResolvedSchedule::Kind>(s.kind);
  out.span = s.span;
  out.count = s.count;
  for (const Schedule& c : s.children) {
    // Children are checked depth first and keep their order; an error in one ends the whole
    // schedule.
    TSR_TRY(ResolvedSchedule rc, check_schedule(gen, c));
    out.children.push_back(std::move(rc));
  }
  if (s.kind == K::Run) {
    out.run.ruleset = s.run.ruleset;
    // Without an until condition the field stays unset, which remains distinct from a condition
    // with an empty list of facts.
    if (s.run.until) {
      TSR_TRY(std::vector<ResolvedFact> facts, check_facts(gen, *s.run.until));
      out.run.until = std::move(facts);
    }
  }
  return out;
}

std::expected<ResolvedCommand, TypeError> TypeRegistry::check_sort(const NC::Sort& s) {
  // Sorts and functions may not share a name. This side is tested here, the other side in
  // check_function, and a clash between two sorts in add_sort.
  if (functions.contains(s.name)) return std::unexpected(TypeError(TypeError::FunctionAlreadyBound{s.name, s.span}));
  if (!s.container) {
    TSR_CHECK(add_sort(std::make_shared<EqSort>(s.name), s.span));
  } else {
    MakeSortFn make = lookup_presort(s.container->container);
    if (!make) return std::unexpected(TypeError(TypeError::PresortNotFound{s.container->container, s.span}));
    // The presort's operation receives the argument expressions unchecked and may return a type
    // error of its own.
    TSR_TRY(SortRef sort, make(*this, s.name, s.container->args));
    TSR_CHECK(add_sort(std::move(sort), s.span));
  }
  return RC{RC::Sort{s.span, s.name, s.container}};
}

std::expected<ResolvedFunctionDecl, TypeError> TypeRegistry::check_function(NameGenerator& gen,
                                                                           const FunctionDecl& d) {
  const Span& span = d.span;
  if (sorts.contains(d.name)) return std::unexpected(TypeError(TypeError::SortAlreadyBound{d.name, span}));
  // Reserved names are treated as primitives even when none is registered yet, so a function
  // cannot take a name that a later container sort will need.
  if (primitives.contains(d.name) || is_reserved(d.name))
    return std::unexpected(TypeError(TypeError::PrimitiveAlreadyBound{d.name, span}));
  std::vector<SortRef> input;
  // Inputs are resolved in order and before the output, so the first undefined input is the one
  // reported.
  for (Symbol in : d.signature.inputs) {
    SortRef s = lookup_sort(in);
    if (!s) return std::unexpected(TypeError(TypeError::UndefinedSort{in, span}));
    input.push_back(std::move(s));
  }
  SortRef output = lookup_sort(d.signature.output);
  if (!output) return std::unexpected(TypeError(TypeError::UndefinedSort{d.signature.output, span}));
  // The signature is recorded before the merge expression is checked, so that expression can
  // already refer to the function.
  bool replaced = !functions.insert_or_assign(d.name, FuncType{d.name, d.subtype, input, output});
  if (replaced) return std::unexpected(TypeError(TypeError::FunctionAlreadyBound{d.name, span}));
  // A constructor must return an equality sort, so one declared with output i64, for example, is
  // refused.
  if (d.subtype == FunctionSubtype::Constructor && !output->is_eq_sort())
    return std::unexpected(TypeError(TypeError::ConstructorOutputNotSort{d.name, span}));
  ResolvedFunctionDecl out;
  out.name = d.name;
  out.subtype = d.subtype;
  out.signature = d.signature;
  out.cost = d.cost;
  out.unextractable = d.unextractable;
  out.global_binding = d.global_binding;
  out.span = d.span;
  if (d.merge) {
    // The merge expression sees two extra variables, old and new, both with the function's output
    // sort and the span of the declaration.
    VarBindings bindings;
    bindings.insert_or_assign(Symbol("old"), {span, output});
    bindings.insert_or_assign(Symbol("new"), {span, output});
    TSR_TRY(ResolvedExpr merge, check_expr(gen, *d.merge, bindings));
    out.merge = std::move(merge);
  }
  return out;
}

// Tries the command kinds one after another. Kinds without expressions or declarations are copied
// field by field and cannot fail here; names of tables and rulesets are passed on without being
// looked up.
std::expected<ResolvedCommand, TypeError> TypeRegistry::check_command(NameGenerator& gen, const NormalizedCommand& cmd) {
  const auto& node = cmd.node;
  if (const auto* n = std::get_if<NC::SetOption>(&node)) {
    TSR_TRY(ResolvedExpr v, check_expr(gen, n->value, VarBindings()));
    return RC{RC::SetOption{n->name, std::move(v)}};
  }
  if (const auto* n = std::get_if<NC::Sort>(&node)) return check_sort(*n);
  if (const auto* n = std::get_if<NC::Function>(&node)) {
    TSR_TRY(ResolvedFunctionDecl d, check_function(gen, n->decl));
    return RC{RC::Function{std::move(d)}};
  }
  if (const auto* n = std::get_if<NC::Ruleset>(&node)) return RC{RC::Ruleset{n->name}};
  if (const auto* n = std::get_if<NC::UnstableCombinedRuleset>(&node))
    return RC{RC::UnstableCombinedRuleset{n->name, n->rulesets}};
  if (const auto* n = std::get_if<NC::Rule>(&node)) {
    TSR_TRY(ResolvedRule r, check_rule(gen, n->rule));
    return RC{RC::Rule{n->name, n->ruleset, std::move(r)}};
  }
  if (const auto* n = std::get_if<NC::Action>(&node)) {
    const Action& a = n->action;
    // A top-level Let is handled apart from other actions because its sort has to be recorded in
    // globals, which check_action does not do.
    if (a.kind == Action::Kind::Let) {
      // A global binding.
      TSR_TRY(ResolvedExpr e, check_expr(gen, a.e1, VarBindings()));
      SortRef sort = expr_sort(e, *this);
      // Recorded only after the expression has passed, so a failed binding leaves globals as it
      // was.
      globals.insert_or_assign(a.var, sort);
      return RC{RC::Action{ResolvedAction::make_let(a.span, ResolvedVar{a.var, sort, false}, std::move(e))}};
    }
    TSR_TRY(ResolvedAction typed, check_action(gen, a, VarBindings()));
    return RC{RC::Action{std::move(typed)}};
  }
  if (const auto* n = std::get_if<NC::RunSchedule>(&node)) {
    TSR_TRY(ResolvedSchedule s, check_schedule(gen, n->schedule));
    return RC{RC::RunSchedule{std::move(s)}};
  }
  if (std::holds_alternative<NC::PrintStats>(node)) return RC{RC::PrintStats{}};
  if (const auto* n = std::get_if<NC::Check>(&node)) {
    TSR_TRY(std::vector<ResolvedFact> facts, check_facts(gen, n->facts));
    return RC{RC::Check{n->span, std::move(facts)}};
  }
  if (const auto* n = std::get_if<NC::PrintFunction>(&node)) return RC{RC::PrintFunction{n->span, n->table, n->rows}};
  if (const auto* n = std::get_if<NC::PrintSize>(&node)) return RC{RC::PrintSize{n->span, n->table}};
  if (const auto* n = std::get_if<NC::Output>(&node)) {
    std::vector<ResolvedExpr> exprs;
    // Each expression is its own inference problem with no bindings, so none can help to settle
    // the sort of another.
    for (const ProgramExpr& e : n->exprs) {
      TSR_TRY(ResolvedExpr t, check_expr(gen, e, VarBindings()));
      exprs.push_back(std::move(t));
    }
    return RC{RC::Output{n->span, n->file, std::move(exprs)}};
  }
  if (const auto* n = std::get_if<NC::Push>(&node)) return RC{RC::Push{n->count}};
  if (const auto* n = std::get_if<NC::Pop>(&node)) return RC{RC::Pop{n->span, n->count}};
  if (const auto* n = std::get_if<NC::Fail>(&node)) {
    // The wrapped command goes through this same function: a type error in it is returned as the
    // error of the whole command, and a declaration in it is registered as usual.
    TSR_TRY(ResolvedCommand inner, check_command(gen, *n->command));
    return RC{RC::Fail{n->span, NodePtr<RC>(std::move(inner))}};
  }
  if (const auto* n = std::get_if<NC::Input>(&node)) return RC{RC::Input{n->span, n->table, n->file}};
  // Reached when the node holds a kind that no test above names, so a new command kind needs a
  // branch in this function.
  internal_error("unknown normalized command");
}

namespace typecheck {

std::expected<std::vector<ResolvedCommand>, TypeError> typecheck_command(TypeRegistry& reg, NameGenerator& gen,
                                                                         const std::vector<NormalizedCommand>& cmds) {
  std::vector<ResolvedCommand> out;
  for (const NormalizedCommand& c : cmds) {
    // Commands must be checked one by one in the given order, since each may rely on names that
    // the previous ones registered. On an error the typed commands gathered so far are discarded.
    TSR_TRY(ResolvedCommand r, reg.check_command(gen, c));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace typecheck
}  // namespace tessaryn::egraph
