// Partial fractions of a rational function of the variable whose
// coefficients may contain other symbols (parameters), for instance
// 1/((s + ka)(s + ke)) in s.
//
// The work is over the field of rational functions in the parameters, so
// the result holds only where the divisions made are defined; it comes with
// the hypotheses it relied on, each saying that a polynomial in the
// parameters is not zero (in order of first recording, without duplicates,
// signed so that the lexicographically last term has a positive
// coefficient). Factors that the input's denominator already contains are
// not recorded. Degrees in the variable are bounded by 16. The terms are
// checked to add up to the input before the result is returned.
//
// The loops and the factorisations poll the budget; on a refusal the
// decomposition returns Stopped, which carries it.
#pragma once

#include <expected>
#include <utility>
#include <vector>

#include "kernel/pool.h"
#include "poly/partial_fractions.h"

namespace tessaryn::apart_param {

using partial_fractions::ApartError;
using partial_fractions::SideCondition;

// (hypotheses, decomposition), or the error (the variants of apart()).
std::expected<std::pair<std::vector<SideCondition>, ExprId>, ApartError> apart_parametric(ExprPool& pool,
                                                                                          ExprId expr,
                                                                                          ExprId var);

}  // namespace tessaryn::apart_param
