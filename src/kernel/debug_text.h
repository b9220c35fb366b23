// The debug text of a node: its kind name followed by its fields, for
// messages that must show a node exactly as it is stored (the refusals of
// the term parsers name the node they could not read this way).
#pragma once

#include <string>

#include "kernel/pool.h"

namespace tessaryn {

// "Symbol { name: \"x\", domain: Real, commutative: true }",
// "Integer { value: 7 }", "Rational { value: 1/2 }",
// "Float { value: 2.5, prec: 53 }", "Add { args: [3, 5] }",
// "Pow { base: 3, exp: 4 }", "Func { name: \"sin\", args: [3] }",
// "Predicate { kind: Lt, args: [3, 4] }", "Forall { var: 3, body: 4 }",
// "Piecewise { branches: [(3, 4)], default: 5 }", "BigO { arg: 3 }",
// "RootSum { poly: 3, var: 4, body: 5 }"; child nodes appear as ids.
std::string debug_text(const ExprData& node);

}  // namespace tessaryn
