// Special-function antiderivatives: F(u)/u and F(u)/u^n for F among sin, cos,
// exp, sinh, cosh (Si, Ci, Ei, Shi, Chi), 1/log(u) (li), exp of a quadratic
// with a positive leading term negated (erf), even moments x^n*exp(A x^2 + C),
// sin and cos of A x^2 (Fresnel integrals) and log(x)/(c x + d) (dilog). One
// candidate per matching shape; the first that passes the antiderivative
// check is the answer, else nothing.
#pragma once

#include <optional>
#include <string>

#include "integrate/engine.h"

namespace tessaryn::integrate::special {

// The Float candidate of exp(E) for E = A·var² + B·var + C with numeric
// coefficients (summed in doubles), A < 0: K·erf(√(−A)·(var + h)) with
// h = B/(2A), k = C − A·h², K = exp(k)·√π/(2√(−A)), all 53-bit Floats;
// unverified. Tried only after the exact Gaussian candidate.
std::optional<ExprId> float_gaussian_candidate(ExprId E, ExprId var, ExprPool& pool);

// The verified antiderivative, nothing, or the stop error when the budget
// stops the search (or cuts a check short).
MaybeAntiderivative special_function_antiderivative(ExprId f, ExprId var, ExprPool& pool);
// With a one-step log ("special_function_integral"); the stop alike.
using MaybeDerived = std::expected<std::optional<Derived>, IntegrationError>;
MaybeDerived try_special_function_integral(ExprId f, ExprId var, ExprPool& pool);
// The engine's method form, and its handoff after a proved non-elementarity.
std::optional<IntegralResult> method(ExprId expr, ExprId var, ExprPool& pool);
MaybeDerived for_non_elementary(ExprId expr, ExprId var, const std::string& reason, ExprPool& pool);

}  // namespace tessaryn::integrate::special
