// The operand checks of the logic builders (And, Or, Not, Forall, Exists and
// the pool's pred_and, pred_or, pred_not, forall, exists): an operand of a
// connective or a quantifier body must be a formula (a predicate, a
// quantified formula, or a symbol standing for a proposition), and a
// quantifier binds a symbol. A refusal is LogicError "E-LOGIC-001" naming
// the builder, the parameter and the node kind it got.
//
// Both need the interpreter lock and a borrow of the pool.
#pragma once

#include <string_view>

#include "kernel/pool.h"

namespace tessaryn::lib {

// Nothing, or false with LogicError pending.
[[nodiscard]] bool check_formula_operand(const ExprPool& pool, ExprId id, std::string_view builder,
                                         std::string_view param);
// Nothing, or false with LogicError pending when `id` is not a symbol.
[[nodiscard]] bool check_bound_variable(const ExprPool& pool, ExprId id, std::string_view builder,
                                        std::string_view param);

}  // namespace tessaryn::lib
