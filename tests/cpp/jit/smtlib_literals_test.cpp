// SMT-LIB literals and applications: negative numerals, conversions where a
// Real is wanted (only when the logic allows them), the non-linearity mark,
// and the first operand error passed on.
#include <gtest/gtest.h>

#include "jit/smtlib_literals.h"

namespace tessaryn {
namespace {

// Checks literal texts first, then runs nary_application with a small printer that knows three
// nodes: Integer x, Real r and the constant 2. The writer state carries the permission to convert
// in and the non-linearity mark out, so each check of the mark starts from a state not yet marked.
TEST(SmtlibLiterals, LiteralsAndApplications) {
  EXPECT_EQ(smtlib::integer_literal(Integer(-7)), "(- 7)");
  EXPECT_EQ(smtlib::integer_literal(Integer(0)), "0");
  // Forty digits exceed any 64-bit integer, so the literal must come from the big integer's own
  // digits.
  const std::string forty = "1234567890123456789012345678901234567890";
  EXPECT_EQ(smtlib::integer_literal(*Integer::from_string(forty)), forty);
  EXPECT_EQ(smtlib::integer_literal(*Integer::from_string("-" + forty)), "(- " + forty + ")");
  EXPECT_EQ(smtlib::one_literal(false), "1");
  EXPECT_EQ(smtlib::one_literal(true), "(to_real 1)");
  EXPECT_EQ(smtlib::zero_literal(true), "(to_real 0)");

  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Integer), r = p.symbol("r", Domain::Real), two = p.integer_i32(2);
  const smtlib::TermPrinter print = [&](ExprId id) -> std::expected<smtlib::Term, smtlib::WriteError> {
    if (id == x) return smtlib::Term{"x", false};
    if (id == r) return smtlib::Term{"r", true};
    if (id == two) return smtlib::Term{"2", false};
    // Any other node fails with its id in the message, which lets the test tell which operand's
    // error came back.
    return std::unexpected(smtlib::WriteError{"no term for node " + std::to_string(id)});
  };
  smtlib::WriterState allowed{true, false};
  const std::vector<ExprId> xr = {x, r};
  auto t = smtlib::nary_application(allowed, "+", xr, false, p, print);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text, "(+ (to_real x) r)");
  EXPECT_TRUE(t->is_real);
  smtlib::WriterState strict{false, false};
  // Without conversions the mixed operands are written as they are.
  EXPECT_EQ(smtlib::nary_application(strict, "+", xr, false, p, print)->text, "(+ x r)");
  EXPECT_FALSE(strict.nonlinear);
  // x * r mentions symbols twice: non-linear; 2 * x does not.
  smtlib::WriterState s1{true, false};
  ASSERT_TRUE(smtlib::nary_application(s1, "*", xr, true, p, print));
  EXPECT_TRUE(s1.nonlinear);
  smtlib::WriterState s2{true, false};
  const std::vector<ExprId> two_x = {two, x};
  EXPECT_EQ(smtlib::nary_application(s2, "*", two_x, true, p, print)->text, "(* 2 x)");
  EXPECT_FALSE(s2.nonlinear);
  // The first operand error is returned.
  const std::vector<ExprId> bad = {x, p.integer_i32(9), p.integer_i32(8)};
  auto e = smtlib::nary_application(s2, "+", bad, false, p, print);
  ASSERT_FALSE(e);
  // Both 9 and 8 fail to print; the message must name 9, the earlier operand.
  EXPECT_EQ(e.error().message, "no term for node " + std::to_string(p.integer_i32(9)));
  // The symbol sits inside a function argument, so the search has to descend.
  EXPECT_TRUE(smtlib::mentions_symbol(p.add({two, p.func("sin", {x})}), p));
  EXPECT_FALSE(smtlib::mentions_symbol(p.add({two, p.integer_i32(3)}), p));
}

}  // namespace
}  // namespace tessaryn
