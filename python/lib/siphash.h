// SipHash-1-3 with both keys zero: the hash the value classes (Permutation,
// Expr, Word) compute over their canonical bytes, as CPython does for str
// and bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaryn::lib {

// One SipRound; always inlined, since hashing runs on every dict lookup of
// an Expr key and a call per round costs more than the round.
[[gnu::always_inline]] inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

inline uint64_t siphash13_zero_key(const unsigned char* data, std::size_t len) {
  uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
           v3 = 0x7465646279746573ULL;
  const std::size_t whole = len / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= static_cast<uint64_t>(data[i + b]) << (8 * b);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(len & 0xff) << 56;
  for (std::size_t b = 0; b < len - whole; ++b) last |= static_cast<uint64_t>(data[whole + b]) << (8 * b);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace tessaryn::lib
