// Integer number theory against PARI/GP's values (tests/cpp/nt/reference),
// the argument refusals, the work caps and the budget polls.
#include <gtest/gtest.h>

#include <flint/fmpz.h>
#include <gmp.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "gfp/gfp.h"
#include "nt/arith.h"
#include "nt/field.h"
#include "nt/number_theory.h"
#include "nt/prime_proof.h"
#include "nt/sieve.h"
#include "nt/word_primes.h"
#include "reference.h"

namespace tessaryn::nt {
namespace {

using test::reference_cases;
using test::split;

std::string factor_text(const TextFactorization& f) {
  std::string s = f.sign < 0 ? "-1" : "1";
  for (const auto& [p, e] : f.factors) s += "*" + p + "^" + std::to_string(e);
  return s;
}

TEST(NumberTheoryReference, PrimalityAgreesWithPari) {
  auto cases = reference_cases("number_theory.txt", "isprime");
  ASSERT_GT(cases.size(), 100u);
  for (const auto& c : cases) {
    auto r = isprime(c[0]);
    ASSERT_TRUE(r) << c[0] << ": " << r.error().message();
    EXPECT_EQ(*r, c[1] == "1") << c[0];
  }
}

TEST(NumberTheoryReference, FactorisationAgreesWithPari) {
  auto cases = reference_cases("number_theory.txt", "factorint");
  ASSERT_GT(cases.size(), 80u);
  for (const auto& c : cases) {
    auto r = factorint(c[0]);
    ASSERT_TRUE(r) << c[0] << ": " << r.error().message();
    EXPECT_EQ(factor_text(*r), c[1]) << c[0];
  }
}

TEST(NumberTheoryReference, NextPrimeTotientMoebiusSigmaJacobi) {
  for (const auto& c : reference_cases("number_theory.txt", "nextprime")) {
    auto r = nextprime(c[0], true);
    ASSERT_TRUE(r) << c[0];
    EXPECT_EQ(*r, c[1]) << c[0];
    auto u = nextprime(c[0], false);
    ASSERT_TRUE(u);
    EXPECT_EQ(*u, c[1]) << c[0];
  }
  for (const auto& c : reference_cases("number_theory.txt", "totient")) {
    auto r = totient(c[0]);
    ASSERT_TRUE(r) << c[0];
    EXPECT_EQ(*r, c[1]) << c[0];
  }
  for (const auto& c : reference_cases("number_theory.txt", "moebius")) {
    auto r = arith::moebius_mu(c[0]);
    ASSERT_TRUE(r) << c[0];
    EXPECT_EQ(std::to_string(*r), c[1]) << c[0];
  }
  for (const auto& c : reference_cases("number_theory.txt", "divisor_sigma")) {
    auto r = arith::divisor_sigma(std::stoull(c[0]), c[1]);
    ASSERT_TRUE(r) << c[0] << " " << c[1];
    EXPECT_EQ(*r, c[2]) << "sigma_" << c[0] << "(" << c[1] << ")";
  }
  auto jac = reference_cases("number_theory.txt", "jacobi");
  ASSERT_GT(jac.size(), 30u);
  for (const auto& c : jac) {
    auto r = integer::jacobi(c[0], c[1]);
    ASSERT_TRUE(r) << c[0] << " | " << c[1];
    EXPECT_EQ(std::to_string(*r), c[2]) << c[0] << " | " << c[1];
  }
}

TEST(NumberTheoryReference, RootsAndLogarithmsModuloPrimes) {
  for (const auto& c : reference_cases("number_theory.txt", "nthroot")) {
    // gcd(k, p - 1) = 1: the k-th root is unique.
    auto r = integer::nthroot_mod(c[0], std::stoull(c[1]), c[2]);
    ASSERT_TRUE(r) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_EQ(*r, c[3]);
  }
  for (const auto& c : reference_cases("number_theory.txt", "sqrtmod")) {
    auto r = integer::nthroot_mod(c[0], 2, c[1]);
    if (c[2] == "none") {
      ASSERT_FALSE(r) << c[0] << " mod " << c[1];
      EXPECT_EQ(r.error().code(), "E-NT-003");
      continue;
    }
    ASSERT_TRUE(r) << c[0] << " mod " << c[1];
    Integer root = *Integer::from_string(*r), p = *Integer::from_string(c[1]), a = *Integer::from_string(c[0]);
    EXPECT_LT(root, p);
    EXPECT_EQ((root * root).floor_mod(p), a.floor_mod(p)) << c[0] << " mod " << c[1];
  }
  auto logs = reference_cases("number_theory.txt", "discrete_log");
  ASSERT_EQ(logs.size(), 30u);
  for (const auto& c : logs) {
    auto r = integer::discrete_log(c[0], c[1], c[2]);
    if (c[3] == "none") {
      ASSERT_FALSE(r) << c[0] << " base " << c[1] << " mod " << c[2];
      EXPECT_EQ(r.error().code(), "E-NT-003");
    } else {
      ASSERT_TRUE(r) << c[0] << " base " << c[1] << " mod " << c[2];
      EXPECT_EQ(*r, c[3]) << c[0] << " base " << c[1] << " mod " << c[2];
    }
  }
}

TEST(NumberTheoryReference, CombinatorialNumbers) {
  for (const auto& c : reference_cases("number_theory.txt", "partition")) EXPECT_EQ(*arith::partition_number(std::stoull(c[0])), c[1]);
  for (const auto& c : reference_cases("number_theory.txt", "bernoulli")) EXPECT_EQ(arith::bernoulli_number(std::stoull(c[0]))->to_string(), c[1]);
  for (const auto& c : reference_cases("number_theory.txt", "euler")) EXPECT_EQ(*arith::euler_number(std::stoull(c[0])), c[1]);
  for (const auto& c : reference_cases("number_theory.txt", "harmonic")) EXPECT_EQ(arith::harmonic_number(std::stoull(c[0]))->to_string(), c[1]);
  for (const auto& c : reference_cases("number_theory.txt", "stirling1")) {
    const uint64_t n = std::stoull(c[0]), k = std::stoull(c[1]);
    EXPECT_EQ(*arith::stirling_first(n, k), c[2]) << n << " " << k;
    std::string unsigned_value = c[2][0] == '-' ? c[2].substr(1) : c[2];
    EXPECT_EQ(*arith::stirling_first_unsigned(n, k), unsigned_value);
  }
  for (const auto& c : reference_cases("number_theory.txt", "stirling2"))
    EXPECT_EQ(*arith::stirling_second(std::stoull(c[0]), std::stoull(c[1])), c[2]);
  auto squares = reference_cases("number_theory.txt", "sum_of_squares");
  ASSERT_GT(squares.size(), 70u);
  for (const auto& c : squares) {
    auto r = arith::sum_of_squares(std::stoull(c[0]), c[1]);
    ASSERT_TRUE(r) << c[0] << " " << c[1];
    EXPECT_EQ(*r, c[2]) << "r_" << c[0] << "(" << c[1] << ")";
  }
}

TEST(NumberTheory, ModularInverses) {
  using integer::mod_inverse;
  EXPECT_EQ(mod_inverse(Integer(3), Integer(7)), Integer(5));
  EXPECT_EQ(mod_inverse(Integer(-3), Integer(7)), Integer(2));
  EXPECT_EQ(mod_inverse(Integer(10), Integer(7)), Integer(5));
  EXPECT_EQ(mod_inverse(Integer(5), Integer(1)), Integer(0));
  EXPECT_FALSE(mod_inverse(Integer(4), Integer(8)));
  EXPECT_FALSE(mod_inverse(Integer(3), Integer(0)));
  EXPECT_FALSE(mod_inverse(Integer(3), Integer(-7)));
}

TEST(NumberTheory, DecimalParsing) {
  struct Case {
    const char* text;
    const char* value;  // nullptr: refused
  };
  const Case cases[] = {{" +1_009", "1009"}, {"-0", "0"}, {"\t\n12 345 ", "12345"}, {"7_", "7"},
                        {"12a", nullptr},   {"_1", nullptr}, {"+-1", nullptr},         {"1-", nullptr},
                        {"", nullptr},      {"  ", nullptr}, {"- 1", nullptr},         {"0x10", nullptr}};
  for (const Case& c : cases) {
    auto r = integer::parse_decimal(c.text);
    if (c.value == nullptr) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().code(), "E-NT-001");
      EXPECT_EQ(r.error().message(), "invalid decimal integer string");
    } else {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(r->to_string(), c.value);
    }
  }
}

TEST(NumberTheory, LongDecimalsAreReadApartAndStopOnTheBudget) {
  // 10^200000 + 7 read from its numeral (in a child process from 2^17
  // digits on), against GMP's power.
  std::string text = "1" + std::string(199999, '0') + "7";
  Integer expected;
  mpz_ui_pow_ui(expected.get(), 10, 200000);
  expected += Integer(7);
  auto r = integer::parse_decimal(" " + text);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, expected);
  auto negative = integer::parse_decimal("-" + text);
  ASSERT_TRUE(negative);
  EXPECT_EQ(*negative, -expected);
  // A step limit of 1 stops the reading: the error is the budget's.
  budget::push_budget(budget::Budget{.max_steps = 1});
  auto stopped = integer::parse_decimal(text);
  budget::pop_budget();
  ASSERT_FALSE(stopped);
  ASSERT_NE(stopped.error().budget(), nullptr);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-002");
  // The error carries the refusal; none is left pending.
  EXPECT_FALSE(budget::take_refusal().has_value());
}

// The refusals, by code and text.
TEST(NumberTheory, ArgumentRefusals) {
  auto expect = [](const auto& r, std::string_view code, std::string_view text) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), code);
    EXPECT_EQ(r.error().message(), text);
  };
  expect(isprime("0"), "E-NT-002", "isprime expects a positive integer");
  expect(isprime("-7"), "E-NT-002", "isprime expects a positive integer");
  expect(isprime("12a"), "E-NT-001", "invalid decimal integer string");
  EXPECT_EQ(isprime("1"), false);
  expect(totient("0"), "E-NT-002", "expected a positive integer");
  expect(totient("-3"), "E-NT-002", "expected a non-negative integer");
  expect(factorint("0"), "E-NT-002", "factorint(0) is undefined");
  EXPECT_EQ(factorint("1")->factors.size(), 0u);
  EXPECT_EQ(factor_text(*factorint("-12")), "-1*2^2*3^1");
  expect(arith::moebius_mu("0"), "E-NT-002", "expected a positive integer");
  expect(arith::moebius_mu("-3"), "E-NT-002", "expected a non-negative integer");
  expect(arith::moebius_mu("x"), "E-NT-001", "invalid decimal integer string");
  expect(arith::sum_of_squares(0, "5"), "E-NT-002", "the number of squares k must be at least 1");
  expect(arith::sum_of_squares(2, "-1"), "E-NT-002", "expected a non-negative integer");
  EXPECT_EQ(*arith::divisor_sigma(5, "1"), "1");

  expect(integer::nthroot_mod("2", 0, "7"), "E-NT-002", "root degree must be ≥ 1");
  expect(integer::nthroot_mod("x", 0, "y"), "E-NT-002", "root degree must be ≥ 1");
  expect(integer::nthroot_mod("3", 2, "7"), "E-NT-003", "no discrete logarithm or modular root exists");
  expect(integer::nthroot_mod("2", 3, "7"), "E-NT-005", "nth root modulo p requires k=2 or gcd(k,p−1)=1");
  expect(integer::nthroot_mod("2", 2, "9"), "E-NT-004", "operation requires a prime modulus");
  expect(integer::nthroot_mod("2", 2, "1"), "E-NT-004", "operation requires a prime modulus");
  expect(integer::nthroot_mod("2", 2, "0"), "E-NT-002", "expected a positive integer");
  expect(integer::nthroot_mod("2", 2, "-7"), "E-NT-002", "expected a non-negative integer");
  EXPECT_EQ(*integer::nthroot_mod("2", 5, "7"), "4");
  // 0 is the k-th root of 0 (modulo 2 as well, where k^-1 mod 1 is 0).
  EXPECT_EQ(*integer::nthroot_mod("0", 3, "2"), "0");
  EXPECT_EQ(*integer::nthroot_mod("14", 5, "7"), "0");
  auto r4 = integer::nthroot_mod("4", 2, "7");
  EXPECT_TRUE(*r4 == "2" || *r4 == "5");

  expect(integer::discrete_log("1", "3", "1"), "E-NT-002", "modulus must be at least 2");
  expect(integer::discrete_log("1", "3", "9"), "E-NT-004", "operation requires a prime modulus");
  expect(integer::discrete_log("1", "3", "0"), "E-NT-002", "expected a positive integer");
  expect(integer::discrete_log("3", "0", "7"), "E-NT-003", "no discrete logarithm or modular root exists");
  expect(integer::discrete_log("3", "2", "7"), "E-NT-003", "no discrete logarithm or modular root exists");
  EXPECT_EQ(*integer::discrete_log("1", "0", "7"), "0");
  EXPECT_EQ(*integer::discrete_log("0", "0", "7"), "1");
  EXPECT_EQ(*integer::discrete_log("4", "2", "7"), "2");  // the smallest, though 5 works too
  EXPECT_EQ(*integer::discrete_log("1", "3", "7"), "0");

  expect(integer::jacobi("1", "4"), "E-NT-002", "Jacobi denominator must be odd and greater than 1");
  expect(integer::jacobi("1", "1"), "E-NT-002", "Jacobi denominator must be odd and greater than 1");
  expect(integer::jacobi("1", "0"), "E-NT-002", "expected a positive integer");

  expect(integer::quadratic_conductor("1"), "E-NT-002", "quadratic Dirichlet conductor must be odd and ≥ 3");
  expect(integer::quadratic_conductor("4"), "E-NT-002", "quadratic Dirichlet conductor must be odd and ≥ 3");
  expect(integer::quadratic_conductor("9"), "E-NT-002", "conductor must be square-free");
  expect(integer::quadratic_conductor("-15"), "E-NT-002", "expected a non-negative integer");
  auto q = integer::quadratic_conductor("15");
  ASSERT_TRUE(q);
  EXPECT_EQ(*integer::dirichlet_chi_value(*q, "7"), -1);
  EXPECT_EQ(*integer::dirichlet_chi_value(*q, "2"), 1);
  EXPECT_EQ(*integer::dirichlet_chi_value(*q, "5"), 0);
}

TEST(NumberTheory, WorkCapsComeBeforeFlint) {
  auto cap = [](const auto& r, std::string_view start) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-NT-006");
    EXPECT_EQ(r.error().message().substr(0, start.size()), start);
  };
  cap(arith::euler_number(20001),
      "euler_number refuses arguments above 20000 here; the value exists, this module just will not spend unbounded "
      "time computing it");
  EXPECT_TRUE(arith::euler_number(20000));
  cap(arith::stirling_second(10001, 1), "stirling_second refuses arguments above 10000");
  cap(arith::stirling_first(1, 10001), "stirling_first refuses arguments above 10000");
  cap(arith::harmonic_number(1000001), "harmonic_number refuses arguments above 1000000");
  cap(arith::bernoulli_number(50001), "bernoulli_number refuses arguments above 50000");
  cap(arith::partition_number(1000001), "partition_number refuses arguments above 1000000");
  cap(arith::sum_of_squares(3, "1000000000001"), "sum_of_squares refuses arguments above 1000000000000");
  cap(arith::sum_of_squares(6, "100001"), "sum_of_squares refuses arguments above 100000");
  EXPECT_EQ(*arith::sum_of_squares(4, "0"), "1");
  EXPECT_EQ(*arith::sum_of_squares(2, "5"), "8");
  // A 2048-bit probable prime is not proved, a 40000-bit number not tested,
  // a 9000-bit next prime not searched.
  Integer m = Integer::pow2(2203) - Integer(1);  // a Mersenne prime
  cap(isprime(m.to_string()), "nt_isprime (bit length of a prime to prove) refuses arguments above 1536");
  cap(isprime((Integer::pow2(40000) + Integer(1)).to_string()), "nt_isprime (bit length) refuses arguments above 32768");
  cap(nextprime(Integer::pow2(9000).to_string(), false), "nt_nextprime (bit length) refuses arguments above 8192");
  cap(nextprime(Integer::pow2(1600).to_string(), true),
      "nt_nextprime (bit length of a prime to prove) refuses arguments above 1536");
  cap(integer::discrete_log("3", "2", (Integer::pow2(89) - Integer(1)).to_string()),
      "nt_discrete_log (modulus) refuses arguments above 18446744073709551615");
  // A safe prime 2q + 1 with q above 2^42: the subgroup of order q is too
  // large for the baby-step table; with p - 1 smooth a 62-bit modulus is fine.
  cap(integer::discrete_log("3", "5", "2251799813687339"),
      "nt_discrete_log (largest prime factor of the order of the base) refuses arguments above 4398046511104");
  EXPECT_EQ(*integer::discrete_log("3245894397807714282", "11", "4611686018427388319"), "123456789123456789");
  // The composite 2^2203 + 1 is told apart from a prime without a proof.
  EXPECT_EQ(*isprime((Integer::pow2(2203) + Integer(1)).to_string()), false);
}

TEST(NumberTheory, FactorisationPollsTheBudget) {
  // A 287-bit semiprime: ECM rounds with growing bounds, one poll per step,
  // never one complete (uninterruptible) factorisation.
  Integer p = *Integer::from_string("10000000000000000000000000000000000000000057");
  Integer q = *Integer::from_string("3000000000000000000000000000000000000000197");
  Integer big = p * q;
  ASSERT_GT(big.bit_length(), kFinalFactorBits);
  {
    budget::push_budget(budget::Budget{.max_steps = 3});
    auto r = factorint(big.to_string());
    budget::pop_budget();
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().budget(), nullptr);
    EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  }
  {
    // The cancel flag set from another thread stops the next step.
    std::thread canceller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      budget::request_cancel();
    });
    auto r = factorint(big.to_string());
    canceller.join();
    budget::clear_cancel();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-BUDGET-003");
  }
}

// A random prime of exactly `bits` bits.
Integer random_prime(std::mt19937_64& rng, unsigned bits) {
  Integer p;
  for (unsigned i = 0; i < bits; i += 64) {
    mpz_mul_2exp(p.get(), p.get(), 64);
    mpz_add_ui(p.get(), p.get(), rng());
  }
  mpz_fdiv_r_2exp(p.get(), p.get(), bits);
  mpz_setbit(p.get(), bits - 1);
  mpz_nextprime(p.get(), p.get());
  return p;
}

// Whether f is n's factorisation: ascending primes whose product is n.
void expect_factorisation_of(const Integer& n, const Factorization& f) {
  Integer product(1);
  for (std::size_t i = 0; i < f.factors.size(); ++i) {
    const auto& [p, e] = f.factors[i];
    EXPECT_NE(mpz_probab_prime_p(p.get(), 30), 0) << p.to_string() << " in the factors of " << n.to_string();
    if (i > 0) EXPECT_LT(f.factors[i - 1].first, p);
    for (uint64_t k = 0; k < e; ++k) product *= p;
  }
  EXPECT_EQ(product, n) << n.to_string();
}

TEST(QuadraticSieve, SplitsSemiprimesAndProductsOfThreePrimes) {
  std::mt19937_64 rng(7);
  // Balanced semiprimes over the sieve's range and products of three primes
  // of similar size: the factors it answers divide the input.
  for (unsigned bits : {40u, 56u, 64u, 72u, 90u, 110u, 130u, 150u, 170u}) {
    for (int round = 0; round < 3; ++round) {
      const Integer p = random_prime(rng, bits / 2), q = random_prime(rng, bits - bits / 2);
      const Integer n = p * q;
      auto d = sieve_find_factor(n);
      ASSERT_TRUE(d && *d) << n.to_string();
      EXPECT_TRUE(**d == p || **d == q) << n.to_string() << " gave " << (*d)->to_string();
    }
    const Integer a = random_prime(rng, bits / 3), b = random_prime(rng, bits / 3), c = random_prime(rng, bits / 3 + 1);
    const Integer n = a * b * c;
    auto d = sieve_find_factor(n);
    ASSERT_TRUE(d && *d) << n.to_string();
    EXPECT_NE(mpz_divisible_p(n.get(), (*d)->get()), 0);
    EXPECT_TRUE(!(*d)->is_one() && **d != n);
  }
}

TEST(QuadraticSieve, NeverEndsWithOnlyTrivialCongruencesOnSmallSemiprimes) {
  // Below about 100 bits the factor base holds few primes of the size A
  // needs, and one relation is often found twice (or with its negative):
  // every input still gives a factor, never the empty answer. The fixed
  // inputs once ended with trivial congruences only.
  std::vector<Integer> inputs;
  for (const char* n : {"554986225201042635947", "728126540847998102566799", "840572705763225503274197",
                        "719353365719874397285331"})
    inputs.push_back(*integer::parse_decimal(n));
  std::mt19937_64 rng(4747);
  for (unsigned bits = 64; bits <= 100; bits += 2)
    for (int round = 0; round < 3; ++round) inputs.push_back(random_prime(rng, bits / 2) * random_prime(rng, bits - bits / 2));
  for (const Integer& n : inputs) {
    auto d = sieve_find_factor(n);
    ASSERT_TRUE(d && *d) << n.to_string();
    EXPECT_NE(mpz_divisible_p(n.get(), (*d)->get()), 0) << n.to_string();
    EXPECT_TRUE(!(*d)->is_one() && **d != n) << n.to_string();
  }
}

// n = m * k + delta for the smallest even k making n a probable prime,
// where m is a product of small primes of about `bits` - 10 bits: n - 1
// (delta = 1) or n + 1 (delta = -1) is smooth.
Integer smooth_neighbour_prime(std::mt19937_64& rng, unsigned bits, int delta) {
  static const unsigned long small[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
  Integer m(2);
  while (m.bit_length() < bits - 10) mpz_mul_ui(m.get(), m.get(), small[rng() % 14]);
  for (unsigned long k = 2;; k += 2) {
    Integer n;
    mpz_mul_ui(n.get(), m.get(), k);
    if (delta > 0) mpz_add_ui(n.get(), n.get(), 1); else mpz_sub_ui(n.get(), n.get(), 1);
    if (mpz_probab_prime_p(n.get(), 30)) return n;
  }
}

TEST(NumberTheory, PrimalityProofsAgreeWithFlintsProver) {
  // The proof is chosen by size and form (fmpz_is_prime below 150 bits and
  // where n - 1 or n + 1 is smooth, APRCL otherwise): the answers are those
  // of fmpz_is_prime alone, on random primes, primes of both smooth forms
  // and composites without small factors.
  std::mt19937_64 rng(4748);
  std::vector<Integer> inputs;
  for (unsigned bits : {100u, 149u, 150u, 200u, 320u, 512u}) inputs.push_back(random_prime(rng, bits));
  for (unsigned bits : {200u, 512u}) {
    inputs.push_back(smooth_neighbour_prime(rng, bits, 1));
    inputs.push_back(smooth_neighbour_prime(rng, bits, -1));
  }
  for (unsigned bits : {160u, 300u, 512u}) {
    inputs.push_back(random_prime(rng, bits / 2) * random_prime(rng, bits - bits / 2));
    inputs.push_back(random_prime(rng, bits) * Integer(3));
  }
  inputs.push_back(Integer::pow2(521) - Integer(1));  // a Mersenne prime
  inputs.push_back(Integer::pow2(523) - Integer(1));  // composite
  for (const Integer& n : inputs) {
    auto r = is_prime(n, "nt_isprime");
    ASSERT_TRUE(r) << n.to_string();
    fmpz_t f;
    fmpz_init(f);
    fmpz_set_mpz(f, n.get());
    const bool want = fmpz_is_prime(f) == 1;
    fmpz_clear(f);
    EXPECT_EQ(*r, want) << n.to_string();
  }
}

TEST(NumberTheory, FactorisationOfLargeComposites) {
  std::mt19937_64 rng(11);
  // The two Mersenne primes 2^89 - 1 and 2^107 - 1: a 196-bit product with no
  // small factor, split by the quadratic sieve.
  const Integer m89 = Integer::pow2(89) - Integer(1), m107 = Integer::pow2(107) - Integer(1);
  auto f = factor(m89 * m107);
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_EQ(f->factors.size(), 2u);
  EXPECT_EQ(f->factors[0], std::make_pair(m89, uint64_t{1}));
  EXPECT_EQ(f->factors[1], std::make_pair(m107, uint64_t{1}));
  // Small, medium and large factors together, powers of large primes,
  // unbalanced products.
  const Integer p = random_prime(rng, 40), q = random_prime(rng, 56), r = random_prime(rng, 30);
  const std::vector<Integer> cases = {
      p * p * p * q * q,
      -(Integer(2) * Integer(2) * Integer(3) * r * r * q),
      random_prime(rng, 20) * random_prime(rng, 160),
      random_prime(rng, 48) * random_prime(rng, 48) * random_prime(rng, 48) * random_prime(rng, 48),
      Integer(65521) * Integer(65521) * random_prime(rng, 100),
      random_prime(rng, 64) * random_prime(rng, 64),
      random_prime(rng, 200),
  };
  for (const Integer& n : cases) {
    auto g = factor(n);
    ASSERT_TRUE(g) << n.to_string() << ": " << g.error().message();
    EXPECT_EQ(g->sign, n.sign());
    expect_factorisation_of(n.abs(), *g);
  }
}

TEST(NumberTheory, WordDivisibilityAgreesWithGmp) {
  // The division-free test of trial division and the sieve's candidates,
  // on one- and two-limb values, multiples of the prime among them.
  std::mt19937_64 rng(4749);
  const auto primes = odd_primes_below_65536();
  ASSERT_EQ(primes.size(), 6541u);  // pi(2^16) - 1
  EXPECT_EQ(primes.front().p, 3u);
  EXPECT_EQ(primes.back().p, 65521u);
  Integer v;
  for (std::size_t i = 0; i < primes.size(); i += 7) {
    const OddPrime& q = primes[i];
    for (int round = 0; round < 6; ++round) {
      uint64_t hi = round < 2 ? 0 : rng(), lo = rng();
      if (round % 2 == 1) {  // a multiple of p: hi * 2^64 + lo - ((hi * 2^64 + lo) mod p)
        mpz_set_ui(v.get(), hi);
        mpz_mul_2exp(v.get(), v.get(), 64);
        mpz_add_ui(v.get(), v.get(), lo);
        mpz_sub_ui(v.get(), v.get(), mpz_fdiv_ui(v.get(), q.p));
        lo = mpz_getlimbn(v.get(), 0);
        hi = mpz_size(v.get()) > 1 ? mpz_getlimbn(v.get(), 1) : 0;
      }
      mpz_set_ui(v.get(), hi);
      mpz_mul_2exp(v.get(), v.get(), 64);
      mpz_add_ui(v.get(), v.get(), lo);
      const bool want = mpz_divisible_ui_p(v.get(), q.p) != 0;
      EXPECT_EQ(odd_prime_divides(q, hi, lo), want) << hi << " " << lo << " " << q.p;
      if (hi == 0) {
        EXPECT_EQ(odd_prime_divides(q, lo), want) << lo << " " << q.p;
        if (want) {
          EXPECT_EQ(lo * q.inverse, lo / q.p);
        }
      }
    }
  }
}

TEST(NumberTheory, FactorListsOfConstructedProducts) {
  // Inputs built from known primes over the sizes where the trial division,
  // the sieve's tuning and the word-size steps changed: the factor list is
  // exactly the one built (primes ascending, multiplicities summed).
  std::mt19937_64 rng(4750);
  for (int round = 0; round < 40; ++round) {
    std::vector<Integer> parts;
    const unsigned total = 62 + static_cast<unsigned>(rng() % 60);
    switch (round % 5) {
      case 0: parts = {random_prime(rng, total / 2), random_prime(rng, total - total / 2)}; break;
      case 1: parts = {random_prime(rng, total / 3), random_prime(rng, total / 3), random_prime(rng, total / 3 + 2)}; break;
      case 2: {  // small primes (below and just above the trial bound) and a large semiprime
        parts = {Integer(3), Integer(3), Integer(65521), Integer(65537), random_prime(rng, 12)};
        parts.push_back(random_prime(rng, total / 2));
        parts.push_back(random_prime(rng, total / 2));
        break;
      }
      case 3: {  // a square times a prime
        const Integer p = random_prime(rng, total / 3);
        parts = {p, p, random_prime(rng, total / 3)};
        break;
      }
      default: parts = {random_prime(rng, 20), random_prime(rng, total - 20)};
    }
    Integer n(1);
    std::map<Integer, uint64_t> want;
    for (const Integer& p : parts) {
      n *= p;
      ++want[p];
    }
    auto f = factor(n);
    ASSERT_TRUE(f) << n.to_string() << ": " << f.error().message();
    EXPECT_EQ(f->sign, 1);
    const std::vector<std::pair<Integer, uint64_t>> built(want.begin(), want.end());
    EXPECT_EQ(f->factors, built) << n.to_string();
  }
}

// n = f * k + 1 for the least k >= k0 making n a probable prime, f a product
// of small primes of `f_bits` bits.
Integer prime_with_smooth_part(std::mt19937_64& rng, unsigned f_bits, unsigned bits, Integer& f) {
  static const unsigned long small[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
  f = Integer(2);
  while (f.bit_length() < f_bits) mpz_mul_ui(f.get(), f.get(), small[rng() % 15]);
  Integer k = random_prime(rng, bits - static_cast<unsigned>(f.bit_length()));
  for (;;) {
    Integer n = f * k + Integer(1);
    if (mpz_probab_prime_p(n.get(), 30)) return n;
    k += Integer(1);
  }
}

bool flint_is_prime(const Integer& n) {
  fmpz_t f;
  fmpz_init(f);
  fmpz_set_mpz(f, n.get());
  const bool prime = fmpz_is_prime(f) == 1;
  fmpz_clear(f);
  return prime;
}

// The n - 1 attempt on trial division below 2^14 alone.
constexpr PrimeProofLimits kTrialOnly{.trial_bound = 1u << 14, .rho_iterations = 0, .max_depth = 0};

TEST(PrimeProof, NMinusOneProofAgreesWithFlintsProver) {
  // The Pocklington / cube-root proof on primes whose n - 1 has a smooth
  // part above the cube root (below and above the square root), on
  // composites of the form (a f + 1)(b f + 1) for which the Pocklington
  // step says nothing and only the criterion decides, and its refusal where
  // the smooth part is too small: its verdicts are fmpz_is_prime's.
  std::mt19937_64 rng(4751);
  int decided = 0;
  for (unsigned bits : {160u, 256u, 400u, 512u, 700u}) {
    for (unsigned share : {36u, 45u, 60u, 95u}) {
      Integer f;
      const Integer n = prime_with_smooth_part(rng, bits * share / 100, bits, f);
      auto r = prime_by_n_minus_1(n, kTrialOnly);
      ASSERT_TRUE(r.has_value()) << n.to_string();
      EXPECT_TRUE(*r) << n.to_string();
      EXPECT_TRUE(flint_is_prime(n)) << n.to_string();
      EXPECT_TRUE(cube_root_criterion(n, factored_part_of_n_minus_1(n, 1u << 14).f));
      ++decided;
    }
    // (a f + 1)(b f + 1) with a, b small: f divides n - 1 and f^3 > n.
    for (int round = 0; round < 3; ++round) {
      Integer f(2);
      while (f.bit_length() < bits / 2 - 8) mpz_mul_ui(f.get(), f.get(), 3 + 2 * (rng() % 8));
      const Integer a(static_cast<uint64_t>(1 + rng() % 200)), b(static_cast<uint64_t>(1 + rng() % 200));
      const Integer n = (a * f + Integer(1)) * (b * f + Integer(1));
      EXPECT_FALSE(cube_root_criterion(n, f)) << n.to_string();
      auto r = prime_by_n_minus_1(n, kTrialOnly);
      if (r) {
        EXPECT_FALSE(*r) << n.to_string();
      }
      EXPECT_FALSE(flint_is_prime(n));
    }
    // Random primes and semiprimes: the smooth part is too small.
    const Integer p = random_prime(rng, bits);
    EXPECT_FALSE(prime_by_n_minus_1(p, kTrialOnly).has_value()) << p.to_string();
  }
  EXPECT_EQ(decided, 20);
  // Composites n = f k + 1 with f smooth of more than a third of the bits:
  // proved composite (by Fermat's test), as FLINT says.
  for (unsigned bits : {200u, 512u}) {
    Integer f(2);
    while (f.bit_length() < bits / 2) mpz_mul_ui(f.get(), f.get(), 3 + 2 * (rng() % 8));
    for (int round = 0; round < 5; ++round) {
      Integer n = f * random_prime(rng, bits / 2) + Integer(1);
      if (mpz_probab_prime_p(n.get(), 30)) continue;
      auto r = prime_by_n_minus_1(n, kTrialOnly);
      ASSERT_TRUE(r.has_value()) << n.to_string();
      EXPECT_FALSE(*r) << n.to_string();
      EXPECT_FALSE(flint_is_prime(n));
    }
  }
}

TEST(PrimeProof, RhoAndRecursionExtendTheKnownPartOfNMinusOne) {
  // Primes the trial division alone leaves undecided, proved by the n - 1
  // attempt as fmpz_is_prime says: n - 1 = 2 (primes of 17 to 19 bits) k
  // with k prime (rho finds the medium primes), and n = 2 j q + 1 with j
  // small and q - 1 smooth (q is proved one level down, after which n - 1
  // is known entirely). Without rho, or without recursion, they stay
  // undecided.
  std::mt19937_64 rng(4752);
  constexpr PrimeProofLimits kNoRecursion{.max_depth = 0};
  for (unsigned bits : {200u, 320u, 512u}) {
    for (unsigned share : {40u, 60u}) {
      Integer m(2);
      while (m.bit_length() < bits * share / 100) m *= random_prime(rng, 17 + static_cast<unsigned>(rng() % 3));
      Integer k = random_prime(rng, bits - static_cast<unsigned>(m.bit_length()));
      Integer n;
      for (;; mpz_nextprime(k.get(), k.get())) {
        n = m * k + Integer(1);
        if (mpz_probab_prime_p(n.get(), 30)) break;
      }
      ASSERT_TRUE(flint_is_prime(n)) << n.to_string();
      EXPECT_FALSE(prime_by_n_minus_1(n, kTrialOnly).has_value()) << n.to_string();
      const auto r = prime_by_n_minus_1(n);
      ASSERT_TRUE(r.has_value()) << n.to_string();
      EXPECT_TRUE(*r) << n.to_string();
    }
    const Integer q = smooth_neighbour_prime(rng, bits - 12, 1);
    ASSERT_TRUE(flint_is_prime(q));
    Integer n;
    for (unsigned long j = 1;; ++j) {
      mpz_mul_ui(n.get(), q.get(), 2 * j);
      mpz_add_ui(n.get(), n.get(), 1);
      if (mpz_probab_prime_p(n.get(), 30)) break;
    }
    ASSERT_TRUE(flint_is_prime(n)) << n.to_string();
    EXPECT_FALSE(prime_by_n_minus_1(n, kNoRecursion).has_value()) << n.to_string();
    const auto r = prime_by_n_minus_1(n);
    ASSERT_TRUE(r.has_value()) << n.to_string();
    EXPECT_TRUE(*r) << n.to_string();
  }
}

// Whether n is a strong probable prime to base a.
bool strong_probable_prime(const Integer& n, unsigned long a) {
  Integer d = n - Integer(1), x, base(a);
  const mp_bitcnt_t s = mpz_scan1(d.get(), 0);
  mpz_fdiv_q_2exp(d.get(), d.get(), s);
  mpz_powm(x.get(), base.get(), d.get(), n.get());
  const Integer minus_one = n - Integer(1);
  if (x.is_one() || x == minus_one) return true;
  for (mp_bitcnt_t i = 1; i < s; ++i) {
    mpz_powm_ui(x.get(), x.get(), 2, n.get());
    if (x == minus_one) return true;
  }
  return false;
}

TEST(PrimeProof, CompositesThatPassTheBaseTestsAreFoundComposite) {
  // Chernick's Carmichael numbers (6k + 1)(12k + 1)(18k + 1) with k smooth:
  // a^(n-1) = 1 for every base prime to n, and n - 1 = 36 k (36 k^2 + 11 k
  // + 1) has a known part above the cube root, so the attempt gets to its
  // Pocklington step; it must end in a proper gcd, never in "prime".
  // The strong pseudoprimes to the first 12 and 13 prime bases (79 and 82
  // bits, each (f + 1)(2 f + 1)) likewise; and whole is_prime says
  // composite for all of them.
  std::vector<Integer> inputs;
  for (const char* k : {"111898360726236000", "922940504697475351723857858000",
                        "86058121963731586808884249824408728620468245213000"}) {
    const Integer kk = *integer::parse_decimal(k);
    Integer n(1);
    for (unsigned long c : {6ul, 12ul, 18ul}) {
      Integer p = kk;
      mpz_mul_ui(p.get(), p.get(), c);
      p += Integer(1);
      ASSERT_TRUE(flint_is_prime(p)) << p.to_string();
      n *= p;
    }
    // Korselt: p - 1 divides n - 1 for each of the three primes.
    for (unsigned long c : {6ul, 12ul, 18ul}) {
      Integer p1 = kk;
      mpz_mul_ui(p1.get(), p1.get(), c);
      EXPECT_NE(mpz_divisible_p((n - Integer(1)).get(), p1.get()), 0);
    }
    inputs.push_back(std::move(n));
  }
  for (const char* n : {"318665857834031151167461", "3317044064679887385961981"}) {
    inputs.push_back(*integer::parse_decimal(n));
    for (unsigned long a : {2ul, 3ul, 5ul, 7ul, 11ul, 13ul, 17ul, 19ul, 23ul, 29ul, 31ul, 37ul})
      EXPECT_TRUE(strong_probable_prime(inputs.back(), a)) << n << " base " << a;
  }
  for (const Integer& n : inputs) {
    // n - 1 is known by trial division (the pseudoprimes' leaves a part of
    // one word, which is factored outright).
    for (const PrimeProofLimits& limits : {PrimeProofLimits{}, kTrialOnly}) {
      const auto r = prime_by_n_minus_1(n, limits);
      ASSERT_TRUE(r.has_value()) << n.to_string();
      EXPECT_FALSE(*r) << n.to_string();
    }
    auto whole = is_prime(n, "nt_isprime");
    ASSERT_TRUE(whole);
    EXPECT_FALSE(*whole) << n.to_string();
  }
}

TEST(NumberTheory, FactorisationOnSeveralThreadsAtOnce) {
  // Every factorisation keeps its state to itself: threads factoring at the
  // same time get the answers they get alone.
  std::mt19937_64 rng(13);
  std::vector<Integer> inputs;
  for (int i = 0; i < 8; ++i) inputs.push_back(random_prime(rng, 50 + 4 * i) * random_prime(rng, 54 + 4 * i));
  std::vector<std::string> alone, together(inputs.size());
  for (const Integer& n : inputs) alone.push_back(factor_text(*factorint(n.to_string())));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        auto r = factorint(inputs[i].to_string());
        together[i] = r ? factor_text(*r) : r.error().message();
        if (together[i] != alone[i]) return;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(together, alone);
}

TEST(NumberTheory, FactorisationStopsOnTheWallClockWithinAPiece) {
  // The sieve and the ECM curves poll the budget: a 50 ms limit on the
  // 196-bit product of two Mersenne primes stops the work with the
  // wall-clock refusal instead of finishing it.
  const Integer n = (Integer::pow2(89) - Integer(1)) * (Integer::pow2(107) - Integer(1));
  budget::push_budget(budget::Budget{.wall = std::chrono::milliseconds(50)});
  auto r = factor(n);
  budget::pop_budget();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
}

// The single FLINT calls of a second and more run in a child process: a
// cancel requested while the child works ends it, the error is the budget's
// and carries the refusal, and none is left pending on the thread.
TEST(NumberTheory, ACancelEndsTheCallsRunApartWithTheRefusalReturned) {
  std::mt19937_64 rng(91);
  const Integer prime = random_prime(rng, 1024);
  const auto error_of = [](const auto& r) -> std::optional<ArithmeticError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const std::vector<std::pair<const char*, std::function<std::optional<ArithmeticError>()>>> calls = {
      {"harmonic_number", [&] { return error_of(arith::harmonic_number(arith::kHarmonicCap)); }},
      {"bernoulli_number", [&] { return error_of(arith::bernoulli_number(arith::kBernoulliCap)); }},
      {"stirling_first", [&] { return error_of(arith::stirling_first(arith::kStirlingCap, arith::kStirlingCap / 2)); }},
      {"is_prime", [&] { return error_of(is_prime(prime, "nt_isprime")); }},
  };
  for (const auto& [name, call] : calls) {
    std::thread canceller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      budget::request_cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const std::optional<ArithmeticError> err = call();
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    budget::clear_cancel();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(err.has_value()) << name;
    ASSERT_NE(err->budget(), nullptr) << name << ": " << err->message();
    EXPECT_EQ(err->code(), "E-BUDGET-003") << name;
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << name;
    EXPECT_FALSE(pending.has_value()) << name;
  }
}

// A stop of the baby-step giant-step search (a subgroup of prime order near
// 10^9, about 31623 baby steps) and of a Jacobi symbol of 2^18 bits comes
// back as the refusal, the one left pending (discrete_log_or_stop likewise);
// interp::discrete_log, which answers a bare value, answers nothing with that
// refusal pending.
// Unstopped, the logarithm is checked by exponentiation.
TEST(PrimeField, LogarithmAndJacobiStopsAreTheRefusal) {
  constexpr uint64_t q = 1000000289, p = 2 * q + 1, g = 2, k = 1234567891;
  const uint64_t value = gfp::pow_mod(g, k, p);
  auto e = interp::smallest_log_prime(g, value, p);
  ASSERT_TRUE(e && *e);
  EXPECT_EQ(gfp::pow_mod(g, **e, p), value);
  EXPECT_EQ(**e, k);
  const Integer n = Integer::pow2(uint64_t{1} << 18) + Integer(1), a(3);
  auto j = integer::jacobi(a, n);
  ASSERT_TRUE(j);
  EXPECT_EQ(*j, mpz_jacobi(a.get(), n.get()));
  testing_support::FailingCalls<budget::BudgetError> calls = {
      {"smallest_log_prime", [&]() -> std::optional<budget::BudgetError> {
         auto r = interp::smallest_log_prime(g, value, p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"discrete_log_or_stop", [&]() -> std::optional<budget::BudgetError> {
         auto r = interp::discrete_log_or_stop(g, value, p);
         if (r) return std::nullopt;
         return r.error();
       }},
      {"jacobi", [&]() -> std::optional<budget::BudgetError> {
         auto r = integer::jacobi(a, n);
         if (r) return std::nullopt;
         EXPECT_NE(r.error().budget(), nullptr) << r.error().message();
         if (r.error().budget() == nullptr) return std::nullopt;
         return *r.error().budget();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

// The word-size prime-field kit.
TEST(PrimeField, PrimalityAndGenerators) {
  for (uint64_t n : {2ULL, 3ULL, 5ULL, 7ULL, 1009ULL, 32749ULL, 1000003ULL, 18446744073709551557ULL})
    EXPECT_TRUE(gfp::is_prime_u64(n)) << n;
  for (uint64_t n : {0ULL, 1ULL, 4ULL, 9ULL, 25ULL, 1000004ULL, 18446744073709551615ULL, 3215031751ULL,
                     3825123056546413051ULL, 561ULL})
    EXPECT_FALSE(gfp::is_prime_u64(n)) << n;
  // Agreement with trial division on a range.
  for (uint64_t n = 0; n < 20000; ++n) {
    bool prime = n >= 2;
    for (uint64_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
    ASSERT_EQ(gfp::is_prime_u64(n), prime) << n;
  }
  EXPECT_EQ(interp::primitive_root(2), 1u);
  for (auto [p, g] : {std::pair{3, 2}, {5, 2}, {11, 2}, {7, 3}, {17, 3}, {997, 7}})
    EXPECT_EQ(interp::primitive_root(p), static_cast<uint64_t>(g)) << p;
  // A large prime: the root generates (checked through the factors of p - 1).
  const uint64_t big = 18446744073709551557ULL;
  const uint64_t g = interp::primitive_root(big);
  for (uint64_t q : gfp::distinct_prime_factors_u64(big - 1)) EXPECT_NE(gfp::pow_mod(g, (big - 1) / q, big), 1u);
  EXPECT_EQ(gfp::distinct_prime_factors_u64(2 * 2 * 3 * 1000003ULL * 1000003ULL),
            (std::vector<uint64_t>{2, 3, 1000003}));
}

TEST(PrimeField, GeneratorsAndResidues) {
  interp::XorShift64 a{1}, b{1};
  EXPECT_EQ(a.step(), (1ULL ^ (1ULL << 13)) ^ ((1ULL ^ (1ULL << 13)) >> 7) ^
                          (((1ULL ^ (1ULL << 13)) ^ ((1ULL ^ (1ULL << 13)) >> 7)) << 17));
  for (uint64_t v : interp::random_nonzero_residues(b, 50, 2)) EXPECT_EQ(v, 1u);
  interp::XorShift64 c{12345};
  bool saw_zero = false;
  for (uint64_t v : interp::random_residues(c, 200, 3)) {
    EXPECT_LT(v, 3u);
    saw_zero |= v == 0;
  }
  EXPECT_TRUE(saw_zero);
  EXPECT_EQ(gfp::inv_mod(3, 7), 5u);
  EXPECT_EQ(gfp::inv_mod(0, 7), 0u);
  EXPECT_EQ(interp::powers(3, 0, 4, 7), (std::vector<uint64_t>{1, 3, 2, 6}));
}

TEST(PrimeField, PolynomialsAndSystems) {
  using interp::FpPoly;
  using testing_support::unstopped;
  EXPECT_EQ(unstopped(interp::poly_gcd_or_stop({0}, {0}, 7)), (FpPoly{0}));
  EXPECT_EQ(unstopped(interp::poly_gcd_or_stop({3}, {0}, 7)), (FpPoly{1}));
  EXPECT_FALSE(unstopped(interp::poly_divrem_or_stop({1, 2}, {0, 0}, 7)));
  auto qr = unstopped(interp::poly_divrem_or_stop({5}, {1, 1}, 7));
  EXPECT_EQ(qr->first, (FpPoly{0}));
  EXPECT_EQ(qr->second, (FpPoly{5}));
  // (x^2 - 1) = (x - 1)(x + 1) mod 7; gcd with x - 1 is monic x - 1.
  EXPECT_EQ(unstopped(interp::poly_gcd_or_stop({6, 0, 1}, {3, 4}, 7)), (FpPoly{6, 1}));
  // x^7 = x mod (x^2 + 1) over F_7? x^2 = -1, x^7 = x * (x^2)^3 = -x.
  EXPECT_EQ(unstopped(interp::poly_powmod_or_stop({0, 1}, 7, {1, 0, 1}, 7)), (FpPoly{0, 6}));
  EXPECT_EQ(unstopped(interp::poly_powmod_or_stop({0, 1}, 0, {1, 0, 1}, 7)), (FpPoly{1}));
  EXPECT_EQ(interp::poly_derivative({5, 3, 2}, 7), (FpPoly{3, 4}));
  // The fast transposed Vandermonde solver agrees with elimination.
  const uint64_t p = 1000003;
  const std::vector<uint64_t> nodes{3, 17, 123456, 999999, 42}, rhs{11, 22, 33, 44, 55};
  for (unsigned first : {0u, 1u}) {
    std::vector<uint64_t> rows;
    for (std::size_t s2 = 0; s2 < nodes.size(); ++s2)
      for (std::size_t t = 0; t < nodes.size(); ++t) rows.push_back(gfp::pow_mod(nodes[t], s2 + first, p));
    EXPECT_EQ(*unstopped(interp::solve_transposed_vandermonde_or_stop(nodes, rhs, first, p)),
              *gfp::solve(rows, rhs, nodes.size(), p));
  }
  const std::vector<uint64_t> twice{3, 3}, with_zero{0, 3}, two{1, 2};
  EXPECT_FALSE(unstopped(interp::solve_transposed_vandermonde_or_stop(twice, two, 0, p)));
  EXPECT_FALSE(unstopped(interp::solve_transposed_vandermonde_or_stop(with_zero, two, 1, p)));
}

TEST(PrimeField, LogarithmsAndDenseInterpolation) {
  const auto log = [](uint64_t g, uint64_t b, uint64_t p) {
    return testing_support::unstopped(interp::discrete_log_or_stop(g, b, p));
  };
  EXPECT_EQ(log(3, 1, 7), 0u);
  EXPECT_EQ(log(3, 2, 7), 2u);
  EXPECT_FALSE(log(3, 0, 7));
  const uint64_t p = 1000000007;
  const uint64_t g = interp::primitive_root(p);
  for (uint64_t e : {0ULL, 1ULL, 12345ULL, 999999999ULL, 500000003ULL})
    EXPECT_EQ(log(g, gfp::pow_mod(g, e, p), p), e);
  // Beyond the table's size the logarithm declines.
  EXPECT_FALSE(log(interp::primitive_root(18446744073709551557ULL), 5, 18446744073709551557ULL));
  // 3 + 2x + 5x^3 through the values at 1 .. 4 (mod 101).
  std::vector<uint64_t> v;
  for (uint64_t x = 1; x <= 4; ++x) v.push_back((3 + 2 * x + 5 * x * x * x) % 101);
  EXPECT_EQ(testing_support::unstopped(interp::dense_interp_or_stop(v, 101)),
            (std::vector<std::pair<uint64_t, uint32_t>>{{3, 0}, {2, 1}, {5, 3}}));
  // N = p still solves (the points are 1 .. p-1 and 0); N > p does not.
  std::vector<uint64_t> w7;
  for (uint64_t x = 1; x <= 7; ++x) w7.push_back((x * x * x) % 7);
  EXPECT_EQ(testing_support::unstopped(interp::dense_interp_or_stop(w7, 7)),
            (std::vector<std::pair<uint64_t, uint32_t>>{{1, 3}}));
  w7.push_back(1);
  EXPECT_TRUE(testing_support::unstopped(interp::dense_interp_or_stop(w7, 7)).empty());
}

}  // namespace
}  // namespace tessaryn::nt
