// The asymptotic expansion of S(n) = Σ_{k=a}^{n} f(k) as n → ∞ by the
// Euler–Maclaurin formula: F(n) (F an antiderivative of f), f(n)/2 and the
// Bernoulli corrections B_{2j}/(2j)!·f^(2j−1)(n), plus an additive constant
// fitted numerically from the exact sums when it is stable. Every term must
// pass the numeric gate against the exact sums at n = 64 … 1024, so the
// answer is the prefix the numbers corroborate.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "fps/asymptotic_report.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::fps::euler_maclaurin {

inline constexpr uint64_t kMaxCorrections = 8;

std::expected<AsymptoticReport, AsymptoticFailure> euler_maclaurin(ExprId summand, ExprId k, int64_t a, ExprId n,
                                                                    uint64_t corrections, ExprPool& pool);

// B₀ … B_m by the recurrence B_m = −1/(m+1) Σ_{i<m} C(m+1, i) B_i.
std::vector<Rational> bernoulli_numbers(uint32_t m);

}  // namespace tessaryn::fps::euler_maclaurin
