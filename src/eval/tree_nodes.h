// The node-map evaluator of eval/tree_f64.h: the same walk over owned copies
// of an expression's nodes. Kept apart from tree_f64.h so that the many files
// that evaluate from the pool do not parse abseil's hash map.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>

#include "eval/tree_f64.h"

namespace tessaryn::jit {

// Owned copies of the nodes of an expression, for the node-map evaluator.
using NodeMap = absl::flat_hash_map<ExprId, ExprData>;

// The node-map evaluator: the rules of eval_f64 over `nodes` (a missing id
// has no value). Predicate values, RootSum, Forall, Exists and BigO have no
// value; conditions skip the exact decision and their comparison operands
// are evaluated without Piecewise support (eval_tree_operand).
std::optional<double> eval_tree_f64(ExprId root, const BindingMap& bindings, const NodeMap& nodes, MemoTable& memo);
std::optional<double> eval_tree_operand(ExprId root, const BindingMap& bindings, const NodeMap& nodes,
                                        MemoTable& memo);

}  // namespace tessaryn::jit
