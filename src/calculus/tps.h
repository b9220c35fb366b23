// Truncated power series with exact rational coefficients: the first,
// exact attempt of the series core. An expression built from the series
// variable, rational numbers, sums, products, integer and rational powers
// and the functions exp, log, sin, cos, tan, sinh, cosh, tanh, atan, atanh,
// asin, asinh and sqrt becomes its series about 0; anything else (another
// symbol, a Float, another function, a symbolic exponent, a constant term
// where a function needs none) is "no series" and the caller falls back on
// symbolic methods. Nothing here raises: a cancelled call or an exhausted
// budget comes back as the error's stop.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::tps {

// The n coefficients (1 ≤ n ≤ 4096) of the series of `expr` in `var` at 0
// for the exponents start, start + 1, …, start + n − 1, where start is the
// valuation when that is negative (and the series is nonzero), else 0.
// A product of coefficients whose operands hold more than
// kMaxCoefficientBits bits together is not computed: the expansion gives no
// series, with `oversized` set. One product of such numbers runs longer than
// a budget may wait for its next poll.
inline constexpr uint64_t kMaxCoefficientBits = uint64_t{1} << 22;
// Why no series came: none exists in this arithmetic, the coefficients grew
// past kMaxCoefficientBits (`oversized`), or the budget stopped the
// expansion (`stop`).
struct NoSeries {
  bool oversized = false;
  std::optional<budget::BudgetError> stop;
};
std::expected<std::pair<int32_t, std::vector<Rational>>, NoSeries> expand(ExprId expr, ExprId var, uint32_t n,
                                                                           const ExprPool& pool);

// The truncated k-th root of z when it is exact (k ≥ 1; z ≥ 0 for even k).
std::optional<Integer> integer_exact_root(const Integer& z, uint32_t k);

}  // namespace tessaryn::tps
