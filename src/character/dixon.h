// The modular pieces of the Dixon–Schneider character-table computation:
// the working prime p = 1 (mod exp G) above |G|, a root of unity of order
// exp G modulo p, and the simultaneous splitting of GF(p)^r into the common
// eigenlines of the class multiplication matrices.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "character/character_error.h"

namespace tessaryn::character::dixon {

// At most this many candidates k·e + 1 are tried for the working prime.
inline constexpr uint64_t kPrimeCandidates = 200000;

// The first prime p = k·e + 1 with k = n / e + 1, n / e + 2, ... (so p > n);
// NoWorkingPrime after kPrimeCandidates candidates or at the 64-bit end.
std::expected<uint64_t, CharacterError> find_working_prime(uint64_t e, uint64_t n);
// A residue of exact multiplicative order e modulo the prime p (e | p - 1).
std::expected<uint64_t, CharacterError> root_of_unity_mod_p(uint64_t p, uint64_t e);
// a^-1 mod p as a^(p-2); Internal for a = 0 mod p.
std::expected<uint64_t, CharacterError> inverse_mod_p(uint64_t a, uint64_t p);
// floor(sqrt(x)), exact.
uint64_t isqrt(uint64_t x);

// r vectors of r residues spanning the common eigenlines of the matrices
// (each r × r, entries reduced mod p), found by intersecting eigenspaces
// matrix by matrix until r lines remain. Polls the budget per matrix and per
// eigenspace; SplitIncomplete when the matrices leave a larger subspace.
std::expected<std::vector<std::vector<uint64_t>>, CharacterError> split_class_space(
    uint64_t p, uint64_t r, const std::vector<std::vector<std::vector<uint64_t>>>& matrices);

// The same with matrix j (j < count) produced on demand, so that matrices the
// splitting does not reach are never built.
using MatrixSource = std::function<std::expected<std::vector<std::vector<uint64_t>>, CharacterError>(uint64_t)>;
std::expected<std::vector<std::vector<uint64_t>>, CharacterError> split_class_space(uint64_t p, uint64_t r,
                                                                                  uint64_t count,
                                                                                  const MatrixSource& source);

}  // namespace tessaryn::character::dixon
