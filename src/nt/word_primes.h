// The odd primes below 2^16 with the constants of a division-free
// divisibility test (Granlund–Montgomery): for odd p with inverse
// p^-1 mod 2^64, p divides a word x exactly when x * inverse (mod 2^64) is
// at most (2^64 - 1) / p, and then x / p = x * inverse (mod 2^64). Trial
// division and the sieve's candidate checks run on these instead of
// hardware division.
#pragma once

#include <cstdint>
#include <span>

namespace tessaryn::nt {

struct OddPrime {
  uint32_t p;
  uint64_t inverse;  // p^-1 mod 2^64
  uint64_t limit;    // (2^64 - 1) / p
};

// The odd primes below 2^16, ascending; built once, shared by all threads.
std::span<const OddPrime> odd_primes_below_65536();

// The constants of an odd p.
OddPrime make_odd_prime(uint32_t p) noexcept;

inline bool odd_prime_divides(const OddPrime& q, uint64_t x) noexcept { return x * q.inverse <= q.limit; }

// Whether p divides hi * 2^64 + lo: lo * 2^-64 = -floor(t * p / 2^64)
// (mod p) for t = lo * p^-1 mod 2^64 (Montgomery's reduction), so p divides
// the number exactly when it divides hi - that, which lies in (-p, 2^64).
inline bool odd_prime_divides(const OddPrime& q, uint64_t hi, uint64_t lo) noexcept {
  const uint64_t t = lo * q.inverse;
  const uint64_t u = static_cast<uint64_t>((static_cast<unsigned __int128>(t) * q.p) >> 64);
  if (hi < u) return false;  // 0 < u - hi < p
  return odd_prime_divides(q, hi - u);
}

}  // namespace tessaryn::nt
