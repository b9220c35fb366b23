// Word-size GF(p): the scalar arithmetic against 128-bit arithmetic and
// brute force, primality and factors against a sieve and trial division.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfp/gfp.h"

namespace {

using namespace tessaryn;

using u128 = unsigned __int128;

TEST(GfpScalars, AgreeWithWideArithmetic) {
  const uint64_t big = 18446744073709551557ULL;  // 2^64 - 59, prime
  struct Case {
    uint64_t a, b, p;
  };
  // Small factors under a large modulus, large factors, and the fast path
  // with a small modulus.
  const Case cases[] = {{3, 5, 7},
                        {6, 6, 7},
                        {65535, 65521, 65537},
                        {4294967295ULL, 4294967295ULL, big},
                        {4294967296ULL, 3, big},
                        {big - 1, big - 1, big},
                        {big - 1, 1, big},
                        {123456789012345ULL, 987654321098ULL, 1000000000000000003ULL},
                        {0, big - 1, big}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.p);
    EXPECT_EQ(gfp::mul_mod(c.a, c.b, c.p), static_cast<uint64_t>(u128{c.a} * c.b % c.p));
    EXPECT_EQ(gfp::add_mod(c.a % c.p, c.b % c.p, c.p), static_cast<uint64_t>((u128{c.a % c.p} + c.b % c.p) % c.p));
    EXPECT_EQ(gfp::sub_mod(c.a % c.p, c.b % c.p, c.p),
              static_cast<uint64_t>((u128{c.a % c.p} + c.p - c.b % c.p) % c.p));
  }
}

TEST(GfpScalars, PowersAndInverses) {
  // Fermat and repeated multiplication.
  for (uint64_t p : {2ULL, 3ULL, 13ULL, 65537ULL, 2305843009213693951ULL, 18446744073709551557ULL}) {
    for (uint64_t a : {1ULL, 2ULL, 5ULL, 1234567ULL}) {
      if (a % p == 0) continue;
      EXPECT_EQ(gfp::pow_mod(a, p - 1, p), 1u) << a << " " << p;
      uint64_t r = 1;
      for (int e = 0; e < 20; ++e) {
        EXPECT_EQ(gfp::pow_mod(a, e, p), r);
        r = static_cast<uint64_t>(u128{r} * (a % p) % p);
      }
      const uint64_t inv = gfp::inv_mod(a, p);
      EXPECT_LT(inv, p);
      EXPECT_EQ(static_cast<uint64_t>(u128{a % p} * inv % p), 1u % p);
    }
  }
  EXPECT_EQ(gfp::pow_mod(5, 3, 1), 0u);
  EXPECT_EQ(gfp::pow_mod(0, 0, 7), 1u);
  // Any modulus: v·x is the gcd modulo m, so the inverse when v is prime
  // to m; 0 for v = 0 and m = 0.
  for (uint64_t m : {1ULL, 12ULL, 360ULL, 1ULL << 63, 18446744073709551615ULL}) {
    for (uint64_t v : {1ULL, 5ULL, 6ULL, 7ULL, 35ULL, 1ULL << 40}) {
      uint64_t g = m, h = v % m;
      while (h != 0) {
        const uint64_t t = g % h;
        g = h;
        h = t;
      }
      if (v % m == 0) {
        EXPECT_EQ(gfp::inv_mod(v, m), 0u);
        continue;
      }
      const uint64_t x = gfp::inv_mod(v, m);
      EXPECT_LT(x, m);
      EXPECT_EQ(static_cast<uint64_t>(u128{v} * x % m), g % m) << v << " " << m;
    }
  }
  EXPECT_EQ(gfp::inv_mod(0, 7), 0u);
  EXPECT_EQ(gfp::inv_mod(3, 0), 0u);
}

TEST(GfpScalars, PrimalityAndFactors) {
  constexpr uint64_t kLimit = 20000;
  std::vector<bool> composite(kLimit, false);
  for (uint64_t i = 2; i < kLimit; ++i)
    for (uint64_t j = i * i; j < kLimit; j += i) composite[j] = true;
  for (uint64_t n = 0; n < kLimit; ++n) {
    ASSERT_EQ(gfp::is_prime_u64(n), n >= 2 && !composite[n]) << n;
    std::vector<uint64_t> want;
    uint64_t m = n;
    for (uint64_t q = 2; n >= 2 && q * q <= m; ++q) {
      if (m % q != 0) continue;
      want.push_back(q);
      while (m % q == 0) m /= q;
    }
    if (m > 1) want.push_back(m);
    ASSERT_EQ(gfp::distinct_prime_factors_u64(n), want) << n;
  }
  // Strong pseudoprimes to the small bases, Carmichael numbers and large
  // primes.
  EXPECT_FALSE(gfp::is_prime_u64(3215031751ULL));  // 151 · 751 · 28351
  EXPECT_FALSE(gfp::is_prime_u64(3825123056546413051ULL));
  EXPECT_FALSE(gfp::is_prime_u64(561));
  EXPECT_FALSE(gfp::is_prime_u64(18446744073709551615ULL));
  EXPECT_TRUE(gfp::is_prime_u64(2305843009213693951ULL));
  EXPECT_TRUE(gfp::is_prime_u64(18446744073709551557ULL));
  // Factors found by Pollard–Brent above the trial range.
  EXPECT_EQ(gfp::distinct_prime_factors_u64(2147483647ULL * 4294967291ULL),
            (std::vector<uint64_t>{2147483647ULL, 4294967291ULL}));
  EXPECT_EQ(gfp::distinct_prime_factors_u64(18446744073709551615ULL),
            (std::vector<uint64_t>{3, 5, 17, 257, 641, 65537, 6700417}));
  EXPECT_EQ(gfp::distinct_prime_factors_u64(1009ULL * 1009ULL * 1013ULL), (std::vector<uint64_t>{1009, 1013}));
}

}  // namespace
