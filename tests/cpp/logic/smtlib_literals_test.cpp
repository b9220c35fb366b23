// SMT-LIB literals and applications: negative numerals, conversions where a
// Real is wanted (only when the logic allows them), the non-linearity mark,
// and the first operand error passed on.
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "logic/smtlib_literals.h"

namespace tessaryn::smtlib_literals_test {
namespace {

TEST(SmtlibLiterals, LiteralsAndApplications) {
  // SMT-LIB numerals carry no sign, so a negative value is written as minus applied to its
  // absolute value.
  EXPECT_EQ(logic::smtlib::integer_literal(Integer(-7)), "(- 7)");
  EXPECT_EQ(logic::smtlib::integer_literal(Integer(0)), "0");
  // Forty digits are beyond 64 bits, so the text has to come from the big integer itself.
  const std::string forty = "1234567890123456789012345678901234567890";
  EXPECT_EQ(logic::smtlib::integer_literal(*Integer::from_string(forty)), forty);
  EXPECT_EQ(logic::smtlib::integer_literal(*Integer::from_string("-" + forty)), "(- " + forty + ")");
  EXPECT_EQ(logic::smtlib::one_literal(false), "1");
  EXPECT_EQ(logic::smtlib::one_literal(true), "(to_real 1)");
  EXPECT_EQ(logic::smtlib::zero_literal(true), "(to_real 0)");

  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Integer), r = p.symbol("r", Domain::Real), two = p.integer_i32(2);
  // Knows three nodes and whether each is Real; any other id gives an error that names it, which
  // the operand error check below relies on.
  const logic::smtlib::TermPrinter print = [&](ExprId id) -> std::expected<logic::smtlib::Term, logic::smtlib::WriteError> {
    if (id == x) return logic::smtlib::Term{"x", false};
    if (id == r) return logic::smtlib::Term{"r", true};
    if (id == two) return logic::smtlib::Term{"2", false};
    return std::unexpected(logic::smtlib::WriteError{"no term for node " + std::to_string(id), std::nullopt});
  };
  logic::smtlib::WriterState allowed{true, false};
  const std::vector<ExprId> xr = {x, r};
  auto t = logic::smtlib::nary_application(allowed, "+", xr, false, p, print);
  ASSERT_TRUE(t);
  // One Real operand makes the whole sum Real, so the integer x is wrapped; the strict state below
  // leaves it bare.
  EXPECT_EQ(t->text, "(+ (to_real x) r)");
  EXPECT_TRUE(t->is_real);
  logic::smtlib::WriterState strict{false, false};
  EXPECT_EQ(logic::smtlib::nary_application(strict, "+", xr, false, p, print)->text, "(+ x r)");
  EXPECT_FALSE(strict.nonlinear);
  // x * r mentions symbols twice: non-linear; 2 * x does not.
  logic::smtlib::WriterState s1{true, false};
  ASSERT_TRUE(logic::smtlib::nary_application(s1, "*", xr, true, p, print));
  EXPECT_TRUE(s1.nonlinear);
  logic::smtlib::WriterState s2{true, false};
  const std::vector<ExprId> two_x = {two, x};
  EXPECT_EQ(logic::smtlib::nary_application(s2, "*", two_x, true, p, print)->text, "(* 2 x)");
  EXPECT_FALSE(s2.nonlinear);
  // The first operand error is returned.
  const std::vector<ExprId> bad = {x, p.integer_i32(9), p.integer_i32(8)};
  auto e = logic::smtlib::nary_application(s2, "+", bad, false, p, print);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "no term for node " + std::to_string(p.integer_i32(9)));
  // The symbol is found below a function inside a sum, not only at the top.
  EXPECT_EQ(logic::smtlib::mentions_symbol(p.add({two, p.func("sin", {x})}), p), walk::Search::kFound);
  EXPECT_EQ(logic::smtlib::mentions_symbol(p.add({two, p.integer_i32(3)}), p), walk::Search::kAbsent);
}

TEST(SmtlibLiterals, AStoppedSearchForSymbolsStopsTheApplication) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Integer);
  // More distinct nodes than the search visits between two polls.
  std::vector<ExprId> terms;
  for (int k = 1; k <= 5000; ++k) terms.push_back(p.integer_i32(k));
  // Holds no symbol, so the search cannot end early and has to go through all 5000 arguments.
  const ExprId wide = p.func("f", terms);
  const logic::smtlib::TermPrinter print = [&](ExprId) -> std::expected<logic::smtlib::Term, logic::smtlib::WriteError> {
    return logic::smtlib::Term{"t", false};
  };
  const std::vector<ExprId> operands = {wide, x};
  // Drops a refusal that an earlier test may have left, so the one read at the end belongs to this
  // test.
  budget::take_refusal();
  logic::smtlib::WriterState open{true, false};
  ASSERT_TRUE(logic::smtlib::nary_application(open, "*", operands, true, p, print));
  // Only x mentions a symbol, so the completed product is linear.
  EXPECT_FALSE(open.nonlinear);
  budget::request_cancel();
  logic::smtlib::WriterState state{true, false};
  const auto stopped = logic::smtlib::nary_application(state, "*", operands, true, p, print);
  // Cleared before the assertions, because a failed ASSERT leaves the test and the request would
  // then stop later tests.
  budget::clear_cancel();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, logic::smtlib::kExportStopped);
  const auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Cancelled);
}

}  // namespace
}  // namespace tessaryn::smtlib_literals_test
