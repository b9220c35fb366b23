// Closed forms of the integrals of Q^p sqrt(Q), p = -1, 0, 1, for a
// quadratic Q = alpha x^2 + beta x + gamma, built directly in the pool
// (without simplification), with one recorded derivation step.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::coates {

// s is the expression sqrt(Q), q the node of Q (the step's before
// expression). On success the antiderivative, with one step appended
// ("alg_j0_quad", "alg_sqrt_quad_base" or "alg_p_3_2_quad"); a failure
// (other exponents, or alpha = 0, where the forms would divide by zero)
// appends nothing and carries the message.
std::expected<ExprId, std::string> quadratic_sqrt_power_integral(int64_t p, ExprId q, ExprId s, ExprId x, ExprId alpha,
                                                                 ExprId beta, ExprId gamma, ExprPool& pool,
                                                                 std::vector<RewriteStep>& steps);
// The integral of sqrt(Q): (2 alpha x + beta) s / (4 alpha) + (4 alpha gamma - beta^2) J0 / (8 alpha).
ExprId sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprId gamma, ExprPool& pool);
// J0 = alpha^(-1/2) log(2 sqrt(alpha) s + 2 alpha x + beta), the integral of 1/sqrt(Q).
ExprId inverse_sqrt_quadratic_integral(ExprId s, ExprId x, ExprId alpha, ExprId beta, ExprPool& pool);

}  // namespace tessaryn::coates
