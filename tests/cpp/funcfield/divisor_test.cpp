// Places, divisors on a field, their texts and order; elements and the
// divisors of functions.
#include <gtest/gtest.h>

#include "funcfield/divisor.h"
#include "funcfield/divisor_record.h"
#include "funcfield/element.h"
#include "support.h"

namespace tessaryn::funcfield::divisor_test {
namespace {

using namespace testing;

// Checks divisors on y² = a(x) from construction through canonical order, arithmetic and
// comparison, then derives divisors from functions (p + q·y)/d. Curves come from `hyp`, with
// coefficients listed from the constant term up, and terms pass through `make_divisor`, which
// tests them against the curve and merges them. Refusals come back as empty results carrying a
// code and message, so results are asserted before they are read. The text form stands in for the
// whole sorted term list in many checks, so a change to ordering or formatting shows up across
// several tests.
TEST(FunctionFieldDivisor, ConstructionMergesAndChecks) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));
  // The multiplicities 2 and −2 at one place sum to 0, and the merged term has to vanish for the
  // result to count as zero.
  auto zero = make_divisor(F, T({{pt(0, 1), 2}, {pt(0, 1), -2}}));
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->is_zero());
  auto two = make_divisor(F, T({{pt(0, 1), 1}, {pt(0, 1), 1}}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->fmt(), "2·(0, 1)");
  // The first place off the curve is refused even when a later term cancels it.
  auto off = make_divisor(F, T({{pt(1, 1), 1}, {pt(1, 1), -1}}));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().code(), "E-FFLD-004");
  EXPECT_EQ(off.error().message(), "(1, 1) is not on the curve: y² ≠ a(x)");
  // Degree 4 is even, so even the empty divisor is refused on this curve. The message names the
  // refused operation, here `Divisor`.
  auto real = zero_divisor(hyp(Z({1, 0, 0, 0, 1})));
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error().code(), "E-FFLD-002");
  EXPECT_NE(real.error().message().find("`Divisor`"), std::string::npos);
}

TEST(FunctionFieldDivisor, CanonicalOrderTextsAndArithmetic) {
  const FunctionField F = hyp(Z({0, 3, 0, 1}));  // y² = x³ + 3x
  // The terms are given out of order on purpose: finite places must come back sorted by x, with
  // infinity last. The degree is 3 − 4 + 1 = 0.
  auto D = make_divisor(F, T({{pt(1, 2), 3}, {Place::infinity(), -4}, {pt(0, 0), 1}}));
  ASSERT_TRUE(D);
  const auto support = D->support();
  ASSERT_EQ(support.size(), 3u);
  EXPECT_EQ(support[0], pt(0, 0));
  EXPECT_EQ(support[1], pt(1, 2));
  EXPECT_TRUE(support[2].is_infinite());
  EXPECT_EQ(D->fmt(), "(0, 0) + 3·(1, 2) + -4·∞");
  EXPECT_EQ(D->degree(), Integer(0));
  // (5, 7) is not on this curve, since 49 ≠ 125 + 15. Asking for its coefficient still gives 0 and
  // not a refusal.
  EXPECT_EQ(D->coefficient(pt(5, 7)), Integer(0));
  EXPECT_TRUE(D->scale(Integer(0)).is_zero());
  EXPECT_TRUE(add_divisors(*D, D->neg())->is_zero());
  // The involution maps (x, y) to (x, −y) and fixes infinity, so applying it twice must restore
  // the divisor.
  EXPECT_TRUE(Divisor::eq(D->involution().involution(), *D));
  EXPECT_EQ(D->involution().fmt(), "(0, 0) + 3·(1, -2) + -4·∞");
  EXPECT_EQ(Place::finite(R(1, 2), R(-3)).fmt(), "(1/2, -3)");
  EXPECT_EQ(Place::infinity().fmt(), "∞");
  EXPECT_TRUE(Place::infinity().is_ramified());
  // A place carries no curve, so (7, 0) needs no membership test: y = 0 alone makes it ramified,
  // and negating y leaves it unchanged.
  EXPECT_TRUE(pt(7, 0).is_ramified());
  EXPECT_EQ(pt(7, 0).involution(), pt(7, 0));
}

TEST(FunctionFieldDivisor, PartialOrderAndCurves) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));
  const Divisor P = *make_divisor(F, T({{pt(0, 1), 1}})), Q = *make_divisor(F, T({{pt(0, -1), 1}}));
  const Divisor PQ = *add_divisors(P, Q);
  // The order compares coefficients place by place. P ≤ P + Q holds at both places, while P and Q
  // each exceed the other at one place, which makes them incomparable.
  EXPECT_EQ(Divisor::partial_cmp(P, PQ), DivisorOrder::Less);
  EXPECT_EQ(Divisor::partial_cmp(PQ, P), DivisorOrder::Greater);
  EXPECT_EQ(Divisor::partial_cmp(P, Q), DivisorOrder::Incomparable);
  EXPECT_EQ(Divisor::partial_cmp(P, P), DivisorOrder::Equal);
  // Same terms on another curve: unequal, incomparable, not addable.
  const FunctionField G = hyp(Z({1, 1, 0, 1}));
  // (0, 1) lies on both curves because both radicands equal 1 at x = 0. The terms therefore agree
  // and the curve alone decides the results below.
  const Divisor P2 = *make_divisor(G, T({{pt(0, 1), 1}}));
  EXPECT_FALSE(Divisor::eq(P, P2));
  EXPECT_EQ(Divisor::partial_cmp(P, P2), DivisorOrder::Incomparable);
  auto s = add_divisors(P, P2);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code(), "E-FFLD-009");
  // Two input models with one normalised curve combine.
  const FunctionField H = *FunctionField::from_coeffs({Z({-1, 0, 0, -1}), {}, Z({1})});
  // H comes from y² − x³ − 1 and needs a rescaling step to reach x³ + 1, yet adding succeeds
  // because the normalised curves agree, not the input models.
  EXPECT_TRUE(add_divisors(P, *make_divisor(H, T({{pt(0, 1), 1}}))));
}

// Equality of bare records (no curve) walks the terms in canonical order:
// the place, its kind and the multiplicity all count.
TEST(FunctionFieldDivisor, RecordEqualityTermByTerm) {
  const Place inf = Place::infinity();
  // Brace initialisation bypasses `make_divisor`, so nothing sorts, merges or checks these terms:
  // they must be written in canonical order by hand. The second member, the curve, is left empty.
  Divisor a{{{pt(0, 1), Integer(2)}, {inf, Integer(-2)}}, {}};
  Divisor same = a;
  Divisor mult{{{pt(0, 1), Integer(3)}, {inf, Integer(-2)}}, {}};
  Divisor neg_y{{{pt(0, -1), Integer(2)}, {inf, Integer(-2)}}, {}};
  // Multiplicities match those of `a`, but the last place is finite where `a` has infinity.
  Divisor finite_last{{{pt(0, 1), Integer(2)}, {pt(5, 1), Integer(-2)}}, {}};
  // The terms form a prefix of those of `a`, so the comparison must also notice the differing
  // length.
  Divisor shorter{{{pt(0, 1), Integer(2)}}, {}};
  EXPECT_TRUE(Divisor::eq(a, same));
  EXPECT_FALSE(Divisor::eq(a, mult));
  EXPECT_FALSE(Divisor::eq(a, neg_y));
  EXPECT_FALSE(Divisor::eq(a, finite_last));
  EXPECT_FALSE(Divisor::eq(a, shorter));
  EXPECT_TRUE(Divisor::eq(Divisor{}, Divisor{}));
}

TEST(FunctionFieldDivisor, CanonicalDivisor) {
  // The expected value is (2g − 2)·∞: genus 1 gives 0, genus 2 gives 2·∞ and genus 0 gives −2·∞.
  EXPECT_EQ(hyp(Z({1, 0, 0, 1})).canonical_divisor()->fmt(), "0");
  EXPECT_EQ(hyp(Z({1, 0, 0, 0, 0, 1})).canonical_divisor()->fmt(), "2·∞");
  EXPECT_EQ(hyp(Z({0, 1})).canonical_divisor()->fmt(), "-2·∞");
  auto real = hyp(Z({1, 0, 0, 0, 1})).canonical_divisor();
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error().code(), "E-FFLD-002");
}

TEST(FunctionFieldElement, DivisorsOfFunctions) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));  // y² = x³ + 1
  const FunctionField C = hyp(Z({0, -1, 0, 1}));  // y² = x³ − x
  // Each row is the function (p + q·y)/d with its expected divisor. For y − 1 on y² = x³ + 1 the
  // norm is 1 − (x³ + 1) = −x³, which gives a triple zero at (0, 1) and a triple pole at infinity.
  // On y² = x³ − x, x has a double zero at the ramified place (0, 0), so x·y vanishes there to
  // order 2 + 1 = 3.
  struct Case {
    const FunctionField* field;
    RatUniPoly p, q, d;
    const char* text;
  } cases[] = {
      {&F, Z({0, 1}), {}, Z({1}), "(0, -1) + (0, 1) + -2·∞"},
      {&F, Z({-2, 1}), {}, Z({1}), "(2, -3) + (2, 3) + -2·∞"},
      {&F, Z({-1}), Z({1}), Z({1}), "3·(0, 1) + -3·∞"},
      {&F, Z({-2, 1}), {}, Z({0, 1}), "-1·(0, -1) + -1·(0, 1) + (2, -3) + (2, 3)"},
      {&F, Z({7}), {}, Z({3}), "0"},
      {&C, {}, Z({1}), Z({1}), "(-1, 0) + (0, 0) + (1, 0) + -3·∞"},
      {&C, {}, Z({0, 1}), Z({1}), "(-1, 0) + 3·(0, 0) + (1, 0) + -5·∞"},
  };
  for (const Case& c : cases) {
    auto e = FunctionFieldElement::with_denominator(*c.field, c.p, c.q, c.d);
    ASSERT_TRUE(e) << c.text << ": " << e.error().message();
    auto D = divisor_of_function(*e);
    ASSERT_TRUE(D) << c.text << ": " << D.error().message();
    EXPECT_EQ(D->fmt(), c.text);
    // A non-zero function has as many zeros as poles. This holds whatever the table says, so it
    // also catches a wrong expected text.
    EXPECT_EQ(D->degree(), Integer(0));
  }
}

TEST(FunctionFieldElement, DivisorRefusals) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));
  // The norm of y is −(x³ + 1) = −(x + 1)(x² − x + 1). The quadratic factor has no rational root,
  // so some zeros of y are not rational places.
  auto y = divisor_of_function(FunctionFieldElement::y(F));
  ASSERT_FALSE(y);
  EXPECT_EQ(y.error().code(), "E-FFLD-003");
  EXPECT_NE(y.error().message().find("the numerator has a norm that does not split"), std::string::npos);
  // Here the norm (x − 1)² does split, but a(1) = 2, so the places above x = 1 have y = ±√2. This
  // is a separate route to the same code.
  auto x1 = divisor_of_function(FunctionFieldElement::make(F, Z({-1, 1}), {}));
  ASSERT_FALSE(x1);
  EXPECT_EQ(x1.error().code(), "E-FFLD-003");
  EXPECT_NE(x1.error().message().find("where a(x) = 2 is not a rational square"), std::string::npos);
  // The zero function has no divisor and gets a code of its own.
  auto z = divisor_of_function(FunctionFieldElement::make(F, {}, {}));
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().code(), "E-FFLD-008");
  auto real = divisor_of_function(FunctionFieldElement::x(hyp(Z({1, 0, 0, 0, 1}))));
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error().code(), "E-FFLD-002");
  // The denominator has two stored coefficients, both zero, so a test for an empty list alone
  // would miss it.
  auto zd = FunctionFieldElement::with_denominator(F, Z({1}), {}, Z({0, 0}));
  ASSERT_FALSE(zd);
  EXPECT_EQ(zd.error().code(), "E-FFLD-001");
  EXPECT_NE(zd.error().message().find("a function-field element cannot have a zero denominator"), std::string::npos);
}

TEST(FunctionFieldElement, ProductsNormsAndEquality) {
  const FunctionField F = hyp(Z({1, 0, 0, 1}));
  const auto y = FunctionFieldElement::y(F);
  // Since y² = a(x), the product must fold back into the p part and leave q empty.
  const auto yy = *y.mul(y);
  EXPECT_EQ(yy.p(), F.curve());
  EXPECT_TRUE(yy.q().empty());
  // The norm is p² − a·q²: for y that is −(x³ + 1), and for x, with q = 0, it is x².
  EXPECT_EQ(y.numerator_norm(), Z({-1, 0, 0, -1}));
  EXPECT_EQ(FunctionFieldElement::x(F).numerator_norm(), Z({0, 0, 1}));
  // Equality compares functions, not representations: 2/2 = 1, but the
  // representation is kept.
  const auto two_halves = *FunctionFieldElement::with_denominator(F, Z({2}), {}, Z({2}));
  EXPECT_EQ(two_halves.d(), Z({2}));
  EXPECT_TRUE(two_halves.equals(FunctionFieldElement::make(F, Z({1}), {})));
  const auto xy_over_x = *FunctionFieldElement::with_denominator(F, {}, Z({0, 1}), Z({0, 1}));
  EXPECT_TRUE(xy_over_x.equals(y));
  EXPECT_FALSE(y.equals(FunctionFieldElement::x(F)));
  // Across curves, equality simply answers false, whereas multiplication below must report an
  // error because it has no value to return.
  EXPECT_FALSE(y.equals(FunctionFieldElement::y(hyp(Z({1, 1, 0, 1})))));
  auto across = y.mul(FunctionFieldElement::y(hyp(Z({1, 1, 0, 1}))));
  ASSERT_FALSE(across);
  EXPECT_EQ(across.error().code(), "E-FFLD-009");
  EXPECT_EQ(FunctionFieldElement::x(F).repr(), "FunctionFieldElement(p=[\"0\", \"1\"], q=[], d=[\"1\"])");
}

TEST(FunctionFieldElement, PartsPowers) {
  const RatUniPoly A = Z({1, 0, 0, 1});
  const ElementParts x{Z({0, 1}), {}, Z({1})};
  // Exponents beyond ±32 must be refused. INT64_MIN has no positive counterpart in its type, so
  // the range test must not rely on negating it.
  EXPECT_FALSE(ElementParts::pow(A, x, 33));
  EXPECT_FALSE(ElementParts::pow(A, x, -33));
  EXPECT_FALSE(ElementParts::pow(A, x, INT64_MIN));
  auto one = ElementParts::pow(A, x, 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->p, Z({1}));
  // Inverting through the norm gives x/x², so the expected 1/x requires the common factor to be
  // cancelled.
  auto inv = ElementParts::pow(A, x, -1);
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->p, Z({1}));
  EXPECT_TRUE(inv->q.empty());
  EXPECT_EQ(inv->d, Z({0, 1}));
  // (1 + y)^3 · (1 + y)^-3 = 1.
  const ElementParts u{Z({1}), Z({1}), Z({1})};
  // (1 + y)^-1 is (1 − y)/(1 − y²) = (1 − y)/(−x³). The negative power therefore brings in powers
  // of x that must cancel completely for p and d to end as 1.
  auto prod = ElementParts::mul(A, *ElementParts::pow(A, u, 3), *ElementParts::pow(A, u, -3));
  EXPECT_EQ(prod.p, Z({1}));
  EXPECT_TRUE(prod.q.empty());
  EXPECT_EQ(prod.d, Z({1}));
}

}  // namespace
}  // namespace tessaryn::funcfield::divisor_test
