// Logic formulas (atoms, connectives, quantifiers) and their expressions.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::logic {

struct LogicFormula;
using FormulaPtr = std::unique_ptr<LogicFormula>;

struct LogicFormula {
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
};

// The predicate and quantifier nodes of the formula, interned directly
// (operands before the node that holds them, left before right).
ExprId formula_to_expr(const LogicFormula& f, ExprPool& pool);

}  // namespace tessaryn::logic
