// The Unicode and LaTeX printers.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/display.h"
#include "base/panic.h"
#include "kernel/pool.h"

namespace tessaryn::display_unicode_latex_test {
namespace {

// Checks the LaTeX and Unicode printers against exact expected text, mostly through tables of
// small hand-built expressions. The expressions live in the fixture's pool, and the raw builders
// fix their operand order, so the expected strings don't depend on how the pool would sort
// operands. The check method prints an id with both printers, while other tests read the
// precedence numbers that decide where parentheses go, or call the helpers for products,
// superscripts and fractions directly. The last tests print very deep and heavily shared
// expressions, where stack use and text growth matter.
struct DisplayPretty : ::testing::Test {
  // Must stay the first member: the symbols below are initialized in declaration order by calling
  // into this pool.
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId c = p.symbol("c", Domain::Real);

  ExprId I(int v) { return p.integer_i32(v); }
  ExprId Q(int n, int d) { return p.rational_i32(n, d); }
  // Precision is fixed at 53 bits, and such values print with 17 significant digits, so 2.5 is
  // expected as "2.5000000000000000".
  ExprId F(double v) { return p.float_f64(53, v); }
  ExprId S(std::string_view name) { return p.symbol(name, Domain::Real); }
  // Nodes with exactly this operand order (the constructors would sort).
  ExprId add_raw(std::vector<ExprId> v) { return p.intern(ExprData::add(IdVec(v))); }
  // Factors reach the printer as listed, so a table can hold x twice, or 2 beside 1/2, and test
  // how the printer collects them.
  ExprId mul_raw(std::vector<ExprId> v) { return p.intern(ExprData::mul(IdVec(v))); }
  // A negated term is a product with -1 in front, so it has the precedence of a product (20), not
  // that of a negative number such as -7 (25).
  ExprId neg(ExprId e) { return mul_raw({I(-1), e}); }

  // (expression, LaTeX text, Unicode text)
  using Case = std::tuple<ExprId, std::string, std::string>;
  // EXPECT rather than ASSERT lets the rest of a table run after a mismatch. The failure message
  // uses the plain printer, so the expression can be identified even when the text under test is
  // wrong.
  void check(const std::vector<Case>& cases) {
    for (const auto& [id, latex, unicode] : cases) {
      EXPECT_EQ(display::to_latex_string(p, id), latex) << to_plain_string(p, id);
      EXPECT_EQ(display::to_unicode_string(p, id), unicode) << to_plain_string(p, id);
    }
  }
};

// A minus at the front of a later term becomes the joining operator: y plus (-2)·x gives "y - 2
// x", not "y + -2 x". The first term has no operator before it and keeps its own minus, as in "-x
// + y".
TEST_F(DisplayPretty, Sums) {
  check({
      {add_raw({x, neg(y)}), "x - y", "x - y"},
      {add_raw({x, I(-3)}), "x - 3", "x - 3"},
      {add_raw({x, Q(-1, 2)}), "x - \\frac{1}{2}", "x - ½"},
      {add_raw({x, Q(3, 7)}), "x + \\frac{3}{7}", "x + 3/7"},
      {add_raw({neg(x), y}), "-x + y", "-x + y"},
      {add_raw({I(-3), x}), "-3 + x", "-3 + x"},
      {add_raw({y, mul_raw({I(-2), x})}), "y - 2 x", "y - 2·x"},
      {add_raw({x, F(-2.5)}), "x - 2.5000000000000000", "x - 2.5000000000000000"},
      {add_raw({x, F(-0.001)}), "x - 1.0000000000000000 \\times 10^{-3}", "x - 1.0000000000000000e-3"},
      // Terms are never wrapped, whatever they are.
      {add_raw({x, p.pred_eq(x, y)}), "x + x = y", "x + x = y"},
      {add_raw({x, add_raw({y, z})}), "x + y + z", "x + y + z"},
  });
}

// Numeric factors multiply into one coefficient, negative integer powers move below the fraction
// bar, and repeated factors merge. Below the bar exponents add up: four factors x^-3 give x^12.
// Above it equal factors are counted as they stand, so x^2 times x^2 prints as (x^2)^2. Unicode
// brackets both sides only when the denominator has several factors, as in "(x)/(y²·z)" against
// "y/x¹²".
TEST_F(DisplayPretty, Products) {
  // Inside a product this power prints as a denominator; alone, in the Powers test, Unicode writes
  // it as x⁻¹.
  const ExprId x_inv = p.pow(x, I(-1));
  check({
      {mul_raw({I(2), x}), "2 x", "2·x"},
      {mul_raw({Q(1, 2), x}), "\\frac{1}{2} x", "½·x"},
      {mul_raw({Q(3, 7), x}), "\\frac{3}{7} x", "3/7·x"},
      {neg(x), "-x", "-x"},
      {mul_raw({I(2), x_inv}), "\\frac{2}{x}", "2/x"},
      {mul_raw({x, p.pow(y, I(-2)), p.pow(z, I(-1))}), "\\frac{x}{y^2 z}", "(x)/(y²·z)"},
      {mul_raw({p.pow(x, I(-1)), p.pow(y, I(-1))}), "\\frac{1}{x y}", "(1)/(x·y)"},
      {mul_raw({x, x}), "x^2", "x²"},
      {mul_raw({x, x, x, y}), "x^3 y", "x³·y"},
      {mul_raw({x_inv, x_inv}), "\\frac{1}{x^2}", "1/x²"},
      {mul_raw({y, p.pow(x, I(-3)), p.pow(x, I(-3)), p.pow(x, I(-3)), p.pow(x, I(-3))}), "\\frac{y}{x^{12}}",
       "y/x¹²"},
      {mul_raw({I(2), add_raw({x, I(1)})}), "2 \\left(x + 1\\right)", "2·(x + 1)"},
      {mul_raw({I(2), p.pow(add_raw({x, I(1)}), I(-1))}), "\\frac{2}{\\left(x + 1\\right)}", "2/(x + 1)"},
      {mul_raw({I(2), p.pow(p.pow(x, y), I(-1))}), "\\frac{2}{x^y}", "2/(x^(y))"},
      {mul_raw({add_raw({x, y}), add_raw({x, y})}), "\\left(x + y\\right)^2", "(x + y)²"},
      {mul_raw({p.pow(x, I(2)), p.pow(x, I(2))}), "\\left(x^2\\right)^2", "(x²)²"},
      // A factor starting with "-" is wrapped; " \cdot " before a digit.
      {mul_raw({x, F(-2.5)}), "x \\left(-2.5000000000000000\\right)", "x·(-2.5000000000000000)"},
      {mul_raw({x, F(2.5)}), "x \\cdot 2.5000000000000000", "x·2.5000000000000000"},
      {mul_raw({I(3), F(0.5)}), "3 \\cdot 5.0000000000000000 \\times 10^{-1}", "3·5.0000000000000000e-1"},
      // Only numbers: the coefficient alone.
      {mul_raw({I(2), Q(1, 2)}), "1", "1"},
      {mul_raw({I(-2), Q(1, 2)}), "-1", "-1"},
      {mul_raw({I(-2), I(3)}), "-6", "-6"},
      {mul_raw({I(-3), Q(1, 2), x, p.pow(y, I(-1))}), "-\\frac{\\frac{3}{2} x}{y}", "-3/2·x/y"},
  });
  // The sign is split from the magnitude: -3 times 1/2 gives sign -1 and coefficient 3/2, not
  // -3/2. The remaining factors keep their order even though a number stood between them.
  const display::ProductSplit split = display::split_product(p, std::vector<ExprId>{I(-3), x, Q(1, 2), y});
  EXPECT_EQ(split.sign, -1);
  EXPECT_EQ(split.coefficient, Rational(Integer(3), Integer(2)));
  EXPECT_EQ(split.others, (std::vector<ExprId>{x, y}));
  // With no factors the coefficient is the neutral value 1, so callers need no special case for an
  // empty product.
  EXPECT_EQ(display::split_product(p, std::vector<ExprId>{}).coefficient, Rational(Integer(1), Integer(1)));
}

// Only exponents of the form 1/n become roots; 2/3 and -1/2 stay exponents. LaTeX needs braces
// around a longer exponent, because a bare ^ raises just the next token: x^{10}, but x^y. The ∞
// case shows that length is counted in characters, since that symbol takes three bytes in UTF-8
// and still gets no braces. Unicode uses superscript digits for integers and parentheses for other
// exponents.
TEST_F(DisplayPretty, Powers) {
  check({
      {p.pow(add_raw({x, I(1)}), I(2)), "\\left(x + 1\\right)^2", "(x + 1)²"},
      {p.pow(x, I(10)), "x^{10}", "x¹⁰"},
      {p.pow(x, y), "x^y", "x^(y)"},
      {p.pow(x, I(-1)), "\\frac{1}{x}", "x⁻¹"},
      {p.pow(x, I(-2)), "x^{-2}", "x⁻²"},
      {p.pow(add_raw({x, I(1)}), I(-1)), "\\frac{1}{\\left(x + 1\\right)}", "(x + 1)⁻¹"},
      {p.pow(x, I(1)), "x^1", "x"},
      {p.pow(x, Q(1, 2)), "\\sqrt{x}", "√x"},
      {p.pow(x, Q(1, 3)), "\\sqrt[3]{x}", "∛x"},
      {p.pow(x, Q(1, 4)), "\\sqrt[4]{x}", "∜x"},
      {p.pow(x, Q(1, 5)), "\\sqrt[5]{x}", "⁵√x"},
      {p.pow(x, Q(1, 12)), "\\sqrt[12]{x}", "¹²√x"},
      {p.pow(add_raw({x, I(1)}), Q(1, 2)), "\\sqrt{x + 1}", "√(x + 1)"},
      {p.pow(x, Q(2, 3)), "x^{\\frac{2}{3}}", "x^(⅔)"},
      {p.pow(x, Q(-1, 2)), "x^{-\\frac{1}{2}}", "x^(-½)"},
      {p.pow(I(-2), x), "\\left(-2\\right)^x", "(-2)^(x)"},
      {p.pow(Q(1, 2), x), "\\left(\\frac{1}{2}\\right)^x", "½^(x)"},
      {p.pow(Q(3, 7), x), "\\left(\\frac{3}{7}\\right)^x", "(3/7)^(x)"},
      {p.pow(p.pow(x, I(2)), I(3)), "\\left(x^2\\right)^3", "(x²)³"},
      {p.pow(x, p.pow(y, I(2))), "x^{y^2}", "x^(y²)"},
      {p.pow(mul_raw({I(2), x}), I(2)), "\\left(2 x\\right)^2", "(2·x)²"},
      {p.pow(neg(x), I(2)), "\\left(-x\\right)^2", "(-x)²"},
      {p.pow(x, neg(y)), "x^{-y}", "x^(-y)"},
      {p.pow(F(0.001), I(2)), "\\left(1.0000000000000000 \\times 10^{-3}\\right)^2", "(1.0000000000000000e-3)²"},
      {p.pow(p.func("sin", {x}), I(2)), "\\sin\\!\\left(x\\right)^2", "sin(x)²"},
      {p.pow(S("alpha"), S("beta")), "\\alpha^{\\beta}", "α^(β)"},
      {p.pow(x, S("∞")), "x^∞", "x^(∞)"},
  });
}

// Special notation can depend on the argument count: EllipticPi with two arguments falls back to
// its plain name, and Unicode writes arcsin for one argument but asin for two. Nested abs gets
// parentheses in Unicode, as "||x||" would not show which bars pair up. The underscore in my_f is
// escaped for LaTeX, where a bare one starts a subscript.
TEST_F(DisplayPretty, Functions) {
  check({
      {p.func("exp", {I(2)}), "e^2", "e²"},
      {p.func("exp", {x}), "e^x", "e^(x)"},
      {p.func("exp", {add_raw({x, I(1)})}), "e^{x + 1}", "e^(x + 1)"},
      {p.func("exp", {I(-12)}), "e^{-12}", "e⁻¹²"},
      {p.func("sin", {a, b}), "\\sin\\!\\left(a, b\\right)", "sin(a, b)"},
      {p.func("asin", {a, b}), "\\arcsin\\!\\left(a, b\\right)", "asin(a, b)"},
      {p.func("sin", {x}), "\\sin\\!\\left(x\\right)", "sin(x)"},
      {p.func("asin", {x}), "\\arcsin\\!\\left(x\\right)", "arcsin(x)"},
      {p.func("log", {x}), "\\ln\\!\\left(x\\right)", "ln(x)"},
      {p.func("ln", {x}), "\\operatorname{ln}\\!\\left(x\\right)", "ln(x)"},
      {p.func("atanh", {x}), "\\operatorname{artanh}\\!\\left(x\\right)", "atanh(x)"},
      {p.func("gamma", {x}), "\\Gamma\\!\\left(x\\right)", "Γ(x)"},
      {p.func("dilog", {x}), "\\operatorname{Li}_2\\!\\left(x\\right)", "Li₂(x)"},
      {p.func("trigamma", {x}), "\\psi_1\\!\\left(x\\right)", "ψ₁(x)"},
      {p.func("bessel_j0", {x}), "J_0\\!\\left(x\\right)", "J₀(x)"},
      {p.func("lambert_w", {x}), "W\\!\\left(x\\right)", "W(x)"},
      {p.func("erfc", {x}), "\\operatorname{erfc}\\!\\left(x\\right)", "erfc(x)"},
      {p.func("my_f", {x, y}), "\\operatorname{my\\_f}\\!\\left(x, y\\right)", "my_f(x, y)"},
      {p.func("f", {}), "\\operatorname{f}\\!\\left(\\right)", "f()"},
      {p.func("abs", {x}), "\\left|x\\right|", "|x|"},
      {p.func("abs", {p.func("abs", {x})}), "\\left|\\left|x\\right|\\right|", "|(|x|)|"},
      {p.func("abs", {a, b}), "\\operatorname{abs}\\!\\left(a, b\\right)", "abs(a, b)"},
      {p.func("sqrt", {x}), "\\sqrt{x}", "√x"},
      {p.func("sqrt", {add_raw({x, I(1)})}), "\\sqrt{x + 1}", "√(x + 1)"},
      {p.func("sqrt", {p.pow(x, y)}), "\\sqrt{x^y}", "√(x^(y))"},
      {p.func("ceil", {x}), "\\lceil x \\rceil", "⌈x⌉"},
      {p.func("floor", {x}), "\\lfloor x \\rfloor", "⌊x⌋"},
      {p.func("EllipticK", {x}), "K\\!\\left(x\\right)", "EllipticK(x)"},
      {p.func("EllipticE", {x}), "E\\!\\left(x\\right)", "EllipticE(x)"},
      {p.func("EllipticE", {a, b}), "E\\!\\left(a\\,\\middle|\\,b\\right)", "EllipticE(a, b)"},
      {p.func("EllipticF", {a, b}), "F\\!\\left(a\\,\\middle|\\,b\\right)", "EllipticF(a, b)"},
      {p.func("EllipticPi", {a, b, c}), "\\Pi\\!\\left(a;b\\,\\middle|\\,c\\right)", "EllipticPi(a, b, c)"},
      {p.func("EllipticPi", {a, b}), "\\operatorname{EllipticPi}\\!\\left(a, b\\right)", "EllipticPi(a, b)"},
      // Arguments are never wrapped.
      {p.func("f", {add_raw({x, y}), p.pred_or({a, b})}), "\\operatorname{f}\\!\\left(x + y, a \\lor b\\right)",
       "f(x + y, a ∨ b)"},
  });
  // exp and the Unicode root bind like powers.
  EXPECT_EQ(display::fmt_latex(p, p.func("exp", {x})).precedence, 30);
  EXPECT_EQ(display::fmt_unicode(p, p.func("sqrt", {x})).precedence, 30);
  // LaTeX braces enclose the whole radicand, so the root counts as an atom (100), unlike the
  // Unicode sign, which merely stands in front.
  EXPECT_EQ(display::fmt_latex(p, p.func("sqrt", {x})).precedence, 100);
  EXPECT_EQ(display::fmt_unicode(p, p.func("sin", {x})).precedence, 100);
  // The precedence of 30 has a visible effect here: as the base of another power, exp(x) must be
  // wrapped, or the two exponents would run together.
  check({{p.pow(p.func("exp", {x}), I(2)), "\\left(e^x\\right)^2", "(e^(x))²"}});
}

// Greek names are matched whole, so "alphax" stays as it is. LaTeX also splits off a subscript, at
// the first underscore ("x_y_z" gives base x and subscript y_z) or before trailing digits ("x12").
// Digits in the middle, or a name made only of digits, cause no split. Unicode does not split, so
// "alpha_1" is unchanged.
TEST_F(DisplayPretty, Symbols) {
  check({
      {p.pi(), "\\pi", "π"},
      {p.infinity(), "∞", "∞"},
      {p.imaginary_unit(), "I", "I"},
      {S("oo"), "\\infty", "∞"},
      {S("inf"), "\\infty", "∞"},
      {S("Omega"), "\\Omega", "Ω"},
      {S("Alpha"), "\\Alpha", "Α"},
      {S("lamda"), "\\lambda", "λ"},
      {S("phi"), "\\phi", "φ"},
      {S("omicron"), "omicron", "omicron"},
      {S("Lamda"), "Lamda", "Lamda"},
      {S("alphax"), "alphax", "alphax"},
      {S("alpha_1"), "{\\alpha}_{1}", "alpha_1"},
      {S("x_y_z"), "{x}_{y_z}", "x_y_z"},
      {S("x12"), "{x}_{12}", "x12"},
      {S("beta12"), "{\\beta}_{12}", "beta12"},
      {S("x1y"), "x1y", "x1y"},
      {S("12"), "12", "12"},
  });
}

TEST_F(DisplayPretty, Numbers) {
  check({
      {I(-7), "-7", "-7"},
      {Q(3, 4), "\\frac{3}{4}", "¾"},
      {Q(-3, 4), "-\\frac{3}{4}", "-¾"},
      {Q(3, 7), "\\frac{3}{7}", "3/7"},
      {F(0.001), "1.0000000000000000 \\times 10^{-3}", "1.0000000000000000e-3"},
      {F(1.5), "1.5000000000000000", "1.5000000000000000"},
      {F(-2.5), "-2.5000000000000000", "-2.5000000000000000"},
      {F(std::numeric_limits<double>::infinity()), "inf", "inf"},
      {F(-std::numeric_limits<double>::infinity()), "-inf", "-inf"},
  });
  // Precedence follows the printed form, not the value. 3/4 is a single glyph in Unicode and so an
  // atom (100), but a fraction in LaTeX (20); 3/7 has no glyph and gets 20 in both. A leading
  // minus lowers an atom to 25, below a power's 30, which is why (-2)^x needs parentheses. 0.001
  // prints with an exponent part and ranks as a product.
  const std::vector<std::tuple<ExprId, int, int>> precedences = {
      // (expression, LaTeX precedence, Unicode precedence)
      {I(7), 100, 100},
      {I(-7), 25, 25},
      {Q(3, 4), 20, 100},
      {Q(3, 7), 20, 20},
      {Q(-3, 4), 20, 25},
      {Q(-3, 7), 20, 20},
      {F(0.001), 20, 20},
      {F(1.5), 100, 100},
      {F(-1.5), 25, 25},
      {add_raw({x, y}), 10, 10},
      {mul_raw({I(2), x}), 20, 20},
      {neg(x), 20, 20},
      {p.pow(x, y), 30, 30},
      {x, 100, 100},
  };
  for (const auto& [id, latex, unicode] : precedences) {
    EXPECT_EQ(display::fmt_latex(p, id).precedence, latex) << to_plain_string(p, id);
    EXPECT_EQ(display::fmt_unicode(p, id).precedence, unicode) << to_plain_string(p, id);
  }
}

// Or binds more loosely than And, so only an Or inside an And is wrapped. Not wraps a comparison
// and even another Not, but leaves a plain symbol bare.
TEST_F(DisplayPretty, PredicatesBindersAndTheRest) {
  const ExprId x_lt_1 = p.lt(x, I(1));
  const ExprId y_ge_2 = p.ge(y, I(2));
  // Each pair is condition first, value second, the reverse of the printed order "x if x < 1".
  const std::pair<ExprId, ExprId> branches[] = {{x_lt_1, x}, {y_ge_2, neg(x)}};
  check({
      {p.le(x, y), "x \\le y", "x ≤ y"},
      {p.pred_ne(x, y), "x \\ne y", "x ≠ y"},
      {p.pred_and({x_lt_1, y_ge_2}), "x < 1 \\land y \\ge 2", "x < 1 ∧ y ≥ 2"},
      {p.pred_or({p.pred_and({a, b}), c}), "a \\land b \\lor c", "a ∧ b ∨ c"},
      {p.pred_and({p.pred_or({a, b}), c}), "\\left(a \\lor b\\right) \\land c", "(a ∨ b) ∧ c"},
      {p.pred_not(x), "\\lnot x", "¬x"},
      {p.pred_not(x_lt_1), "\\lnot \\left(x < 1\\right)", "¬(x < 1)"},
      {p.pred_not(p.pred_not(x)), "\\lnot \\left(\\lnot x\\right)", "¬(¬x)"},
      {p.intern(ExprData::predicate(PredicateKind::Not, IdVec{a, x_lt_1})), "a \\lnot \\left(x < 1\\right)",
       "a ¬ (x < 1)"},
      {p.intern(ExprData::predicate(PredicateKind::Lt, IdVec{a, b, c})), "a < b < c", "a < b < c"},
      {p.lt(p.pred_and({a, b}), c), "\\left(a \\land b\\right) < c", "(a ∧ b) < c"},
      {p.pred_and({}), "", ""},
      {p.pred_true(), "\\top", "⊤"},
      {p.pred_false(), "\\bot", "⊥"},
      {p.forall(x, x_lt_1), "\\forall x \\, . \\, x < 1", "∀x.x < 1"},
      {p.exists(x, add_raw({x, y})), "\\exists x \\, . \\, x + y", "∃x.x + y"},
      {p.big_o(p.pow(x, I(3))), "\\mathcal{O}\\!\\left(x^3\\right)", "O(x³)"},
      {p.root_sum(add_raw({p.pow(x, I(2)), I(-2)}), x, p.func("log", {x})),
       "\\sum_{x \\, : \\, x^2 - 2 = 0} \\ln\\!\\left(x\\right)", "∑_{x:x² - 2=0} ln(x)"},
      {p.root_sum(x, x, add_raw({x, I(1)})), "\\sum_{x \\, : \\, x = 0} \\left(x + 1\\right)",
       "∑_{x:x=0} (x + 1)"},
      {p.piecewise(branches, I(0)),
       "\\begin{cases} x & \\text{if } x < 1 \\\\ -x & \\text{if } y \\ge 2 \\\\ 0 & \\text{otherwise} "
       "\\end{cases}",
       "{ x  if x < 1\n  -x  if y ≥ 2\n  0  otherwise }"},
      {p.piecewise({}, x), "\\begin{cases} x & \\text{otherwise} \\end{cases}", "{ x  otherwise }"},
  });
  // These forms have the same precedence in both printers, so one number serves for each. The
  // logical forms rank below sums (10), while forms with their own delimiters, such as piecewise
  // and O(x), count as atoms.
  const std::vector<std::pair<ExprId, int>> precedences = {
      {p.forall(x, x_lt_1), 2}, {p.pred_or({a, b}), 4}, {p.pred_and({a, b}), 6},
      {x_lt_1, 8},              {p.pred_not(x), 9},      {p.root_sum(x, x, x), 10},
      {p.piecewise({}, x), 100}, {p.pred_true(), 100},    {p.big_o(x), 100},
  };
  for (const auto& [id, prec] : precedences) {
    EXPECT_EQ(display::fmt_latex(p, id).precedence, prec) << to_plain_string(p, id);
    EXPECT_EQ(display::fmt_unicode(p, id).precedence, prec) << to_plain_string(p, id);
  }
}

TEST(DisplayUnicodeHelpers, SuperscriptAndFractions) {
  EXPECT_EQ(display::superscript("+-0123456789"), "⁺⁻⁰¹²³⁴⁵⁶⁷⁸⁹");
  EXPECT_EQ(display::superscript(""), "");
  // Conversion is all or nothing: one character without a superscript form rejects the whole text
  // instead of returning a partial "¹²".
  EXPECT_EQ(display::superscript("12a"), std::nullopt);
  EXPECT_EQ(display::superscript("1.5"), std::nullopt);

  // The last three rows have no single glyph and fall back to "n/d"; 4/3 shows that an improper
  // fraction is not split into 1 and 1/3.
  const std::vector<std::tuple<int, int, std::string>> fractions = {
      {1, 2, "½"}, {1, 3, "⅓"}, {1, 4, "¼"}, {1, 5, "⅕"}, {1, 6, "⅙"}, {1, 7, "⅐"},
      {1, 8, "⅛"}, {1, 9, "⅑"}, {1, 10, "⅒"}, {2, 3, "⅔"}, {2, 5, "⅖"}, {3, 4, "¾"},
      {3, 5, "⅗"}, {3, 8, "⅜"}, {4, 5, "⅘"}, {5, 6, "⅚"}, {5, 8, "⅝"}, {7, 8, "⅞"},
      {3, 7, "3/7"}, {1, 11, "1/11"}, {4, 3, "4/3"},
  };
  for (const auto& [n, d, text] : fractions) {
    EXPECT_EQ(display::unicode_fraction(Rational(Integer(n), Integer(d))), text);
  }
}

TEST_F(DisplayPretty, UnknownIdPanics) {
  // The id 2^30 lies far beyond the few nodes this fixture interns, so the lookup must fail with
  // an exception.
  EXPECT_THROW(display::fmt_latex(p, 1u << 30), InternalFailure);
  EXPECT_THROW(display::fmt_unicode(p, (1u << 30) + 5), InternalFailure);
}

// Reserving the full size first avoids regrowth for the long strings below: "f(" a million times
// takes 2,000,000 bytes.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// A printer that recursed once per level would risk exhausting the stack at a million levels. One
// that copied each child's text into its parent would also be far too slow, since the total
// copying grows with the square of the depth.
TEST_F(DisplayPretty, DeepExpressionsPrintWithoutRecursion) {
  constexpr std::size_t kDepth = 1'000'000;
  ExprId f = x;
  for (std::size_t i = 0; i < kDepth; ++i) f = p.func("f", {f});
  EXPECT_EQ(display::to_unicode_string(p, f), repeat("f(", kDepth) + "x" + repeat(")", kDepth));
  EXPECT_EQ(display::to_latex_string(p, f),
            repeat("\\operatorname{f}\\!\\left(", kDepth) + "x" + repeat("\\right)", kDepth));

  ExprId e = x;
  for (std::size_t i = 0; i < kDepth; ++i) e = p.pow(x, e);
  EXPECT_EQ(display::to_unicode_string(p, e), repeat("x^(", kDepth) + "x" + repeat(")", kDepth));
  // The innermost exponent is the single character x and takes no braces, hence one pair fewer
  // than the depth: two levels give "x^{x^x}". The Unicode form brackets that x too, so it has the
  // full count.
  EXPECT_EQ(display::to_latex_string(p, e), repeat("x^{", kDepth - 1) + "x^x" + repeat("}", kDepth - 1));

  // Alternating sums and products: x + y (x + y (... )).
  ExprId s = x;
  std::string expected = "x";
  constexpr std::size_t kSumDepth = 200'000;
  for (std::size_t i = 0; i < kSumDepth; ++i) s = add_raw({x, mul_raw({y, s})});
  // The innermost product is y·x, with nothing to wrap. Each level above multiplies y by a sum,
  // which needs parentheses, so 200,000 levels give 199,999 pairs; two levels print "x + y·(x +
  // y·x)".
  EXPECT_EQ(display::to_unicode_string(p, s), repeat("x + y·(", kSumDepth - 1) + "x + y·x" + repeat(")", kSumDepth - 1));
}

// Each level uses the previous node twice, so the pool gains few nodes while the text doubles.
// After 16 levels x appears 2^16 = 65,536 times, and each shared node must be printed at every
// use.
TEST_F(DisplayPretty, SharedSubexpressionsPrintInFull) {
  ExprId e = x;
  std::string latex = "x";
  std::string unicode = "x";
  // Raise this bound with care: every extra level doubles both strings. The Unicode text grows
  // from length L to 2L + 6 and ends at 458,746 characters.
  for (int i = 0; i < 16; ++i) {
    e = p.func("g", {e, mul_raw({I(-1), e})});
    latex = "\\operatorname{g}\\!\\left(" + latex + ", -" + latex + "\\right)";
    unicode = "g(" + unicode + ", -" + unicode + ")";
  }
  EXPECT_EQ(display::to_latex_string(p, e), latex);
  EXPECT_EQ(display::to_unicode_string(p, e), unicode);
}

}  // namespace
}  // namespace tessaryn::display_unicode_latex_test
