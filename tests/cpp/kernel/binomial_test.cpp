// Exact binomial coefficients against Pascal's triangle and products written
// out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernel/binomial.h"

namespace tessaryn::binomial_test {
namespace {

TEST(BinomialCoefficient, EdgeCasesAndMachineWordArguments) {
  struct Case {
    std::uint64_t n, k;
    long want;
  };
  for (const Case& c : {Case{5, 2, 10}, Case{5, 0, 1}, Case{0, 0, 1}, Case{3, 5, 0}, Case{0, 1, 0}, Case{7, 7, 1},
                        Case{1, 1, 1}, Case{30, 15, 155117520}})
    EXPECT_EQ(binomial_coefficient(c.n, c.k), Integer(c.want)) << c.n << " " << c.k;
  // C(2^32 − 1, 2) = (2^32 − 1)(2^32 − 2)/2 needs more than 32 bits.
  const unsigned __int128 top = 4294967295u;
  const unsigned __int128 want = top * (top - 1) / 2;
  // Rebuilds the 128-bit value as high half times 2^64 plus low half, because the Integer is
  // filled from machine words. Here want is 9223372030412324865, below 2^63, so the high half is
  // 0.
  Integer w(static_cast<unsigned long long>(want >> 64));
  mpz_mul_2exp(w.get(), w.get(), 64);
  mpz_add_ui(w.get(), w.get(), static_cast<unsigned long>(want));
  EXPECT_EQ(binomial_coefficient(4294967295u, 2), w);
  EXPECT_EQ(binomial_coefficient(4294967295u, 4294967295u), Integer(1));
  // By the symmetry C(n, k) = C(n, n − k) this is C(n, 1) = n; multiplying out k factors directly
  // would take over four billion steps.
  EXPECT_EQ(binomial_coefficient(4294967295u, 4294967294u), Integer(4294967295ul));
  // Arguments past 32 bits stay exact too.
  const std::uint64_t big = std::uint64_t{1} << 40;
  EXPECT_EQ(binomial_coefficient(big, 1), Integer(static_cast<unsigned long>(big)));
  EXPECT_EQ(binomial_coefficient(big, big + 1), Integer(0));
}

TEST(BinomialCoefficient, PascalsTriangle) {
  // Row by row from C(n, k) = C(n − 1, k − 1) + C(n − 1, k).
  std::vector<Integer> row{Integer(1)};
  for (std::uint64_t n = 0; n <= 120; ++n) {
    // Running k to n + 2 also checks two entries past the end of the row, which must be 0. The k
    // <= n test below keeps row[k] inside its n + 1 entries.
    for (std::uint64_t k = 0; k <= n + 2; ++k) {
      const Integer want = k <= n ? row[k] : Integer(0);
      ASSERT_EQ(binomial_coefficient(n, k), want) << n << " " << k;
    }
    // Both ends are set by hand because the recurrence would read outside row there; {1, 2, 1}
    // gives {1, 3, 3, 1}.
    std::vector<Integer> next(row.size() + 1);
    next.front() = Integer(1);
    next.back() = Integer(1);
    for (std::size_t k = 1; k < row.size(); ++k) mpz_add(next[k].get(), row[k - 1].get(), row[k].get());
    row = std::move(next);
  }
}

}  // namespace
}  // namespace tessaryn::binomial_test
