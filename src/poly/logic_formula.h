// Logic formulas: first-order formulas over relational atoms of a pool's
// expressions (atoms, connectives, quantifiers), their conversion from and
// to predicate expressions, and their two normal forms.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::logic {

// The refusal of a conversion from an expression (code "E-LOGIC-001"). The
// value names its message form in the error catalogue.
class LogicError {
 public:
  static LogicError relation_arity() { return LogicError("relation"); }
  static LogicError not_arity() { return LogicError("not"); }
  static LogicError not_a_formula() { return LogicError(""); }
  // Refusals of the decision procedure's own atom readers.
  static LogicError relational_arity() { return LogicError("relational"); }
  static LogicError comparison_arity() { return LogicError("comparison"); }

  // "relation arity must be 2", "Not predicate arity must be 1",
  // "expression is not a predicate or quantified formula", "relational
  // predicate arity must be 2", "comparison arity must be 2".
  std::string message() const;
  std::string_view code() const noexcept { return "E-LOGIC-001"; }

 private:
  explicit LogicError(std::string_view form) : form_(form) {}
  std::string_view form_;  // the key of the message form (a static text)
};

struct Formula;
using FormulaPtr = std::unique_ptr<Formula>;

// A tree whose nodes own their children; copies are deep (clone).
struct Formula {
  struct Atom {
    PredicateKind kind;
    std::vector<ExprId> args;
  };
  struct And {
    FormulaPtr left, right;
  };
  struct Or {
    FormulaPtr left, right;
  };
  struct Not {
    FormulaPtr inner;
  };
  struct True {};
  struct False {};
  struct Forall {
    ExprId var;
    FormulaPtr body;
  };
  struct Exists {
    ExprId var;
    FormulaPtr body;
  };
  std::variant<Atom, And, Or, Not, True, False, Forall, Exists> node;

  Formula() : node(True{}) {}
  template <class V>
  Formula(V v) : node(std::move(v)) {}  // NOLINT(implicit): one of the variants
  Formula(Formula&&) noexcept = default;
  Formula& operator=(Formula&&) noexcept = default;
  // Frees the tree without recursion (a long conjunction is a deep chain).
  ~Formula();

  // Relational predicates become atoms (left, right), True/False constants,
  // Not/And/Or connectives (n-ary ones folded from the left, no argument:
  // True for And, False for Or), Forall/Exists quantifiers; anything else
  // is refused. Children are converted left to right, the first refusal
  // returned. Iterative: deep input does not recurse.
  static std::expected<Formula, LogicError> from_expr(const ExprPool& pool, ExprId id);

  // The constructors of the connectives (`and`, `or`, `not` are C++
  // keywords); they take ownership of their operands.
  static Formula make_and(Formula a, Formula b);
  static Formula make_or(Formula a, Formula b);
  static Formula make_not(Formula a);
  static Formula atom(PredicateKind kind, std::vector<ExprId> args);
  static Formula truth(bool value);

  // Each returns a new tree and leaves this one unchanged.
  Formula clone() const;
  // Folds True/False through And and Or (not through Not), bottom-up.
  Formula simplify_constants() const;
  // Negations pushed down to the atoms (complementing relations).
  Formula to_nnf() const;
  // The predicate and quantifier nodes, interned directly.
  ExprId to_expr(ExprPool& pool) const;

  bool is_quantifier() const noexcept {
    return std::holds_alternative<Forall>(node) || std::holds_alternative<Exists>(node);
  }
  // Whether some node of the tree is a quantifier.
  bool contains_quantifier() const;
};

using LogicFormula = Formula;

// The complementary relation: Lt<->Ge, Le<->Gt, Eq<->Ne (others unchanged).
PredicateKind complement(PredicateKind k) noexcept;
bool is_relational(PredicateKind k) noexcept;

// The predicate and quantifier nodes of the formula, interned directly
// (operands before the node that holds them, left before right).
ExprId formula_to_expr(const Formula& f, ExprPool& pool);

}  // namespace tessaryn::logic
