// Word-size prime fields GF(p), p below 2^64: the one implementation of
// their arithmetic that every folder above calls.
//
// Residues are unsigned 64-bit words in [0, p); products go through 128
// bits (one 64-bit division when both factors fit in 32 bits). A function
// that takes a modulus p expects its residue arguments in [0, p) and returns
// residues in [0, p). Nothing keeps state between calls.
#pragma once

#include <cstdint>
#include <vector>

namespace tessaryn::gfp {

using Word = uint64_t;

inline uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t p) noexcept {
  if (((a | b) >> 32) == 0) return a * b % p;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % p);
}
inline uint64_t add_mod(uint64_t a, uint64_t b, uint64_t p) noexcept {
  uint64_t s = a + b;
  if (s < a || s >= p) s -= p;
  return s;
}
inline uint64_t sub_mod(uint64_t a, uint64_t b, uint64_t p) noexcept { return a >= b ? a - b : a + (p - b); }
// base^e mod p by squaring (the base reduced first); 0 for p = 1.
uint64_t pow_mod(uint64_t base, uint64_t e, uint64_t p) noexcept;
// The Bezout coefficient of v modulo m, in [0, m): v^-1 mod m when v is prime
// to m (any m, prime or not), 0 for v = 0 and for m = 0.
uint64_t inv_mod(uint64_t v, uint64_t m) noexcept;

// Deterministic for every 64-bit n: trial by 2, 3, 5, then Miller–Rabin with
// the bases 2, 3, 5, 7 below 3215031751 and the first twelve primes above.
bool is_prime_u64(uint64_t n) noexcept;
// The distinct prime factors of n, ascending (trial division below 1000,
// then Pollard–Brent; deterministic); none for n <= 1.
std::vector<uint64_t> distinct_prime_factors_u64(uint64_t n);

}  // namespace tessaryn::gfp
