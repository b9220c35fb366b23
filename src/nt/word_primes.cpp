#include "nt/word_primes.h"

#include <vector>

namespace tessaryn::nt {

OddPrime make_odd_prime(uint32_t p) noexcept {
  // Newton's iteration doubles the correct low bits of the inverse: p is
  // its own inverse modulo 8, and five steps reach 64 bits.
  uint64_t inv = p;
  for (int i = 0; i < 5; ++i) inv *= 2 - uint64_t{p} * inv;
  return {p, inv, UINT64_MAX / p};
}

std::span<const OddPrime> odd_primes_below_65536() {
  static const std::vector<OddPrime> table = [] {
    constexpr uint32_t kLimit = 1u << 16;
    std::vector<uint8_t> composite(kLimit, 0);
    std::vector<OddPrime> out;
    for (uint32_t p = 3; p < kLimit; p += 2) {
      if (composite[p]) continue;
      out.push_back(make_odd_prime(p));
      for (uint64_t m = uint64_t{p} * p; m < kLimit; m += 2 * p) composite[m] = 1;
    }
    return out;
  }();
  return table;
}

}  // namespace tessaryn::nt
