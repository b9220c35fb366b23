// Characteristic roots from the integer factorisation: large rational roots,
// ascending order, multiplicities, the cap on taken roots and the tail rules;
// the particular polynomial checked by applying the operator again; the
// codes and texts of the recurrence refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "poly/ratunipoly.h"
#include "recurrence/errors.h"
#include "recurrence/rsolve.h"

namespace tessaryn::rsolve {
namespace {

// Multiplies out the monic product of (x - r)^m. Coefficients run from the constant term up, so
// {-r, 1} is x - r and the pair (1, 2) gives {1, -2, 1}; an empty list leaves the constant 1.
RatUniPoly product_of_roots(const std::vector<std::pair<Rational, int>>& roots) {
  RatUniPoly p{Rational(1, 1)};
  for (const auto& [r, m] : roots)
    for (int i = 0; i < m; ++i) p = qgcd::mul(p, RatUniPoly{-r, Rational(1, 1)});
  return p;
}

Rational big(std::mt19937_64& rng) {
  // About 20 decimal digits over a small denominator.
  Integer num(static_cast<unsigned long>(rng() >> 1));
  // The start value is below 2^63, but a factor of up to 9 can push it past 64 bits, so the
  // product is formed in Integer.
  num = num * Integer(static_cast<long>(rng() % 9 + 1)) + Integer(static_cast<long>(rng() % 1000));
  if (rng() & 1) num = -num;
  return Rational(num, Integer(static_cast<long>(rng() % 7 + 1)));
}

// The list has 64 roots, as many as are taken before the tail rules of the next test come in. They
// must be distinct: two equal draws would merge into one entry and break the size check. The fixed
// seed keeps the draws repeatable.
TEST(CharacteristicRoots, SixtyFourLargeRationalRootsAscending) {
  std::mt19937_64 rng(11);
  std::vector<std::pair<Rational, int>> roots;
  // Indices 0, 3, ..., 63 give 22 double roots and the other 42 are simple, so the product has
  // degree 44 + 42 = 86.
  for (int i = 0; i < 64; ++i) roots.emplace_back(big(rng), i % 3 == 0 ? 2 : 1);
  // A non-monic scale must not matter.
  const RatUniPoly chi = qgcd::scale(product_of_roots(roots), Rational(-5, 3));
  auto got = characteristic_roots(chi);
  ASSERT_TRUE(got) << got.error().message();
  // The answer is expected in ascending order, so the pairs are sorted by exact value, each
  // multiplicity moving with its root, and can then be compared index by index.
  std::sort(roots.begin(), roots.end(),
            [](const auto& a, const auto& b) { return mpq_cmp(a.first.get(), b.first.get()) < 0; });
  ASSERT_EQ(got->size(), roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    EXPECT_EQ(mpq_cmp((*got)[i].root.get(), roots[i].first.get()), 0) << i;
    EXPECT_EQ((*got)[i].multiplicity, static_cast<uint64_t>(roots[i].second)) << i;
  }
}

TEST(CharacteristicRoots, CapAndTails) {
  auto roots_1_to = [](int k) {
    std::vector<std::pair<Rational, int>> r;
    for (int i = 1; i <= k; ++i) r.emplace_back(Rational(i, 1), 1);
    return r;
  };
  // 65 and 66 roots: the roots past the cap come back from the linear and
  // quadratic tails; 67 leave a cubic tail.
  for (int k : {65, 66}) {
    auto got = characteristic_roots(product_of_roots(roots_1_to(k)));
    ASSERT_TRUE(got) << k << ": " << got.error().message();
    ASSERT_EQ(got->size(), static_cast<std::size_t>(k));
    // Beyond the count, this checks that the roots lie in 1..k; their order is left open here.
    for (int i = 0; i < k; ++i) {
      Rational r = (*got)[i].root;
      EXPECT_GE(mpq_cmp_si(r.get(), 1, 1), 0);
      EXPECT_LE(mpq_cmp_si(r.get(), k, 1), 0);
    }
  }
  // With 64 roots taken, 67 - 64 = 3 remain. That cubic would split into rational linear factors
  // and is still refused: the cap decides, not the kind of root.
  auto three = characteristic_roots(product_of_roots(roots_1_to(67)));
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().message(), "rsolve: unsupported: characteristic leftover degree 3");

  struct Case {
    RatUniPoly chi;
    const char* text;
  };
  const Rational z, one(1, 1), m1(-1, 1), two(2, 1), m2(-2, 1);
  // x^3 - 2 and x^4 - 2 have no rational root, so the whole polynomial is left over. x^3 - 2x
  // gives up the root 0 and leaves x^2 - 2, whose roots are real but irrational. x^3 + 1 gives up
  // -1 and leaves x^2 - x + 1 with discriminant 1 - 4 = -3, hence the complex text.
  const std::vector<Case> refused = {
      {{m2, z, z, one}, "rsolve: unsupported: characteristic leftover degree 3"},                  // x^3 - 2
      {{z, m2, z, one}, "rsolve: unsupported: order-3+ with irreducible quadratic characteristic tail"},  // x^3 - 2x
      {{one, z, z, one}, "rsolve: unsupported: complex characteristic roots"},                     // x^3 + 1
      {{m2, z, z, z, one}, "rsolve: unsupported: characteristic leftover degree 4"},              // x^4 - 2
  };
  for (const auto& c : refused) {
    auto r = characteristic_roots(c.chi);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().code(), "E-RSOLVE-004");
    EXPECT_EQ(r.error().message(), c.text);
  }
  // x^3 - 3x^2 + 3x - 1: the triple root 1.
  auto triple = characteristic_roots({m1, Rational(3, 1), Rational(-3, 1), one});
  ASSERT_TRUE(triple);
  // A repeated root is one entry carrying its multiplicity, not three equal entries.
  ASSERT_EQ(triple->size(), 1u);
  EXPECT_EQ((*triple)[0].multiplicity, 3u);
  // A constant has no roots.
  auto none = characteristic_roots({two});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Compares exactly, sizes first, so a zero left at the top of one polynomial counts as a
// difference. Both sides must come trimmed.
bool same(const RatUniPoly& a, const RatUniPoly& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (mpq_equal(a[i].get(), b[i].get()) == 0) return false;
  return true;
}

// L[p](n) = sum_k c[k] p(n - k).
RatUniPoly apply_operator(const std::vector<Rational>& c, const RatUniPoly& p) {
  RatUniPoly acc;
  // Adds p shifted back by k, weighted with c[k]. For c = {1, -2} and p = n the sum is n - 2(n -
  // 1) = 2 - n.
  for (std::size_t k = 0; k < c.size(); ++k)
    acc = qgcd::add(acc, qgcd::scale(qgcd::compose_linear(p, Rational(1, 1), Rational(-static_cast<long>(k), 1L)), c[k]));
  return acc;
}

// A particular solution need not be unique: when 1 is a characteristic root, adding a constant to
// p changes nothing. The test therefore substitutes p back instead of comparing it with a stored
// polynomial.
TEST(ParticularPolynomial, SolvesTheRecurrenceUpToTheDegreeLimits) {
  std::mt19937_64 rng(5);
  auto random_poly = [&](int d) {
    RatUniPoly p;
    for (int i = 0; i <= d; ++i) p.emplace_back(static_cast<long>(rng() % 21) - 10, static_cast<long>(rng() % 5 + 1));
    // The leading coefficient is redrawn from 1 to 9 because the loop can produce 0 there, which
    // would lower the degree that the limits below depend on.
    p.back() = Rational(static_cast<long>(rng() % 9 + 1), 1L);
    return p;
  };
  const Rational one(1, 1);
  struct Case {
    std::vector<Rational> c;
    int degree;
  };
  // The limits apply to the degree of the solution: 40 for order 1 and 42 for order 2. A root 1
  // raises that degree by its multiplicity, so the largest right-hand sides are 40 and 39 for
  // order 1, and 42, 41 and 40 for order 2. The root 1 shows as coefficients that sum to 0, as in
  // 1 - 3 + 2.
  const std::vector<Case> cases = {
      {{one, Rational(-2, 1)}, 40},                    // order 1, rho = 2: degree 40 is solved
      {{one, Rational(-1, 1)}, 39},                    // rho = 1: one degree higher, up to 40
      {{one, Rational(1, 3)}, 7},
      {{one, Rational(-1, 1), Rational(-1, 1)}, 42},   // order 2 without the root 1
      {{one, Rational(-5, 1), Rational(6, 1)}, 6},
      {{one, Rational(-2, 1), one}, 1},                // 1 a double root: degree d + 2
      {{one, Rational(-2, 1), one}, 40},               // ... up to 40
      {{one, Rational(-3, 1), Rational(2, 1)}, 5},     // 1 a simple root (roots 1, 2): degree d + 1
      {{one, Rational(-3, 1), Rational(2, 1)}, 41},
  };
  for (const auto& cs : cases) {
    const RatUniPoly rhs = random_poly(cs.degree);
    auto p = particular_polynomial(cs.c, rhs);
    ASSERT_TRUE(p.has_value()) << cs.degree << ": " << p.error().message();
    EXPECT_TRUE(same(apply_operator(cs.c, *p), rhs)) << cs.degree;
  }
  struct Refused {
    std::vector<Rational> c;
    int degree;
    const char* text;
  };
  // Each row is one degree past its limit: the solutions would need degree 39 + 2 = 41 or 41 for
  // order 1, and 43 or 41 + 2 = 43 for order 2.
  const std::vector<Refused> refused = {
      {{one, Rational(-1, 1)}, 40, "rsolve: unsupported: particular solution (order 1) failed"},
      {{one, Rational(-2, 1)}, 41, "rsolve: unsupported: particular solution (order 1) failed"},
      {{one, Rational(-1, 1), Rational(-1, 1)}, 43, "rsolve: unsupported: particular solution (order 2) failed"},
      {{one, Rational(-2, 1), one}, 41, "rsolve: unsupported: particular solution (order 2) failed"},
  };
  for (const auto& r : refused) {
    auto p = particular_polynomial(r.c, random_poly(r.degree));
    ASSERT_FALSE(p.has_value()) << r.text;
    EXPECT_EQ(p.error().message(), r.text);
  }
}

// Every kind of refusal with its code and whole text: rsolve's, whose
// non-linear refusal adds an optional detail after a dash, and those of the
// order-1/2 closed forms, one sentence per condition that fails (the zero
// leading coefficient names u(n+order)).
TEST(RecurrenceRefusals, CodesAndTexts) {
  struct Case {
    std::string code, message;
    std::string_view want_code, want;
  };
  // Generic, so that both error types fit one table. The code is copied into a string because the
  // error passed in is a temporary, gone before the loop reads the row.
  auto row = [](const auto& e, std::string_view code, std::string_view text) {
    return Case{std::string(e.code()), e.message(), code, text};
  };
  using recurrence::LinearRecurrenceError;
  using Reason = LinearRecurrenceError::Reason;
  // For an unsupported order the Reason selects the sentence while the code stays E-REC-001. The
  // discriminant is handed over as text and appears in the message unchanged.
  const Case cases[] = {
      row(RsolveError::invalid("no sequence term in equation"), "E-RSOLVE-001",
          "rsolve: no sequence term in equation"),
      row(RsolveError::non_linear(), "E-RSOLVE-002", "rsolve: nonlinear term in sequence variable"),
      row(RsolveError::non_linear("the addend f(n)^2 is a power of f"), "E-RSOLVE-002",
          "rsolve: nonlinear term in sequence variable — the addend f(n)^2 is a power of f"),
      row(RsolveError::non_polynomial_rhs("exponent is not a constant integer"), "E-RSOLVE-003",
          "rsolve: non-polynomial rhs: exponent is not a constant integer"),
      row(RsolveError::unsupported("complex roots"), "E-RSOLVE-004", "rsolve: unsupported: complex roots"),
      row(RsolveError::initial_values("need 2 initial values for order 2, got 1"), "E-RSOLVE-005",
          "rsolve: initial values: need 2 initial values for order 2, got 1"),
      row(LinearRecurrenceError::unsupported_order(7), "E-REC-001",
          "recurrence order 7 is not supported: the order must be 1 or 2"),
      row(LinearRecurrenceError::unsupported_order(2, Reason::ZeroLeading), "E-REC-001",
          "recurrence order 2 is not supported with a zero leading coefficient: the coefficient of u(n+2) must not "
          "be 0"),
      row(LinearRecurrenceError::unsupported_order(2, Reason::ComplexRoots, "-3/4"), "E-REC-001",
          "recurrence order 2 is not supported with complex characteristic roots (the discriminant -3/4 is "
          "negative): only real roots have a closed form here"),
      row(LinearRecurrenceError::unsupported_order(2, Reason::ZeroDoubleRoot), "E-REC-001",
          "recurrence order 2 is not supported with the double characteristic root 0 (the coefficients of u(n) and "
          "u(n+1) are both 0): the closed form (u(0) + n*t)*r^n needs a root r other than 0"),
      row(LinearRecurrenceError::initial_count(2, 3), "E-REC-002", "expected 2 initial value(s), got 3"),
  };
  // Each check prints the other expected field, so a failure identifies its row.
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.want_code) << c.want;
    EXPECT_EQ(c.message, c.want) << c.want_code;
  }
}

}  // namespace
}  // namespace tessaryn::rsolve
