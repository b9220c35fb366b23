// The term DAG: a hash-consed store of extracted terms.
//
// Every distinct term is stored once under a dense id (its insertion
// position); children are stored before their parents, so every child id is
// smaller than its parent's. Extraction and the sorts' term builders add
// terms; `to_string` prints a term as an s-expression without recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ast/literal.h"
#include "ast/sort_interface.h"
#include "ast/symbol.h"
#include "engine/hash.h"

namespace tessaryn::egraph {

struct Term {
  enum class Kind : std::uint8_t { Lit, Var, App };
  Kind kind = Kind::Lit;
  Literal lit;                   // Lit
  Symbol name;                   // Var: the variable; App: the head
  std::vector<TermId> children;  // App

  static Term literal(Literal l) {
    Term t;
    t.kind = Kind::Lit;
    t.lit = std::move(l);
    return t;
  }
  static Term var(Symbol v) {
    Term t;
    t.kind = Kind::Var;
    t.name = v;
    return t;
  }
  static Term app(Symbol head, std::vector<TermId> children) {
    Term t;
    t.kind = Kind::App;
    t.name = head;
    t.children = std::move(children);
    return t;
  }
  // Same variant and equal literal, name and child ids.
  friend bool operator==(const Term& a, const Term& b);
};

class TermDag final : public TermDagAccess {
 public:
  // The id of an equal stored term, else the id of the newly appended copy.
  TermId add_node(Term term);
  // The id of a stored term; a term never added is a broken invariant.
  TermId lookup(const Term& term) const;
  // The stored term; an id out of range is a broken invariant.
  const Term& get(TermId id) const;
  std::size_t size() const noexcept { return terms_.size(); }

  TermId add_literal(const Literal& lit) override { return add_node(Term::literal(lit)); }
  TermId app(Symbol head, std::span<const TermId> children) override;
  TermId add_var(Symbol v) { return add_node(Term::var(v)); }

  // The s-expression text of a stored term: literals in program text,
  // variables by name, applications "(f a b)" ("(f)" without arguments);
  // a subterm used twice is printed twice.
  std::string to_string(TermId id) const;

 private:
  static std::uint64_t hash_term(const Term& t);
  std::vector<Term> terms_;
  engine::HashIndex index_;
};

}  // namespace tessaryn::egraph

namespace tessaryn::egraph {

// The e-graph's record of its latest extraction: the best term of a value
// (Best) or a list of variant terms (Variants), with the term DAG that holds
// them. A new report replaces the old one whole.
struct ExtractReport {
  enum class Kind : std::uint8_t { Best, Variants };
  Kind kind = Kind::Best;
  std::shared_ptr<const TermDag> termdag;
  Cost cost = 0;                // Best
  TermId term = 0;              // Best
  std::vector<TermId> terms;    // Variants
};

}  // namespace tessaryn::egraph
