// Word-size GF(p): the scalar arithmetic against 128-bit arithmetic and
// brute force, primality and factors against a sieve and trial division;
// the eliminations against products, the Leibniz formula and spans counted
// by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "gfp/gfp.h"
#include "../support/budget_stops.h"

namespace {

using namespace tessaryn;

using u128 = unsigned __int128;

// A reproducible stream of residues.
struct Stream {
  uint64_t s;
  uint64_t next(uint64_t p) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s % p;
  }
};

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
  // Every small modulus against a search, the argument reduced or not.
  for (uint64_t m = 1; m < 150; ++m) {
    for (uint64_t v = 0; v < 3 * m; ++v) {
      if (std::gcd(v, m) != 1) continue;
      uint64_t want = 0;
      while ((v % m) * want % m != 1 % m) ++want;
      ASSERT_EQ(gfp::inv_mod(v, m), want) << v << " " << m;
    }
  }
}

TEST(GfpScalars, SmallPrimeFieldReducesLikeTheRemainder) {
  Stream rng{99};
  for (uint64_t p : {2ULL, 3ULL, 251ULL, 65521ULL, 2147483647ULL, 4294967291ULL}) {
    SCOPED_TRACE(p);
    const gfp::SmallPrimeField f(p);
    const uint64_t top = ~uint64_t{0}, last = top / p * p;
    // Around multiples of p at both ends of the word, p² and random words.
    std::vector<uint64_t> xs = {0, 1, p - 1, p, p + 1, 2 * p - 1, 2 * p, (p - 1) * (p - 1), p * p - 1,
                                top, top - 1, last, last - 1, last - p, last - p + 1, top - p};
    for (int i = 0; i < 2000; ++i) xs.push_back(rng.next(top));
    for (uint64_t x : xs) ASSERT_EQ(f.reduce(x), x % p) << x;
    std::vector<uint64_t> as = {1, p - 1, p / 2 + 1};
    for (uint64_t a = 2; a < std::min<uint64_t>(p, 300); ++a) as.push_back(a);
    for (int i = 0; i < 300; ++i) as.push_back(1 + rng.next(p - 1));
    for (uint64_t a : as) {
      if (a >= p) continue;
      const uint64_t b = rng.next(p);
      uint64_t prod = 0, inv = 0;
      f.mul(&a, &b, &prod);
      f.inv(&a, &inv);
      ASSERT_EQ(prod, static_cast<uint64_t>(u128{a} * b % p)) << a << " " << b;
      ASSERT_EQ(inv, gfp::inv_mod(a, p)) << a;
    }
  }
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

std::vector<uint64_t> naive_product(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, uint64_t rows,
                                    uint64_t inner, uint64_t cols, uint64_t p) {
  std::vector<uint64_t> out(rows * cols, 0);
  for (uint64_t i = 0; i < rows; ++i)
    for (uint64_t j = 0; j < cols; ++j) {
      u128 acc = 0;
      for (uint64_t t = 0; t < inner; ++t) acc = (acc + u128{a[i * inner + t]} * b[t * cols + j]) % p;
      out[i * cols + j] = static_cast<uint64_t>(acc);
    }
  return out;
}

// The sum over permutations, by the parity of each.
uint64_t leibniz(const std::vector<uint64_t>& a, uint64_t n, uint64_t p) {
  std::vector<uint64_t> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  uint64_t det = 0;
  do {
    uint64_t inversions = 0;
    for (uint64_t i = 0; i < n; ++i)
      for (uint64_t j = i + 1; j < n; ++j) inversions += perm[i] > perm[j];
    uint64_t term = 1;
    for (uint64_t i = 0; i < n; ++i) term = static_cast<uint64_t>(u128{term} * a[i * n + perm[i]] % p);
    det = static_cast<uint64_t>(inversions % 2 == 0 ? (u128{det} + term) % p : (u128{det} + p - term) % p);
  } while (std::next_permutation(perm.begin(), perm.end()));
  return det;
}

TEST(GfpElimination, ProductsInEveryReductionRegime) {
  Stream rng{7};
  for (uint64_t p : {2ULL, 65521ULL, (1ULL << 28) - 57, 1000000000000000003ULL, 18446744073709551557ULL}) {
    for (uint64_t inner : {1ULL, 7ULL, 17ULL, 40ULL}) {
      const uint64_t rows = 3, cols = 5;
      std::vector<uint64_t> a(rows * inner), b(inner * cols), out(rows * cols);
      for (auto& v : a) v = rng.next(p);
      for (auto& v : b) v = p - 1 - rng.next(p) % 2;  // large entries stress the delayed reduction
      gfp::mat_mul(p, a.data(), b.data(), out.data(), rows, inner, cols);
      EXPECT_EQ(out, naive_product(a, b, rows, inner, cols, p)) << p << " " << inner;
    }
  }
}

TEST(GfpElimination, InverseSolveAndDeterminant) {
  Stream rng{12345};
  for (uint64_t p : {2ULL, 3ULL, 7ULL, 1000003ULL, 4294967291ULL, 18446744073709551557ULL}) {
    const gfp::PrimeField f{p};
    for (uint64_t n : {1ULL, 2ULL, 3ULL, 4ULL, 5ULL}) {
      for (int trial = 0; trial < 30; ++trial) {
        std::vector<uint64_t> a(n * n);
        for (auto& v : a) v = rng.next(p);
        // Singular matrices too: repeat a row now and then.
        if (n >= 2 && trial % 5 == 0) std::copy(a.begin(), a.begin() + n, a.begin() + n);
        uint64_t det = 99;
        const bool singular = gfp::determinant(f, a.data(), n, &det);
        EXPECT_EQ(det, leibniz(a, n, p));
        EXPECT_EQ(singular, det == 0);
        std::vector<uint64_t> inv(n * n);
        const bool ok = gfp::invert(f, a.data(), inv.data(), n);
        EXPECT_EQ(ok, det != 0);
        if (p < (uint64_t{1} << 32)) {
          // The same eliminations on the division-free arithmetic.
          const gfp::SmallPrimeField g(p);
          uint64_t small_det = 99;
          std::vector<uint64_t> small_inv(n * n);
          EXPECT_EQ(gfp::determinant(g, a.data(), n, &small_det), singular);
          EXPECT_EQ(small_det, det);
          EXPECT_EQ(gfp::invert(g, a.data(), small_inv.data(), n), ok);
          if (ok) EXPECT_EQ(small_inv, inv);
        }
        std::vector<uint64_t> rhs(n);
        for (auto& v : rhs) v = rng.next(p);
        auto x = gfp::solve(a, rhs, n, p);
        EXPECT_EQ(x.has_value(), det != 0);
        if (!ok) continue;
        std::vector<uint64_t> id(n * n, 0);
        for (uint64_t i = 0; i < n; ++i) id[i * n + i] = 1;
        EXPECT_EQ(naive_product(a, inv, n, n, n, p), id);
        EXPECT_EQ(naive_product(a, *x, n, n, 1, p), rhs);
      }
    }
  }
}

// The span of bit rows (each below 2^cols), by enumeration.
std::set<uint64_t> span(const std::vector<uint64_t>& rows) {
  std::set<uint64_t> out;
  for (uint64_t mask = 0; mask < (uint64_t{1} << rows.size()); ++mask) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if ((mask >> i) & 1) v ^= rows[i];
    out.insert(v);
  }
  return out;
}

TEST(GfpGf2, RankEchelonFormAndDependencies) {
  Stream rng{99};
  for (int trial = 0; trial < 200; ++trial) {
    const uint64_t rows = 1 + trial % 9, cols = 1 + (trial * 7) % 12;
    std::vector<uint64_t> m(rows);
    for (auto& v : m) v = rng.next(uint64_t{1} << cols) & (trial % 3 == 0 ? 0x5 : ~uint64_t{0});
    const std::set<uint64_t> want = span(m);
    uint64_t want_rank = 0;
    while ((uint64_t{1} << want_rank) < want.size()) ++want_rank;

    std::vector<uint64_t> r = m;
    EXPECT_EQ(gfp::gf2::rank(r, rows, 1), want_rank);

    // The reduced form: pivot rows first, each pivot the only bit in its
    // column, pivots increasing, the same span.
    std::vector<uint64_t> e = m;
    const auto k = gfp::gf2::rref(e, rows, 1, cols);
    ASSERT_EQ(*k, want_rank);
    std::vector<uint64_t> basis(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(*k));
    EXPECT_EQ(span(basis), want);
    int last = -1;
    for (uint64_t i = 0; i < *k; ++i) {
      const int lead = __builtin_ctzll(basis[i]);
      EXPECT_GT(lead, last);
      last = lead;
      for (uint64_t j = 0; j < *k; ++j)
        if (j != i) EXPECT_EQ((basis[j] >> lead) & 1, 0u);
    }

    // With the identity appended, the rows that reduce to zero name
    // dependencies: rows − rank independent ones, each summing to zero.
    const uint64_t words = 2;
    std::vector<uint64_t> aug(rows * words, 0);
    for (uint64_t i = 0; i < rows; ++i) {
      aug[i * words] = m[i];
      aug[i * words + 1] = uint64_t{1} << i;
    }
    auto ech = gfp::gf2::eliminate(aug, rows, words, cols, false, [](uint64_t, uint64_t, bool) { return true; });
    ASSERT_TRUE(ech);
    EXPECT_EQ(ech->pivot_rows.size(), want_rank);
    std::vector<uint64_t> deps;
    for (uint64_t i = 0; i < rows; ++i) {
      if (ech->is_pivot[i] != 0) continue;
      EXPECT_EQ(aug[i * words], 0u);
      uint64_t sum = 0;
      for (uint64_t j = 0; j < rows; ++j)
        if ((aug[i * words + 1] >> j) & 1) sum ^= m[j];
      EXPECT_EQ(sum, 0u);
      deps.push_back(aug[i * words + 1]);
    }
    EXPECT_EQ(span(deps).size(), uint64_t{1} << (rows - want_rank));
  }
  // A poll that refuses stops the elimination.
  std::vector<uint64_t> m{1, 2, 3};
  EXPECT_FALSE(gfp::gf2::eliminate(m, 3, 1, 2, true, [](uint64_t, uint64_t, bool) { return false; }));
}

// The checked eliminations answer a stop of every kind (polled after every
// 16th pivot) as the refusal, the one left pending; unstopped, the rank of
// the 40 rows of a triangular matrix with a full diagonal is 40.
TEST(GfpGf2, TheCheckedEliminationsAnswerTheirStop) {
  constexpr uint64_t rows = 40;
  std::vector<uint64_t> m(rows);
  for (uint64_t i = 0; i < rows; ++i) m[i] = (~uint64_t{0} << i) & ((uint64_t{1} << rows) - 1);
  auto refusal = [&](std::expected<uint64_t, budget::BudgetError> r) -> std::optional<budget::BudgetError> {
    if (r) {
      EXPECT_EQ(*r, rows);
      return std::nullopt;
    }
    return r.error();
  };
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"rank_or_stop", [&] {
         std::vector<uint64_t> e = m;
         return refusal(gfp::gf2::rank_or_stop(e, rows, 1));
       }},
      {"rref_or_stop", [&] {
         std::vector<uint64_t> e = m;
         return refusal(gfp::gf2::rref_or_stop(e, rows, 1, rows));
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
