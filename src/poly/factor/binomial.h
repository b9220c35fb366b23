// Closed-form factorisation of binomials a x^m + b x^k over the integers:
// perfect-power coefficients turn them into scaled cyclotomic polynomials.
#pragma once

#include <cstdint>
#include <optional>

#include "kernel/numbers.h"
#include "poly/unipoly.h"

namespace tessaryn::binomial {

// The factorisation, or nothing (declined: not a binomial, no exact roots,
// a cyclotomic factor of degree above 2^24, or a refused size). Factors
// come in the order x (multiplicity k) then Phi_e for the kept divisors e;
// the caller sorts.
std::optional<poly::IntFactorization> factor_binomial(const flint::FlintPoly& f);

// r with r^k = n (n > 0, k >= 1), or nothing.
std::optional<Integer> exact_root(const Integer& n, uint64_t k);

}  // namespace tessaryn::binomial
