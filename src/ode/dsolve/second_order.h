// Second-order linear equations a_0(x)·y + a_1(x)·y' + a_2(x)·y'' = r(x)
// whose coefficients depend on x.
//
// Two routes, tried in this order by the dispatcher:
//   Euler–Cauchy: a_0, a_1/x, a_2/x² numbers; the indicial equation
//     c_2·s² + (c_1 − c_2)·s + c_0 = 0 gives x^s₁, x^s₂ (distinct real
//     roots), x^s, x^s·log x (a double root) or x^α·cos(β log x),
//     x^α·sin(β log x) (a complex pair). Exact coefficients give exact
//     exponents (a square root of the discriminant when it is irrational).
//     Coefficients free of x that are not all numbers (a parameter b in
//     x²·y'' + b·x·y' + y) go through the symbolic constant-coefficient
//     closed forms in log x, which record the indicial discriminant ≠ 0
//     as a side condition with a note on the repeated-root case when its
//     sign is not known.
//   Reduction of order: a first solution y1 from a fixed list of simple
//     functions, checked symbolically or at sample points, and the second
//     y2 = y1·∫ e^(−∫p)/y1² dx, p = a_1/a_2.
// Both end in from_fundamental_pair: C1·y1 + C2·y2, a particular solution by
// variation of parameters when r is not zero, and the substitution check.
// A route that does not apply, or whose answer fails the check, gives
// nothing and withdraws the constants it issued.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/pool.h"
#include "ode/dsolve/dsolve.h"

namespace tessaryn::second_order {

using Route = std::expected<std::optional<dsolve::SolutionCandidate>, dsolve::DsolveError>;

// a = [a_0, a_1, a_2]; r the right side.
Route euler_cauchy(const dsolve::DsolveRequest& request, const std::vector<ExprId>& a, ExprId r,
                   dsolve::DsolveContext& context, ExprPool& pool);
Route reduction_of_order(const dsolve::DsolveRequest& request, const std::vector<ExprId>& a, ExprId r,
                         dsolve::DsolveContext& context, ExprPool& pool);
// euler_cauchy of the equation multiplied by x²/a_2: y'' + y'/x - c y/x² = r
// is the Euler–Cauchy equation x² y'' + x y' - c y = x² r written over x².
Route scaled_euler_cauchy(const dsolve::DsolveRequest& request, const std::vector<ExprId>& a, ExprId r,
                          dsolve::DsolveContext& context, ExprPool& pool);

// C1·y1 + C2·y2 (+ a particular solution for r != 0), kept when it passes
// the substitution check; a failed check gives nothing and rolls the two
// constants back.
Route from_fundamental_pair(const dsolve::DsolveRequest& request, ExprId y1, ExprId y2, ExprId leading, ExprId r,
                            std::string_view method, dsolve::DsolveContext& context, ExprPool& pool);

// A solution of y'' + p·y' + q·y = 0 among 1, x, x², x³, 1/x, 1/x², √x, e^x,
// e^−x, e^2x, e^−2x, sin x, cos x, log x; none when no candidate is accepted.
std::expected<std::optional<ExprId>, dsolve::DsolveError> find_first_solution(ExprId p, ExprId q, ExprId x,
                                                                             ExprPool& pool);
// y1·∫ e^(−∫p)/y1² dx, none when it is a constant multiple of y1.
std::expected<std::optional<ExprId>, dsolve::DsolveError> second_solution(ExprId y1, ExprId p, ExprId x,
                                                                         ExprPool& pool);

}  // namespace tessaryn::second_order
