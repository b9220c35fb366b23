// SolverError texts and those of the homotopy, Diophantine and
// triangularisation refusals, the side-condition list of a solve, and the
// side conditions and error details a solve answers with.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "poly/groebner/chain.h"
#include "solver/diophantine/diophantine.h"
#include "solver/errors/solver_error.h"
#include "solver/homotopy/homotopy.h"
#include "solver/solve/solve.h"

namespace tessaryn::solver::records_test {
namespace {

TEST(SolverError, CodesAndTexts) {
  const SolverError a = SolverError::NotPolynomial{"function 'sin' is not a polynomial"};
  EXPECT_EQ(a.code(), "E-SOLVE-001");
  EXPECT_EQ(a.message(), "not a polynomial: function 'sin' is not a polynomial");
  const SolverError b = SolverError::DegreeTooHigh{5};
  EXPECT_EQ(b.code(), "E-SOLVE-002");
  EXPECT_EQ(b.message(),
            "back-substitution requires solving a degree-5 univariate polynomial (only degree \u2264 2 is currently "
            "supported)");
  const SolverError c = SolverError::EquationCountMismatch{};
  EXPECT_EQ(c.code(), "E-SOLVE-003");
  EXPECT_EQ(c.message(), "number of equations must equal number of variables for zero-dimensional solving");
  EXPECT_EQ(UndefinedEquation{"1/(x - x)"}.message(), "equation is undefined everywhere: 1/(x - x)");
}

// Each refusal's code and its whole text, for every kind a caller can build;
// a homotopy run that fails in the solver reports the solver's code and text.
TEST(SolverError, RefusalTextsOfTheOtherSolvers) {
  struct Case {
    std::string code, message;
    std::string_view want_code, want;
  };
  auto row = [](const auto& e, std::string_view code, std::string_view text) {
    return Case{std::string(e.code()), e.message(), code, text};
  };
  using diophantine::DiophantineError;
  using homotopy::HomotopyError;
  const Case cases[] = {
      row(HomotopyError(HomotopyError::BezoutBudgetExceeded{16}), "E-HOMOTOPY-002",
          "Bézout path budget 16 exceeds max_bezout_paths — use mixed-volume starts for large sparse systems"),
      row(HomotopyError(HomotopyError::TrackerFailed{"no continuation path reached t = 1"}), "E-HOMOTOPY-004",
          "path tracker failed: no continuation path reached t = 1"),
      row(HomotopyError(SolverError(SolverError::EquationCountMismatch{})), "E-SOLVE-003",
          "number of equations must equal number of variables for zero-dimensional solving"),
      row(HomotopyError(SolverError(SolverError::NotPolynomial{"exp"})), "E-SOLVE-001", "not a polynomial: exp"),
      row(DiophantineError::invalid("not a polynomial: x^(1/2)"), "E-DIOPH-001",
          "diophantine: not a polynomial: x^(1/2)"),
      row(DiophantineError::non_integer(), "E-DIOPH-002", "diophantine: coefficients must be rational integers"),
      row(DiophantineError::unsupported("degree > 2 is not supported"), "E-DIOPH-003",
          "diophantine: unsupported: degree > 2 is not supported"),
      row(DiophantineError::no_integer_solution(), "E-DIOPH-004", "diophantine: no integer solution"),
      row(poly::ConversionError::not_polynomial("function 'tan' is not a polynomial"), "E-SOLVE-001",
          "not a polynomial: function 'tan' is not a polynomial"),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.want_code) << c.want;
    EXPECT_EQ(c.message, c.want) << c.want_code;
  }
  EXPECT_EQ((regular_chains::TriangularizeRefusal{5, 3}).message(),
            "triangularize: the 5 lex basis generators do not extract to a triangular set — the 3-polynomial chain "
            "does not generate an ideal containing them, so it cuts out a larger variety than the input system; "
            "refusing rather than returning an under-determined chain");
}

TEST(SolverSideConditions, FirstRecordingOrderWithoutDuplicates) {
  SideConditions sc;
  EXPECT_TRUE(sc.facts().empty());
  sc.record(7);
  sc.record(3);
  sc.record(7);
  EXPECT_EQ(sc.ids(), (std::vector<ExprId>{7, 3}));
  EXPECT_EQ(sc.facts(), (std::vector<AssumptionFact>{AssumptionFact::non_zero(7), AssumptionFact::non_zero(3)}));
  // Reading the list leaves it as it is.
  EXPECT_EQ(sc.facts().size(), 2u);
  // Domain memberships join the same list: a repeat of one (same subject
  // and domain) is dropped, another domain or kind of the same subject is
  // not.
  sc.record_in_domain(3, Domain::Positive);
  sc.record_in_domain(3, Domain::Positive);
  sc.record_in_domain(3, Domain::Integer);
  sc.record(3);
  EXPECT_EQ(sc.facts(), (std::vector<AssumptionFact>{AssumptionFact::non_zero(7), AssumptionFact::non_zero(3),
                                                      AssumptionFact::in_domain(3, Domain::Positive),
                                                      AssumptionFact::in_domain(3, Domain::Integer)}));
  EXPECT_EQ(sc.ids(), (std::vector<ExprId>{7, 3, 3, 3}));
}

class SolveConditions : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId b = pool.symbol("b", Domain::Real);
  ExprId I(long v) { return pool.integer(Integer(v)); }
  std::vector<std::string> texts(const std::vector<AssumptionFact>& facts) {
    std::vector<std::string> out;
    for (const AssumptionFact& f : facts) out.push_back(f.to_string(pool));
    return out;
  }
};

// Each solve answers its own conditions: a solve that records none after
// one that recorded some answers none, and the first answer keeps its own.
TEST_F(SolveConditions, EachSolveAnswersItsOwn) {
  const struct {
    std::vector<ExprId> equations;
    std::vector<ExprId> vars;
    std::vector<std::string> conditions;
  } cases[] = {
      // a·x − b = 0: x = b/a on a ≠ 0
      {{pool.add({pool.mul({a, x}), pool.mul({I(-1), b})})}, {x}, {"a ≠ 0"}},
      // x − 1 = 0: no parameter, nothing assumed
      {{pool.add({x, I(-1)})}, {x}, {}},
      // a·x − 1 = 0, y − b = 0: a ≠ 0 again, once
      {{pool.add({pool.mul({a, x}), I(-1)}), pool.add({y, pool.mul({I(-1), b})})}, {x, y}, {"a ≠ 0"}},
      // x² − 4 = 0 (both roots verified), after a solve that assumed a ≠ 0
      {{pool.add({pool.pow(x, I(2)), I(-4)})}, {x}, {}},
  };
  std::vector<SolveOutput> outs;
  for (const auto& c : cases) {
    auto r = solve(c.equations, c.vars, pool);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, SolveOutput::Kind::Solutions);
    EXPECT_EQ(texts(r->side_conditions), c.conditions);
    outs.push_back(std::move(*r));
  }
  // The earlier answers are values: later solves did not touch them.
  for (std::size_t i = 0; i < outs.size(); ++i) EXPECT_EQ(texts(outs[i].side_conditions), cases[i].conditions) << i;
}

// An equation that denotes no function fails with its detail in the error;
// the next failure of another kind carries none.
TEST_F(SolveConditions, TheErrorCarriesTheDetail) {
  const ExprId undefined = pool.pow(pool.add({x, pool.mul({I(-1), x})}), I(-1));
  auto r = solve(std::vector<ExprId>{pool.add({undefined, I(1)})}, std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(r);
  const auto* u = std::get_if<UndefinedEquation>(&r.error().cause);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->detail, "a denominator is identically zero");
  EXPECT_TRUE(r.error().side_conditions.empty());
  r = solve(std::vector<ExprId>{pool.func("sin", {x})}, std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(r);
  const auto* e = std::get_if<SolverError>(&r.error().cause);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, SolverError(SolverError::NotPolynomial{"function 'sin' is not a polynomial"}));
  r = solve(std::vector<ExprId>{pool.add({pool.pow(x, I(3)), I(-2)})}, std::vector<ExprId>{x}, pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<SolverError>(r.error().cause), SolverError(SolverError::DegreeTooHigh{3}));
}

}  // namespace
}  // namespace tessaryn::solver::records_test
