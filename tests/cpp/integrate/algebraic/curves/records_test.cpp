#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../../support/budget_stops.h"
#include "integrate/algebraic/curves/records.h"
#include "support.h"

namespace tessaryn::records_test {
namespace {

using curves_test::poly;
using curves_test::q;
using testing_support::unstopped;

std::vector<Integer> ints(std::initializer_list<long> xs) {
  std::vector<Integer> v;
  for (long x : xs) v.emplace_back(x);
  return v;
}

TEST(CurveRecords, PositiveDivisorsInSearchOrder) {
  EXPECT_EQ(unstopped(find_order::positive_divisors_or_stop(Integer(12))), ints({1, 12, 2, 6, 3, 4}));
  EXPECT_EQ(unstopped(find_order::positive_divisors_or_stop(Integer(16))), ints({1, 16, 2, 8, 4}));
  EXPECT_EQ(unstopped(find_order::positive_divisors_or_stop(Integer(-18))), ints({1, 18, 2, 9, 3, 6}));
  for (long n : {0L, 1L, -1L}) EXPECT_EQ(unstopped(find_order::positive_divisors_or_stop(Integer(n))), ints({1}));
}

TEST(CurveRecords, RationalRootHelpers) {
  EXPECT_EQ(unstopped(find_order::rational_root_or_stop(poly({1, -3, 2}))), q(1));
  EXPECT_FALSE(unstopped(find_order::rational_root_or_stop(poly({1, 0, 1}))));
  EXPECT_EQ(unstopped(find_order::rational_root_or_stop(poly({0, -2, 0, 1}))), q(0));
  EXPECT_FALSE(unstopped(find_order::rational_root_or_stop(poly({5}))));
  EXPECT_FALSE(unstopped(find_order::rational_root_or_stop({})));
  // x (2x - 1)(x + 3) = 2x^3 + 5x^2 - 3x: 0, then 1/2 (p = 1, q = 2), then -3.
  EXPECT_EQ(unstopped(residues::rational_roots_or_stop(poly({0, -3, 5, 2}))),
            (std::vector<Rational>{q(0), q(1, 2), q(-3)}));
  // -5/4 is met first as the non-reduced candidate -40/32 (p = 40 comes
  // before p = 4 among the divisors of 80), so it precedes 4.
  EXPECT_EQ(unstopped(residues::rational_roots_or_stop(poly({-80, -204, -72, 32}))),
            (std::vector<Rational>{q(-1, 2), q(-5, 4), q(4)}));
  EXPECT_EQ(residues::rational_sqrt(q(9, 4)), q(3, 2));
  EXPECT_FALSE(residues::rational_sqrt(q(2)));
  EXPECT_FALSE(residues::rational_sqrt(q(-1)));
  EXPECT_EQ(residues::rational_sqrt(q(0)), q(0));
}

// The order of the exhaustive divisor search, written out as the search
// itself, for comparison on small random polynomials.
std::vector<Rational> brute_force_roots(RatUniPoly f) {
  std::vector<Rational> out;
  f = qgcd::trimmed(f);
  if (f.size() < 2) return out;
  std::size_t h = 0;
  while (f[h].is_zero()) ++h;
  if (h > 0) out.emplace_back();
  f.erase(f.begin(), f.begin() + static_cast<long>(h));
  if (f.size() < 2) return out;
  auto divs = [](long n) {
    std::vector<long> d;
    n = n < 0 ? -n : n;
    if (n <= 1) return std::vector<long>{1};
    for (long k = 1; k * k <= n; ++k)
      if (n % k == 0) {
        d.push_back(k);
        if (n / k != k) d.push_back(n / k);
      }
    return d;
  };
  const long a = f.front().num().to_i64(), l = f.back().num().to_i64();
  for (long p : divs(a))
    for (long qq : divs(l))
      for (long s : {1L, -1L}) {
        Rational r(s * p, qq);
        if (std::find(out.begin(), out.end(), r) != out.end()) continue;
        Rational v;
        for (std::size_t i = f.size(); i-- > 0;) v = v * r + f[i];
        if (v.is_zero()) out.push_back(r);
      }
  return out;
}

TEST(CurveRecords, RootOrderMatchesExhaustiveSearch) {
  std::mt19937 gen(20261215);
  std::uniform_int_distribution<int> num(-6, 6), den(1, 4), extra(-3, 3);
  for (int trial = 0; trial < 200; ++trial) {
    RatUniPoly f = poly({extra(gen) == 0 ? 1 : 3, 0, 1});  // an irreducible or split quadratic factor
    const int roots = 1 + trial % 3;
    for (int k = 0; k < roots; ++k) f = qgcd::mul_charged(f, poly({-num(gen), den(gen)}));
    if (trial % 5 == 0) f = qgcd::mul_charged(f, poly({0, 1}));
    EXPECT_EQ(unstopped(residues::rational_roots_or_stop(f)), brute_force_roots(f)) << trial;
  }
}

TEST(CurveRecords, HugeCoefficientsNeedNoDivisorSearch) {
  // (x - r)(x + 3) with r = 10^40 + 7: a search by trial division up to
  // sqrt(3 r) would not finish. -3 comes first (divisor 3 of a = 3r, key
  // (3, small)), then r (the cofactor of 3).
  Integer r = Integer::pow2(1);
  mpz_ui_pow_ui(r.get(), 10, 40);
  r += Integer(7);
  RatUniPoly f{Rational(Integer(-3) * r), Rational(Integer(3) - r), q(1)};
  EXPECT_EQ(unstopped(residues::rational_roots_or_stop(f)), (std::vector<Rational>{q(-3), Rational(r)}));
  EXPECT_EQ(unstopped(find_order::rational_root_or_stop(f)), q(-3));
}

TEST(CurveRecords, TruncatedProduct) {
  LaurentSeries a{{0, q(1)}, {1, q(1)}}, b{{0, q(1)}, {1, q(-1)}};
  EXPECT_EQ(residues::series_mul_trunc(a, b, 2), (LaurentSeries{{0, q(1)}}));
  EXPECT_EQ(residues::series_mul_trunc(a, b, 3), (LaurentSeries{{0, q(1)}, {2, q(-1)}}));
  LaurentSeries c{{-3, q(2)}};
  EXPECT_EQ(residues::series_mul_trunc(c, a, -2), (LaurentSeries{{-3, q(2)}}));
}

// The checked root and divisor finders answer a stop of the factorisation
// as its refusal.
TEST(CurveRecords, CheckedRootsAnswerTheStop) {
  const RatUniPoly f = poly({0, -3, 5, 2});
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  testing_support::FailingCalls<budget::BudgetError> calls{
      {"rational_roots", [&] { return stop_of(residues::rational_roots_or_stop(f)); }},
      {"rational_root", [&] { return stop_of(find_order::rational_root_or_stop(f)); }},
      {"positive_divisors", [&] { return stop_of(find_order::positive_divisors_or_stop(Integer(360))); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  // Unstopped, the first root is the first of the roots.
  const std::vector<Rational> roots = unstopped(residues::rational_roots_or_stop(f));
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(unstopped(find_order::rational_root_or_stop(f)), roots.front());
}

}  // namespace
}  // namespace tessaryn::records_test
