// Names for the state variables of a differential equation lowered to a
// first-order system.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::ode {

// The Real commutative symbols for the indices start, start + 1, ..., end - 1:
// index 0 is `base` itself (the dependent variable), index i > 0 is named
// base_i. A name base_j that is a symbol free in one of `equations` (a
// user's own y_1, say) is skipped and the next unused suffix is taken, so a
// state variable never captures a symbol of the equation; later indices are
// shifted along. Index 0 is always the base, which is meant to be the
// equation's own dependent variable. end <= start gives no symbols. The
// list polls the budget every 4096 names; a stop is its refusal.
std::expected<std::vector<ExprId>, budget::BudgetError> ode_fresh_symbol_names(std::string_view base, ExprPool& pool, uint64_t start, uint64_t end,
                                           std::span<const ExprId> equations = {});

}  // namespace tessaryn::ode
