// Expressions as Lean terms, names in Lean text, and the shape tests of the
// derivative certificates.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "lean/names.h"
#include "lean/render.h"

namespace tessaryn::render_test {
namespace {

using lean::expr_to_lean;

// Checks the text made from expressions, from single numbers and names up to whole proof terms, by
// exact comparison. Expressions are built in a pool and passed around as ids, so a test must use
// one pool for building and for reading. What cannot be stated over the reals comes out as
// "sorry", while the shape helpers answer with an empty optional or a code. Many expected texts
// depend on the stored order of operands, which is why some tests intern their nodes directly
// instead of calling the pool's add or mul.
struct Pool {
  ExprPool p;
  // The pool must be declared above x and y, because their initializers use it. Both symbols exist
  // before any number a test makes, and this decides the operand order in products such as x * -1.
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId i(int64_t v) { return p.integer_i64(v); }
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, i(k)); }
  ExprId f(std::string_view name, ExprId a) { return p.func(name, {a}); }
};

TEST(LeanRender, NumbersAtTheSigned64BitLimits) {
  Pool t;
  const Integer max = Integer::pow2(63) - Integer(1);
  EXPECT_EQ(expr_to_lean(t.p.integer(max), t.p), "(9223372036854775807 : ℝ)");
  // One past the largest signed 64-bit value is refused, while -2^63 on the next line still fits
  // and is written out.
  EXPECT_EQ(expr_to_lean(t.p.integer(Integer::pow2(63)), t.p), "sorry");
  EXPECT_EQ(expr_to_lean(t.p.integer(-Integer::pow2(63)), t.p), "(-9223372036854775808 : ℝ)");
  EXPECT_EQ(expr_to_lean(t.p.rational_i32(-3, 4), t.p), "(-3 / 4 : ℝ)");
  // The limit holds for the denominator as well: 1 / 2^63 is refused although its numerator is
  // small.
  EXPECT_EQ(expr_to_lean(t.p.rational_from_parts(Integer(1), Integer::pow2(63)), t.p), "sorry");
  // 17 significant digits, the count that reads back to the same double.
  EXPECT_EQ(expr_to_lean(t.p.float_f64(53, 2.5), t.p), "(2.5000000000000000 : ℝ)");
  // Zero has a short form of its own and is not padded to 17 digits as 2.5 is.
  EXPECT_EQ(expr_to_lean(t.p.float_f64(53, 0.0), t.p), "(0.0 : ℝ)");
  EXPECT_EQ(expr_to_lean(t.p.float_f64(53, std::numeric_limits<double>::infinity()), t.p), "sorry");
  EXPECT_EQ(expr_to_lean(t.p.float_f64(53, std::nan("")), t.p), "sorry");
}

TEST(LeanRender, PowersProductsAndFunctions) {
  Pool t;
  const ExprId x = t.x, y = t.y;
  // The sugar flag turns a single factor -1 into a leading minus; two such factors stay as they
  // are. A negative integer exponent becomes an inverse raised to a natural power, so x^-3 gives
  // "⁻¹ ^ (3 : ℕ)". Positive exponents may exceed 64 bits, as 2^70 does, but -2^64 is out of range
  // and only the exponent turns into "sorry".
  struct Case {
    ExprId e;
    bool sugar;
    std::string_view text;
  } cases[] = {
      {t.pw(x, -1), false, "((x : ℝ))⁻¹"},
      {t.pw(x, -3), false, "((x : ℝ))⁻¹ ^ (3 : ℕ)"},
      {t.pw(x, 2), false, "((x : ℝ)) ^ (2 : ℕ)"},
      {t.p.pow(x, t.p.rational_i32(1, 2)), false, "((x : ℝ)) ^ (1 / 2 : ℝ)"},
      {t.p.pow(x, y), false, "((x : ℝ)) ^ (y : ℝ)"},
      {t.p.pow(x, t.p.integer(-Integer::pow2(63))), false, "((x : ℝ))⁻¹ ^ (9223372036854775808 : ℕ)"},
      {t.p.pow(x, t.p.integer(Integer::pow2(70))), false, "((x : ℝ)) ^ (1180591620717411303424 : ℕ)"},
      {t.p.pow(x, t.p.integer(-Integer::pow2(64))), false, "((x : ℝ)) ^ sorry"},
      {t.p.mul({t.i(-1), x}), true, "(-(x : ℝ))"},
      {t.p.mul({t.i(-1), x}), false, "((x : ℝ) * (-1 : ℝ))"},  // stored order: x was made first
      {t.p.mul({t.i(-1), x, y}), true, "(-((x : ℝ) * (y : ℝ)))"},
      {t.p.mul({t.i(-1), t.i(-1), x}), true, "((x : ℝ) * (-1 : ℝ) * (-1 : ℝ))"},
      {t.p.add({x, y, t.i(1)}), false, "((x : ℝ) + (y : ℝ) + (1 : ℝ))"},
      {t.p.func("sin", {x, y}), false, "sin ((x : ℝ), (y : ℝ))"},
      {t.f("f", x), false, "f ((x : ℝ))"},
      {t.f("atan", x), false, "Real.arctan ((x : ℝ))"},
      {t.f("asin", x), false, "Real.arcsin ((x : ℝ))"},
      {t.f("gamma", x), false, "Real.Gamma ((x : ℝ))"},
      {t.f("erf", x), false, "erf ((x : ℝ))"},
      {t.p.piecewise({}, x), false, "sorry"},
      {t.p.lt(x, y), false, "sorry"},
  };
  for (const Case& c : cases) EXPECT_EQ(expr_to_lean(c.e, t.p, c.sugar), c.text);
}

TEST(LeanRender, SymbolsWithoutARealReadingAreSorry) {
  // A real-number statement about these would not be about them: the
  // imaginary unit (I·I = -1 is false over ℝ), complex and non-commuting
  // symbols, infinity.
  ExprPool p;
  // The domain is Real here, so only the false commutativity flag can cause the refusal.
  const ExprId nc = p.intern(ExprData::symbol("A", Domain::Real, false));
  const ExprId cases[] = {p.imaginary_unit(), p.symbol("z", Domain::Complex), nc, p.infinity()};
  // Entry k belongs to entry k of the cases above, so both arrays must keep the same order.
  const lean::Obstacle expected[] = {lean::Obstacle::ComplexOnly, lean::Obstacle::ComplexOnly,
                                     lean::Obstacle::NonCommutative, lean::Obstacle::NonFinite};
  const ExprId x = p.symbol("x", Domain::Real);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(expr_to_lean(cases[k], p), "sorry");
    // The obstacle sits beside a readable x, which shows that the search goes into the operands
    // and reports the reason found there.
    EXPECT_EQ(lean::reading_obstacle(p.add({x, cases[k]}), p).value(), expected[k]);
  }
  // The outer value() unwraps the call's result; the empty optional inside it means that nothing
  // stands in the way.
  EXPECT_EQ(lean::reading_obstacle(p.add({x, p.integer_i64(1)}), p).value(), std::nullopt);
  EXPECT_EQ(lean::reading_obstacle(p.piecewise({}, x), p).value(), lean::Obstacle::Term);
  EXPECT_EQ(lean::reading_obstacle(p.symbol("my\nname", Domain::Real), p).value(), lean::Obstacle::Name);
  // The letters would make a legal Lean name, but the lint rejects any text that contains "sorry",
  // even inside a longer name.
  EXPECT_EQ(lean::reading_obstacle(p.symbol("sorry_x", Domain::Real), p).value(), lean::Obstacle::Name);
  // The Positive domain is a real one.
  EXPECT_EQ(expr_to_lean(p.symbol("r", Domain::Positive), p), "(r : ℝ)");
}

TEST(LeanNames, PlainQuotedOrNone) {
  // An empty text means that the name has no Lean form. Quoting rescues spaces, dots, leading
  // digits and keywords, but not an empty name, a quote mark within the name, a line break or
  // malformed UTF-8.
  struct Case {
    std::string_view name;
    std::optional<std::string_view> text;
  } cases[] = {
      {"x", "x"},
      {"x_1'", "x_1'"},
      {"α₁", "α₁"},
      {"x y", "«x y»"},
      {"a.b", "«a.b»"},
      {"1x", "«1x»"},
      {"fun", "«fun»"},
      {"by", "«by»"},
      {"λ", "«λ»"},
      {"_", "«_»"},
      {"∞", "«∞»"},
      {"", std::nullopt},
      {"a«b", std::nullopt},
      {"a\nb", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lean::identifier(c.name), c.text) << c.name;
  EXPECT_EQ(lean::prefixed_identifier("h", "x"), "hx");
  // The prefix goes inside the quotes, since "h«x y»" would not be the same single quoted name.
  EXPECT_EQ(lean::prefixed_identifier("h", "x y"), "«hx y»");
  ExprPool p;
  EXPECT_EQ(expr_to_lean(p.symbol("x y", Domain::Real), p), "(«x y» : ℝ)");
  EXPECT_EQ(expr_to_lean(p.func("my f", {p.symbol("fun", Domain::Real)}), p), "«my f» ((«fun» : ℝ))");
  EXPECT_EQ(lean::var_name(p.symbol("a b", Domain::Real), p), "«a b»");
  // An expression that is not a symbol falls back to the name "x".
  EXPECT_EQ(lean::var_name(p.integer_i64(2), p), "x");
}

TEST(LeanRender, SharedSubexpressionsAreRenderedOnce) {
  // e_{k+1} = e_k + e_k: 60 levels hold 2^60 leaves as a tree. The text
  // outgrows the cap long before, so the answer is "sorry", reached in
  // time proportional to the capped text.
  ExprPool p;
  ExprId e = p.symbol("x", Domain::Real);
  // Both operands are the same id, so each level adds one node to the pool and the 60 levels stay
  // small in memory. Only a walk that treats the expression as a tree would blow up.
  for (int k = 0; k < 60; ++k) e = p.intern(ExprData::add({e, e}));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(expr_to_lean(e, p), "sorry");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // Below the cap the text is exact.
  ExprId s = p.symbol("x", Domain::Real);
  // Three doublings give 2^3 = 8 leaves, few enough to compare the whole text.
  for (int k = 0; k < 3; ++k) s = p.intern(ExprData::add({s, s}));
  EXPECT_EQ(expr_to_lean(s, p),
            "((((x : ℝ) + (x : ℝ)) + ((x : ℝ) + (x : ℝ))) + (((x : ℝ) + (x : ℝ)) + ((x : ℝ) + (x : ℝ))))");
  // Deep chains need no deep native stack.
  ExprId d = p.symbol("x", Domain::Real);
  for (int k = 0; k < 100000; ++k) d = p.func("sin", {d});
  // Only the length is compared. Each level adds the 11 bytes of "Real.sin ()" and the innermost
  // symbol takes 9, so 1,100,009 bytes are expected, and the cap on the text must stay above that.
  EXPECT_EQ(expr_to_lean(d, p).size(), 100000 * std::string_view("Real.sin ()").size() + std::string_view("(x : ℝ)").size());
}

TEST(LeanRender, FragmentAndInfinity) {
  Pool t;
  const ExprId x = t.x, y = t.y;
  // An expression without x is in the fragment, since it is a constant with respect to x.
  EXPECT_TRUE(lean::is_certifiable_fragment(y, t.p, x, false).value());
  EXPECT_TRUE(lean::is_certifiable_fragment(t.pw(x, 0), t.p, x, false).value());
  EXPECT_TRUE(lean::is_certifiable_fragment(t.p.add({t.p.mul({t.i(3), t.f("sinh", x)}), y}), t.p, x, false).value());
  EXPECT_FALSE(lean::is_certifiable_fragment(t.pw(x, -1), t.p, x, false).value());
  // The argument has to be x itself here: sin(2x) is refused, although derivative_shape accepts it
  // through the chain rule.
  EXPECT_FALSE(lean::is_certifiable_fragment(t.f("sin", t.p.mul({t.i(2), x})), t.p, x, false).value());
  EXPECT_FALSE(lean::is_certifiable_fragment(t.f("tan", x), t.p, x, true).value());
  EXPECT_FALSE(lean::is_certifiable_fragment(t.f("sqrt", x), t.p, x, false).value());
  // The last argument admits sqrt, which is refused without it; tan is refused even with it.
  EXPECT_TRUE(lean::is_certifiable_fragment(t.f("sqrt", x), t.p, x, true).value());
  const ExprId inf = t.p.infinity();
  // Infinity standing alone gives false. It is reported only as a part of a larger expression, at
  // whatever depth, as in the nested exponent below.
  EXPECT_EQ(lean::contains_infinity(inf, t.p), false);
  EXPECT_EQ(lean::contains_infinity(t.p.add({t.i(1), inf}), t.p), true);
  EXPECT_EQ(lean::contains_infinity(t.p.pow(x, t.p.pow(t.i(2), inf)), t.p), true);
  EXPECT_EQ(lean::contains_infinity(t.p.add({t.i(1), x}), t.p), false);
}

TEST(LeanShapes, ReciprocalsPowersAndSplits) {
  Pool t;
  const ExprId x = t.x;
  const ExprId one = t.i(1), two = t.i(2);
  const ExprId x2 = t.pw(x, 2);
  // 1/(1 + x^2) in the two stored orders, and 1/(2 + x^2).
  ExprPool& p = t.p;
  // Interning the sum directly fixes the operand order, and the order selects the code: 1 when the
  // number one comes first, 0 when x^2 does. Every other shape gives 2, including 1/(2 + x^2) and
  // a power that is no reciprocal.
  const ExprId r1 = p.pow(p.intern(ExprData::add({one, x2})), t.i(-1));
  const ExprId r0 = p.pow(p.intern(ExprData::add({x2, one})), t.i(-1));
  const ExprId r2 = p.pow(p.add({two, x2}), t.i(-1));
  EXPECT_EQ(lean::classify_reciprocal(r1, p, x), 1);
  EXPECT_EQ(lean::classify_reciprocal(r0, p, x), 0);
  EXPECT_EQ(lean::classify_reciprocal(r2, p, x), 2);
  EXPECT_EQ(lean::classify_reciprocal(x2, p, x), 2);

  EXPECT_EQ(lean::reciprocal_base(t.pw(x, -1), p), x);
  // Only the exponent -1 counts as a reciprocal, so x^-2 has no base here, though as_power would
  // still split it.
  EXPECT_EQ(lean::reciprocal_base(t.pw(x, -2), p), std::nullopt);
  EXPECT_EQ(lean::double_reciprocal_base(p.pow(t.pw(x, -1), t.i(-1)), p), x);
  // A bare x reads as x^1, so callers need no separate case for it.
  EXPECT_EQ(lean::as_power(x, p), (std::pair<ExprId, int64_t>{x, 1}));
  EXPECT_EQ(lean::as_power(t.pw(x, -5), p), (std::pair<ExprId, int64_t>{x, -5}));
  EXPECT_EQ(lean::negative_power_of(t.pw(x, -5), p, x), -5);
  EXPECT_EQ(lean::negative_power_of(x2, p, x), std::nullopt);
  // Both factors -1 are dropped, not just one, so the sign they carry is lost; the other factors
  // keep their order.
  EXPECT_EQ(lean::factors_without_minus_one(p.mul({t.i(-1), x, t.i(-1), x2}), p), (std::vector<ExprId>{x, x2}));

  const ExprId three_x = p.mul({t.i(3), x});
  EXPECT_EQ(lean::linear_coefficient(three_x, p, x), t.i(3));
  EXPECT_EQ(lean::linear_coefficient(p.add({three_x, t.i(5)}), p, x), t.i(3));
  // The coefficient is returned as an expression id, so an x without a written factor gives the id
  // of the number one.
  EXPECT_EQ(lean::linear_coefficient(p.add({x, t.i(5)}), p, x), one);
  // A lone x has no coefficient, unlike x + 5, and a symbol such as y is not accepted as one.
  EXPECT_EQ(lean::linear_coefficient(x, p, x), std::nullopt);
  EXPECT_EQ(lean::linear_coefficient(p.mul({x, t.y}), p, x), std::nullopt);

  auto split = lean::split_number_factor(three_x, p);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->number, t.i(3));
  EXPECT_EQ(split->other, x);
  EXPECT_EQ(lean::number_text(p.rational_i32(1, 3), p), "(1 / 3 : ℝ)");
  EXPECT_EQ(lean::number_text(x, p), std::nullopt);
  EXPECT_EQ(lean::function_of_symbol(t.f("cos", t.y), p), (std::pair<std::string, std::string>{"cos", "y"}));
  // The value counts and not the kind of node: 1/1 stored as a Rational is still one.
  EXPECT_TRUE(lean::is_number_one(p.intern(ExprData::rational(Rational(1, 1))), p));
  EXPECT_TRUE(lean::is_number_zero(t.i(0), p));
  EXPECT_TRUE(lean::is_positive_number(p.rational_i32(1, 7), p));
  EXPECT_FALSE(lean::is_positive_number(p.rational_i32(-1, 7), p));
  EXPECT_TRUE(lean::is_application_to(t.f("exp", x), p, x));
  // The application must have exactly the one argument x; a second argument makes it a different
  // shape.
  EXPECT_FALSE(lean::is_application_to(p.func("exp", {x, x}), p, x));
}

TEST(LeanShapes, DerivativeShapesAndProofTerms) {
  Pool t;
  ExprPool& p = t.p;
  const ExprId x = t.x;
  using S = lean::DerivativeShape;
  const auto shape = [&](ExprId e) { return lean::derivative_shape(e, p, x); };
  // The code names the rule to use: 3 for x itself, 1 for sin, 0 for cos, 2 for exp and 5 for a
  // function of an inner expression. For a power, n holds the exponent.
  EXPECT_EQ(shape(x)->code, 3);
  EXPECT_EQ(shape(t.f("sin", x))->code, 1);
  EXPECT_EQ(shape(t.f("cos", x))->code, 0);
  EXPECT_EQ(shape(t.f("exp", x))->code, 2);
  EXPECT_EQ(shape(t.pw(x, 7))->n, 7);
  EXPECT_EQ(shape(t.f("sin", p.mul({t.i(2), x})))->code, 5);  // chain rule
  EXPECT_FALSE(shape(t.pw(x, 0)));
  EXPECT_FALSE(shape(t.f("tan", x)));
  (void)S{};

  // The Integer 3 is interned before x^2, so that a product stores it first.
  const ExprId three = t.i(3);
  EXPECT_EQ(lean::pow_deriv_lemma(t.pw(x, 2), p, x, "x"), "hasDerivAt_pow 2 x");
  // The first power gets no power lemma; x is covered by "hasDerivAt_id'" instead.
  EXPECT_EQ(lean::pow_deriv_lemma(t.pw(x, 1), p, x, "x"), std::nullopt);
  const ExprId x2 = t.pw(x, 2);
  // The side on which the number stands selects const_mul or mul_const. The two lemmas speak of c
  // * f and f * c, which are different terms in Lean, so the proof must follow the order of the
  // rendered product.
  EXPECT_EQ(lean::constant_multiple_proof(three, x2, p, x, "x"), "(hasDerivAt_pow 2 x).const_mul (3 : ℝ)");
  EXPECT_EQ(lean::constant_multiple_proof(x2, three, p, x, "x"), "(hasDerivAt_pow 2 x).mul_const (3 : ℝ)");
  EXPECT_EQ(lean::constant_multiple_proof(x, three, p, x, "x"), "(hasDerivAt_id' x).mul_const (3 : ℝ)");
  EXPECT_EQ(lean::constant_multiple_proof(three, x, p, x, "x"), "(hasDerivAt_id' x).const_mul (3 : ℝ)");
  EXPECT_EQ(lean::constant_multiple_proof(x2, x2, p, x, "x"), std::nullopt);
  EXPECT_EQ(lean::deriv_lemma_for(t.f("cos", x), p, x, "x"), "Real.hasDerivAt_cos x");
  const ExprId sum = p.intern(ExprData::add({t.f("sin", x), p.mul({three, x2})}));
  // The proof is put together along the sum: sin gives its own lemma, the product gives const_mul
  // because 3 is stored first, and ".add" joins them in the stored order.
  EXPECT_EQ(lean::deriv_lemma_for(sum, p, x, "x"), "(Real.hasDerivAt_sin x).add ((hasDerivAt_pow 2 x).const_mul (3 : ℝ))");

  // Affine arguments.
  const ExprId two_x = p.intern(ExprData::mul({t.i(2), x}));
  EXPECT_EQ(lean::affine_derivative_term(x, p, x), "hasDerivAt_id' x");
  EXPECT_EQ(lean::affine_derivative_term(two_x, p, x), "(hasDerivAt_id' x).const_mul (2 : ℝ)");
  // The proof grows from the inside out: x, then the factor 2, then the constant 1. A constant
  // stored on the left needs const_add, as in the next case.
  EXPECT_EQ(lean::affine_derivative_term(p.intern(ExprData::add({two_x, t.i(1)})), p, x),
            "((hasDerivAt_id' x).const_mul (2 : ℝ)).add_const (1 : ℝ)");
  EXPECT_EQ(lean::affine_derivative_term(p.intern(ExprData::add({t.i(1), x})), p, x),
            "(hasDerivAt_id' x).const_add (1 : ℝ)");
  EXPECT_EQ(lean::affine_derivative_term(x2, p, x), std::nullopt);
  // Inner terms may be more than affine: 3 * x^2 works here, while affine_derivative_term refuses
  // x^2.
  EXPECT_EQ(lean::inner_derivative_term(p.mul({three, x2}), p, x), "(hasDerivAt_pow 2 x).const_mul (3 : ℝ)");
}

TEST(LeanShapes, TextClosures) {
  EXPECT_EQ(lean::sine_text()("t"), "Real.sin (t)");
  EXPECT_EQ(lean::negated_cosine_text()("t"), "-Real.cos (t)");
  // The argument 3 serves as both exponent and divisor, giving t^3 / 3.
  EXPECT_EQ(lean::power_over_text(3)("t"), "(t) ^ (3 : ℕ) / (3)");
  EXPECT_EQ(lean::sum_text(lean::exponential_text(), lean::arctan_text())("b"), "(Real.exp (b)) + (Real.arctan (b))");
  EXPECT_EQ(lean::product_text_first("c", lean::sine_text())("b"), "(c) * (Real.sin (b))");
  EXPECT_EQ(lean::product_text_last("c", lean::sine_text())("b"), "(Real.sin (b)) * (c)");
  // The closure puts its argument in place of the symbol x within the given text, wraps the result
  // in the function and divides by the factor. Passing "x" leaves the inner text as it was, while
  // "(1 : ℝ)" goes in with parentheses of its own.
  const auto r = lean::renaming_text("((2 : ℝ) * (x : ℝ))", "x", "Real.sin", "(2 : ℝ)", false);
  EXPECT_EQ(r("x"), "(Real.sin (((2 : ℝ) * (x : ℝ)))) / ((2 : ℝ))");
  EXPECT_EQ(r("(1 : ℝ)"), "(Real.sin (((2 : ℝ) * ((1 : ℝ))))) / ((2 : ℝ))");
  // With an empty divisor and the last argument true, no quotient is written.
  EXPECT_EQ(lean::renaming_text("(x : ℝ)", "x", "Real.exp", "", true)("a"), "Real.exp ((a))");
}

}  // namespace
}  // namespace tessaryn::render_test
