// The classification of one node for forward-mode differentiation: the
// variable itself, a constant, a sum, a product, a power, a function of one
// argument, or a root sum. The payload is copied out of the pool, so the
// caller keeps no reference into it.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::diff {

struct ForwardShape {
  struct Var {};
  // Any other symbol; numbers; piecewise nodes, predicates, quantifiers and
  // BigO nodes (forward mode gives them derivative 0).
  struct Const {};
  struct Add {
    std::vector<ExprId> operands;
  };
  struct Mul {
    std::vector<ExprId> factors;
  };
  struct Pow {
    ExprId base = 0;
    ExprId exp = 0;
  };
  // `arg` is the only argument of a one-argument application; for none or
  // several it is the application's own id (which no argument can equal),
  // the mark of an application forward mode cannot differentiate.
  struct Func {
    std::string name;
    ExprId arg = 0;
  };
  struct RootSum {
    ExprId poly = 0;
    ExprId var = 0;
    ExprId body = 0;
  };
  // Numbered 0 to 6 in this order.
  std::variant<Var, Const, Add, Mul, Pow, Func, RootSum> shape;

  std::size_t index() const noexcept { return shape.index(); }
};

// The shape of `node`; a symbol is Var exactly when its id is `var`. An id
// the pool never handed out stops with "ExprPool: ExprId out of range".
ForwardShape forward_shape(const ExprPool& pool, ExprId node, ExprId var);

}  // namespace tessaryn::diff
