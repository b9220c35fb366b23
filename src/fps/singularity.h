// The leading asymptotic term of the coefficients aₙ of a rational
// generating function regular at the origin, aₙ ~ C·n^(m−1)·(1/ρ)ⁿ, from its
// unique real pole ρ of smallest modulus (multiplicity m): the pole located
// numerically and refined to 256 bits, C the limit of (1 − z/ρ)^m·f(z)/(m − 1)!
// evaluated there, the term checked by the numeric gate. A numerically
// consistent report, not a proof.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "fps/asymptotic_common.h"
#include "fps/asymptotic_report.h"
#include "kernel/pool.h"

namespace tessaryn::fps::singularity {

std::expected<AsymptoticReport, AsymptoticFailure> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n,
                                                                            ExprPool& pool);

// a₀ … a₄₈ of P/Q; nothing when Q is empty or Q₀ = 0.
std::optional<std::vector<Rational>> exact_coefficients(const RatUniPoly& P,
                                                        const RatUniPoly& Q);
std::vector<double> coefficient_values(const std::vector<Rational>& a, const std::vector<std::size_t>& indices);
// x rounded to a multiple of 10^−12 (halves away from zero), interned
// exactly; the Integer 0 for a non-finite x.
ExprId rounded_number(ExprPool& pool, double x);
// x rounded to a multiple of 10^−digits (halves away from zero) as an exact
// rational; nothing for a non-finite x.
std::optional<Rational> rounded_rational(double x, int digits);
// b^e by repeated squaring in double precision.
double integer_power(double b, uint64_t e);

}  // namespace tessaryn::fps::singularity
