/*
 * Converts predicate expressions of a pool into formula trees that own their children, rewrites
 * those trees, and interns them back as expressions. from_expr checks shape and arity on the way
 * in; clone, simplify_constants and to_nnf leave their input alone and build a new tree;
 * formula_to_expr goes the other way. The recursive walks run through guarded, while the
 * destructor and the quantifier search use an explicit worklist, so that nesting depth does not
 * become call depth. Atoms hold expression ids, so a formula has meaning just together with the
 * pool its ids came from.
 */
#include "poly/logic_formula.h"

#include <optional>
#include <utility>

#include "error_catalog/error_catalog.h"
#include "kernel/stack_guard.h"

namespace tessaryn::logic {

std::string LogicError::message() const { return error_catalog::format_message_form(code(), form_); }

namespace {

// Merges several lambdas into one visitor; the using line puts their call operators into one
// overload set. A lambda naming the exact alternative wins over a generic auto one, which is how
// the visitors below give a default for the remaining alternatives.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Runs f on the stack guard, so deep formulas move to a fresh stack segment
// instead of overflowing.
template <class R, class F>
R guarded(F&& f) {
  // The optional lets R be a type without a default constructor. It is dereferenced unchecked, so
  // the callback must have run by the time rewrite_guarded returns.
  std::optional<R> out;
  stack::rewrite_guarded([&](bool) { out.emplace(f()); });
  return std::move(*out);
}

FormulaPtr boxed(Formula f) { return std::make_unique<Formula>(std::move(f)); }

// Moves the children out and leaves null pointers behind, so destroying f afterwards has nothing
// to descend into. The null tests are needed because a formula that was moved from, or already
// emptied, can come through here too.
void take_children(Formula& f, std::vector<FormulaPtr>& out) {
  std::visit(Overloaded{
                 [&](Formula::And& a) {
                   if (a.left) out.push_back(std::move(a.left));
                   if (a.right) out.push_back(std::move(a.right));
                 },
                 [&](Formula::Or& a) {
                   if (a.left) out.push_back(std::move(a.left));
                   if (a.right) out.push_back(std::move(a.right));
                 },
                 [&](Formula::Not& a) {
                   if (a.inner) out.push_back(std::move(a.inner));
                 },
                 [&](Formula::Forall& a) {
                   if (a.body) out.push_back(std::move(a.body));
                 },
                 [&](Formula::Exists& a) {
                   if (a.body) out.push_back(std::move(a.body));
                 },
                 [](auto&) {},
             },
             f.node);
}

}  // namespace

// Flattens the tree before freeing it: a popped node hands its children to the list and then dies
// childless, so its own destructor call does no further work. For not(not(a)) the inner not is
// popped, a moves to the list, the inner not is freed, then a. Letting the pointers free each
// other would recurse once per level and could exhaust the stack.
Formula::~Formula() {
  std::vector<FormulaPtr> pending;
  take_children(*this, pending);
  while (!pending.empty()) {
    FormulaPtr p = std::move(pending.back());
    pending.pop_back();
    take_children(*p, pending);
  }
}

// Its own inverse on the six relations. Turning a < b into a >= b keeps the meaning where the two
// sides are comparable. Other kinds come back unchanged, which is not a negation, so test
// is_relational first.
PredicateKind complement(PredicateKind k) noexcept {
  switch (k) {
    case PredicateKind::Lt: return PredicateKind::Ge;
    case PredicateKind::Ge: return PredicateKind::Lt;
    case PredicateKind::Le: return PredicateKind::Gt;
    case PredicateKind::Gt: return PredicateKind::Le;
    case PredicateKind::Eq: return PredicateKind::Ne;
    case PredicateKind::Ne: return PredicateKind::Eq;
    default: return k;
  }
}

bool is_relational(PredicateKind k) noexcept {
  return k == PredicateKind::Lt || k == PredicateKind::Le || k == PredicateKind::Gt || k == PredicateKind::Ge ||
         k == PredicateKind::Eq || k == PredicateKind::Ne;
}

Formula Formula::make_and(Formula a, Formula b) { return Formula(And{boxed(std::move(a)), boxed(std::move(b))}); }
Formula Formula::make_or(Formula a, Formula b) { return Formula(Or{boxed(std::move(a)), boxed(std::move(b))}); }
Formula Formula::make_not(Formula a) { return Formula(Not{boxed(std::move(a))}); }
// Does not check the number of arguments; from_expr does that for relations before it calls here.
Formula Formula::atom(PredicateKind kind, std::vector<ExprId> args) { return Formula(Atom{kind, std::move(args)}); }
Formula Formula::truth(bool value) { return value ? Formula(True{}) : Formula(False{}); }

// The first error met, from left to right, ends the conversion and is passed up unchanged; the
// parts already built are freed on the way out.
std::expected<Formula, LogicError> Formula::from_expr(const ExprPool& pool, ExprId id) {
  return guarded<std::expected<Formula, LogicError>>([&]() -> std::expected<Formula, LogicError> {
    const ExprData& n = pool.node(id);
    if (n.kind() == Kind::Forall || n.kind() == Kind::Exists) {
      auto body = from_expr(pool, n.body());
      if (!body) return body;
      if (n.kind() == Kind::Forall) return Formula(Forall{n.var(), boxed(std::move(*body))});
      return Formula(Exists{n.var(), boxed(std::move(*body))});
    }
    // Quantifiers were handled above, so a node that is neither one nor a predicate, such as a
    // plain term, has no truth value and is refused.
    if (n.kind() != Kind::Predicate) return std::unexpected(LogicError::not_a_formula());
    const PredicateKind k = n.predicate_kind();
    const auto args = n.args();
    if (is_relational(k)) {
      if (args.size() != 2) return std::unexpected(LogicError::relation_arity());
      return atom(k, {args[0], args[1]});
    }
    switch (k) {
      case PredicateKind::True: return Formula(True{});
      case PredicateKind::False: return Formula(False{});
      case PredicateKind::Not: {
        if (args.size() != 1) return std::unexpected(LogicError::not_arity());
        auto inner = from_expr(pool, args[0]);
        if (!inner) return inner;
        return make_not(std::move(*inner));
      }
      default: break;
    }
    // And / Or: folded from the left.
    const bool is_and = k == PredicateKind::And;
    // The empty conjunction is true and the empty disjunction false, the neutral elements of the
    // two operations.
    if (args.empty()) return truth(is_and);
    const std::vector<ExprId> list(args.begin(), args.end());
    // Starting from the first operand means that an And or Or of one argument becomes that
    // argument, with no connective around it.
    auto acc = from_expr(pool, list[0]);
    if (!acc) return acc;
    // And(a, b, c) becomes And(And(a, b), c). A flat list of n operands thus turns into n - 1
    // nested nodes, so even a shallow expression can give a deep tree.
    for (std::size_t i = 1; i < list.size(); ++i) {
      auto next = from_expr(pool, list[i]);
      if (!next) return next;
      *acc = is_and ? make_and(std::move(*acc), std::move(*next)) : make_or(std::move(*acc), std::move(*next));
    }
    return acc;
  });
}

// Copies the whole tree, so the result shares no node with the original and either can be
// destroyed first. Child pointers are followed unchecked: a formula whose children were moved out
// must not be cloned.
Formula Formula::clone() const {
  return guarded<Formula>([&]() -> Formula {
    return std::visit(Overloaded{
                          [](const Atom& a) { return Formula(Atom{a.kind, a.args}); },
                          [](const And& a) { return make_and(a.left->clone(), a.right->clone()); },
                          [](const Or& a) { return make_or(a.left->clone(), a.right->clone()); },
                          [](const Not& a) { return make_not(a.inner->clone()); },
                          [](const True&) { return Formula(True{}); },
                          [](const False&) { return Formula(False{}); },
                          [](const Forall& a) { return Formula(Forall{a.var, boxed(a.body->clone())}); },
                          [](const Exists& a) { return Formula(Exists{a.var, boxed(a.body->clone())}); },
                      },
                      node);
  });
}

// Works from the leaves up in one pass, so a constant that appears in a child is seen by its
// parent: and(or(true, p), q) becomes and(true, q) and then q. Not and the quantifiers are rebuilt
// around their simplified child without folding, so not(true) stays; to_nnf turns it into false,
// and running that first lets more connectives fold here.
Formula Formula::simplify_constants() const {
  return guarded<Formula>([&]() -> Formula {
    return std::visit(
        Overloaded{
            [](const And& a) {
              Formula l = a.left->simplify_constants();
              Formula r = a.right->simplify_constants();
              // One false side decides the conjunction, so it is tested before the neutral case;
              // the other side is dropped even if it is not constant.
              if (std::holds_alternative<False>(l.node) || std::holds_alternative<False>(r.node)) {
                return Formula(False{});
              }
              // True is neutral in a conjunction, so the other side stands alone; with both sides
              // true this gives true.
              if (std::holds_alternative<True>(l.node)) return r;
              if (std::holds_alternative<True>(r.node)) return l;
              return make_and(std::move(l), std::move(r));
            },
            [](const Or& a) {
              Formula l = a.left->simplify_constants();
              Formula r = a.right->simplify_constants();
              // The mirror image of the And case: true decides and false is neutral.
              if (std::holds_alternative<True>(l.node) || std::holds_alternative<True>(r.node)) {
                return Formula(True{});
              }
              if (std::holds_alternative<False>(l.node)) return r;
              if (std::holds_alternative<False>(r.node)) return l;
              return make_or(std::move(l), std::move(r));
            },
            [](const Not& a) { return make_not(a.inner->simplify_constants()); },
            [](const Forall& a) { return Formula(Forall{a.var, boxed(a.body->simplify_constants())}); },
            [](const Exists& a) { return Formula(Exists{a.var, boxed(a.body->simplify_constants())}); },
            [&](const auto&) { return clone(); },
        },
        node);
  });
}

namespace {

Formula nnf(const Formula& f, bool negate);

// Negation ends here. A relation is swapped for its complement and a constant atom for the
// opposite constant; for the remaining kinds a Not stays around the atom, the one place where the
// normal form keeps one.
Formula nnf_negated_atom(const Formula::Atom& a) {
  if (is_relational(a.kind)) return Formula::atom(complement(a.kind), a.args);
  if (a.kind == PredicateKind::True) return Formula(Formula::False{});
  if (a.kind == PredicateKind::False) return Formula(Formula::True{});
  return Formula::make_not(Formula::atom(a.kind, a.args));
}

// The flag says whether an odd number of negations lies above f. A Not adds no node, it just flips
// the flag, so double negations vanish. For not(a < b and forall x. c = d) the flag is true at the
// And, giving an Or of a >= b and exists x. c != d.
Formula nnf(const Formula& f, bool negate) {
  return guarded<Formula>([&]() -> Formula {
    return std::visit(
        Overloaded{
            [&](const Formula::Atom& a) {
              return negate ? nnf_negated_atom(a) : Formula::atom(a.kind, a.args);
            },
            [&](const Formula::And& a) {
              // De Morgan: under a negation the connective changes and the flag goes on to both
              // sides, so the negation moves down without being applied twice.
              return negate ? Formula::make_or(nnf(*a.left, true), nnf(*a.right, true))
                            : Formula::make_and(nnf(*a.left, false), nnf(*a.right, false));
            },
            [&](const Formula::Or& a) {
              return negate ? Formula::make_and(nnf(*a.left, true), nnf(*a.right, true))
                            : Formula::make_or(nnf(*a.left, false), nnf(*a.right, false));
            },
            [&](const Formula::Not& a) { return nnf(*a.inner, !negate); },
            [&](const Formula::True&) { return Formula::truth(!negate); },
            [&](const Formula::False&) { return Formula::truth(negate); },
            [&](const Formula::Forall& a) {
              // The flag passes through the binder into the body, and the quantifier changes kind
              // to match: not forall x. p is exists x. not p. The bound variable stays the same.
              Formula body = nnf(*a.body, negate);
              if (negate) return Formula(Formula::Exists{a.var, boxed(std::move(body))});
              return Formula(Formula::Forall{a.var, boxed(std::move(body))});
            },
            [&](const Formula::Exists& a) {
              Formula body = nnf(*a.body, negate);
              if (negate) return Formula(Formula::Forall{a.var, boxed(std::move(body))});
              return Formula(Formula::Exists{a.var, boxed(std::move(body))});
            },
        },
        f.node);
  });
}

}  // namespace

Formula Formula::to_nnf() const { return nnf(*this, false); }

// Keeps borrowed pointers on its own stack, so no guard is needed, and stops at the first
// quantifier found. The order of the visit does not affect the answer.
bool Formula::contains_quantifier() const {
  std::vector<const Formula*> stack{this};
  // A walk of Formula trees, not of expressions.
  while (!stack.empty()) {
    const Formula* f = stack.back();
    stack.pop_back();
    if (f->is_quantifier()) return true;
    std::visit(Overloaded{
                   [&](const And& a) { stack.push_back(a.left.get()), stack.push_back(a.right.get()); },
                   [&](const Or& a) { stack.push_back(a.left.get()), stack.push_back(a.right.get()); },
                   [&](const Not& a) { stack.push_back(a.inner.get()); },
                   [](const auto&) {},
               },
               f->node);
  }
  return false;
}

ExprId Formula::to_expr(ExprPool& pool) const { return formula_to_expr(*this, pool); }

// Interns from the leaves up, because a parent's data is made of its children's ids. The
// connectives come back with two operands each, so an expression And(a, b, c) that went through
// from_expr returns as And(And(a, b), c), and an empty And returns as the True predicate.
ExprId formula_to_expr(const Formula& f, ExprPool& pool) {
  return guarded<ExprId>([&]() -> ExprId {
    return std::visit(
        Overloaded{
            [&](const Formula::Atom& a) { return pool.intern(ExprData::predicate(a.kind, IdVec(a.args))); },
            [&](const Formula::And& a) {
              // Separate statements fix the order, left before right, in which the operands reach
              // the pool.
              const ExprId l = formula_to_expr(*a.left, pool);
              const ExprId r = formula_to_expr(*a.right, pool);
              return pool.intern(ExprData::predicate(PredicateKind::And, IdVec{l, r}));
            },
            [&](const Formula::Or& a) {
              const ExprId l = formula_to_expr(*a.left, pool);
              const ExprId r = formula_to_expr(*a.right, pool);
              return pool.intern(ExprData::predicate(PredicateKind::Or, IdVec{l, r}));
            },
            [&](const Formula::Not& a) {
              const ExprId i = formula_to_expr(*a.inner, pool);
              return pool.intern(ExprData::predicate(PredicateKind::Not, IdVec{i}));
            },
            [&](const Formula::True&) { return pool.intern(ExprData::predicate(PredicateKind::True, IdVec{})); },
            [&](const Formula::False&) {
              return pool.intern(ExprData::predicate(PredicateKind::False, IdVec{}));
            },
            [&](const Formula::Forall& a) {
              const ExprId b = formula_to_expr(*a.body, pool);
              return pool.intern(ExprData::forall(a.var, b));
            },
            [&](const Formula::Exists& a) {
              const ExprId b = formula_to_expr(*a.body, pool);
              return pool.intern(ExprData::exists(a.var, b));
            },
        },
        f.node);
  });
}

}  // namespace tessaryn::logic
