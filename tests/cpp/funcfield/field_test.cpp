// The hyperelliptic function field record: construction from a model or a
// radicand, normalisation, genus, point tests, texts and refusals.
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "funcfield/field.h"

namespace tessaryn::funcfield::field_test {
namespace {

// Builds curves y² = a(x) from coefficient lists, constant term first, and checks how a model is
// reduced to a squarefree radicand along with the scale and square factor that link the two.
// `from_coeffs` starts from a quadratic in y and works through its discriminant, while
// `hyperelliptic` starts from the radicand; both must meet at the same normalised curve. Genus,
// point tests and texts are then read from that curve. The remaining tests pin the refusal codes
// and exact messages, and keep ordinary refusals apart from budget stops.
RatUniPoly Q(std::initializer_list<std::pair<long, long>> cs) {
  RatUniPoly p;
  for (auto [n, d] : cs) p.push_back(Rational(n, d));
  return p;
}
RatUniPoly Z(std::initializer_list<long> cs) {
  RatUniPoly p;
  for (long c : cs) p.push_back(Rational(c, 1));
  return p;
}

TEST(FunctionField, ModelFromCoefficientsMatchesRadicand) {
  // The list holds the coefficients of y⁰, y¹ and y², so this is y² − (x³ + 1). Its discriminant
  // is 4(x³ + 1), and removing the square 4 gives the scale 1/2 expected below.
  auto F = FunctionField::from_coeffs({Z({-1, 0, 0, -1}), {}, Z({1})});
  auto G = FunctionField::hyperelliptic(Z({1, 0, 0, 1}));
  ASSERT_TRUE(F && G);
  EXPECT_TRUE(F->equals(*G));
  EXPECT_EQ(F->genus(), 1u);
  EXPECT_EQ(F->normalisation_record().scale, Rational(1, 2));
  // The substitution works out to Y = (2y)/2 = y, yet the record still counts as not normalised
  // because its scale is 1/2 and not 1.
  EXPECT_FALSE(F->is_normalised());
  // The degree −1 stands for the zero polynomial c₁.
  EXPECT_EQ(F->normalisation(), "Y = 1/2·(2·1·y + c₁(x)) / b(x), with deg c₁ = -1 and deg b = 0");
  EXPECT_TRUE(G->is_normalised());
  EXPECT_EQ(G->normalisation(), "Y = y (identity)");
  EXPECT_EQ(G->fmt(), "y² = x^3 + 1");
}

TEST(FunctionField, GenusAndModelTable) {
  // Radicand, expected curve, genus, parity and scale k. The genus is ⌊(deg a − 1)/2⌋ of the
  // normalised curve, so degree 7 gives 3 and degrees 3 and 4 both give 1; `imaginary` means odd
  // degree. Constants lose just their square part: 4x³ + 4 becomes x³ + 1 with k = 1/2, while 2x³
  // + 2 stays as it is. Denominators are cleared by a square too, so (x³ + 1)/4 needs k = 2.
  struct Case {
    RatUniPoly a;
    RatUniPoly normalised;
    uint64_t genus;
    bool imaginary;
    Rational scale;
  };
  const Case cases[] = {
      {Z({0, 1}), Z({0, 1}), 0, true, Rational(1, 1)},
      {Z({1, 0, 1}), Z({1, 0, 1}), 0, false, Rational(1, 1)},
      {Z({1, 0, 0, 0, 0, 1}), Z({1, 0, 0, 0, 0, 1}), 2, true, Rational(1, 1)},
      {Z({1, 0, 0, 0, 1}), Z({1, 0, 0, 0, 1}), 1, false, Rational(1, 1)},
      {Z({-1, 0, 0, -1}), Z({-1, 0, 0, -1}), 1, true, Rational(1, 1)},
      {Q({{1, 4}, {0, 1}, {0, 1}, {1, 4}}), Z({1, 0, 0, 1}), 1, true, Rational(2, 1)},
      {Z({2, 0, 0, 2}), Z({2, 0, 0, 2}), 1, true, Rational(1, 1)},
      {Z({4, 0, 0, 4}), Z({1, 0, 0, 1}), 1, true, Rational(1, 2)},
      // x^2·(x^3 + 1): the square factor x leaves a = x^3 + 1.
      {Z({0, 0, 1, 0, 0, 1}), Z({1, 0, 0, 1}), 1, true, Rational(1, 1)},
      // 12x + 12 = 2^2·3(x + 1).
      {Z({12, 12}), Z({3, 3}), 0, true, Rational(1, 2)},
      {Z({0, -8}), Z({0, -2}), 0, true, Rational(1, 2)},
      {Z({1, 0, 0, 0, 0, 0, 0, 1}), Z({1, 0, 0, 0, 0, 0, 0, 1}), 3, true, Rational(1, 1)},
  };
  for (const Case& c : cases) {
    auto F = FunctionField::hyperelliptic(c.a);
    ASSERT_TRUE(F) << F.error().text;
    EXPECT_TRUE(qgcd::equal(F->curve(), c.normalised)) << F->fmt();
    // The genus depends on the reduced curve, not the input: x⁵ + x² has degree 5 but reduces to
    // x³ + 1, so it has genus 1.
    EXPECT_EQ(F->genus(), c.genus) << F->fmt();
    EXPECT_EQ(F->is_imaginary(), c.imaginary) << F->fmt();
    EXPECT_EQ(F->normalisation_record().scale, c.scale) << F->fmt();
    // W = k·y / b: W^2 = k^2·D / b^2 = a.
    const auto& n = F->normalisation_record();
    // Ties the recorded k and b to the input without trusting the table. For 12x + 12, k = 1/2
    // gives (12x + 12)/4 = 3x + 3 with b = 1; for x⁵ + x², k = 1 and b = x.
    RatUniPoly lhs = qgcd::scale(c.a, n.scale * n.scale);
    RatUniPoly rhs = qgcd::mul_charged(qgcd::mul_charged(F->curve(), n.b), n.b);
    EXPECT_TRUE(qgcd::equal(qgcd::trimmed(lhs), qgcd::trimmed(rhs))) << F->fmt();
  }
}

TEST(FunctionField, SquarefreeSplitRecoversDiscriminant) {
  // (x - 1)^3 (x + 2)^2 (x^2 + 1) · 5
  RatUniPoly D = Z({5});
  for (auto f : {Z({-1, 1}), Z({-1, 1}), Z({-1, 1}), Z({2, 1}), Z({2, 1}), Z({1, 0, 1})}) D = qgcd::mul_charged(D, f);
  // The split returns R and S with D = R·S² and R squarefree. An odd power leaves one factor
  // behind: (x − 1)³ puts x − 1 in both R and S, (x + 2)² puts x + 2 in S alone, and x² + 1 stays
  // in R.
  auto split = util::squarefree_split(D);
  ASSERT_TRUE(split);
  auto [R, S] = *split;
  EXPECT_TRUE(qgcd::equal(R, qgcd::mul_charged(Z({5}), qgcd::mul_charged(Z({-1, 1}), Z({1, 0, 1})))));
  EXPECT_TRUE(qgcd::equal(S, qgcd::mul_charged(Z({-1, 1}), Z({2, 1}))));
  // For 3x⁴ nothing but the constant remains in R. The 3 must go there, as it is not a rational
  // square, and S is x².
  auto split2 = util::squarefree_split(Z({0, 0, 0, 0, 3}));
  ASSERT_TRUE(split2);
  auto [R2, S2] = *split2;
  EXPECT_TRUE(qgcd::equal(R2, Z({3})));
  EXPECT_TRUE(qgcd::equal(S2, Z({0, 0, 1})));
}

TEST(FunctionField, LargePrimeSquareStaysInContent) {
  // 1000003 is prime and above the trial bound: its square stays in a.
  const long p = 1000003;
  // p² is 1000006000009, which needs a `long` wider than 32 bits. Factoring out squares is
  // bounded, so a large repeated prime is left in the radicand and the scale stays 1.
  auto F = FunctionField::hyperelliptic(Z({p * p, 0, 0, p * p}));
  ASSERT_TRUE(F);
  EXPECT_EQ(F->curve()[0], Rational(p * p, 1));
  EXPECT_EQ(F->normalisation_record().scale, Rational(1, 1));
}

TEST(FunctionField, PointsAndBranchPoints) {
  auto F = FunctionField::hyperelliptic(Z({1, 0, 0, 1}));
  ASSERT_TRUE(F);
  // Membership is y² = a(x): (0, ±1) gives 1 = 1 and (2, 3) gives 9 = 8 + 1, but (1, 1) gives 1 ≠
  // 2.
  EXPECT_TRUE(F->contains_point(Rational(0, 1), Rational(1, 1)));
  EXPECT_TRUE(F->contains_point(Rational(0, 1), Rational(-1, 1)));
  EXPECT_FALSE(F->contains_point(Rational(1, 1), Rational(1, 1)));
  EXPECT_TRUE(F->contains_point(Rational(2, 1), Rational(3, 1)));
  // A branch point is a root of a: a(−1) = 0, while a(0) = 1.
  EXPECT_TRUE(F->is_branch_point(Rational(-1, 1)));
  EXPECT_FALSE(F->is_branch_point(Rational(0, 1)));
  auto H = FunctionField::hyperelliptic(Z({0, -1, 0, 1}));
  ASSERT_TRUE(H);
  // A coefficient of 1 is dropped from the text, but −1 is written out as a factor, and terms are
  // joined by plus signs whatever their sign.
  EXPECT_EQ(H->fmt(), "y² = x^3 + -1·x");
  // 2x^3 - 3/2·x + 1 = (8x^3 - 6x + 4) / 2^2.
  EXPECT_EQ(FunctionField::hyperelliptic(Q({{1, 1}, {-3, 2}, {0, 1}, {2, 1}}))->fmt(), "y² = 8·x^3 + -6·x + 4");
  // 2(x + 1)(x - 1/2)^2 keeps only 2x + 2.
  EXPECT_EQ(FunctionField::hyperelliptic(Q({{1, 2}, {-3, 2}, {0, 1}, {2, 1}}))->fmt(), "y² = 2·x + 2");
}

TEST(FunctionField, Refusals) {
  const std::string head = "not a supported curve model: ";
  const std::string tail = ". This module implements ℚ(x)[y]/(y² − a(x)) with a squarefree of degree ≥ 1";
  // `inner` is the part of the message that varies; the loop puts the fixed head and tail around
  // it. The rows cover a wrong degree in y, including empty or zero lists, which count as degree
  // −1, and a y² coefficient that depends on x. They also cover a discriminant that vanishes or is
  // a square: y² − 4 has discriminant 16, which reduces to the constant 1.
  struct Case {
    std::vector<RatUniPoly> coeffs;
    std::string inner;
  };
  const Case cases[] = {
      {{Z({1}), {}, {}, Z({1})}, "deg_y f = 3, but only quadratic models (deg_y f = 2) are implemented"},
      {{}, "deg_y f = -1, but only quadratic models (deg_y f = 2) are implemented"},
      {{{}, {}}, "deg_y f = -1, but only quadratic models (deg_y f = 2) are implemented"},
      {{Z({1}), {}, Z({0, 1})}, "the y² coefficient has degree 1 in x; only a non-zero rational constant is accepted"},
      {{Z({0, 0, 1}), Z({0, -2}), Z({1})},
       "the discriminant c₁² − 4c₂c₀ is identically zero, so f is a perfect square and defines a double line, not a "
       "curve"},
      {{Z({-4}), {}, Z({1})},
       "after removing square factors the discriminant is the constant 1, so y is algebraic over ℚ and f factors over a "
       "quadratic number field; this is not a function field of a curve"},
      // y^2 - x^2 (x - 1)^2.
      {{qgcd::scale(qgcd::mul_charged(Z({0, -1, 1}), Z({0, -1, 1})), Rational(-1, 1)), {}, Z({1})},
       "after removing square factors the discriminant is the constant 1, so y is algebraic over ℚ and f factors over a "
       "quadratic number field; this is not a function field of a curve"},
  };
  for (const Case& c : cases) {
    auto F = FunctionField::from_coeffs(c.coeffs);
    ASSERT_FALSE(F) << c.inner;
    EXPECT_EQ(F.error().code(), "E-FFLD-001");
    // The whole text is compared, so rewording a refusal means changing this table as well.
    EXPECT_EQ(F.error().text, head + c.inner + tail);
  }
  // An even-degree curve is a valid field and is built without error. The refusal comes later,
  // from operations that call `require_imaginary` with their own name for the message.
  auto R = FunctionField::hyperelliptic(Z({1, 0, 0, 0, 1}));
  ASSERT_TRUE(R);
  auto e = R->require_imaginary("riemann_roch");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code(), "E-FFLD-002");
  EXPECT_EQ(e.error().text,
            "`riemann_roch` is implemented only for the imaginary (odd-degree) hyperelliptic model; `deg a = 4` is even, "
            "so the curve has two places above x = ∞ and no single rational base point (the genus, 1, is still "
            "available)");
  auto I = FunctionField::hyperelliptic(Z({1, 0, 0, 1}));
  EXPECT_TRUE(I->require_imaginary("Divisor"));
  // The message prints the receiver's curve first and the argument's second, so swapping the two
  // would change the expected text.
  auto d = I->ensure_same_curve(*R);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().code(), "E-FFLD-009");
  EXPECT_EQ(d.error().text,
            "these objects live on different curves (y² = x^3 + 1 and y² = x^4 + 1); divisors and classes can only be "
            "combined within one function field");
}

// The refusals made around a detail text, each frame with its code; none
// carries a stop.
TEST(FunctionField, RefusalFramesAroundTheirDetail) {
  struct Case {
    FunctionFieldError error;
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {FunctionFieldError::too_large("the multiplier 2^70 exceeds a machine word"), "E-FFLD-010",
       "too large for this implementation: the multiplier 2^70 exceeds a machine word"},
      {FunctionFieldError::withheld("dim L(D) = 3 exceeds deg D + 1 = 2"), "E-FFLD-011",
       "a result was computed and then withheld because it failed its own consistency check: dim L(D) = 3 exceeds "
       "deg D + 1 = 2"},
      {FunctionFieldError::non_rational("the numerator has a norm that does not split"), "E-FFLD-003",
       "a place of degree > 1 appears (the numerator has a norm that does not split); only ℚ-rational places (α, β) "
       "and the place at infinity can be represented here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.text);
    // A null pointer here is how a caller tells a mathematical refusal from a computation that was
    // halted by its budget.
    EXPECT_EQ(c.error.budget_refusal(), nullptr);
    EXPECT_EQ(c.error.budget_refusal(), nullptr);
  }
}

// A stop is its own kind, with the refusal's code and text, whatever the
// refusal.
TEST(FunctionField, StopCarriesItsRefusal) {
  const budget::BudgetError refusals[] = {
      budget::BudgetError(budget::BudgetError::Cancelled{}),
      budget::BudgetError(budget::BudgetError::Steps{100, 101}),
      budget::BudgetError(budget::BudgetError::Memory{1 << 20, 1 << 21}),
  };
  for (const budget::BudgetError& refusal : refusals) {
    // The wrapper must keep the original refusal retrievable, and its code and message must be the
    // refusal's own, with no function-field frame around them.
    const FunctionFieldError e = FunctionFieldError::stopped(refusal);
    EXPECT_EQ(e.kind, FunctionFieldErrorKind::Stopped);
    EXPECT_NE(e.budget_refusal(), nullptr);
    // The fatal form is needed because the next line dereferences the pointer.
    ASSERT_NE(e.budget_refusal(), nullptr);
    EXPECT_EQ(*e.budget_refusal(), refusal);
    EXPECT_EQ(e.code(), refusal.code());
    EXPECT_EQ(e.message(), refusal.message());
  }
}

}  // namespace
}  // namespace tessaryn::funcfield::field_test
