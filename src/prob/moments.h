// The closed-form tables of the basic queries (mean, variance, CDF,
// quantile, raw moments) and their helpers. The verified queries themselves
// are the members of Distribution (prob/dists.h): each simplifies the table
// entry, has the gate check it against the law's own density and returns it
// with its derivation steps.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "kernel/numbers.h"
#include "prob/dists.h"

namespace tessaryn::prob::moments {

inline constexpr uint32_t MAX_MOMENT_ORDER = 12;

ExprId mean_closed_form(const Distribution& law, ExprPool& pool);
ExprId variance_closed_form(const Distribution& law, ExprPool& pool);
std::expected<ExprId, ProbError> cdf_closed_form(const Distribution& law, ExprId x, ExprPool& pool);
std::expected<ExprId, ProbError> quantile_closed_form(const Distribution& law, ExprId p, ExprPool& pool);
ExprId raw_moment_closed_form(const Distribution& law, uint32_t n, ExprPool& pool);

// Φ(z) = 1/2·(1 + erf(z/√2)).
ExprId standard_normal_cdf(ExprId z, ExprPool& pool);
// An Integer node in 1 ..= 2^32 - 1.
std::optional<uint32_t> literal_count(ExprId e, const ExprPool& pool);
// Stirling numbers of the second kind S(n, j).
Integer stirling2(uint32_t n, uint32_t j);
// a·(a - 1)·…·(a - j + 1); 1 for j = 0, 0 for a < j.
Integer falling_factorial(uint32_t a, uint32_t j);

}  // namespace tessaryn::prob::moments
