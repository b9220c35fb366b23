// Exact binomial coefficients, low enough for every folder to use: they
// serve the Bernoulli table, Puiseux substitutions, series and residues on
// algebraic curves, the square-root towers and the probability laws, so
// that none of them calls GMP for it on its own.
#pragma once

#include <cstdint>

#include "kernel/numbers.h"

namespace tessaryn {

// C(n, k) as a big integer: 0 when k > n, 1 when k = 0. The arguments are
// machine words and never overflow (C(2^32 − 1, 2) is exact). The caller
// bounds the size of what it asks for: C(n, k) has about
// min(k, n − k)·log2(n) bits and is computed in one GMP call.
Integer binomial_coefficient(std::uint64_t n, std::uint64_t k);

}  // namespace tessaryn
