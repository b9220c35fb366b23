// The number-field core: what the Python tests do not reach (the rational
// parser and polynomial text on their own, copies and moves of elements,
// fields shared by threads, the discriminant and minimal polynomial in a
// degree-1 field).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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
  EXPECT_EQ(k->generator().minimal_polynomial(), (std::vector<Rational>{Q(3, 2), Q(1)}));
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

}  // namespace
}  // namespace tessaryn::numfield
