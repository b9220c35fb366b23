// The polynomial road of differentiation (internal).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::diff_impl {

// An upper bound D on the degree of `expr` in `var` when `expr` is an integer
// polynomial in `var` (sums, products, powers with Integer exponents
// 0..2^32-1 of such, the variable, Integers), with the number N of distinct
// nodes visited; nothing otherwise, Stopped when the budget stops the walk
// (the refusal is in the pending slot). Saturating at 2^64 - 1.
struct DegreeBound {
  uint64_t degree;
  uint64_t nodes;
};
walk::Computed<DegreeBound> poly_degree_bound(ExprId expr, ExprId var, const ExprPool& pool);

// The derivative of the integer polynomial `expr` in `var`, computed with
// FLINT and written back as the sum of coefficient * var^i terms; nothing
// when the conversion declines (not a polynomial, or more terms than a dense
// result may have); the refusal when the budget stops it or refuses the size
// of a coefficient (recorded in the thread's slot as well, as a poll does).
std::expected<std::optional<ExprId>, budget::BudgetError> differentiate_polynomial(ExprId expr, ExprId var,
                                                                                   ExprPool& pool);

}  // namespace tessaryn::diff_impl
