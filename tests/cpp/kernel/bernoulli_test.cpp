// The process-wide table T[k] = B_k / k!.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "kernel/bernoulli.h"

namespace tessaryn::bernoulli_test {
namespace {

Rational q(long n, long d) { return Rational(Integer(n), Integer(d)); }

Integer factorial(unsigned long n) {
  Integer f;
  mpz_fac_ui(f.get(), n);
  return f;
}

TEST(BernoulliTable, KnownValues) {
  const std::vector<Rational>& t = bernoulli::scaled_table();
  ASSERT_EQ(t.size(), 97u);
  EXPECT_EQ(t[0], q(1, 1));
  EXPECT_EQ(t[1], q(-1, 2));
  EXPECT_EQ(t[2], q(1, 12));
  EXPECT_EQ(t[3], q(0, 1));
  EXPECT_EQ(t[4], q(-1, 720));
  for (std::size_t k = 3; k < t.size(); k += 2) EXPECT_TRUE(t[k].is_zero()) << k;
  // B_12 = -691/2730, B_20 = -174611/330.
  EXPECT_EQ(t[12], Rational(Integer(-691), Integer(2730) * factorial(12)));
  EXPECT_EQ(t[20], Rational(Integer(-174611), Integer(330) * factorial(20)));
  // Every value is canonical (lowest terms, positive denominator).
  for (const Rational& v : t) {
    Rational c(v);
    mpq_canonicalize(c.get());
    EXPECT_EQ(mpq_cmp(c.get(), v.get()), 0);
    EXPECT_GT(mpz_sgn(v.den_ptr()), 0);
  }
}

// sum_k T[k] x^k = x / (e^x - 1), so multiplying by (e^x - 1)/x =
// sum_m x^m / (m + 1)! gives 1: for every n >= 1,
// sum_{j <= n} T[j] / (n - j + 1)! = 0. This checks all 97 entries.
TEST(BernoulliTable, GeneratingFunctionIdentity) {
  const std::vector<Rational>& t = bernoulli::scaled_table();
  for (std::size_t n = 1; n < t.size(); ++n) {
    Rational sum;
    for (std::size_t j = 0; j <= n; ++j) sum += t[j] * Rational(Integer(1), factorial(n - j + 1));
    EXPECT_TRUE(sum.is_zero()) << n;
  }
}

TEST(BernoulliTable, BuiltOnceAndShared) {
  std::vector<const std::vector<Rational>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &bernoulli::scaled_table(); });
  for (auto& th : threads) th.join();
  const std::set<const std::vector<Rational>*> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_EQ(*distinct.begin(), &bernoulli::scaled_table());
}

}  // namespace
}  // namespace tessaryn::bernoulli_test
