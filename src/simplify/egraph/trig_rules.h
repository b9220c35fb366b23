// The trigonometric rule list of the rewrite engine and its nine
// trigonometric and hyperbolic rules.
//
// The list, in the order the engine tries the rules at a node: flatten_mul,
// flatten_add (so nested sums and products are flattened first), sin_neg,
// cos_neg, tan_expand, sin_sq_plus_cos_sq, cosh_sq_minus_sinh_sq,
// sin_double_angle, cos_double_angle, sin_angle_sub, cos_angle_sub. The
// nine rules are tried on every node kind (mask 0xFFFF) and test the node
// themselves; each logs one step named after it, without side conditions.
// Functions are recognised by name and argument count only ("sin", "cos",
// "tan", "sinh", "cosh" with one argument); a square is a power with the
// Integer exponent 2; a negation is a product factor equal to the Integer
// -1. New nodes are built through the pool's canonical constructors in a
// fixed order.
//
//   sin(-1·y) -> -1·sin(y)          cos(-1·y) -> cos(y)
//   tan(x) -> sin(x)·cos(x)^-1
//   R·sin(x)^2 + R·cos(x)^2 -> R    (the first term with a sin² factor only)
//   R·cosh(x)^2 + (-1)·R·sinh(x)^2 -> R
//   2·sin(w)·cos(w)·F -> sin(2·w)·F
//   cos(x)^2 + (-1)·sin(x)^2 -> cos(2·x)
//   R·sin(x)·cos(y) + (-1)·R·cos(x)·sin(y) -> R·sin(x + (-1)·y)
//   R·cos(c)·cos(d) + R·sin(c)·sin(d) -> R·cos(c + (-1)·d)
#pragma once

#include <expected>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::rulesets {

// A new list of the eleven rules on every call.
RuleList trig_rules();

// The trigonometric simplifier: the list above run by the rewrite engine
// (no facts, 100 passes, no expansion), then its result collected: sums are
// flattened and their like terms combined (collect_add_terms), so that a
// difference the rules turned into two equal terms, such as
// sin(2x) - 2 sin(x) cos(x) -> sin(2x) + (-1)·sin(2x), ends as 0. When
// collecting changed the value the rules run again on it (a collected sum
// may hold a new match), at most a few rounds. The log is the steps of every
// stage in order. A budget stop of any run is the answer (its refusal is
// also left pending on the thread).
std::expected<Derived, budget::BudgetError> simplify_trig(ExprId expr, ExprPool& pool);

// The rule objects (process-wide, stateless).
const SimplifyRule& sin_neg();
const SimplifyRule& cos_neg();
const SimplifyRule& tan_expand();
const SimplifyRule& sin_sq_plus_cos_sq();
const SimplifyRule& cosh_sq_minus_sinh_sq();
const SimplifyRule& sin_double_angle();
const SimplifyRule& cos_double_angle();
const SimplifyRule& sin_angle_sub();
const SimplifyRule& cos_angle_sub();

}  // namespace tessaryn::rulesets
