// A particular solution of y^(n) + a_1(x)·y^(n-1) + ... + a_n(x)·y = g(x)
// from a fundamental set y_1 ... y_n of its homogeneous equation, by
// variation of parameters: y_p = Σ_j y_j·∫ W_j·g/W dx, W the Wronskian and
// W_j its cofactor along the last row in column j. W and the cofactors come
// from one fraction-free elimination (the non-polynomial subterms of the
// entries frozen as symbols), or from the memoised expansion where that
// route declines; both poll the budget.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "kernel/pool.h"
#include "ode/dsolve/errors.h"

namespace tessaryn::variation {

// None when the basis is empty or its Wronskian is zero; an error when a
// derivative or an integral fails or the budget stops.
std::expected<std::optional<ExprId>, dsolve::DsolveError> particular_solution(const std::vector<ExprId>& basis,
                                                                             ExprId g, ExprId x, ExprPool& pool);

}  // namespace tessaryn::variation
