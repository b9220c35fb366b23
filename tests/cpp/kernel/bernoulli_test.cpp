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
  const std::vector<Rational>& t = bernoulli_scaled_table();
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
  const std::vector<Rational>& t = bernoulli_scaled_table();
  for (std::size_t n = 1; n < t.size(); ++n) {
    Rational sum;
    for (std::size_t j = 0; j <= n; ++j) sum += t[j] * Rational(Integer(1), factorial(n - j + 1));
    EXPECT_TRUE(sum.is_zero()) << n;
  }
}

// Coefficients of t / (e^t - 1) from SymPy's series (B_1 = -1/2 there), and
// bernoulli(k) / k! from SymPy for the large even entries.
TEST(BernoulliTable, AgreesWithSympy) {
  const std::vector<Rational>& t = bernoulli_scaled_table();
  const struct {
    std::size_t k;
    const char* num;
    const char* den;
  } cases[] = {
      {0, "1", "1"},
      {1, "-1", "2"},
      {2, "1", "12"},
      {3, "0", "1"},
      {6, "1", "30240"},
      {8, "-1", "1209600"},
      {10, "1", "47900160"},
      {12, "-691", "1307674368000"},
      {40, "-261082718496449122051", "11039333782344056345696120477635448049500160000000000"},
      {80, "-4603784299479457646935574969019046849794257872751288919656867",
       "16461690815211137165829600871670134263406127035317546750260943457842801299152989035302284008923260046540800"
       "000000000000000000"},
      {96, "-211600449597266513097597728109824233673043954389060234150638733420050668349987259",
       "4464305976863995182392972248319251257239876403988817823497628792390279133875283841899580852539088861745036199"
       "243033863760500418097971200000000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t[c.k], Rational(*Integer::from_string(c.num), *Integer::from_string(c.den))) << c.k;
  }
}

TEST(BernoulliTable, BuiltOnceAndShared) {
  std::vector<const std::vector<Rational>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &bernoulli_scaled_table(); });
  for (auto& th : threads) th.join();
  const std::set<const std::vector<Rational>*> distinct(seen.begin(), seen.end());
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_EQ(*distinct.begin(), &bernoulli_scaled_table());
}

}  // namespace
}  // namespace tessaryn::bernoulli_test
