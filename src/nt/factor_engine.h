// The step of the factorisation that splits one composite completely.
// Includes FLINT: .cpp files of this folder only.
#pragma once

#include <flint/fmpz.h>
#include <flint/fmpz_factor.h>

namespace tessaryn::nt::factor_engine {

// The complete factorisation of the composite m > 0 into `out` (an
// initialised, empty structure), primes with exponents in any order. One
// uninterruptible call: callers bound the size of m.
void complete_factor(fmpz_factor_struct* out, const fmpz_t m);

}  // namespace tessaryn::nt::factor_engine
