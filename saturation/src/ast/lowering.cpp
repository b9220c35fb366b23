/*
 * Flattens nested expressions into lists of query atoms or core actions, naming the result of
 * every call with a fresh variable. One template serves two levels: plain symbols, where a tree
 * annotated with those variables is built as well, and resolved calls, where just the flat list is
 * made. `lower_rule` joins the steps: body to atoms, head to core actions, equalities substituted
 * away, then a check that the head still uses bound variables. The bound set and the name
 * generator are passed through by reference, so the order in which expressions are lowered decides
 * both what is in scope and which names are drawn.
 */
#include "ast/lowering.h"

#include <type_traits>
#include <unordered_map>
#include <variant>

#include "util/internal_error.h"

namespace tessaryn::egraph {
namespace {

// Traits for lowering before type checking. `kMapped` is set, so the annotated tree is built next
// to the flat form.
struct NameLevel {
  using Head = Symbol;
  using Leaf = Symbol;
  using Bound = NameBound;
  static constexpr bool kMapped = true;
  static Symbol name(const Symbol& l) { return l; }
  static Symbol fresh(NameGenerator& gen, const Symbol& head) { return gen.fresh(head); }
};

// Traits for lowering after type checking. A fresh variable takes its sort from the output of the
// call it names, so the flat form stays fully typed.
struct ResolvedLevel {
  using Head = ResolvedCall;
  using Leaf = ResolvedVar;
  using Bound = ResolvedBound;
  static constexpr bool kMapped = false;
  static Symbol name(const ResolvedVar& l) { return l.name; }
  static ResolvedVar fresh(NameGenerator& gen, const ResolvedCall& head) {
    return ResolvedVar{gen.fresh(head.name()), head.output(), false};
  }
};

// Takes the place of the annotated tree at the resolved level, and of the per-call state in
// `to_core`, where nothing is needed on entering a call.
struct Empty {};

// The lowering shared by both levels. Queries and actions walk expressions with `fold_expr`, so
// deep nesting does not use up the call stack; the differences between levels are confined to `Lv`
// and to the `if constexpr (Lv::kMapped)` branches.
template <class Lv>
struct Lowering {
  using Head = typename Lv::Head;
  using Leaf = typename Lv::Leaf;
  using E = GenericExpr<Head, Leaf>;
  using Term = GenericAtomArg<Leaf>;
  using PreAtom = GenericAtom<AtomHead<Head>, Leaf>;
  using MHead = MappedHead<Head, Leaf>;
  using MExpr = GenericExpr<MHead, Leaf>;
  using Mapped = std::conditional_t<Lv::kMapped, MExpr, Empty>;
  using MFact = GenericFact<MExpr>;
  using MAction = GenericAction<MHead, Leaf>;
  using Fa = GenericFact<E>;
  using Act = GenericAction<Head, Leaf>;
  using Core = GenericCoreAction<Head, Leaf>;

  // What lowering one expression yields: the term that stands for its value in the flat form, and
  // its annotated tree (empty at the resolved level).
  struct Res {
    Term term;
    Mapped mapped;
  };

  // Accepts literals and variables; whatever is not a literal is read as a variable, so a call
  // must not be passed.
  static Term leaf_term(const E& e, const TypeRegistry& reg) {
    if (e.is_lit()) return Term::make_literal(e.span, e.lit);
    // Globals become their own kind of term. They therefore do not count as variables when
    // `lower_rule` collects the bound set, nor are they replaced when equalities are eliminated.
    if (reg.is_global(Lv::name(e.var))) return Term::make_global(e.span, e.var);
    return Term::make_var(e.span, e.var);
  }

  static Mapped leaf_mapped(const E& e) {
    if constexpr (Lv::kMapped) {
      if (e.is_lit()) return MExpr::make_lit(e.span, e.lit);
      return MExpr::make_var(e.span, e.var);
    } else {
      return Empty{};
    }
  }

  // Moves the annotated trees out of `kids` but leaves their terms alone. `v` must be the same
  // variable that the flat form gives this call, as `term_of` later relies on it.
  static Mapped call_mapped(const E& n, const Leaf& v, std::vector<Res>& kids) {
    if constexpr (Lv::kMapped) {
      std::vector<MExpr> margs;
      margs.reserve(kids.size());
      for (Res& k : kids) margs.push_back(std::move(k.mapped));
      return MExpr::make_call(n.span, MHead{n.head, v}, std::move(margs));
    } else {
      return Empty{};
    }
  }

  // Query lowering: the result variable is drawn on entering a call, its
  // atom appended after the arguments' atoms.
  static Res to_query(const E& e, const TypeRegistry& reg, NameGenerator& gen, std::vector<PreAtom>& atoms) {
    // For (f (g x)), entering f draws v1 and entering g draws v2; leaving g appends g(x, v2), and
    // leaving f appends f(v2, v1). Names thus run from the outside in, while atoms run from the
    // inside out.
    auto r = fold_expr(
        e, [&](const E& n) { return Lv::fresh(gen, n.head); },
        [&](const E& n) -> std::optional<Res> { return Res{leaf_term(n, reg), leaf_mapped(n)}; },
        [&](const E& n, Leaf v, std::vector<Res>&& kids) -> std::optional<Res> {
          PreAtom atom{n.span, AtomHead<Head>::make_call(n.head), {}};
          atom.args.reserve(kids.size() + 1);
          for (Res& k : kids) atom.args.push_back(k.term);
          // The result variable goes last, after the arguments, so an atom has one argument more
          // than its call.
          atom.args.push_back(Term::make_var(n.span, v));
          atoms.push_back(std::move(atom));
          Mapped m = call_mapped(n, v, kids);
          return Res{Term::make_var(n.span, std::move(v)), std::move(m)};
        });
    // Neither callback returns an empty optional here, so the result is present. Unbound variables
    // are no error in a query, since the query is what binds them.
    return std::move(*r);
  }

  static std::vector<MFact> facts_to_query(const std::vector<Fa>& facts, const TypeRegistry& reg, NameGenerator& gen,
                                           std::vector<PreAtom>& atoms) {
    std::vector<MFact> mapped;
    for (const Fa& f : facts) {
      if (f.is_eq()) {
        Res a = to_query(f.lhs, reg, gen, atoms);
        Res b = to_query(f.rhs, reg, gen, atoms);
        // The equality atom follows the atoms of both sides. It is a mere marker that
        // `canonicalize_rule` later removes or turns into a call.
        atoms.push_back(PreAtom{f.span, AtomHead<Head>::make_eq(), {a.term, b.term}});
        if constexpr (Lv::kMapped) mapped.push_back(MFact::make_eq(f.span, std::move(a.mapped), std::move(b.mapped)));
      } else {
        // The term of a plain fact is not used: its atoms alone state what must match. A fact that
        // is just a literal or variable adds no atom.
        Res a = to_query(f.lhs, reg, gen, atoms);
        if constexpr (Lv::kMapped) mapped.push_back(MFact::make_fact(std::move(a.mapped)));
      }
    }
    return mapped;
  }

  // Action lowering of one expression: arguments first, then the call's Let.
  static std::expected<Res, TypeError> to_core(const E& e, const TypeRegistry& reg, typename Lv::Bound& bound,
                                               NameGenerator& gen, std::vector<Core>& out) {
    // `fold_expr` can report a stop but not a reason, so the reason is kept here. It is set right
    // before the callback returns empty, which is why it can be dereferenced when `r` is empty.
    std::optional<TypeError> error;
    auto r = fold_expr(
        e, [](const E&) { return Empty{}; },
        [&](const E& n) -> std::optional<Res> {
          if (n.is_var() && !bound.contains(n.var) && !reg.is_global(Lv::name(n.var))) {
            error = TypeError(TypeError::Unbound{Lv::name(n.var), n.span});
            return std::nullopt;
          }
          return Res{leaf_term(n, reg), leaf_mapped(n)};
        },
        [&](const E& n, Empty, std::vector<Res>&& kids) -> std::optional<Res> {
          // Drawn on leaving the call, unlike in `to_query`. (f (g x)) therefore gives v1 = g(x)
          // and then v2 = f(v1), so each Let comes after the ones whose results it uses.
          Leaf v = Lv::fresh(gen, n.head);
          bound.insert(v);
          Core c;
          c.kind = Core::Kind::Let;
          c.span = n.span;
          c.var = v;
          c.head = n.head;
          c.args.reserve(kids.size());
          for (Res& k : kids) c.args.push_back(k.term);
          out.push_back(std::move(c));
          Mapped m = call_mapped(n, v, kids);
          return Res{Term::make_var(n.span, std::move(v)), std::move(m)};
        });
    if (!r) return std::unexpected(std::move(*error));
    return std::move(*r);
  }

  static std::expected<std::vector<MAction>, TypeError> actions_to_core(const std::vector<Act>& actions,
                                                                        const TypeRegistry& reg,
                                                                        typename Lv::Bound& bound, NameGenerator& gen,
                                                                        std::vector<Core>& out) {
    using K = typename Act::Kind;
    std::vector<MAction> mapped;
    // Lowering an operand appends its Lets to `out` at once. Each case below must therefore lower
    // its operands before pushing its own action, or that action would come ahead of the values it
    // needs.
    auto lower = [&](const E& e) { return to_core(e, reg, bound, gen, out); };
    for (const Act& a : actions) {
      MAction m;
      // Both enums come from the same template, so their enumerators have equal numbers and the
      // cast keeps the meaning.
      m.kind = static_cast<typename MAction::Kind>(a.kind);
      m.span = a.span;
      Core c;
      c.span = a.span;
      switch (a.kind) {
        case K::Let: {
          // Tested before the value is lowered, so a repeated name is refused before any Let is
          // emitted for it.
          if (bound.contains(a.var)) return std::unexpected(TypeError(TypeError::AlreadyDefined{Lv::name(a.var), a.span}));
          auto r = lower(a.e1);
          if (!r) return std::unexpected(std::move(r.error()));
          c.kind = Core::Kind::LetArg;
          c.var = a.var;
          c.t1 = r->term;
          out.push_back(std::move(c));
          // The name enters scope after its value was lowered: (let x (f x)) reports x as unbound
          // unless x is a global.
          bound.insert(a.var);
          m.var = a.var;
          if constexpr (Lv::kMapped) m.e1 = std::move(r->mapped);
          break;
        }
        case K::Set:
        case K::Change: {
          // Collected apart from `c` and lowered in source order, keys first and then, for Set,
          // the value.
          std::vector<Term> terms;
          for (const E& arg : a.args) {
            auto r = lower(arg);
            if (!r) return std::unexpected(std::move(r.error()));
            terms.push_back(r->term);
            if constexpr (Lv::kMapped) m.args.push_back(std::move(r->mapped));
          }
          if (a.kind == K::Set) {
            auto r = lower(a.e1);
            if (!r) return std::unexpected(std::move(r.error()));
            c.kind = Core::Kind::Set;
            c.t1 = r->term;
            if constexpr (Lv::kMapped) m.e1 = std::move(r->mapped);
          } else {
            c.kind = Core::Kind::Change;
            c.change = a.change;
            m.change = a.change;
          }
          c.head = a.head;
          c.args = std::move(terms);
          out.push_back(std::move(c));
          // Writing or deleting a row yields no result, so the head is paired with a default leaf
          // instead of a fresh variable.
          m.head = MHead{a.head, Leaf{}};
          break;
        }
        case K::Union:
        case K::Extract: {
          auto r1 = lower(a.e1);
          if (!r1) return std::unexpected(std::move(r1.error()));
          auto r2 = lower(a.e2);
          if (!r2) return std::unexpected(std::move(r2.error()));
          c.kind = a.kind == K::Union ? Core::Kind::Union : Core::Kind::Extract;
          c.t1 = r1->term;
          c.t2 = r2->term;
          out.push_back(std::move(c));
          if constexpr (Lv::kMapped) {
            m.e1 = std::move(r1->mapped);
            m.e2 = std::move(r2->mapped);
          }
          break;
        }
        case K::Panic:
          c.kind = Core::Kind::Panic;
          c.message = a.message;
          out.push_back(std::move(c));
          m.message = a.message;
          break;
        // Adds no core action of its own: the Lets of its calls are the whole effect. A bare
        // variable or literal leaves nothing behind, though an unbound variable is still reported.
        case K::Expr: {
          auto r = lower(a.e1);
          if (!r) return std::unexpected(std::move(r.error()));
          if constexpr (Lv::kMapped) m.e1 = std::move(r->mapped);
          break;
        }
      }
      if constexpr (Lv::kMapped) mapped.push_back(std::move(m));
    }
    return mapped;
  }
};

using NL = Lowering<NameLevel>;
using RL = Lowering<ResolvedLevel>;

}  // namespace

// Gives the term that lowering assigned to a node of the annotated tree, without lowering it
// again. It must keep to the same rules as `leaf_term`; a call is stood for by the result variable
// stored in its head.
AtomArg term_of(const MappedExpr& e, const TypeRegistry& reg) {
  if (e.is_lit()) return AtomArg::make_literal(e.span, e.lit);
  if (e.is_var()) {
    if (reg.is_global(e.var)) return AtomArg::make_global(e.span, e.var);
    return AtomArg::make_var(e.span, e.var);
  }
  return AtomArg::make_var(e.span, e.head.result);
}

std::pair<NameQuery, std::vector<MappedFact>> facts_to_query(const std::vector<Fact>& facts, const TypeRegistry& reg,
                                                             NameGenerator& gen) {
  NameQuery q;
  std::vector<MappedFact> mapped = NL::facts_to_query(facts, reg, gen, q.atoms);
  return {std::move(q), std::move(mapped)};
}

// On success `bound` has also gained the let names and the generated variables, so a later call
// with the same set sees them. On an error the partial action list is dropped, but names already
// added to `bound` stay there.
std::expected<std::pair<std::vector<NameCoreAction>, std::vector<MappedAction>>, TypeError> actions_to_core(
    const std::vector<Action>& actions, const TypeRegistry& reg, NameBound& bound, NameGenerator& gen) {
  std::vector<NameCoreAction> out;
  auto r = NL::actions_to_core(actions, reg, bound, gen, out);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::make_pair(std::move(out), std::move(*r));
}

// For literals and variables only, as `leaf_term` requires.
ResolvedAtomArg resolved_term_of_leaf(const ResolvedExpr& e, const TypeRegistry& reg) { return RL::leaf_term(e, reg); }

std::vector<ResolvedPreAtom> lower_facts_to_query(const std::vector<ResolvedFact>& facts, const TypeRegistry& reg,
                                                  NameGenerator& gen) {
  std::vector<ResolvedPreAtom> atoms;
  // The returned list is empty at the resolved level; the atoms are the result.
  RL::facts_to_query(facts, reg, gen, atoms);
  return atoms;
}

// A literal or variable needs no actions, so `actions` stays empty and `result` is the term of the
// leaf itself.
std::expected<LoweredExpr, TypeError> lower_expr_to_core(const ResolvedExpr& e, const TypeRegistry& reg,
                                                         ResolvedBound& bound, NameGenerator& gen) {
  LoweredExpr out;
  auto r = RL::to_core(e, reg, bound, gen, out.actions);
  if (!r) return std::unexpected(std::move(r.error()));
  out.result = std::move(r->term);
  return out;
}

std::expected<std::vector<CoreAction>, TypeError> lower_actions_to_core(const std::vector<ResolvedAction>& actions,
                                                                        const TypeRegistry& reg, ResolvedBound& bound,
                                                                        NameGenerator& gen) {
  std::vector<CoreAction> out;
  auto r = RL::actions_to_core(actions, reg, bound, gen, out);
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<CoreRule, TypeError> lower_rule(const ResolvedRule& rule, const TypeRegistry& reg, NameGenerator& gen) {
  // Looked up before anything else, so a registry without this primitive is an internal error even
  // for a rule that has no equality. The first registered entry is used.
  const std::vector<PrimitiveRef>* eqs = reg.lookup_primitives(Symbol("value-eq"));
  if (eqs == nullptr || eqs->empty()) internal_error("the primitive value-eq is not registered");
  PrimitiveRef value_eq = eqs->front();
  SortRef unit = reg.literal_sort(Literal::Kind::Unit);

  std::vector<ResolvedPreAtom> atoms = lower_facts_to_query(rule.body, reg, gen);
  ResolvedBound bound;
  // Every variable of the body is in scope for the head, including generated results and those
  // that occur in equalities alone. This must come before canonicalization, because the head still
  // uses the names as written.
  for (const ResolvedPreAtom& a : atoms)
    for (const ResolvedAtomArg& t : a.args)
      if (t.is_var()) bound.insert(t.var);
  auto actions = lower_actions_to_core(rule.head, reg, bound, gen);
  if (!actions) return std::unexpected(std::move(actions.error()));
  // Called from `canonicalize_rule` for equalities that substitution cannot settle. It captures
  // locals by reference, so it must not outlive this call.
  ValueEqBuilder builder = [&](const ResolvedAtomArg& t1, const ResolvedAtomArg& t2) {
    return ResolvedCall::primitive(SpecializedPrimitive{value_eq, {term_sort(t1, reg), term_sort(t2, reg)}, unit});
  };
  CoreRule core = canonicalize_rule(rule.span, std::move(atoms), std::move(*actions), builder);
  // Eliminating an equality between two variables can leave a variable of
  // the actions that no remaining atom binds ((rule ((= q x)) ((union q 1)))):
  // refuse the rule here rather than fail when its actions are compiled.
  ResolvedBound grounded;
  for (const ResolvedVar& v : query_variables(core.body)) grounded.insert(v);
  // In the example above, q is replaced by x, the equality disappears and the action becomes
  // (union x 1). No atom is left to bind x, so the error names x although the head was written
  // with q.
  for (const CoreAction& c : core.head) {
    auto check = [&](const ResolvedAtomArg& t) -> std::expected<void, TypeError> {
      if (t.is_var() && !grounded.contains(t.var))
        return std::unexpected(TypeError(TypeError::UngroundedVariable{t.var.name, c.span}));
      return {};
    };
    using K = CoreAction::Kind;
    for (const ResolvedAtomArg& t : c.args)
      if (auto r = check(t); !r) return std::unexpected(std::move(r.error()));
    // The kinds that carry `t1` and, below, `t2`. `canonicalize_rule` repeats both lists, so a new
    // kind of action with such a term must be added in both places, or its variables would be
    // neither substituted nor checked.
    if (c.kind == K::LetArg || c.kind == K::Extract || c.kind == K::Set || c.kind == K::Union)
      if (auto r = check(c.t1); !r) return std::unexpected(std::move(r.error()));
    if (c.kind == K::Extract || c.kind == K::Union)
      if (auto r = check(c.t2); !r) return std::unexpected(std::move(r.error()));
    // Later actions may use what this one binds.
    if (c.kind == K::Let || c.kind == K::LetArg) grounded.insert(c.var);
  }
  return core;
}

// Removes equality atoms in two passes: the first turns them into substitutions, the second
// applies these to the atoms and actions. What remains is a body made of calls alone.
CoreRule canonicalize_rule(Span span, std::vector<ResolvedPreAtom> atoms, std::vector<CoreAction> actions,
                           const ValueEqBuilder& value_eq) {
  // Substitutions x -> t are recorded in order; a term is resolved by
  // following them. Since earlier equalities stay satisfied after later
  // substitutions, one forward pass over the equalities gives the same
  // result as rescanning from the first atom after every substitution.
  std::unordered_map<ResolvedVar, ResolvedAtomArg, ResolvedVarHash, ResolvedVarEq> subst;
  // Follows chains: with x -> y and y -> 3 recorded, x resolves to 3. The walk ends because a key
  // is added only while it has no entry, and its target is a different, fully resolved term, so no
  // cycle can form.
  auto resolve = [&](ResolvedAtomArg t) {
    while (t.is_var()) {
      auto it = subst.find(t.var);
      if (it == subst.end()) break;
      t = it->second;
    }
    return t;
  };
  for (ResolvedPreAtom& atom : atoms) {
    if (!atom.head.is_eq) continue;
    if (atom.args.size() < 2) internal_error("assertion failed: an equality atom has two arguments");
    ResolvedAtomArg a = resolve(atom.args[0]);
    ResolvedAtomArg b = resolve(atom.args[1]);
    // Identical terms must be skipped, as recording x -> x would make `resolve` loop forever. Two
    // terms that are both not variables offer nothing to replace and are left to the second pass.
    if (same_term(a, b) || (!a.is_var() && !b.is_var())) continue;
    // Between two variables the left one is replaced. `resolve` stopped at it, so it has no entry
    // yet and emplace does insert.
    if (a.is_var())
      subst.emplace(a.var, b);
    else
      subst.emplace(b.var, a);
  }

  CoreRule out;
  out.span = std::move(span);
  for (ResolvedPreAtom& atom : atoms) {
    // Resolved again in full, since an equality further down may have replaced variables of an
    // earlier atom.
    for (ResolvedAtomArg& t : atom.args) t = resolve(t);
    if (!atom.head.is_eq) {
      out.body.atoms.push_back(ResolvedAtom{std::move(atom.span), std::move(atom.head.call), std::move(atom.args)});
      continue;
    }
    const ResolvedAtomArg& a = atom.args[0];
    const ResolvedAtomArg& b = atom.args[1];
    if (a.is_var() && b.is_var()) {
      // After the first pass, two variables in an equality have become one and the same, so the
      // atom says nothing more and is dropped.
      if (!same_term(a, b)) internal_error("two different variables remain in an equality after canonicalization");
      continue;
    }
    if (a.is_var() || b.is_var())
      internal_error("equalities between variable and non-variable arguments should have been canonicalized");
    if (same_term(a, b)) continue;
    // Two different literals or globals are left, for example 1 = 2. The rule is not rejected
    // here; the equality becomes an ordinary value-eq atom, with unit in the last place, where
    // atoms hold the result of their call.
    ResolvedCall call = value_eq(a, b);
    std::vector<ResolvedAtomArg> args{a, b, ResolvedAtomArg::make_literal(atom.span, Literal::unit())};
    out.body.atoms.push_back(ResolvedAtom{atom.span, std::move(call), std::move(args)});
  }
  // Uses of variables are rewritten, but the name an action binds is not. For rules from
  // `lower_rule` that name has no substitution, since a let that repeats a variable of the body
  // was refused earlier.
  for (CoreAction& c : actions) {
    for (ResolvedAtomArg& t : c.args) t = resolve(t);
    using K = CoreAction::Kind;
    if (c.kind == K::LetArg || c.kind == K::Extract || c.kind == K::Set || c.kind == K::Union) c.t1 = resolve(c.t1);
    if (c.kind == K::Extract || c.kind == K::Union) c.t2 = resolve(c.t2);
  }
  out.head = std::move(actions);
  return out;
}

}  // namespace tessaryn::egraph
