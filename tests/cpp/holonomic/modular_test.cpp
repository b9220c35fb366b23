// P-recursive sequences modulo prime powers (Apéry's numbers against exact
// big-integer values, singular steps, refusals) and binomial coefficients
// modulo prime powers against exact binomials.
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.h"
#include "holonomic/modular.h"

#include "../support/budget_stops.h"

namespace tessaryn::modular::modular_test {
namespace {

// Checks two modular evaluators against results obtained independently: exact GMP integers reduced
// mod p^k, classical congruences and Lucas's theorem. Recurrence tests build a ModularRecurrence
// with make and hand it to values_mod, whose result carries residues in target order plus counts
// of steps, singular steps and digits used. Binomial tests call binomial_mod directly. Bad input
// must come back as an error with a stable code and message fragment, and a run cut short by a
// budget must yield the stop, not a number.
std::vector<Integer> ints(std::initializer_list<long> v) { return {v.begin(), v.end()}; }

// Coefficient polynomials run from a_0 to the leading a_2, constant term first: (n+1)^3,
// -(34n^3+153n^2+231n+117) and (n+2)^3. Their combination of A(n), A(n+1), A(n+2) is zero, hence
// the empty right-hand side. With A(0) = 1 and A(1) = 5, n = 0 gives 8 A(2) = 117*5 - 1 = 584, so
// A(2) = 73.
ModularRecurrence apery() {
  auto r = ModularRecurrence::make({ints({1, 3, 3, 1}), ints({-117, -231, -153, -34}), ints({8, 12, 6, 1})}, {},
                                   {{Integer(1), Integer(1)}, {Integer(5), Integer(1)}}, 0);
  EXPECT_TRUE(r);
  return *r;
}

// A(n) = sum_k C(n,k)^2 C(n+k,k)^2 exactly.
std::vector<Integer> apery_exact(int N) {
  // Uses the defining sum and not the recurrence, so an error in the recurrence cannot hide here.
  // For n = 1 the terms are 1 and 1*2^2, giving 5.
  std::vector<Integer> out;
  for (int n = 0; n <= N; ++n) {
    Integer s(0);
    for (int k = 0; k <= n; ++k) {
      Integer a, b;
      mpz_bin_uiui(a.get(), n, k);
      mpz_bin_uiui(b.get(), n + k, k);
      s = s + a * a * b * b;
    }
    out.push_back(s);
  }
  return out;
}

TEST(ModularRecurrence, AperyAgainstExactValues) {
  const auto rec = apery();
  const auto A = apery_exact(60);
  for (uint64_t p : {2ull, 3ull, 5ull, 7ull, 11ull, 13ull, 29ull, 101ull}) {
    for (uint32_t k : {1u, 3u}) {
      // Up to 7 the singular steps to n = 60 cost more digits than a machine
      // word holds; to n = 12 they fit.
      const int N = p <= 7 ? 12 : p <= 13 ? 30 : 60;
      std::vector<int64_t> idx;
      for (int64_t n = 0; n <= N; ++n) idx.push_back(n);
      auto r = values_mod(rec, idx, p, k);
      ASSERT_TRUE(r) << p << " " << r.error().message();
      if (p <= 3) {
        EXPECT_GT(r->n_singular, 0u);
      }
      std::vector<int64_t> far;
      for (int64_t n = 0; n <= 60; ++n) far.push_back(n);
      if (p == 2) {
        // Reaching A(60) divides by (n+2)^3 for n+2 = 2..60. 60! holds 2^56, so the cubes cost 168
        // binary digits, far over the 62 available; reaching A(12) costs only 30.
        EXPECT_EQ(values_mod(rec, far, p, k).error().code(), "E-HOLO-008");
      }
      uint64_t q = 1;
      for (uint32_t i = 0; i < k; ++i) q *= p;
      // The targets are 0..N without gaps, so position n in residues is also the index n of the
      // exact value.
      for (int n = 0; n <= N; ++n) EXPECT_EQ(r->residues[n], residue(A[n], q)) << p << "^" << k << " n=" << n;
    }
  }
}

TEST(ModularRecurrence, SingularStepsAndCounts) {
  const auto rec = apery();
  // A(12) takes the steps n = 0..10, eleven in all, with divisors 2^3..12^3 that are units mod 13.
  // The residue is the known congruence A(p-1) = 1 mod p^3.
  auto a = values_mod(rec, std::vector<int64_t>{12}, 13, 3);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->residues[0], 1u);
  EXPECT_EQ(a->n_singular, 0u);
  EXPECT_EQ(a->steps, 11u);
  // One more step, n = 11, divides by 13^3 and loses three digits, so the work must start with 3 +
  // 3 = 6 digits to return 3. The value is A(p) = A(1) = 5 mod p^3.
  auto b = values_mod(rec, std::vector<int64_t>{13}, 13, 3);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->residues[0], 5u);
  EXPECT_EQ(b->working_precision, 6u);
  EXPECT_EQ(b->n_singular, 1u);
  EXPECT_EQ(b->singular_indices, std::vector<int64_t>{11});
  EXPECT_EQ(b->steps, 12u);
  EXPECT_EQ(*value_mod(rec, 10006, 10007, 3), 1u);
  // Index 1 is an initial value, so no step runs and no extra digits are needed.
  auto w = values_mod(rec, std::vector<int64_t>{1}, 13, 3);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->steps, 0u);
  EXPECT_EQ(w->working_precision, 3u);
  // S(n+1) = S(n) + 1 from start = -5: S(n) = n + 5; n = 0 is singular mod 3 only through a_1 = 1? No: a_1 = 3
  // makes every step singular at p = 3, losing one digit per step.
  auto lin = ModularRecurrence::make({ints({-1}), ints({1})}, ints({1}), {{Integer(0), Integer(1)}}, -5);
  ASSERT_TRUE(lin);
  // Targets may be negative and have gaps: n + 5 gives 2 at -3 and 12 at 7.
  auto l = values_mod(*lin, std::vector<int64_t>{-3, 7}, 1000003, 2);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->residues, (std::vector<uint64_t>{2, 12}));
  // a_1(n) = n: zero at n = 0 inside the stepped range.
  auto z = ModularRecurrence::make({ints({1}), ints({0, 1})}, {}, {{Integer(1), Integer(1)}}, -3);
  ASSERT_TRUE(z);
  // Reaching 4 from -3 must pass the step n = 0, where the leading coefficient is exactly zero and
  // not just divisible by 7. No amount of extra precision can determine the next value, so this is
  // an error and not a singular step.
  auto zr = values_mod(*z, std::vector<int64_t>{4}, 7, 2);
  ASSERT_FALSE(zr);
  EXPECT_EQ(zr.error().code(), "E-HOLO-007");
  EXPECT_NE(zr.error().detail().find("vanishes at n = 0"), std::string::npos);
}

TEST(ModularRecurrence, Refusals) {
  const auto rec = apery();
  struct Case {
    std::function<std::expected<ModularEvaluation, ModularHolonomicError>()> run;
    const char* code;
    const char* text;
  };
  // Arguments are captured by value because the call runs later, in the loop; only rec is held by
  // reference, and it outlives the cases.
  auto one = [&](std::vector<int64_t> idx, uint64_t p, uint32_t k) { return [&rec, idx, p, k] { return values_mod(rec, idx, p, k); }; };
  auto fr = ModularRecurrence::make({ints({1, 3, 3, 1}), ints({-117, -231, -153, -34}), ints({8, 12, 6, 1})}, {},
                                    {{Integer(1), Integer(13)}, {Integer(5), Integer(1)}}, 0);
  ASSERT_TRUE(fr);
  const Case cases[] = {
      {one({5}, 13, 0), "E-HOLO-006", "precision k must be at least 1"},
      {one({5}, 1, 1), "E-HOLO-006", "1 is not prime"},
      {one({5}, 0, 1), "E-HOLO-006", "0 is not prime"},
      {one({5}, 2, 63), "E-HOLO-006", "2^63 does not fit the machine-word backend"},
      {one({}, 5, 1), "E-HOLO-004", "no target indices were given"},
      {one({5, 5}, 5, 1), "E-HOLO-004", "target indices must be strictly increasing, got 5 after 5"},
      {one({-1}, 5, 1), "E-HOLO-004", "target index -1 is below start = 0"},
      {one({INT64_MAX}, 5, 1), "E-HOLO-008", "past the ceiling of 2^40"},
      {[&] { return values_mod(*fr, std::vector<int64_t>{5}, 13, 1); }, "E-HOLO-007",
       "initial value 1/13 has a denominator divisible by 13"},
  };
  for (const Case& c : cases) {
    auto r = c.run();
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().code(), c.code) << r.error().message();
    EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
  }
  // The same 1/13 that is refused mod 13 is usable here, since 13 is invertible mod 11.
  EXPECT_TRUE(values_mod(*fr, std::vector<int64_t>{5}, 11, 1));
  // The 2^62 ceiling is inclusive. Index 1 is an initial value, so no singular step asks for
  // digits beyond it.
  EXPECT_TRUE(values_mod(rec, std::vector<int64_t>{1}, 2, 62));
  EXPECT_EQ(ModularRecurrence::make({ints({1})}, {}, {}, 0).error().code(), "E-HOLO-004");
  EXPECT_NE(ModularRecurrence::make({ints({1}), ints({0})}, {}, {{Integer(1), Integer(1)}}, 0)
                .error()
                .detail()
                .find("the leading coefficient a_1(n) is the zero polynomial"),
            std::string::npos);
  EXPECT_NE(ModularRecurrence::make({ints({1}), {}}, {}, {{Integer(1), Integer(1)}}, 0).error().detail().find(
                "every coefficient polynomial needs at least one coefficient"),
            std::string::npos);
  // The order is the number of coefficient polynomials minus one, and the initial values must
  // match it exactly.
  EXPECT_EQ(ModularRecurrence::make({ints({1}), ints({1})}, {}, {}, 0).error().detail(),
            "an order-1 recurrence needs exactly 1 initial values, got 0");
  EXPECT_EQ(ModularRecurrence::make({ints({1}), ints({1})}, {}, {{Integer(1), Integer(0)}}, 0).error().detail(),
            "initial value 0 has a zero denominator");
}

TEST(ModularRecurrence, BudgetStop) {
  const auto rec = apery();
  // A zero wall limit has already run out when the evaluation starts. The target stays below p, so
  // no singular step can cause a different error.
  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  auto r = values_mod(rec, std::vector<int64_t>{1000000}, 1000003, 1);
  // Popped before the assertions, because a failing ASSERT returns at once and would leave the
  // budget in force for later tests.
  budget::pop_budget();
  ASSERT_FALSE(r);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending);
  EXPECT_EQ(r.error().kind(), ModularHolonomicError::Kind::Stopped) << r.error().message();
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
}

// GMP gives 0 when b > a, which lucas relies on for digits of b larger than those of a.
Integer binom(uint64_t a, uint64_t b) {
  Integer r;
  mpz_bin_uiui(r.get(), a, b);
  return r;
}

TEST(BinomialMod, AgainstExactBinomials) {
  // The fixed seed makes a failing case repeatable. Moduli stay at or below 1009^4, about 10^12,
  // so q cannot overflow.
  std::mt19937_64 rng(7);
  const uint64_t primes[] = {2, 3, 5, 7, 11, 13, 31, 97, 1009};
  for (int t = 0; t < 400; ++t) {
    const uint64_t p = primes[rng() % std::size(primes)];
    const int64_t k = 1 + static_cast<int64_t>(rng() % 4);
    const uint64_t a = rng() % 3000;
    const uint64_t b = a == 0 ? 0 : rng() % (a + 1);
    uint64_t q = 1;
    for (int64_t i = 0; i < k; ++i) q *= p;
    auto r = binomial_mod(a, b, p, k);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, residue(binom(a, b), q)) << a << " " << b << " " << p << "^" << k;
  }
  // Wolstenholme's congruence: C(2p-1, p-1) = 1 mod p^3 for p = 11.
  EXPECT_EQ(*binomial_mod(21, 10, 11, 3), 1u);
  // 1000000 is 1184 mod 2401 and 6 is invertible there, so the value is 1184*1183*197 = 2261 mod
  // 2401.
  EXPECT_EQ(*binomial_mod(1000000, 3, 7, 4), 2261u);
  EXPECT_EQ(*binomial_mod(5, 9, 7, 4), 0u);
  EXPECT_EQ(*binomial_mod(9, -1, 7, 4), 0u);
  EXPECT_EQ(*binomial_mod(9, 0, 7, 4), 1u);
  EXPECT_EQ(*binomial_mod(9, 9, 7, 4), 1u);
  EXPECT_EQ(*binomial_mod(2 * 1000003, 1000003, 1000003, 1), 2u);
  // C(p, 1) = p is zero mod p. This prime is larger than the one Refusals expects to be turned
  // down for cost, so a zero forced by divisibility must be answered despite that ceiling.
  EXPECT_EQ(*binomial_mod(2147483647, 1, 2147483647, 1), 0u);
  EXPECT_TRUE(binomial_mod(10, 3, 2, 62));
  // Large a: binomial(10^18, 10^9) mod 13^3 against Lucas-free checks is
  // covered by the Python fixtures; here the cost does not grow with a.
  EXPECT_TRUE(binomial_mod(1000000000000000000ull, 123456789, 13, 3));
}

TEST(BinomialMod, Refusals) {
  struct Case {
    uint64_t a;
    __int128 b;
    uint64_t p;
    int64_t k;
    const char* code;
    const char* text;
  };
  // The last case sits just past the cost limit: 1073741827 is 2^30 + 3, and twice that is
  // 2147483654, six over 2^31.
  const Case cases[] = {
      {5, 2, 7, 0, "E-HOLO-006", "precision k must be at least 1; p^0 = 1 has one residue and says nothing"},
      {5, 2, 4, 1, "E-HOLO-006", "4 is not prime; binomial_mod needs a prime power modulus"},
      {5, 2, 2, 63, "E-HOLO-006", "2^63 does not fit the machine-word backend, whose ceiling is 2^62"},
      {5, 2, 1073741827, 1, "E-HOLO-008", "needs about 2147483654 unit operations, past the budget of 2147483648"},
  };
  for (const Case& c : cases) {
    auto r = binomial_mod(c.a, c.b, c.p, c.k);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
  }
  EXPECT_TRUE(binomial_mod(5, 2, 1073741789, 1));  // a prime below 2^30 passes
}

// C(a, b) mod a prime p by Lucas's theorem: the product of the binomials of
// the base-p digits.
uint64_t lucas(uint64_t a, uint64_t b, uint64_t p) {
  uint64_t out = 1;
  // Runs until both numbers are used up, so a leftover digit of b meets a zero digit of a and
  // makes the product 0.
  for (; a > 0 || b > 0; a /= p, b /= p) out = out * mpz_fdiv_ui(binom(a % p, b % p).get(), p) % p;
  return out;
}

// The factorials of binomial_mod poll the budget every 2^16 factors (here
// p - 1 = 131070 of them, twice): every step limit answers Lucas's value or
// the Stopped value carrying the refusal.
TEST(BinomialMod, AStopInTheFactorialsIsTheStopValue) {
  // In base p, a has digits 2, p-1 and b has 0, p-1, so Lucas gives C(2,0)*C(p-1,p-1) = 1.
  const uint64_t p = 131071, a = 3 * p - 1, b = p - 1;
  const int stops = testing_support::expect_the_answer_or_the_stop(
      8, [&] { return binomial_mod(a, b, p, 1); }, [](uint64_t got, uint64_t want) { return got == want; });
  // Without this the test could pass with no limit ever having interrupted a run.
  EXPECT_GE(stops, 2);
  EXPECT_EQ(*binomial_mod(a, b, p, 1), lucas(a, b, p));
}

}  // namespace
}  // namespace tessaryn::modular::modular_test
