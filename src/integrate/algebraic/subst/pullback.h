// The power pullback u = x^k: an integrand with a radical of x that can be
// written as g(x^k)·x^(k-1) for some k in 2..12 is integrated as
// (1/k)·∫ g(u) du by a nested integration; the answer, taken back to x, is
// differentiated and compared with the integrand at fixed points before it
// is accepted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "budget/budget.h"
#include "integrate/engine.h"
#include "kernel/pool.h"
#include "kernel/walk.h"

namespace tessaryn::pullback {

inline constexpr int64_t kMaxPullbackPower = 12;

// Whether e holds a rational power (not an integer) or sqrt/cbrt of
// something that contains x; kStopped when the budget stops the search.
walk::SearchOutcome has_radical_in(ExprId e, ExprId x, const ExprPool& pool);
// (g, s) with e(x) = g(x^k)·x^s; nothing when e has no such form, or when an
// exponent leaves the 64-bit (products, s) or 32-bit (powers of u) range;
// the budget's stop as the error.
using PowerRewrite = std::expected<std::optional<std::pair<ExprId, int64_t>>, budget::BudgetError>;
PowerRewrite rewrite_in_power(ExprId e, ExprId x, ExprId u, int64_t k, ExprPool& pool);
// (⌊a/k⌋, a mod k in 0..k-1), k > 0.
std::pair<int64_t, int64_t> floor_divmod(int64_t a, int64_t k);

// The antiderivative with its steps (ending with "alg_power_pullback"), or
// nothing; a budget stop is passed on as the budget error.
std::optional<integrate::IntegralResult> integrate_power_pullback(ExprId f, ExprId x, ExprPool& pool);

}  // namespace tessaryn::pullback
