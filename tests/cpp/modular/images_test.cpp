// Modular images: reduction, Chinese-remainder lifting, rational
// reconstruction, the coefficient bound and the lucky prime.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "gfp/gfp.h"
#include "kernel/pool.h"
#include "modular/images.h"
#include "../support/budget_stops.h"

namespace tessaryn::modular::images_test {
namespace {

using poly::MultiPoly;
using testing_support::unstopped;

// Shared setup for the image tests. The position of a symbol in the variable list fixes its place
// in every exponent vector, so {x, y} and {y, x} give different polynomials.
struct Images : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  MultiPoly M(ExprId e, std::vector<ExprId> vars) {
    auto r = MultiPoly::from_expr(e, std::move(vars), pool);
    // A conversion failure means the test's own input is malformed, so it panics here instead of
    // showing up later as a wrong image.
    if (!r) panic("conversion failed");
    return std::move(*r);
  }
  ExprId i(long v) { return pool.integer(Integer(v)); }
  // Builds the image of a constant by hand, without going through reduce. c may exceed p and is
  // brought into [0, p), but p must not be zero.
  MultiPolyFp constant(uint64_t c, uint64_t p, std::vector<ExprId> vars) {
    MultiPolyFp m;
    m.vars = std::move(vars);
    m.modulus = p;
    // A zero residue stores no term, because the zero polynomial is the empty map. The empty
    // exponent vector is the key of the constant term.
    if (c % p) m.terms[{}] = c % p;
    return m;
  }
};

TEST_F(Images, Reduction) {
  const MultiPoly f = M(pool.add({pool.mul({i(7), pool.pow(x, i(2))}), i(-3)}), {x});
  auto r5 = reduce(f, 5);
  ASSERT_TRUE(r5);
  // Modulo 5 both 7 and -3 become 2, so negative coefficients land in [0, p).
  EXPECT_EQ(r5->terms, (std::map<Exponents, uint64_t>{{{}, 2}, {{2}, 2}}));
  // Modulo 7 the leading coefficient vanishes and its term is dropped instead of kept with
  // coefficient 0; -3 becomes 4.
  EXPECT_EQ(reduce(f, 7)->terms, (std::map<Exponents, uint64_t>{{{}, 4}}));
  for (uint64_t bad : {0ULL, 1ULL, 4ULL, 100ULL}) {
    auto r = reduce(f, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-MOD-001");
    EXPECT_EQ(r.error().message(), "invalid modulus " + std::to_string(bad) + ": must be prime ≥ 2");
  }
  // 3 x0 x1^2 + 5 - 101 x0 over 101.
  const MultiPoly g = M(pool.add({pool.mul({i(3), x, pool.pow(y, i(2))}), i(5), pool.mul({i(-101), x})}), {x, y});
  auto r = reduce(g, 101);
  EXPECT_EQ(r->terms, (std::map<Exponents, uint64_t>{{{}, 5}, {{1, 2}, 3}}));
  // The text names variables by position, x0 and x1, since it is given no pool to look the symbols
  // up in.
  EXPECT_EQ(r->to_string(), "5 + 3*x0*x1^2 (mod 101)");
  EXPECT_EQ(r->total_degree(), 3u);
  EXPECT_EQ(reduce(M(pool.mul({i(-1), x}), {x}), 101)->terms.at({1}), 100u);
  MultiPolyFp zero;
  zero.modulus = 101;
  EXPECT_EQ(zero.to_string(), "0 (mod 101)");
}

// Each kind's code and message, the two that no lifting in these tests
// reaches (incompatible images only show their code below, and no caller
// builds a failed reconstruction) included.
TEST(ModularErrorText, CodesAndMessages) {
  struct Case {
    ModularError error;
    std::string_view code, message;
  };
  const Case cases[] = {
      {ModularError::invalid_modulus(18446744073709551615ULL), "E-MOD-001",
       "invalid modulus 18446744073709551615: must be prime ≥ 2"},
      {ModularError::incompatible_images(), "E-MOD-002", "polynomials have incompatible variable lists or moduli"},
      {ModularError::no_images(), "E-MOD-003", "CRT lifting requires at least one modular image"},
      {ModularError::reconstruction_failed(), "E-MOD-004",
       "rational reconstruction failed: no a/b ≤ ⌊√(M/2)⌋ with a/b ≡ n (mod M)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST_F(Images, ChineseRemainderLifting) {
  // Takes the vector by value so that the cases below can write their images as braced lists, each
  // image paired with the prime it is lifted by.
  auto lift = [&](std::vector<std::pair<MultiPolyFp, uint64_t>> v) { return crt_lift(v); };
  // Reads only the first term, which suffices for constants; the zero polynomial has no terms and
  // needs its own branch.
  auto value = [](const MultiPoly& m) { return m.terms.empty() ? std::string("0") : m.terms[0].coeff.to_string(); };
  // The result is the representative nearest zero, between -17 and 17 for modulus 35. 17 is 2 mod
  // 5 and 3 mod 7 and sits on the upper edge, so it stays positive.
  EXPECT_EQ(value(*lift({{constant(2, 5, {x}), 5}, {constant(3, 7, {x}), 7}})), "17");
  // 24 is 4 mod 5 and 3 mod 7, but it lies above 17 and comes back as 24 - 35 = -11.
  EXPECT_EQ(value(*lift({{constant(4, 5, {x}), 5}, {constant(3, 7, {x}), 7}})), "-11");
  EXPECT_EQ(value(*lift({{constant(4, 5, {x}), 5}})), "-1");
  EXPECT_TRUE(lift({{constant(0, 5, {x}), 5}, {constant(0, 7, {x}), 7}})->is_zero());
  auto none = lift({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), "E-MOD-003");
  EXPECT_EQ(none.error().message(), "CRT lifting requires at least one modular image");
  // The same two variables in another order are refused, as equal exponent vectors would then mean
  // different monomials.
  auto mixed = lift({{constant(1, 5, {x, y}), 5}, {constant(1, 7, {y, x}), 7}});
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().code(), "E-MOD-002");
  // A zero modulus, a composite one, one given twice, and an image whose own
  // modulus is another prime are refused, not divided by.
  EXPECT_EQ(lift({{constant(1, 5, {x}), 5}, {constant(1, 7, {x}), 0}}).error().code(), "E-MOD-001");
  EXPECT_EQ(lift({{constant(1, 5, {x}), 5}, {constant(1, 7, {x}), 0}}).error().modulus(), 0u);
  EXPECT_EQ(lift({{constant(1, 5, {x}), 5}, {constant(1, 9, {x}), 9}}).error().code(), "E-MOD-001");
  EXPECT_EQ(lift({{constant(1, 5, {x}), 5}, {constant(1, 5, {x}), 5}}).error().code(), "E-MOD-002");
  EXPECT_EQ(lift({{constant(1, 5, {x}), 5}, {constant(1, 11, {x}), 7}}).error().code(), "E-MOD-002");
  // -3x from its images modulo 5 and 7 (32 mod 35 lies above 17).
  const MultiPoly m3x = M(pool.mul({i(-3), x}), {x});
  auto back = lift({{*reduce(m3x, 5), 5}, {*reduce(m3x, 7), 7}});
  EXPECT_EQ(MultiPoly::to_string(*back, &pool), "-3x");
}

TEST_F(Images, RandomPolynomialsSurviveReductionAndLifting) {
  std::mt19937_64 rng(42);
  // Their product is above 2^183, well past the 2^126 needed to tell apart coefficients of either
  // sign with absolute value below 2^125.
  const uint64_t primes[] = {4611686018427388319ULL, 1000000007ULL, 998244353ULL, 18446744073709551557ULL};
  for (int round = 0; round < 20; ++round) {
    MultiPoly f;
    f.vars = {x, y};
    // The map keeps exponents unique and sorted: a vector drawn twice overwrites the earlier
    // coefficient, so a round may have fewer than 12 terms.
    std::map<Exponents, Integer> terms;
    for (int t = 0; t < 12; ++t) {
      Exponents e{static_cast<uint32_t>(rng() % 6), static_cast<uint32_t>(rng() % 6)};
      while (!e.empty() && e.back() == 0) e.pop_back();
      Integer c(static_cast<uint64_t>(rng() >> 1));
      c *= Integer(static_cast<uint64_t>(rng() >> 2));  // up to ~2^125
      if (rng() % 2) c = -c;
      terms[e] = c;
    }
    // Copying in map order gives f ascending exponents, which the term by term comparison below
    // relies on.
    for (auto& [e, c] : terms) f.terms.push_back(poly::Term{e, c});
    std::vector<std::pair<MultiPolyFp, uint64_t>> imgs;
    for (uint64_t p : primes) imgs.emplace_back(*reduce(f, p), p);
    auto back = crt_lift(imgs);
    ASSERT_TRUE(back);
    // Must stop the test on a mismatch, since the loop indexes both term lists with the same k.
    ASSERT_EQ(back->terms.size(), f.terms.size());
    for (std::size_t k = 0; k < f.terms.size(); ++k) {
      EXPECT_EQ(back->terms[k].exp, f.terms[k].exp);
      EXPECT_EQ(back->terms[k].coeff, f.terms[k].coeff);
    }
  }
}

TEST(RationalReconstruction, SmallFractionsComeBack) {
  auto rr = [](long n, long m) { return unstopped(rational_reconstruction(Integer(n), Integer(m))); };
  // 3 * 68 = 204 = 2 * 101 + 2, so 68 stands for 2/3. The bound here is floor(sqrt(101/2)) = 7,
  // and both parts are within it.
  EXPECT_EQ(rr(68, 101), (std::pair<Integer, Integer>{2, 3}));
  // -33 is congruent to 68 modulo 101, so an input outside [0, m) gives the same fraction.
  EXPECT_EQ(rr(-33, 101), (std::pair<Integer, Integer>{2, 3}));
  EXPECT_EQ(rr(0, 101), (std::pair<Integer, Integer>{0, 1}));
  EXPECT_FALSE(rr(5, 1));
  // For 7 the bound is 1, which allows only 0, 1 and -1, the residues 0, 1 and 6; 3 is none of
  // them.
  EXPECT_FALSE(rr(3, 7));
  // a/b with |a|, b below sqrt(m/2) is recovered from a * b^-1 mod m.
  const Integer m = *Integer::from_string("170141183460469231731687303715884105727");  // 2^127 - 1
  std::mt19937_64 rng(7);
  for (int k = 0; k < 50; ++k) {
    // a lies in [-2^60, 2^60) and b in [1, 2^62], both under sqrt(m/2), which is about 2^63.
    Integer a(static_cast<long>(rng() >> 3) - (1L << 60)), b(static_cast<uint64_t>(rng() >> 2) + 1);
    Integer g = a.gcd(b);
    // The comparison expects a and b themselves, so a pair with a common factor, whose reduced
    // form differs, is skipped.
    if (!g.is_one()) continue;
    Integer binv;
    // The inverse exists because m is prime and 0 < b < m.
    mpz_invert(binv.get(), b.get(), m.get());
    Integer n = (a * binv).floor_mod(m);
    auto r = unstopped(rational_reconstruction(n, m));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, a);
    EXPECT_EQ(r->second, b);
  }
}

TEST_F(Images, BoundsAndLuckyPrimes) {
  // These values equal 2^(total degree) times the sum of the absolute coefficients: here 2^2 * (2
  // + 3) = 20.
  EXPECT_EQ(*mignotte_bound(M(pool.add({pool.mul({i(2), pool.pow(x, i(2))}), pool.mul({i(-3), y})}), {x, y})), Integer(20));
  // Zero is the exception: that product would be 0, yet the bound is 1.
  EXPECT_EQ(*mignotte_bound(M(i(0), {x})), Integer(1));
  EXPECT_EQ(*mignotte_bound(M(i(-7), {x})), Integer(7));
  EXPECT_EQ(*mignotte_bound(M(pool.add({pool.pow(x, i(2)), pool.mul({i(-3), x}), i(2)}), {x})), Integer(24));
  // A total degree near 2^32 is refused, not raised to a 512 MiB power.
  MultiPoly huge;
  huge.vars = {x};
  huge.terms.push_back(poly::Term{{4294967295U}, Integer(1)});
  auto b = mignotte_bound(huge);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().code(), "E-BUDGET-006");

  const std::vector<uint64_t> none, two{2}, small{2, 3, 5};
  // Every prime divides 0, yet the answer is 2: a zero argument rules nothing out, and only the
  // list of used primes does.
  EXPECT_EQ(unstopped(select_lucky_prime(Integer(0), none)), 2u);
  // 2 is already used and 3 divides 6, which leaves 5. The sign of the argument makes no
  // difference, as the next line shows.
  EXPECT_EQ(unstopped(select_lucky_prime(Integer(6), two)), 5u);
  EXPECT_EQ(unstopped(select_lucky_prime(Integer(-6), two)), 5u);
  EXPECT_EQ(unstopped(select_lucky_prime(Integer(6), none)), 5u);
  EXPECT_EQ(unstopped(select_lucky_prime(Integer(0), small)), 7u);
  // The product of all primes below 10^6 is avoided entirely.
  Integer all(1);
  // The limit itself is included, so no prime the search may try is left out of the product.
  for (uint64_t q = 2; q <= kLuckyPrimeLimit; ++q)
    if (gfp::is_prime_u64(q)) all *= Integer(q);
  EXPECT_FALSE(unstopped(select_lucky_prime(all, none)));
  // A stop of either search is its answer, the refusal left pending.
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    (void)budget::take_refusal();
    // Both calls run under the same stop, and it ends before the first assertion, because a
    // failing ASSERT returns at once and would leave the stop in force for later tests.
    way.begin();
    const auto lucky = select_lucky_prime(all, none);
    const auto rational = rational_reconstruction(all - Integer(1), all);
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(lucky) << way.code;
    ASSERT_FALSE(rational) << way.code;
    EXPECT_EQ(lucky.error().code(), way.code);
    ASSERT_TRUE(pending);
    EXPECT_EQ(lucky.error(), *pending);
    EXPECT_EQ(rational.error(), *pending);
  }
}

}  // namespace
}  // namespace tessaryn::modular::images_test

namespace tessaryn::modular::images_test {
namespace {

// The text walks the terms in ascending exponent order, writes every
// coefficient (1 included) and skips zero exponents.
TEST(MultiPolyFpText, TermOrderCoefficientsAndExponents) {
  struct Case {
    uint64_t p;
    std::map<Exponents, uint64_t> terms;
    const char* text;
  };
  // Keys compare lexicographically, so {0, 1} precedes {1, 0} and x1 is printed before x0. The
  // text filters nothing: a stored coefficient of 0 is written out, while an exponent of 1 gets no
  // power sign.
  const Case cases[] = {
      {7, {}, "0 (mod 7)"},
      {7, {{{0, 0}, 4}}, "4 (mod 7)"},
      {7, {{{2, 1}, 3}, {{0, 0}, 1}}, "1 + 3*x0^2*x1 (mod 7)"},
      {5, {{{1, 0}, 1}, {{0, 1}, 1}}, "1*x1 + 1*x0 (mod 5)"},
      {11, {{{1, 0, 3}, 2}}, "2*x0*x2^3 (mod 11)"},
      {3, {{{1}, 0}, {{}, 2}}, "2 + 0*x0 (mod 3)"},
  };
  for (const Case& c : cases) {
    MultiPolyFp f;
    f.modulus = c.p;
    f.terms = c.terms;
    EXPECT_EQ(f.to_string(), c.text);
  }
}

TEST(MultiPolyFpTotalDegree, LargestExponentSumWithoutWrapping) {
  using Terms = std::map<Exponents, uint64_t>;
  const uint32_t max = 4294967295u;
  struct Case {
    Terms terms;
    uint32_t degree;
  };
  const Case cases[] = {
      {{}, 0},                                      // the zero polynomial
      {{{{}, 7}}, 0},                               // a constant
      {{{{0, 0}, 7}}, 0},                           // a constant with explicit zeros
      {{{{3, 0}, 1}, {{0, 5}, 1}, {{1, 1}, 1}}, 5},  // in any map order
      {{{{3, 1}, 2}, {{1, 5}, 3}}, 6},              // x^3 y and x y^5
      {{{{max, 0}, 1}}, max},
  };
  for (const Case& c : cases) {
    MultiPolyFp p;
    p.modulus = 101;
    p.terms = c.terms;
    EXPECT_EQ(p.total_degree(), c.degree);
    // The fold itself: the larger of start and every remaining term.
    EXPECT_EQ(exponent::max_total_degree(p.terms.begin(), p.terms.end(), 9), std::max<uint32_t>(c.degree, 9));
  }
  // Each exponent fits in 32 bits, their sum does not: a refusal, not a wrap.
  MultiPolyFp big;
  big.modulus = 101;
  // max + 1 would wrap to 0 in 32 bits, and the first term would then win with a believable degree
  // of 2; only the panic tells the two outcomes apart.
  big.terms = {{{1, 1}, 1}, {{max, 1}, 1}};
  try {
    (void)big.total_degree();
    ADD_FAILURE() << "no panic";
  } catch (const InternalFailure& e) {
    // Only the code is searched for, so the rest of the panic text may change without breaking
    // this test.
    EXPECT_NE(e.message().find("(E-POLY-004)"), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace tessaryn::modular::images_test
