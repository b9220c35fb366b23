// The numeric derivative gate of candidate antiderivatives on a radical
// curve y^n = P(x): the candidate's derivative, simplified, is compared in
// double precision with the integrand sum_j B_j(x) y^j at fixed probes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/ratfn.h"

namespace tessaryn::genus_zero {

// The probes, in order: 0.3, 1.4, 2.7, 3.6, 4.9, 5.8, skipping those where
// P <= 1e-6; y = P^(1/n) there. A point agrees when both values are finite
// and |F' - sum| <= 1e-6 (1 + |sum|). True when at least two points agree
// and none disagrees or fails to evaluate. When fewer than two of the six
// are usable (P is not positive there), the mirrored probes -0.3 ... -5.8
// are taken as well, so a curve positive only on the negative axis is
// checked instead of refused. No coefficients: F' must vanish. n must be at
// least 1; P empty (zero) refuses.
// A budget stop of the differentiation or of the simplification answers the
// budget's refusal (also recorded).
std::expected<bool, budget::BudgetError> derivative_gate_or_stop(ExprId candidate, std::span<const RatFn> coefficients,
                                                                 uint32_t n, std::span<const Rational> P, ExprId var,
                                                                 ExprPool& pool);

}  // namespace tessaryn::genus_zero
