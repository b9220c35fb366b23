// The plain-text printer and the float text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../support/budget_stops.h"
#include "kernel/display.h"
#include "base/panic.h"
#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::display_plain_test {
namespace {

// Builds small expressions in a fresh pool for each test and compares the text printed for them
// with exact expected strings. Most fixture tests go through plain(), which prints into an empty
// string, while the float and rational tests call their formatters directly. Operand order matters
// to the text, so sums and products are mostly interned raw instead of going through the sorting
// constructors. Later tests print very deep and heavily shared expressions, then cover the checked
// and polled printers, which return a refusal when a budget or a cancel stops them. Budget frames
// and cancel requests live outside the fixture, so a test that sets one has to undo it before any
// assertion that can return early.
struct DisplayPlain : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId c = p.symbol("c", Domain::Real);

  ExprId I(int v) { return p.integer_i32(v); }
  ExprId Q(int n, int d) { return p.rational_i32(n, d); }
  // Nodes with exactly this operand order (the constructors would sort).
  ExprId add_raw(std::vector<ExprId> v) { return p.intern(ExprData::add(IdVec(v))); }
  ExprId mul_raw(std::vector<ExprId> v) { return p.intern(ExprData::mul(IdVec(v))); }
  std::string plain(ExprId id) {
    std::string s;
    display::fmt_plain(p, id, s);
    return s;
  }
};

TEST_F(DisplayPlain, TextByNodeKind) {
  const ExprId x_le_1 = p.le(x, I(1));
  // The builders below capture this array and x_le_1 by reference and run only in the loop, so
  // both must stay in scope until the loop ends.
  const std::pair<ExprId, ExprId> branches[] = {{p.lt(x, I(0)), y}, {p.ge(x, I(2)), I(3)}};
  // Predicate nodes with an unusual operand count are interned directly to pin the fallback forms:
  // Not with two operands prints infix, Lt with three or Ge with one prints like a function call,
  // and False drops its operands. Non-ASCII operators are written as UTF-8 byte escapes.
  const std::vector<std::pair<std::function<ExprId()>, std::string>> cases = {
      {[&] { return x; }, "x"},
      {[&] { return I(-42); }, "-42"},
      {[&] { return Q(-3, 4); }, "-3/4"},
      {[&] { return add_raw({x, mul_raw({I(-1), y})}); }, "(x + (-1 * y))"},
      {[&] { return mul_raw({I(2), x, y}); }, "(2 * x * y)"},
      {[&] { return p.func("f", {x, y}); }, "f(x, y)"},
      {[&] { return p.func("g", {}); }, "g()"},
      {[&] { return p.piecewise(branches, I(0)); },
       "Piecewise(((x < 0), y), ((x \xE2\x89\xA5 2), 3); default=0)"},
      {[&] { return p.piecewise({}, x); }, "Piecewise(; default=x)"},
      {[&] { return x_le_1; }, "(x \xE2\x89\xA4 1)"},
      {[&] { return p.pred_ne(x, y); }, "(x \xE2\x89\xA0 y)"},
      {[&] { return p.pred_eq(x, y); }, "(x = y)"},
      {[&] { return p.pred_and({x_le_1, p.gt(y, I(2))}); }, "((x \xE2\x89\xA4 1) \xE2\x88\xA7 (y > 2))"},
      {[&] { return p.pred_or({a, b, c}); }, "(a \xE2\x88\xA8 b \xE2\x88\xA8 c)"},
      {[&] { return p.pred_and({}); }, "()"},
      {[&] { return p.pred_not(x); }, "\xC2\xAC(x)"},
      {[&] { return p.intern(ExprData::predicate(PredicateKind::Not, IdVec{a, b})); }, "(a \xC2\xAC b)"},
      {[&] { return p.intern(ExprData::predicate(PredicateKind::Lt, IdVec{a, b, c})); }, "<(a, b, c)"},
      {[&] { return p.intern(ExprData::predicate(PredicateKind::Ge, IdVec{a})); }, "\xE2\x89\xA5(a)"},
      {[&] { return p.pred_true(); }, "True"},
      {[&] { return p.intern(ExprData::predicate(PredicateKind::False, IdVec{a, b})); }, "False"},
      {[&] { return p.forall(x, p.ge(x, I(0))); }, "\xE2\x88\x80 x . (x \xE2\x89\xA5 0)"},
      {[&] { return p.exists(y, p.pred_eq(y, I(1))); }, "\xE2\x88\x83 y . (y = 1)"},
      {[&] { return p.big_o(p.pow(x, I(3))); }, "O(x^3)"},
      {[&] { return p.root_sum(add_raw({p.pow(x, I(2)), I(-2)}), x, p.func("log", {x})); },
       "RootSum((x^2 + -2), x . log(x))"},
      {[&] { return p.infinity(); }, "\xE2\x88\x9E"},
  };
  for (const auto& [build, expected] : cases) {
    const ExprId id = build();
    EXPECT_EQ(plain(id), expected);
    // The convenience wrapper has to give the same text as the appending printer.
    EXPECT_EQ(to_plain_string(p, id), expected);
  }
}

TEST_F(DisplayPlain, PowerOperands) {
  // The minus sign here is part of the symbol's name. As a base it still needs parentheses,
  // because -a^2 would read as the negative of a square; the function named -f below is the same
  // case.
  const ExprId neg_a = p.symbol("-a", Domain::Real);
  // Sums and products bring their own parentheses and get no second pair as a base, so x + y
  // squared is (x + y)^2. A comparison also brings its own but is wrapped again, giving ((x <
  // y))^2. Fractions are wrapped on both sides of the caret, while a negative integer or float is
  // wrapped only as a base.
  const std::vector<std::pair<ExprId, std::string>> cases = {
      {p.pow(I(-2), x), "(-2)^x"},
      {p.pow(Q(1, 2), x), "(1/2)^x"},
      {p.pow(Q(-1, 2), x), "(-1/2)^x"},  // wrapped once, by kind
      {p.pow(p.pow(x, I(2)), I(3)), "(x^2)^3"},
      {p.pow(x, I(-1)), "x^-1"},          // a signed exponent is never wrapped
      {p.pow(x, Q(1, 2)), "x^(1/2)"},
      {p.pow(x, Q(-1, 2)), "x^(-1/2)"},
      {p.pow(p.func("sin", {x}), I(2)), "sin(x)^2"},
      {p.pow(add_raw({x, y}), I(2)), "(x + y)^2"},
      {p.pow(mul_raw({I(-1), x}), x), "(-1 * x)^x"},
      {p.pow(p.float_f64(53, -2.5), x), "(-2.5000000000000000)^x"},
      {p.pow(x, p.float_f64(53, -2.5)), "x^-2.5000000000000000"},
      {p.pow(neg_a, I(2)), "(-a)^2"},
      {p.pow(p.func("-f", {x}), I(2)), "(-f(x))^2"},
      {p.pow(x, p.pow(y, I(2))), "x^(y^2)"},
      {p.pow(p.piecewise({}, x), I(2)), "(Piecewise(; default=x))^2"},
      {p.pow(p.lt(x, y), I(2)), "((x < y))^2"},
      {p.pow(p.forall(x, x), I(2)), "(\xE2\x88\x80 x . x)^2"},
      {p.pow(p.big_o(x), I(2)), "(O(x))^2"},
      {p.pow(p.root_sum(x, x, x), I(2)), "(RootSum(x, x . x))^2"},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(plain(id), expected);
}

TEST_F(DisplayPlain, RationalText) {
  std::string s;
  // A denominator of 1 is left out, so 6/1 prints as 6.
  display::fmt_rational_plain(Rational::raw(Integer(6), Integer(1)), s);
  EXPECT_EQ(s, "6");
  s.clear();
  display::fmt_rational_plain(Rational(Integer(-3), Integer(4)), s);
  EXPECT_EQ(s, "-3/4");
  // A big rational keeps every digit.
  s.clear();
  // 2^200 has 61 decimal digits, far more than a 64-bit integer can hold.
  Integer big = Integer::pow2(200);
  display::fmt_rational_plain(Rational(Integer(1), big), s);
  EXPECT_EQ(s, "1/" + big.to_string());
}

TEST_F(DisplayPlain, AppendsToTheSink) {
  // The sink starts non-empty to show that the printer appends and keeps what is there. This is
  // also why tests that reuse one string clear it between calls.
  std::string s = "value: ";
  display::fmt_plain(p, p.func("f", {x}), s);
  EXPECT_EQ(s, "value: f(x)");
}

std::string float_text(double v, uint32_t prec) {
  // The value is rounded to prec bits here, before printing. At 10 bits, numbers between 8192 and
  // 16384 are 16 apart, so 12345 becomes 772 * 16 = 12352.
  Float f(prec, v);
  std::string s;
  display::fmt_float_plain(f, prec, s);
  return s;
}

TEST(DisplayFloat, TextAtSeveralPrecisions) {
  const double inf = std::numeric_limits<double>::infinity();
  // At 53 bits the text has 17 significant digits. Positional form is used while the integer part
  // fits in the digit count: 1e16 has 17 integer digits and gains a final .0, while 1e17 needs 18
  // and switches to an exponent. Nonzero values below 1 use an exponent too, even 0.5. With 2
  // digits at 1 bit, 64 still fits and 1024 becomes 1.0e3.
  const std::vector<std::tuple<double, uint32_t, std::string>> cases = {
      {1.5, 53, "1.5000000000000000"},
      {123.0, 53, "123.00000000000000"},
      {0.5, 53, "5.0000000000000000e-1"},
      {0.001, 53, "1.0000000000000000e-3"},
      {1e20, 53, "1.0000000000000000e20"},
      {1e16, 53, "10000000000000000.0"},
      {1e17, 53, "1.0000000000000000e17"},
      {-2.5, 53, "-2.5000000000000000"},
      {0.1, 53, "1.0000000000000001e-1"},
      {1e-300, 53, "1.0000000000000000e-300"},
      {5e-324, 53, "4.9406564584124654e-324"},
      {0.0, 53, "0.0"},
      {-0.0, 53, "-0.0"},
      {inf, 53, "inf"},
      {-inf, 53, "-inf"},
      {std::nan(""), 53, "NaN"},
      // 1 + ceil(p log10 2) digits: 5 at 10 bits, 21 at 64, 36 at 113, 2 at 1.
      {1.0 / 3.0, 10, "3.3350e-1"},  // 683 / 2^11
      {100.0, 10, "100.00"},
      {1.0 / 3.0, 64, "3.33333333333333314830e-1"},
      {2.0, 113, "2." + std::string(35, '0')},
      {1.0, 1, "1.0"},
      {3.0, 2, "3.0"},
      {-64.0, 1, "-64.0"},
      {1024.0, 1, "1.0e3"},
      {12345.0, 10, "12352.0"},  // rounded to 10 bits
  };
  for (const auto& [v, prec, expected] : cases) {
    EXPECT_EQ(float_text(v, prec), expected) << v << " at " << prec << " bits";
  }

  // MPFR leaves the sign of a NaN unspecified when setting it, so the sign bit is set explicitly
  // before the text is checked.
  Float neg_nan(53);
  mpfr_set_nan(neg_nan.get());
  mpfr_setsign(neg_nan.get(), neg_nan.get(), 1, MPFR_RNDN);
  std::string s;
  display::fmt_float_plain(neg_nan, 53, s);
  EXPECT_EQ(s, "-NaN");

  // A value far beyond the double range keeps its exponent.
  Float huge(53);
  // 2^100000 is about 9.99e30102, since 100000 * log10(2) is just under 30103. A double ends near
  // 1.8e308, so a detour through double would lose this value.
  mpfr_set_ui_2exp(huge.get(), 1, 100000, MPFR_RNDN);
  s.clear();
  display::fmt_float_plain(huge, 53, s);
  // Only the exponent part is compared. If the text had no 'e', substr would throw and the test
  // would fail.
  EXPECT_EQ(s.substr(s.find('e')), "e30102");
}

TEST_F(DisplayPlain, FloatNodes) {
  // Interning drops the sign of a zero.
  EXPECT_EQ(plain(p.float_f64(53, -0.0)), "0.0");
  // The digit count follows the precision stored in the node: 10 bits give 5 digits.
  EXPECT_EQ(plain(p.float_f64(10, 1.0 / 3.0)), "3.3350e-1");
  EXPECT_EQ(plain(add_raw({x, p.float_f64(53, 0.001)})), "(x + 1.0000000000000000e-3)");
}

TEST_F(DisplayPlain, UnknownIdPanics) {
  std::string s;
  try {
    // The id is far above anything the fixture has interned, so the lookup must panic before any
    // text is produced.
    display::fmt_plain(p, 1u << 30, s);
    FAIL() << "no panic";
  } catch (const InternalFailure& e) {
    EXPECT_EQ(e.message(), "ExprPool: ExprId out of range");
  }
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST_F(DisplayPlain, DeepExpressionsPrintWithoutRecursion) {
  constexpr std::size_t kDepth = 1'000'000;
  ExprId f = x;
  // Each pass wraps the previous node once, giving a million levels. A printer using one stack
  // frame per level would risk overflowing the stack here.
  for (std::size_t i = 0; i < kDepth; ++i) f = p.func("f", {f});
  EXPECT_EQ(plain(f), repeat("f(", kDepth) + "x" + repeat(")", kDepth));

  // Powers nested in the exponent: x^(x^(...(x^x)...)).
  ExprId e = x;
  for (std::size_t i = 0; i < kDepth; ++i) e = p.pow(x, e);
  // The innermost power has a bare symbol as its exponent and needs no parentheses, hence one pair
  // fewer than the depth. Depth 2 gives x^(x^x).
  EXPECT_EQ(plain(e), repeat("x^(", kDepth - 1) + "x^x" + repeat(")", kDepth - 1));

  // Powers nested in the base: ((x^2)^2)^2...
  ExprId g = x;
  for (std::size_t i = 0; i < kDepth; ++i) g = p.pow(g, I(2));
  // The same count applies on the base side: depth 2 gives (x^2)^2, which also shows that nested
  // powers are not folded into one.
  EXPECT_EQ(plain(g), repeat("(", kDepth - 1) + "x^2" + repeat(")^2", kDepth - 1));
}

TEST_F(DisplayPlain, SharedSubexpressionsPrintInFull) {
  ExprId e = x;
  std::string expected = "x";
  for (int i = 0; i < 16; ++i) {
    // Both operands are the same node, so 16 passes add only 16 nodes while the text more than
    // doubles each time, from 1 byte to 7 to 19 and finally to 393211.
    e = p.func("g", {e, e});
    expected = "g(" + expected + ", " + expected + ")";
  }
  EXPECT_EQ(plain(e), expected);
}

}  // namespace
}  // namespace tessaryn::display_plain_test

namespace tessaryn::display_plain_test {
namespace {

TEST_F(DisplayPlain, CheckedPrintingAdmitsByTreeSizeAndStops) {
  // d_k = f(d_{k-1}, d_{k-1}): k + 1 nodes, a tree of 2^(k+1) - 1.
  std::vector<ExprId> d{x};
  // d[0] is x, so the index equals the nesting depth.
  for (int k = 1; k <= 70; ++k) d.push_back(p.func("f", {d.back(), d.back()}));
  for (int k : {0, 1, 5, 12}) {
    // For k = 5 this is 63 occurrences from 6 nodes. The assertion stops the test before the
    // result is dereferenced below.
    ASSERT_EQ(display::tree_size(p, d[k]), (uint64_t{1} << (k + 1)) - 1) << k;
    // Each occurrence writes at least one byte, and the checked texts are
    // the printers' own.
    EXPECT_GE(plain(d[k]).size(), *display::tree_size(p, d[k]));
    EXPECT_EQ(display::plain_text_checked(p, d[k]), plain(d[k]));
    EXPECT_EQ(display::unicode_text_checked(p, d[k]), display::to_unicode_string(p, d[k]));
    EXPECT_EQ(display::latex_text_checked(p, d[k]), display::to_latex_string(p, d[k]));
  }
  // Saturating past 2^64.
  EXPECT_EQ(display::tree_size(p, d[70]), UINT64_MAX);
  for (auto print : {&display::plain_text_checked, &display::unicode_text_checked, &display::latex_text_checked}) {
    // The tree has 2^51 - 1 occurrences, so printing it in full is out of reach; the refusal has
    // to come from the size, before the text is written.
    auto r = print(p, d[50]);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "E-BUDGET-006");
  }
  // A frame's byte limit admits less.
  budget::push_budget(budget::Budget{.max_bytes = 1000});
  auto limited = display::plain_text_checked(p, d[12]);
  // The frame is popped before the assertions, because a failing ASSERT returns at once and would
  // leave the limit in force.
  budget::pop_budget();
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().code(), "E-BUDGET-004");
  // Printing polls: a cancel stops a text that is admitted.
  budget::request_cancel();
  auto stopped = display::plain_text_checked(p, d[20]);
  auto stopped_unicode = display::unicode_text_checked(p, d[20]);
  // One request stops both printers, so it is cleared only after the second, and before any
  // assertion can leave the test.
  budget::clear_cancel();
  ASSERT_FALSE(stopped);
  ASSERT_FALSE(stopped_unicode);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
  EXPECT_EQ(stopped_unicode.error().code(), "E-BUDGET-003");
  EXPECT_TRUE(budget::take_refusal().has_value());
}

// The tree-size walk and the polling printers answer a stop as the refusal
// itself, the one they leave pending, and no refusal when nothing stops them.
TEST_F(DisplayPlain, TreeSizeAndPolledPrintersAnswerTheirStop) {
  // More distinct nodes than a walk visits between two polls.
  ExprId e = p.add({p.pow(y, Q(1, 3)), p.mul({a, p.func("sin", {b})})});
  // The previous node is used once per level, so the tree grows by two occurrences a pass and does
  // not double. Even passes bring in a new integer, odd ones reuse x.
  for (int k = 0; k < 5000; ++k) e = p.func("f", {e, k % 2 ? x : I(k)});
  // Turns a size result or a text result into the same type: the error if the call was stopped,
  // empty if it succeeded.
  auto refusal = [](auto r) { return r ? std::nullopt : std::optional<budget::BudgetError>(r.error()); };
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"tree_size", [&] { return refusal(display::tree_size(p, e)); }},
      {"plain", [&] { return refusal(display::plain_text_polled(p, e)); }},
      {"unicode", [&] { return refusal(display::unicode_text_polled(p, e)); }},
      {"latex", [&] { return refusal(display::latex_text_polled(p, e)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::display_plain_test
