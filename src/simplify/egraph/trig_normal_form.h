// The trigonometric normal-form list of the rewrite engine: the default
// rules with bounded polynomial expansion, then sin_neg, cos_neg,
// sin_sq_plus_cos_sq (from the trigonometric list) and
// pythagorean_multi_angle, run to a fixed point. It reduces in the sin/cos
// monomial basis and never builds compound angles such as sin(2·u) or
// sin(u + v).
//
//   pythagorean_multi_angle:  R·sin(x)^2 + R'·cos(x)^2 -> R
// where R and R' are the other factors of the two terms, equal as multisets;
// every distinct sin² argument of every term is tried, so the pairing is
// not limited to the first sin² term as in sin_sq_plus_cos_sq.
#pragma once

#include <expected>

#include "budget/budget.h"
#include "simplify/rule.h"

namespace tessaryn::rulesets {

// A new list of the 21 rules on every call.
RuleList trig_normal_form_rules();

// The rule object (process-wide, stateless; mask KIND_ANY).
const SimplifyRule& pythagorean_multi_angle();

// The normal-form list with no facts, 100 passes and expansion on.
Derived simplify_trig_normal_form(ExprId expr, ExprPool& pool);
// simplify_trig_normal_form, or the run's stop as
// rules::simplify_with_rules_or_stop answers it.
std::expected<Derived, budget::BudgetError> simplify_trig_normal_form_or_stop(ExprId expr, ExprPool& pool);

}  // namespace tessaryn::rulesets
