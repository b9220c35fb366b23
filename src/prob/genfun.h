// Generating functions, cumulants, factorial and standardised moments, and
// the characteristic function: closed forms from tables, each checked by
// the gate against its own defining integrals (several per point) before it
// is released. The convergence strip of a moment generating function is
// decided symbolically: an argument decidably outside it is refused
// (E-PROB-006), an undecided one is answered with the strip as a side
// condition.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "prob/dists.h"

namespace tessaryn::prob {

inline constexpr uint32_t MAX_CUMULANT_ORDER = 6;

namespace genfun {

std::expected<ProbResult, ProbError> moment_generating_function(const Distribution& law, ExprId t, ExprPool& pool);
std::expected<ProbResult, ProbError> cumulant_generating_function(const Distribution& law, ExprId t, ExprPool& pool);
std::expected<ProbResult, ProbError> probability_generating_function(const Distribution& law, ExprId z, ExprPool& pool);
std::expected<ProbResult, ProbError> factorial_moment(const Distribution& law, uint32_t n, ExprPool& pool);
std::expected<ProbResult, ProbError> cumulant(const Distribution& law, uint32_t n, ExprPool& pool);
// E[((X - μ)/σ)^order] + shift: skewness (3, 0, "prob_skewness") and excess
// kurtosis (4, -3, "prob_excess_kurtosis").
std::expected<ProbResult, ProbError> standardized_moment(const Distribution& law, uint32_t order, int32_t shift,
                                                         std::string_view rule, ExprPool& pool);
// Σ (-1)^(n-i)·C(n, i)·μ'_i·m^(n-i), unsimplified.
ExprId central_moment_closed_form(const Distribution& law, uint32_t n, ExprPool& pool);
// The argument samples of the generating-function checks.
std::vector<ExprId> argument_samples(const Distribution& law, ExprPool& pool);

}  // namespace genfun

namespace charfun {

// φ(t) = E[e^{itX}], checked against its defining integrals and, where the
// Fourier transform table has the density, against F{p}(-t/2π).
std::expected<ProbResult, ProbError> characteristic_function(const Distribution& law, ExprId t, ExprPool& pool);
// The density handed to the Fourier comparison (Normal: the density;
// Exponential: heaviside(x) times it).
std::optional<ExprId> fourier_density(const Distribution& law, ExprId x, ExprPool& pool);

}  // namespace charfun

}  // namespace tessaryn::prob
