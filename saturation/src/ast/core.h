// The core form: flat atoms over terms, and core actions.
//
// A query is a list of atoms, each relating a function, primitive or
// equality to argument terms; every nested call has been replaced by a fresh
// variable standing for its result (the last argument of the call's atom).
// Core actions do one step each on terms. The forms are generic over the call
// head and the variable type: the type checker lowers at the name level
// (Symbol heads and variables), the runtime at the resolved level
// (ResolvedCall heads, ResolvedVar variables; aliases in ast/typed.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ast/expr.h"

namespace tessaryn::egraph {

// An argument of an atom: a variable, a literal, or a reference to a global.
template <class L>
struct GenericAtomArg {
  enum class Kind : std::uint8_t { Var, Literal, Global };
  Kind kind = Kind::Literal;
  Span span;
  L var{};      // Var, Global
  Literal lit;  // Literal

  static GenericAtomArg make_var(Span span, L v) {
    GenericAtomArg t;
    t.kind = Kind::Var;
    t.span = std::move(span);
    t.var = std::move(v);
    return t;
  }
  static GenericAtomArg make_literal(Span span, Literal l) {
    GenericAtomArg t;
    t.kind = Kind::Literal;
    t.span = std::move(span);
    t.lit = std::move(l);
    return t;
  }
  static GenericAtomArg make_global(Span span, L v) {
    GenericAtomArg t;
    t.kind = Kind::Global;
    t.span = std::move(span);
    t.var = std::move(v);
    return t;
  }
  bool is_var() const noexcept { return kind == Kind::Var; }
  bool is_literal() const noexcept { return kind == Kind::Literal; }
  bool is_global() const noexcept { return kind == Kind::Global; }
};

inline bool same_leaf(const Symbol& a, const Symbol& b) { return a == b; }

// Term equality (spans ignored): the same variant and, for Var and Global,
// the same variable (at the resolved level: same name and same sort name);
// for Literal, equal literals (floats: both NaN or ==).
template <class L>
bool same_term(const GenericAtomArg<L>& a, const GenericAtomArg<L>& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == GenericAtomArg<L>::Kind::Literal) return a.lit == b.lit;
  return same_leaf(a.var, b.var);
}

// The head of an atom while a query is being built: a call or an equality.
template <class Head>
struct AtomHead {
  bool is_eq = false;
  Head call{};
  static AtomHead make_eq() { return AtomHead{true, Head{}}; }
  static AtomHead make_call(Head h) { return AtomHead{false, std::move(h)}; }
};

template <class Head, class L>
struct GenericAtom {
  Span span;
  Head head;
  std::vector<GenericAtomArg<L>> args;  // a call's arguments, then its result
};

template <class Head, class L>
struct GenericQuery {
  std::vector<GenericAtom<Head, L>> atoms;
};

// One step of a rule's actions, in tag order.
template <class Head, class L>
struct GenericCoreAction {
  using Term = GenericAtomArg<L>;
  enum class Kind : std::uint8_t { Let, LetArg, Extract, Set, Change, Union, Panic };
  Kind kind = Kind::Panic;
  Span span;
  L var{};                 // Let, LetArg: the bound variable
  Head head{};             // Let, Set, Change
  ChangeKind change = ChangeKind::Delete;  // Change
  std::vector<Term> args;  // Let, Set, Change: argument terms
  Term t1;                 // LetArg: term; Extract: expression; Set: value; Union: lhs
  Term t2;                 // Extract: number of variants; Union: rhs
  std::string message;     // Panic
};

// A call head paired with the variable that holds the call's result in the
// core form: the heads of the mapped expressions that lowering returns next
// to the core query (used by the type checker to type the written tree).
template <class Head, class L>
struct MappedHead {
  Head head{};
  L result{};
};
template <class Head, class L>
auto display_name(const MappedHead<Head, L>& h) {
  return display_name(h.head);
}

// Name-level forms (before type checking).
using AtomArg = GenericAtomArg<Symbol>;
using NameAtom = GenericAtom<AtomHead<Symbol>, Symbol>;
using NameQuery = GenericQuery<AtomHead<Symbol>, Symbol>;
using NameCoreAction = GenericCoreAction<Symbol, Symbol>;
using MappedExpr = GenericExpr<MappedHead<Symbol, Symbol>, Symbol>;
using MappedFact = GenericFact<MappedExpr>;
using MappedAction = GenericAction<MappedHead<Symbol, Symbol>, Symbol>;

// Hash and equality of name-level terms, spans ignored.
struct AtomArgHash {
  std::size_t operator()(const AtomArg& t) const noexcept;
};
struct AtomArgEq {
  bool operator()(const AtomArg& a, const AtomArg& b) const noexcept { return same_term(a, b); }
};

// Debugging texts: Var(span, x), Literal(span, Int(1)), Global(span, g).
std::string atom_arg_debug(const AtomArg& t);
// A term written back as an expression with the term's span (Global as a
// variable of the same name).
ProgramExpr atom_arg_to_expr(const AtomArg& t);

}  // namespace tessaryn::egraph
