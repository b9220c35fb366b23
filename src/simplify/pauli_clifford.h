// Two one-rule lists for computing with non-commutative generators, which
// the user creates as non-commutative symbols of a pool:
//
// - pauli_algebra: the product table of the Pauli matrices on the symbols
//   "sx", "sy", "sz": sx·sx = 1, sx·sy = i sz, sy·sx = -i sz and cyclically,
//   where i is the commutative symbol "ImagUnit" (domain Complex), not the
//   kernel's imaginary unit;
// - clifford_orthogonal: the orthogonal Clifford relations on "cliff_e1",
//   "cliff_e2": e1·e1 = e2·e2 = 1 and e1·e2 -> -1·e2·e1 (e2·e1 is the
//   normal form of the mixed product).
//
// Each rule rewrites one product of exactly two non-commutative symbols
// (operands in stored order; their domains are not looked at); anything
// else declines. Products with a non-commutative factor keep the order of
// their factors, which is what makes the order of the two meaningful. The
// Pauli rule interns "ImagUnit", -1, "sx", "sy" and "sz" (the generators
// non-commutative, domain Complex) whenever its guard passes, even when it
// then declines.
#pragma once

#include <expected>

#include "budget/budget.h"
#include "simplify/rule.h"

namespace tessaryn::rulesets {

// The rule objects (process-wide, stateless; kind mask KIND_ANY).
const SimplifyRule& pauli_algebra();
const SimplifyRule& clifford_orthogonal();

// New lists holding the one rule.
RuleList pauli_rules();
RuleList clifford_orthogonal_rules();

// The default rules (no expansion) followed by the one-rule list, run with
// the default settings: no facts, 100 passes, no expansion. Each answers
// the value, or the refusal that stopped the run.
std::expected<Derived, budget::BudgetError> simplify_pauli_or_stop(ExprId expr, ExprPool& pool);
std::expected<Derived, budget::BudgetError> simplify_clifford_orthogonal_or_stop(ExprId expr, ExprPool& pool);

}  // namespace tessaryn::rulesets
