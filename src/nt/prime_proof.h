// Primality proofs from the factored part of n - 1 (Pocklington, and
// Brillhart–Lehmer–Selfridge's cube-root criterion), for probable primes
// whose n - 1 has many small prime factors. They finish with a few modular
// powers where the general proofs (APRCL) spend their full time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::nt::prime_proof {

// n - 1 = f * r with f the product of the full powers of the primes below
// `bound` dividing n - 1 (n >= 3); `primes` lists those primes ascending.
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

// The proof for odd n above 2^64: with f the part of n - 1 over the primes
// below `bound`, nothing when f^3 < n; else for each prime q dividing f a
// base a with a^(n-1) = 1 and gcd(a^((n-1)/q) - 1, n) = 1 (mod n), which
// makes every prime factor of n 1 modulo f, and the cube-root criterion.
// True when n is proved prime, false when it is proved composite (a base
// fails Fermat's test or the gcd is a proper factor), nothing when f is too
// small or no base was found for some q among the first primes (which does
// not happen for primes in practice: a base fails with probability 1/q).
std::optional<bool> by_n_minus_1(const Integer& n, uint32_t bound);

}  // namespace tessaryn::nt::prime_proof
