// The number-field core: what the Python tests do not reach (the rational
// parser and polynomial text on their own, copies and moves of elements,
// fields shared by threads, the discriminant and minimal polynomial in a
// degree-1 field).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "flint/poly.h"
#include "nfield/field.h"

namespace tessaryn::numfield {
namespace {

Rational Q(long n, long d = 1) {
  Rational q;
  mpq_set_si(q.get(), n, static_cast<unsigned long>(d));
  mpq_canonicalize(q.get());
  return q;
}

TEST(NumberField, ParserAcceptsOneGrammar) {
  struct Case {
    const char* text;
    bool ok;
    long n, d;
  };
  const Case cases[] = {{"3", true, 3, 1},      {" -4/6\t", true, -2, 3}, {"+7", true, 7, 1},
                        {"0/5", true, 0, 1},    {"1 / 2", false, 0, 0},  {"1/0", false, 0, 0},
                        {"--1", false, 0, 0},   {"", false, 0, 0},       {"   ", false, 0, 0},
                        {"1/2/3", false, 0, 0}, {"1_000", false, 0, 0},  {"2.5", false, 0, 0},
                        {"a", false, 0, 0},     {"1/", false, 0, 0},     {"/2", false, 0, 0}};
  for (const Case& c : cases) {
    auto q = parse_rational(c.text);
    ASSERT_EQ(q.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*q, Q(c.n, c.d)) << c.text;
    } else {
      EXPECT_EQ(q.error().code(), "E-NUMF-004");
      EXPECT_EQ(q.error().message(), std::string(c.text) + " is not a rational number");
    }
  }
}

TEST(NumberField, PolynomialText) {
  EXPECT_EQ(format_rational_poly(std::vector<Rational>{Q(-2), Q(0), Q(1)}, "x"), "x^2 - 2");
  EXPECT_EQ(format_rational_poly(std::vector<Rational>{Q(1, 2), Q(-3)}, "a"), "-3*a + 1/2");
  EXPECT_EQ(format_rational_poly(std::vector<Rational>{Q(0), Q(0), Q(-1)}, "a"), "-a^2");
  EXPECT_EQ(format_rational_poly(std::vector<Rational>{Q(1), Q(-1), Q(3, 2)}, "a"), "3/2*a^2 - a + 1");
  EXPECT_EQ(format_rational_poly(std::vector<Rational>{}, "a"), "0");
  EXPECT_EQ(format_rational_poly(std::vector<Rational>{Q(0), Q(0)}, ""), "0");
  EXPECT_EQ(format_integer_poly(std::vector<Integer>{Integer(-1), Integer(0), Integer(2)}, "t"), "2*t^2 - 1");
}

TEST(NumberField, ElementsCopyMoveAndOutliveTheirHandles) {
  std::optional<NumberFieldElement> kept;
  {
    auto k = NumberField::from_coeffs(std::vector<std::string>{"-2", "0", "0", "1"});
    ASSERT_TRUE(k);
    EXPECT_EQ(k->polynomial_discriminant(), Integer(-108));
    NumberFieldElement a = k->generator();
    NumberFieldElement b = a;  // a copy is a fresh antic element
    b = *b.mul(a);
    EXPECT_EQ(b.fmt(), "a^2");
    EXPECT_EQ(a.fmt(), "a");
    NumberFieldElement c = std::move(b);
    c = c.mul_same(a);
    EXPECT_TRUE(c.equals(k->from_integer(Integer(2))));
    kept = std::move(c);
  }
  // The element keeps its field alive after every handle is gone.
  EXPECT_EQ(kept->fmt(), "2");
  EXPECT_EQ(kept->field().degree(), 3u);
  EXPECT_EQ(kept->norm(), Q(8));
}

TEST(NumberField, DegreeOneAndConstants) {
  auto k = NumberField::from_rationals(std::vector<Rational>{Q(3), Q(2)});
  ASSERT_TRUE(k);
  EXPECT_EQ(k->degree(), 1u);
  EXPECT_EQ(k->generator().coefficients(), (std::vector<Rational>{Q(-3, 2)}));
  EXPECT_EQ(*k->generator().minimal_polynomial(), (std::vector<Rational>{Q(3, 2), Q(1)}));
  auto e = k->element(std::vector<Rational>{Q(1), Q(1)});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(),
            "element has 2 coefficients but the field has degree 1; an element is a polynomial of degree < 1 in the "
            "generator");
}

TEST(NumberField, FieldsAreSharedAcrossThreads) {
  auto k = NumberField::cyclotomic(7);
  ASSERT_TRUE(k);
  std::vector<std::thread> threads;
  std::vector<std::string> out(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      NumberFieldElement z = k->generator();
      auto p = z.pow(7 + static_cast<uint64_t>(t));
      out[t] = p ? p->fmt() : "refused";
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(out[0], "1");
  EXPECT_EQ(out[1], "a");
  EXPECT_EQ(out[3], "a^3");
}

Integer Z(long v) { return Integer(v); }
Integer power(const Integer& b, unsigned long e) {
  Integer r;
  mpz_pow_ui(r.get(), b.get(), e);
  return r;
}

// disc(x^n + a x + b) = (-1)^(n(n-1)/2) (n^n b^(n-1) + (-1)^(n-1) (n-1)^(n-1) a^n),
// against the prime-by-prime resultant, up to the largest degree a field has.
TEST(NumberField, DiscriminantByPrimesMatchesTheTrinomialFormula) {
  struct Case {
    unsigned long n;
    long a, b;
  };
  for (const Case c : {Case{3, 1, 1}, Case{5, 3, 5}, Case{37, -2, 7}, Case{200, 1, 1}, Case{1024, 1, 1}}) {
    std::vector<Integer> f(c.n + 1);
    f[0] = Z(c.b);
    f[1] = Z(c.a);
    f[c.n] = Z(1);
    Integer lhs = power(Z(static_cast<long>(c.n)), c.n) * power(Z(c.b), c.n - 1);
    Integer rhs = power(Z(static_cast<long>(c.n - 1)), c.n - 1) * power(Z(c.a), c.n);
    Integer want = (c.n - 1) % 2 == 0 ? lhs + rhs : lhs - rhs;
    if ((c.n * (c.n - 1) / 2) % 2 != 0) want = -want;
    auto got = detail::discriminant_by_primes(f);
    ASSERT_TRUE(got) << c.n;
    EXPECT_EQ(*got, want) << c.n;
  }
  // Fields keep the same discriminant whichever road computed it: small ones
  // in one FLINT call, x^1024 + x + 1 prime by prime.
  for (const std::vector<std::string>& coeffs :
       {std::vector<std::string>{"-2", "0", "0", "1"}, std::vector<std::string>{"3", "-1", "0", "5", "7"}}) {
    auto k = NumberField::from_coeffs(coeffs);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->polynomial_discriminant(), *detail::discriminant_by_primes(k->defining_polynomial()));
  }
  std::vector<std::string> big(1025, "0");
  big[0] = big[1] = big[1024] = "1";
  auto k = NumberField::from_coeffs(big);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->polynomial_discriminant(), power(Z(1024), 1024) - power(Z(1023), 1023));
  // The rebuild keeps it without recomputing.
  EXPECT_EQ(k->with_variable("t").polynomial_discriminant(), k->polynomial_discriminant());
  // The constructor switches to primes at degree 64: both sides of the
  // switch, on x^n - x - 1 (irreducible for every n).
  for (unsigned long n : {63ul, 64ul, 128ul, 256ul}) {
    std::vector<std::string> coeffs(n + 1, "0");
    coeffs[0] = coeffs[1] = "-1";
    coeffs[n] = "1";
    auto field = NumberField::from_coeffs(coeffs);
    ASSERT_TRUE(field) << n;
    Integer lhs = power(Z(static_cast<long>(n)), n) * power(Z(-1), n - 1);
    Integer rhs = power(Z(static_cast<long>(n - 1)), n - 1) * power(Z(-1), n);
    Integer want = (n - 1) % 2 == 0 ? lhs + rhs : lhs - rhs;
    if ((n * (n - 1) / 2) % 2 != 0) want = -want;
    EXPECT_EQ(field->polynomial_discriminant(), want) << n;
  }
}

std::vector<Integer> ints(std::initializer_list<long> coeffs) {
  std::vector<Integer> out;
  for (long c : coeffs) out.emplace_back(c);
  return out;
}
std::vector<Integer> product(const std::vector<std::vector<Integer>>& factors) {
  flint::FlintPoly acc = flint::FlintPoly::constant_i64(1);
  for (const auto& f : factors) acc = flint::FlintPoly::mul(acc, flint::FlintPoly::from_integers(f));
  return acc.to_integers();
}
// x^n + a x + b.
std::vector<Integer> trinomial(std::size_t n, long a, long b) {
  std::vector<Integer> f(n + 1);
  f[0] = Z(b);
  f[1] = Z(a);
  f[n] = Z(1);
  return f;
}

// The factor degrees modulo small primes prove irreducibility only when no
// proper factor can exist: every product below, whatever its degrees, and
// every polynomial whose factorisation modulo each prime allows a factor
// of some common degree (x^4 + 1, the Swinnerton-Dyer polynomials, a
// cyclotomic polynomial) are left open; polynomials with the full
// symmetric Galois group (x^n - x - 1) are proved.
TEST(NumberField, DegreePatternsProveOnlyIrreducibility) {
  const std::vector<Integer> sd4 = ints({1, 0, -10, 0, 1});  // sqrt 2 + sqrt 3
  const std::vector<Integer> sd8 = ints({576, 0, -960, 0, 352, 0, -40, 0, 1});
  const std::vector<Integer> sd16 = ints({46225, 0, -5596840, 0, 13950764, 0, -7453176, 0, 1513334, 0, -141912, 0,
                                          6476, 0, -136, 0, 1});
  const std::vector<Integer> phi105 = [] {
    auto k = NumberField::cyclotomic(105);
    return k->defining_polynomial();
  }();
  struct Case {
    const char* name;
    std::vector<Integer> f;
    bool proved;
  };
  const std::vector<Case> cases = {
      // Degrees 2 and 3 (only k = 1 to exclude) by a prime without a root.
      {"x^2 - x - 1", trinomial(2, -1, -1), true},
      {"x^3 - 2", ints({-2, 0, 0, 1}), true},
      {"x^3 - 3x + 1", ints({1, -3, 0, 1}), true},
      {"x^8 - x - 1", trinomial(8, -1, -1), true},
      {"x^20 - x - 1", trinomial(20, -1, -1), true},
      {"x^128 - x - 1", trinomial(128, -1, -1), true},
      {"x^256 - x - 1", trinomial(256, -1, -1), true},
      {"x^4 + 1", ints({1, 0, 0, 0, 1}), false},
      {"SD(2, 3)", sd4, false},
      {"SD(2, 3, 5)", sd8, false},
      {"SD(2, 3, 5, 7)", sd16, false},
      {"Phi_105", phi105, false},
      // Reducible: equal degrees, a linear factor, a square, three factors,
      // many quadratics, factors above the degree where the Frobenius
      // matrix takes over, and a reducible binomial.
      {"(x^4 - x - 1)(x^4 + x - 1)", product({trinomial(4, -1, -1), trinomial(4, 1, -1)}), false},
      {"(x - 3)(x^63 - x - 1)", product({ints({-3, 1}), trinomial(63, -1, -1)}), false},
      {"(x^8 - x - 1)^2", product({trinomial(8, -1, -1), trinomial(8, -1, -1)}), false},
      {"(x^2 + 1)(x^5 - x - 1)(x^9 - x - 1)",
       product({ints({1, 0, 1}), trinomial(5, -1, -1), trinomial(9, -1, -1)}), false},
      {"(x^2 + 1)...(x^2 + 8)", product({ints({1, 0, 1}), ints({2, 0, 1}), ints({3, 0, 1}), ints({4, 0, 1}),
                                          ints({5, 0, 1}), ints({6, 0, 1}), ints({7, 0, 1}), ints({8, 0, 1})}),
       false},
      {"(x^20 - x - 1)(x^20 + x - 1)", product({trinomial(20, -1, -1), trinomial(20, 1, -1)}), false},
      {"(x^10 - x - 1)(x^118 - x - 1)", product({trinomial(10, -1, -1), trinomial(118, -1, -1)}), false},
      {"(x^64 - x - 1)(x^64 + x - 1)", product({trinomial(64, -1, -1), trinomial(64, 1, -1)}), false},
      {"SD(2, 3) SD(2, 5)", product({sd4, ints({9, 0, -14, 0, 1})}), false},
      {"x^8 - 16", ints({-16, 0, 0, 0, 0, 0, 0, 0, 1}), false},
  };
  for (const Case& c : cases) {
    auto got = detail::irreducible_by_degree_patterns(c.f);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.proved) << c.name;
  }
  // Outside degrees 2..=1024 there is nothing to prove.
  EXPECT_FALSE(*detail::irreducible_by_degree_patterns(ints({-1, 1})));
  EXPECT_FALSE(*detail::irreducible_by_degree_patterns(ints({5})));
}

// Fields from polynomials the sieve leaves open are decided by factoring:
// the irreducible ones are fields, the reducible ones are refused naming
// their first factor.
TEST(NumberField, ConstructorFactorsWhatTheSieveLeavesOpen) {
  const auto texts = [](const std::vector<Integer>& f) {
    std::vector<std::string> out;
    for (const Integer& c : f) out.push_back(c.to_string());
    return out;
  };
  const std::vector<Integer> sd16 = ints({46225, 0, -5596840, 0, 13950764, 0, -7453176, 0, 1513334, 0, -141912, 0,
                                          6476, 0, -136, 0, 1});
  auto k = NumberField::from_coeffs(texts(sd16));
  ASSERT_TRUE(k);
  EXPECT_EQ(k->degree(), 16u);
  struct Case {
    std::vector<Integer> f;
    const char* factor;
  };
  const Case cases[] = {
      {product({trinomial(20, -1, -1), trinomial(20, 1, -1)}), "x^20 - x - 1"},
      {product({ints({-3, 1}), trinomial(63, -1, -1)}), "x - 3"},
      {product({trinomial(8, -1, -1), trinomial(8, -1, -1)}), "x^8 - x - 1"},
      {product({sd16, ints({1, 1, 1})}), "x^2 + x + 1"},
  };
  for (const Case& c : cases) {
    auto f = NumberField::from_coeffs(texts(c.f));
    ASSERT_FALSE(f) << c.factor;
    EXPECT_EQ(f.error().code(), "E-NUMF-003");
    const auto* r = f.error().get_if<NumberFieldError::Reducible>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->poly, format_integer_poly(c.f, "x"));
    EXPECT_EQ(r->factor, c.factor);
  }
}

// Norms of large powers go through the prime-by-prime resultant; they must
// equal the power of the norm (taken by antic directly for the small base),
// also with a non-monic defining polynomial and coordinates with
// denominators.
TEST(NumberField, NormsOfLargeElementsAreMultiplicative) {
  std::vector<std::string> f300(301, "0");
  f300[0] = "2";
  f300[300] = "1";
  auto k = NumberField::from_coeffs(f300);
  ASSERT_TRUE(k);
  auto base = k->generator().add(k->one());  // N(a + 1) = f(-1) = 3
  ASSERT_TRUE(base);
  auto x = base->pow(200);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->norm(), Rational(power(Z(3), 200)));

  auto c = NumberField::from_coeffs(std::vector<std::string>{"-3", "0", "0", "2"});  // 2x^3 - 3
  ASSERT_TRUE(c);
  auto y = c->element(std::vector<Rational>{Q(1, 3), Q(1, 3), Q(0)});  // (a + 1)/3
  ASSERT_TRUE(y);
  const Rational ny = *y->norm();  // (5/2) / 27
  EXPECT_EQ(ny, Q(5, 54));
  auto yk = y->pow(3000);
  ASSERT_TRUE(yk);
  Rational want;
  mpz_pow_ui(mpq_numref(want.get()), mpq_numref(ny.get()), 3000);
  mpz_pow_ui(mpq_denref(want.get()), mpq_denref(ny.get()), 3000);
  EXPECT_EQ(yk->norm(), want);
}

// The long operations stop on the caller's budget and give the exact answer
// once it is gone.
TEST(NumberField, PowersNormsAndConstructionStopOnTheBudget) {
  std::vector<std::string> f300(301, "0");
  f300[0] = "2";
  f300[300] = "1";
  auto k = NumberField::from_coeffs(f300);
  ASSERT_TRUE(k);
  const NumberFieldElement base = *k->generator().add(k->one());
  const NumberFieldElement x = *base.pow(400);
  std::vector<std::string> big(1025, "0");
  big[0] = big[1] = big[1024] = "1";
  budget::push_budget(budget::Budget{.max_steps = 5});
  auto p = base.pow(100000);
  auto n = x.norm();
  budget::pop_budget();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().code(), "E-BUDGET-002");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().code(), "E-BUDGET-002");
  budget::request_cancel();
  auto f = NumberField::from_coeffs(big);
  auto n2 = x.norm();
  budget::clear_cancel();
  // The construction's stop is also left pending on the thread.
  const std::optional<budget::BudgetError> left = budget::take_refusal();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->kind(), budget::BudgetError::Kind::Cancelled);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().code(), "E-BUDGET-003");
  ASSERT_FALSE(n2);
  EXPECT_EQ(n2.error().code(), "E-BUDGET-003");
  EXPECT_EQ(x.norm(), Rational(power(Z(3), 400)));
}

// The inverse and the minimal polynomial of a large element run FLINT's long
// calls in a child process: a cancel requested while they work ends them,
// the error is the budget's, and no refusal is left pending on the thread.
TEST(NumberFieldElement, ACancelEndsTheInverseAndTheMinimalPolynomialWithTheRefusalReturned) {
  std::vector<std::string> f300(301, "0");
  f300[0] = "2";
  f300[300] = "1";
  auto k = NumberField::from_coeffs(f300);
  ASSERT_TRUE(k);
  const NumberFieldElement x = *k->generator().add(k->one())->pow(3000);
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"inverse",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = x.inverse();
         if (r) return std::nullopt;
         EXPECT_NE(r.error().budget_refusal(), nullptr) << r.error().message();
         if (r.error().budget_refusal() == nullptr) return std::nullopt;
         return *r.error().budget_refusal();
       }},
      {"minimal_polynomial",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = x.minimal_polynomial();
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  for (const auto& [name, call] : calls) {
    std::thread canceller([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      budget::request_cancel();
    });
    const std::optional<budget::BudgetError> got = call();
    canceller.join();
    budget::clear_cancel();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(got->code(), "E-BUDGET-003") << name;
    EXPECT_FALSE(pending.has_value()) << name;
  }
}

// Under every step limit the construction of a field that the degree
// patterns leave open (so it is factored) answers the field or the stop,
// never another error and never a field with a refusal pending; a refusal
// left pending (the factoriser leaves its stop there) is the stop's own.
TEST(NumberField, TheConstructionAnswersTheFieldOrTheStopUnderEveryStepLimit) {
  const std::vector<std::string> sd16{"46225", "0", "-5596840", "0", "13950764", "0", "-7453176", "0", "1513334",
                                      "0",     "-141912", "0", "6476", "0", "-136", "0", "1"};
  const auto want = NumberField::from_coeffs(sd16);
  ASSERT_TRUE(want);
  int stops = 0, fields = 0;
  for (std::uint64_t steps = 1; steps <= 40; ++steps) {
    budget::push_budget(budget::Budget{.max_steps = steps});
    const auto got = NumberField::from_coeffs(sd16);
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    if (got) {
      ++fields;
      EXPECT_FALSE(pending.has_value()) << steps;
      EXPECT_TRUE(got->equals(*want)) << steps;
      continue;
    }
    ++stops;
    ASSERT_NE(got.error().budget_refusal(), nullptr) << steps << ": " << got.error().message();
    EXPECT_EQ(got.error().code(), "E-BUDGET-002") << steps;
    if (pending) {
      EXPECT_EQ(*pending, *got.error().budget_refusal()) << steps;
    }
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(fields, 0);
}

// A refusal already pending when the constructor is entered is an earlier
// stop: the construction ends with it as the stop value (and leaves it
// pending) instead of factoring on and answering a field.
TEST(NumberField, RefusalPendingAtEntryEndsTheConstruction) {
  // Degree 16, irreducible, left open by the degree patterns: factored.
  const std::vector<std::string> sd16{"46225", "0", "-5596840", "0", "13950764", "0", "-7453176", "0", "1513334",
                                      "0",     "-141912", "0", "6476", "0", "-136", "0", "1"};
  ASSERT_TRUE(NumberField::from_coeffs(sd16));
  const budget::BudgetError earlier = budget::BudgetError::Steps{7, 8};
  budget::record_refusal(earlier);
  auto f = NumberField::from_coeffs(sd16);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().code(), "E-BUDGET-002");
  ASSERT_NE(f.error().budget_refusal(), nullptr);
  EXPECT_EQ(*f.error().budget_refusal(), earlier);
  EXPECT_EQ(pending, earlier);
}

}  // namespace
}  // namespace tessaryn::numfield
