// Text forms of MultiPoly and ResidueError written into text sinks, and how
// a failing sink stops them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "poly/multipoly.h"
#include "poly/residue.h"
#include "poly/text_sink.h"

#include "../support/text_sink_check.h"

namespace tessaryn::poly::text_forms_test {
namespace {

using testing_support::expect_stops_at_first_failure;

// The variable list stays empty, so these cases also require that printing works from exponent
// positions alone: entry k of a term's exponent vector is the power of xk.
MultiPoly poly_of(std::vector<Term> terms) { return MultiPoly{{}, std::move(terms)}; }

// The sink writes into out by reference. A failed write is reported through EXPECT_TRUE, but
// whatever text was collected is still returned, so the caller's comparison also shows how far it
// got.
std::string text_of(const MultiPoly& p) {
  std::string out;
  StringSink sink(out);
  EXPECT_TRUE(MultiPoly::fmt(p, sink).has_value());
  return out;
}

// Terms print in stored order, not sorted: {0, 0, 1} before {0, 1} gives "- x2 + x1". A
// coefficient of 1 or -1 loses its digit only if some exponent is nonzero, so {0, 0} with -1 must
// print "-1", not a bare sign. A later term's minus becomes the " - " separator, while a leading
// one is attached, as in "-5x0^2".
TEST(MultiPolyText, TermsSignsUnitsAndExponents) {
  const Integer big = *Integer::from_string("-123456789012345678901234567890");
  struct Case {
    std::vector<Term> terms;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{}, "0"},
      {{{{}, 3}, {{0, 2}, 1}, {{1}, -1}}, "3 + x1^2 - x0"},
      {{{{1, 1}, 2}}, "2x0x1"},
      {{{{2}, -5}}, "-5x0^2"},
      {{{{}, -1}}, "-1"},
      {{{{1}, 1}}, "x0"},
      {{{{1}, -1}}, "-x0"},
      {{{{0, 0}, 1}}, "1"},
      {{{{0, 0}, -1}}, "-1"},
      {{{{}, 1}, {{0, 0, 1}, -1}, {{0, 1}, 1}}, "1 - x2 + x1"},
      {{{{0, 4294967295u}, big}}, "-123456789012345678901234567890x1^4294967295"},
      {{{{}, -7}, {{3, 0, 1}, -1}}, "-7 - x0^3x2"},
      {{{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 4}}, "4x11"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(poly_of(c.terms)), c.text);
}

TEST(MultiPolyText, VariableListIsNotReadAndDisplayNamesOnlyWithAPool) {
  ExprPool pool;
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId b = pool.symbol("b", Domain::Real);
  const MultiPoly p{{a, b}, {{{}, 3}, {{0, 2}, 1}, {{1}, -1}}};
  EXPECT_EQ(text_of(p), "3 + x1^2 - x0");
  // A null pool selects the positional names even though p carries real symbols.
  EXPECT_EQ(MultiPoly::to_string(p, nullptr), "3 + x1^2 - x0");
  EXPECT_EQ(MultiPoly::to_string(p, &pool), "3 + b^2 - a");
  // A polynomial read from an expression prints the same way.
  const auto q = MultiPoly::from_expr(pool.add({pool.mul({pool.integer_i32(-2), a, b}), pool.integer_i32(5)}),
                                      {a, b}, pool);
  ASSERT_TRUE(q.has_value());
  // The sum was given with its product first, yet the constant is expected first.
  EXPECT_EQ(text_of(*q), "5 - 2x0x1");
}

// The order is printed as unsigned, so UINT32_MAX must appear as 4294967295 and not as -1; 0 is
// formatted like any other order.
TEST(ResidueErrorText, EachVariantAndTheOrderBounds) {
  using residue::ResidueError;
  struct Case {
    ResidueError error;
    const char* text;
  };
  const std::vector<Case> cases = {
      {ResidueError::not_rational(), "residue: not a rational function of the variable"},
      {ResidueError::zero_denominator(), "residue: zero denominator"},
      {ResidueError::pole_order_too_high(3), "residue: pole order 3 too high"},
      {ResidueError::pole_order_too_high(0), "residue: pole order 0 too high"},
      {ResidueError::pole_order_too_high(UINT32_MAX), "residue: pole order 4294967295 too high"},
      {ResidueError::division_by_zero(), "residue: division by zero during extraction"},
  };
  for (const Case& c : cases) {
    std::string out;
    StringSink sink(out);
    ASSERT_TRUE(c.error.fmt(sink).has_value());
    EXPECT_EQ(out, c.text);
    // message() must agree with what fmt writes, so a change to either wording has to cover both.
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(TextSinks, FirstFailureStopsTheWriting) {
  // The three terms make the writer emit a plain constant, an exponent, and a negative coefficient
  // split into " - " and "12" before two variables.
  const MultiPoly p = poly_of({{{}, 3}, {{0, 2}, 1}, {{1, 1}, -12}});
  expect_stops_at_first_failure([&](TextSink& s) { return MultiPoly::fmt(p, s); }, "3 + x1^2 - 12x0x1");
  // With no terms the output is the lone "0", which covers a writer that has no term to loop over.
  expect_stops_at_first_failure([&](TextSink& s) { return MultiPoly::fmt(poly_of({}), s); }, "0");
  const auto e = residue::ResidueError::pole_order_too_high(41);
  expect_stops_at_first_failure([&](TextSink& s) { return e.fmt(s); }, "residue: pole order 41 too high");
}

}  // namespace
}  // namespace tessaryn::poly::text_forms_test
