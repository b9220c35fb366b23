// Factorisation of a dense polynomial over the prime field of a word-size
// prime.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "poly/errors.h"

namespace tessaryn::factor_mod {

struct ModPFactorization {
  uint64_t unit = 0;  // the leading residue of the reduced input, in [1, p)
  // Monic factors as residues (constant term first) with multiplicities,
  // sorted: fewer coefficients first, then the residues from the leading
  // one down, then the multiplicity.
  std::vector<std::pair<std::vector<uint64_t>, uint32_t>> factors;
  uint64_t modulus = 0;
};

// NonPrimeModulus for p < 2 or composite p; ZeroPolynomial when every
// residue is 0; Stopped with the budget's refusal when the size admission
// refuses or the budget stops the factoriser (the refusal is also recorded
// on the thread).
std::expected<ModPFactorization, poly::FactorError> factor_univariate_mod_p(std::span<const int64_t> coeffs,
                                                                          uint64_t p);

}  // namespace tessaryn::factor_mod
