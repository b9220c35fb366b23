// The steps of the factorisation that split one composite, each a bounded
// piece of work between budget polls: trial division by the small primes,
// single ECM curves (charged steps by their bound and m's size before they
// run; those of the large bounds, a tenth of a second to seconds each, run
// in a child process that a budget stop kills), the quadratic sieve
// (nt/sieve.h). FLINT's complete
// factoriser is never called: it cannot be interrupted, and its quadratic
// sieve keeps its relations in a file of the working directory under a name
// fixed per process, so two factorisations at once corrupt each other.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::nt {

// Trial division stops below this bound.
inline constexpr uint64_t kTrialLimit = 1u << 16;

// Divides the primes below kTrialLimit out of m > 0, appending each with its
// multiplicity to `found`; the cofactor.
std::expected<Integer, budget::BudgetError> strip_small_primes(const Integer& m,
                                                              std::vector<std::pair<Integer, uint64_t>>& found);

// A factor 1 < d < m of the composite m, which has no prime factor below
// kTrialLimit and is no perfect power: ECM curves of growing bounds, then for
// m of at most `sieve_bits` bits the quadratic sieve, then ECM at the largest
// bound until a curve splits m. Ends only with a factor or a budget refusal.
std::expected<Integer, budget::BudgetError> split_composite(const Integer& m, uint64_t sieve_bits);

}  // namespace tessaryn::nt
