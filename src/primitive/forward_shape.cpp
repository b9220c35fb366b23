// The node classifier of forward-mode differentiation.
#include "primitive/forward_shape.h"

namespace tessaryn::diff {

// Maps the kind of one pool node to the matching alternative without descending into its children,
// whose ids are handed back for the caller to follow.
ForwardShape forward_shape(const ExprPool& pool, ExprId node, ExprId var) {
  const ExprData& n = pool.node(node);
  switch (n.kind()) {
    case Kind::Symbol:
      if (node == var) return {ForwardShape::Var{}};
      return {ForwardShape::Const{}};
    case Kind::Add: {
      const auto ids = n.ids();
      return {ForwardShape::Add{std::vector<ExprId>(ids.begin(), ids.end())}};
    }
    case Kind::Mul: {
      const auto ids = n.ids();
      return {ForwardShape::Mul{std::vector<ExprId>(ids.begin(), ids.end())}};
    }
    case Kind::Pow: return {ForwardShape::Pow{n.base(), n.exp()}};
    case Kind::Func: {
      const auto args = n.args();
      // For a two-argument application such as atan2(y, x), arg becomes node itself.
      return {ForwardShape::Func{std::string(n.name()), args.size() == 1 ? args[0] : node}};
    }
    case Kind::RootSum: return {ForwardShape::RootSum{n.poly(), n.var(), n.body()}};
    // These kinds leave the switch for the shared Const below. Listing them without a default lets
    // compiler warnings point out a newly added Kind.
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float:
    case Kind::Piecewise:
    case Kind::Predicate:
    case Kind::Forall:
    case Kind::Exists:
    case Kind::BigO: break;
  }
  return {ForwardShape::Const{}};
}

}  // namespace tessaryn::diff
