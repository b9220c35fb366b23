// Primality proofs from the factored part of n - 1 (Pocklington, and
// Brillhart–Lehmer–Selfridge's cube-root criterion), for probable primes
// whose n - 1 has enough known prime factors. They finish with a few modular
// powers where the general proofs (APRCL) spend their full time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::nt {

// n - 1 = f * r with f the product of the full powers of the primes below
// `bound` (at most 2^16) dividing n - 1 (n >= 3); `primes` lists those
// primes ascending.
struct FactoredPart {
  Integer f;
  std::vector<uint32_t> primes;
};
FactoredPart factored_part_of_n_minus_1(const Integer& n, uint32_t bound);

// For odd n >= 3 and n - 1 = f * r with f^3 >= n, when every prime factor of
// n is 1 modulo f (which the Pocklington step establishes): whether n is
// prime. f^2 > n proves it; otherwise n = c2 f^2 + c1 f + 1 with
// 0 <= c1, c2 < f, and n is prime exactly when c1^2 - 4 c2 is not a square
// (a composite n is then (a f + 1)(b f + 1) with c1 = a + b, c2 = a b).
bool cube_root_criterion(const Integer& n, const Integer& f);

// How far the n - 1 attempt may look for prime factors of n - 1.
struct PrimeProofLimits {
  // Trial division of n - 1 by the primes below this bound (at most 2^16).
  uint32_t trial_bound = 1u << 16;
  // Iterations of Brent's rho on the composite parts of n - 1 that trial
  // division leaves, at the top level: the allowance until a factor is
  // found, renewed by every factor (so a part made of many medium primes is
  // split as long as rho keeps finding them); each level of recursion
  // halves it.
  uint64_t rho_iterations = 1u << 11;
  // Levels of recursion: a large probable-prime factor q of n - 1 is proved
  // by the same attempt on q - 1, at most this many levels deep (else it
  // stays unproved and is not used).
  uint32_t max_depth = 3;
};

// The proof for odd n > 2^32. Factors n - 1 = F R as far as the limits allow:
// trial division, then Brent's rho on the composite parts, every prime
// factor proved (below 2^64 deterministically, above by this attempt on
// it), until F^3 >= n with F made of full prime powers of n - 1.
// Then for each prime q of F a base a among the first primes with
// a^(n-1) = 1 and gcd(a^((n-1)/q) - 1, n) = 1 (mod n), which makes every
// prime factor of n 1 modulo F, and the cube-root criterion. True when n is
// proved prime, false when it is proved composite (a base fails Fermat's
// test or a gcd is a proper factor), nothing when the known part of n - 1
// stays below the cube root of n or no base was found for some q (which
// does not happen for primes in practice: a base fails with probability
// 1/q).
std::optional<bool> prime_by_n_minus_1(const Integer& n, const PrimeProofLimits& limits = {});

}  // namespace tessaryn::nt
