// Shared routines of the asymptotic methods: the rules by which they read
// expressions as fractions over ℚ (poly/ratfn.h), the rational roots of a
// polynomial that splits over ℚ, and all complex roots of a polynomial with
// double coefficients (Durand–Kerner).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/qpoly.h"
#include "poly/ratfn.h"

namespace tessaryn::fps::asymptotic_common {

struct ComplexRoot {
  double re = 0;
  double im = 0;
};

// The rules of ratfn::expr_to_qx_fraction for generating functions and
// recurrence coefficients: Integer leaves of any size, Integer exponents
// with |e| ≤ 64, powers and products unbounded and unpolled (the exponent
// cap bounds them).
inline constexpr ratfn::ExprRules kFractionRules{
    .max_exponent = 64, .integers_fit_i64 = false, .work = ratfn::Work::Unbounded};

// The complex roots of c₀ + c₁x + … (Durand–Kerner, at most 2000 sweeps);
// nothing for no coefficients or no convergence; empty for a constant.
std::optional<std::vector<ComplexRoot>> complex_roots(const std::vector<double>& c);

}  // namespace tessaryn::fps::asymptotic_common
