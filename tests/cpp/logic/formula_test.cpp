// Formula conversion, constant folding and negation normal form; the
// propositional and interval solvers on the cases the Python tests cannot
// build; SMT-LIB quoting.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../support/budget_stops.h"
#include "base/panic.h"
#include "budget/budget.h"
#include "logic/satisfiable.h"
#include "logic/smtlib.h"
#include "poly/logic_formula.h"

namespace tessaryn::logic::formula_test {
namespace {

// Takes predicates built in an expression pool through conversion, normal forms, the
// satisfiability solvers and the SMT-LIB writer, and compares what comes out. The fixture gives
// each test its own pool with two real symbols and two integers. Interned expressions with the
// same structure share one id, so most tests turn a Formula back with to_expr and compare ids
// instead of walking trees. The stop tests first run each call without a budget and then under the
// shared ways of stopping it. The tests on error texts, model strings and quoting need no pool.
struct FormulaTest : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId one = pool.integer_i32(1), two = pool.integer_i32(2);
};

TEST_F(FormulaTest, ConversionRefusalsAndFolding) {
  EXPECT_EQ(Formula::from_expr(pool, x).error().message(), "expression is not a predicate or quantified formula");
  // Interned directly because pool.lt takes exactly two operands and could not build a relation
  // with one.
  const ExprId bad_rel = pool.intern(ExprData::predicate(PredicateKind::Lt, IdVec{x}));
  EXPECT_EQ(Formula::from_expr(pool, bad_rel).error().message(), "relation arity must be 2");
  const ExprId bad_not = pool.intern(ExprData::predicate(PredicateKind::Not, IdVec{}));
  // The faulty Not sits inside a conjunction, which shows that an operand's error becomes the
  // error of the whole conversion.
  EXPECT_EQ(Formula::from_expr(pool, pool.pred_and({pool.lt(x, one), bad_not})).error().message(),
            "Not predicate arity must be 1");
  EXPECT_EQ(Formula::from_expr(pool, bad_rel).error().code(), "E-LOGIC-001");
  // n-ary connectives fold from the left; conversion back gives the nested
  // binary nodes.
  auto f = Formula::from_expr(pool, pool.pred_and({pool.lt(x, one), pool.lt(y, one), pool.gt(x, y)}));
  ASSERT_TRUE(f);
  // Three operands a, b, c become And(And(a, b), c), so the nested And is on the left and c on the
  // right.
  const auto& top = std::get<Formula::And>(f->node);
  EXPECT_TRUE(std::holds_alternative<Formula::And>(top.left->node));
  EXPECT_EQ(f->to_expr(pool),
            pool.pred_and({pool.pred_and({pool.lt(x, one), pool.lt(y, one)}), pool.gt(x, y)}));
  // An empty conjunction is true and an empty disjunction false, the neutral elements of the two;
  // a single operand, as in the last check, stands for itself without a connective.
  EXPECT_TRUE(std::holds_alternative<Formula::True>(Formula::from_expr(pool, pool.pred_and({}))->node));
  EXPECT_TRUE(std::holds_alternative<Formula::False>(Formula::from_expr(pool, pool.pred_or({}))->node));
  EXPECT_EQ(Formula::from_expr(pool, pool.pred_or({pool.lt(x, one)}))->to_expr(pool), pool.lt(x, one));
}

// The refusals of the decision procedure's atom readers, and the SMT-LIB
// writer's refusal of every kind, read word for word.
TEST(RefusalTexts, ReaderRefusalsAndEverySmtKind) {
  EXPECT_EQ(LogicError::relational_arity().message(), "relational predicate arity must be 2");
  EXPECT_EQ(LogicError::comparison_arity().message(), "comparison arity must be 2");
  EXPECT_EQ(LogicError::comparison_arity().code(), "E-LOGIC-001");
  using smtlib::SmtError;
  using K = SmtError::Kind;
  // Each text is the fixed prefix, the words for the kind, then the detail. An empty detail still
  // leaves the colon and space at the end.
  struct Case {
    K kind;
    const char* detail;
    const char* text;
  };
  const Case cases[] = {
      {K::UnsupportedExpression, "pi", "to_smtlib: unsupported expression: pi"},
      {K::UnsupportedDomain, "w is Complex", "to_smtlib: unsupported domain: w is Complex"},
      {K::UnsupportedFunction, "sin/1", "to_smtlib: unsupported function: sin/1"},
      {K::UnsupportedPower, "|129|", "to_smtlib: unsupported power: |129|"},
      {K::UnusableLogic, "\"QF_LRA\" is quantifier-free", "to_smtlib: unusable logic: \"QF_LRA\" is quantifier-free"},
      {K::SymbolConflict, "{x}", "to_smtlib: symbol conflict: {x}"},
      {K::NotAFormula, "", "to_smtlib: not a formula: "},
  };
  for (const Case& c : cases) {
    const SmtError e(c.kind, c.detail);
    EXPECT_EQ(e.message(), c.text);
    // The kinds in this table share one code.
    EXPECT_EQ(e.code(), "E-SMT-002");
  }
}

TEST_F(FormulaTest, NormalForms) {
  // Not(And(x < 1, Not(y = 2))) is Or(x >= 1, y = 2).
  const ExprId e = pool.pred_not(pool.pred_and({pool.lt(x, one), pool.pred_not(pool.pred_eq(y, two))}));
  auto f = Formula::from_expr(pool, e);
  ASSERT_TRUE(f);
  // Pushing Not inward turns And into Or, flips x < 1 to x >= 1 and cancels the double Not before
  // y = 2.
  EXPECT_EQ(f->to_nnf().to_expr(pool), pool.pred_or({pool.ge(x, one), pool.pred_eq(y, two)}));
  EXPECT_EQ(f->to_expr(pool), e);  // the input is unchanged
  // Not over a quantifier swaps forall for exists and negates the body: x <= 1 becomes x > 1.
  auto q = Formula::from_expr(pool, pool.pred_not(pool.forall(x, pool.le(x, one))));
  EXPECT_EQ(q->to_nnf().to_expr(pool), pool.exists(x, pool.gt(x, one)));
  // Constants fold through And and Or, not through Not.
  auto c = Formula::from_expr(
      pool, pool.pred_or({pool.pred_and({pool.pred_true(), pool.lt(x, one)}), pool.pred_not(pool.pred_true())}));
  // The And loses its true and leaves x < 1, but Not(true) is no constant to this step, so the Or
  // keeps both sides.
  EXPECT_EQ(c->simplify_constants().to_expr(pool), pool.pred_or({pool.lt(x, one), pool.pred_not(pool.pred_true())}));
  // The order matters: to_nnf first turns Not(true) into false, which the Or can then drop.
  EXPECT_EQ(c->to_nnf().simplify_constants().to_expr(pool), pool.lt(x, one));
}

TEST_F(FormulaTest, LongChainsAreBuiltCopiedAndFreedWithoutOverflow) {
  std::vector<ExprId> atoms;
  // Each atom has its own bound, so the conjunction has 200000 different operands and folds into a
  // chain 199999 levels deep.
  for (int i = 0; i < 200000; ++i) atoms.push_back(pool.lt(x, pool.integer_i32(i)));
  auto f = Formula::from_expr(pool, pool.pred_and(atoms));
  ASSERT_TRUE(f);
  // Cloning, both rewrites and freeing the temporaries each go through the whole chain; recursion
  // per level could exhaust the stack. Reaching the next line is most of the test.
  const Formula g = f->clone().to_nnf().simplify_constants();
  EXPECT_TRUE(std::holds_alternative<Formula::And>(g.node));
}

TEST_F(FormulaTest, PropositionalWitnessAndFreeSymbols) {
  // These symbols stand as propositions although their domain is Real; satisfiable accepts them as
  // atoms, while Formula::from_expr refuses a bare symbol.
  const ExprId a = pool.symbol("A", Domain::Real), b = pool.symbol("B", Domain::Real);
  SatVerdict v = satisfiable(pool, pool.pred_or({a, pool.pred_not(b)}));
  ASSERT_EQ(v.kind, SatVerdict::Kind::Sat);
  // False first: A false, then B false satisfies Not(B).
  EXPECT_EQ(v.witness, (Model{{"A", "false"}, {"B", "false"}}));
  EXPECT_EQ(satisfiable(pool, pool.pred_and({a, pool.pred_not(a)})).kind, SatVerdict::Kind::Unsat);
  EXPECT_EQ(satisfiable(pool, pool.pred_or({a, pool.pred_true()})).kind, SatVerdict::Kind::Sat);
}

// A stop of either solver is the verdict Stopped carrying the refusal (the
// one left pending), never Undecided or Unsat; unstopped, the same formulas
// are decided.
TEST_F(FormulaTest, SatisfiableStopIsTheStoppedVerdict) {
  const ExprId a = pool.symbol("A", Domain::Real), b = pool.symbol("B", Domain::Real);
  const ExprId zero = pool.integer_i32(0);
  struct Case {
    const char* name;
    ExprId formula;
    SatVerdict::Kind decided;
  };
  // In the first formula A is tried false, which forces B true. The interval formulas split at the
  // Or: x < 1 with x > 2 is empty but x < 1 with x < 0 is not, while x < 0 contradicts both x > 2
  // and x > 1.
  const std::vector<Case> cases = {
      // A decision of the propositional search.
      {"propositional", pool.pred_and({pool.pred_or({a, b}), pool.pred_or({pool.pred_not(a), b})}),
       SatVerdict::Kind::Sat},
      // A distributed conjunction of the interval solver.
      {"interval", pool.pred_and({pool.lt(x, one), pool.pred_or({pool.gt(x, two), pool.lt(x, zero)})}),
       SatVerdict::Kind::Sat},
      {"interval unsat", pool.pred_and({pool.lt(x, zero), pool.pred_or({pool.gt(x, two), pool.gt(x, one)})}),
       SatVerdict::Kind::Unsat},
  };
  testing_support::FailingCalls<budget::BudgetError> calls;
  for (const Case& c : cases) {
    EXPECT_EQ(satisfiable(pool, c.formula).kind, c.decided) << c.name;
    // The closure refers to an element of cases, so that vector must stay alive and unchanged
    // until the calls have run.
    calls.emplace_back(c.name, [this, &c]() -> std::optional<budget::BudgetError> {
      const SatVerdict v = satisfiable(pool, c.formula);
      // No refusal means the solver finished. With one, the verdict must be Stopped and the
      // witness empty, so a partial assignment cannot pass for a model.
      if (v.budget_refusal() == nullptr) return std::nullopt;
      EXPECT_EQ(v.kind, SatVerdict::Kind::Stopped) << c.name;
      EXPECT_TRUE(v.witness.empty()) << c.name;
      // The refusal is copied out because the pointer leads into v, which ends with this call.
      return *v.budget_refusal();
    });
  }
  testing_support::expect_refusal_under_every_way(calls);
}

// A stop of the SMT-LIB writer is the error Stopped carrying the refusal,
// with its code and message, never an unsupported-expression refusal.
TEST_F(FormulaTest, SmtExportStopIsTheStoppedError) {
  const ExprId sq = pool.pow(x, two);
  testing_support::FailingCalls<smtlib::SmtError> calls = {
      {"relation", [&] { return testing_support::failure([&] { return smtlib::to_smtlib(pool, pool.lt(sq, one), {}); }); }},
      {"conjunction", [&] {
         return testing_support::failure(
             [&] { return smtlib::to_smtlib(pool, pool.pred_and({pool.lt(x, one), pool.gt(y, sq)}), {}); });
       }},
  };
  // Each export succeeds without a budget, so the failures below can come only from the stop.
  for (const auto& [name, call] : calls) EXPECT_FALSE(call().has_value()) << name;
  testing_support::expect_stopped_under_every_way(calls);
  for (const auto& [name, call] : calls) {
    budget::push_budget(budget::Budget{.max_steps = 1});
    // Uses up the single step before the export starts, so the writer meets a spent budget at its
    // first poll.
    while (budget::check()) {
    }
    const auto err = call();
    budget::pop_budget();
    // Taken after the budget is popped: the refusal stays pending past its budget, and its message
    // must match that of the error returned.
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(err && pending) << name;
    EXPECT_EQ(err->kind(), smtlib::SmtError::Kind::Stopped) << name;
    EXPECT_EQ(err->message(), pending->message()) << name;
  }
}

TEST(ModelStrings, RangesRepeatedNamesAndReplacedValues) {
  struct Case {
    const char* what;
    std::vector<std::string_view> names;
    // A vector of bool packs its elements and cannot be viewed as a span of bool, so the values
    // are kept as char and copied into a plain array below.
    std::vector<char> values;  // read as bools
    // Half open: {1, 3} reads the entries at 1 and 2, and {1, 1} reads none.
    IndexRange range;
    Model before;
    Model after;
  };
  const std::vector<Case> cases = {
      {"whole range", {"p", "q"}, {1, 0}, {0, 2}, {}, {{"p", "true"}, {"q", "false"}}},
      {"empty range leaves the map as it was", {"p", "q"}, {1, 0}, {1, 1}, {{"z", "1/2"}}, {{"z", "1/2"}}},
      {"empty lists", {}, {}, {0, 0}, {}, {}},
      {"a repeated name keeps its last occurrence", {"p", "q", "p"}, {1, 1, 0}, {0, 3}, {},
       {{"p", "false"}, {"q", "true"}}},
      {"only the range is read", {"p", "q", "r", "s"}, {1, 1, 0, 1}, {1, 3}, {}, {{"q", "true"}, {"r", "false"}}},
      {"a present key takes the new value", {"p"}, {1}, {0, 1}, {{"p", "false"}, {"x", "3"}},
       {{"p", "true"}, {"x", "3"}}},
  };
  for (const Case& c : cases) {
    // The extra element keeps the array non-empty for the empty lists; the span passed on still
    // covers only the real values.
    auto values = std::make_unique<bool[]>(c.values.size() + 1);
    for (std::size_t i = 0; i < c.values.size(); ++i) values[i] = c.values[i] != 0;
    Model map = c.before;
    model_to_strings(c.names, std::span<const bool>(values.get(), c.values.size()), c.range, map);
    EXPECT_EQ(map, c.after) << c.what;
  }
  const std::vector<std::string_view> one = {"p"};
  const bool t[1] = {true};
  Model map;
  // With one name, {0, 2} runs past the end and {1, 0} ends before it starts. Both throw before
  // anything is written, as the empty map shows.
  EXPECT_THROW(model_to_strings(one, t, IndexRange{0, 2}, map), InternalFailure);
  EXPECT_THROW(model_to_strings(one, t, IndexRange{1, 0}, map), InternalFailure);
  EXPECT_TRUE(map.empty());
}

TEST(SmtQuoting, NamesAndDebugText) {
  EXPECT_EQ(*smtlib::quote_symbol(""), "||");
  EXPECT_EQ(*smtlib::quote_symbol("x_1"), "x_1");
  EXPECT_EQ(*smtlib::quote_symbol("Int"), "|Int|");
  EXPECT_EQ(*smtlib::quote_symbol("9"), "|9|");
  EXPECT_EQ(*smtlib::quote_symbol("NUMERAL"), "|NUMERAL|");
  // Theory symbols and solver prefixes are renamed; so is every name that
  // already begins with the renaming prefix.
  EXPECT_EQ(*smtlib::quote_symbol("+"), "ts~+");
  EXPECT_EQ(*smtlib::quote_symbol("true"), "ts~true");
  EXPECT_EQ(*smtlib::quote_symbol("@x"), "ts~@x");
  EXPECT_EQ(*smtlib::quote_symbol("str.len"), "ts~str.len");
  // Since + already becomes ts~+, a user's own ts~+ needs a second prefix or the two names would
  // collide.
  EXPECT_EQ(*smtlib::quote_symbol("ts~+"), "ts~ts~+");
  EXPECT_EQ(*smtlib::quote_symbol("ts~x y"), "|ts~ts~x y|");
  // Without the tilde this is not the renaming prefix, so the name stays as it is.
  EXPECT_EQ(*smtlib::quote_symbol("ts"), "ts");
  // SMT-LIB allows no backslash even between bars, so the name is refused.
  EXPECT_EQ(smtlib::quote_symbol("a\\b").error().kind(), smtlib::SmtError::Kind::SymbolConflict);
  EXPECT_EQ(smtlib::debug_text("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // Logic names are matched with their case; the lower-case spelling is unknown.
  EXPECT_FALSE(smtlib::logic_capabilities("qf_lra"));
  EXPECT_TRUE(smtlib::logic_capabilities("QF_LRA")->real_sort);
}

}  // namespace
}  // namespace tessaryn::logic::formula_test
