// The elliptic logarithmic part: for an integrand (c0 + c1 y) dx on the
// genus-one curve y^2 = P(x), deg P = 3 or 4 over Q, an antiderivative
// c log f when the residue divisor of the integrand is torsion.
//
// The residue divisor (certified complete by the residue theorem) is carried
// to a short Weierstrass model point by point, its class's order k is found
// exactly (at most 12 for a rational torsion point), f is the Miller
// function of k times the divisor, written back in x and y, and the
// candidate is accepted only when its derivative agrees with the integrand
// numerically. An integrand that also needs an algebraic part, or has a
// first-kind component, fails that check and is declined.
//
// The route never reports an error other than a budget stop: it answers a
// verified antiderivative or nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/genus1/miller.h"
#include "integrate/algebraic/curves/records.h"
#include "poly/ratfn.h"
#include "kernel/pool.h"

namespace tessaryn::genus1_log {

struct EllipticLogOutcome {
  bool verified = false;
  ExprId antiderivative = 0;  // meaningful only when verified
  // The budget's refusal when it asked to stop.
  std::optional<budget::BudgetError> stop;
};

// The route. integrand[j] is the coefficient of y^j (two entries: the part
// without the radical and the weight of the radical).
EllipticLogOutcome elliptic_log_part(const RatUniPoly& P, const std::vector<RatFn>& integrand, ExprId x,
                                     ExprPool& pool);

// sum_j c_j y^j as an expression (Integer 0 for no terms).
ExprId field_element_to_expr(const std::vector<RatFn>& coefficients, ExprId y, ExprId x, ExprPool& pool);

// True when some place at infinity has a non-zero residue.
bool has_infinite_residue(const std::vector<ResiduePlace>& entries);

// Whether dF/dx agrees with sum_j c_j sqrt(P)^j at fixed sample points in
// [-9.3, 9.3] where P > 1e-6 (tolerance 1e-6 (1 + |w|)); at least three
// points must agree and none may disagree. The budget's refusal (also
// recorded) when the differentiation, the simplification or an evaluation
// stops.
std::expected<bool, budget::BudgetError> verify_numerically_or_stop(ExprId F, const std::vector<RatFn>& integrand,
                                                                    const RatUniPoly& P, ExprId x, ExprPool& pool);

// Installs the route into the square-root dispatcher.
void install();

}  // namespace tessaryn::genus1_log
