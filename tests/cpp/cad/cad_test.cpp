// Square-free parts, the root bound, exact decisions at algebraic roots and
// the closed-sentence path, which leaves the caller's pool without a new
// symbol.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/budget_stops.h"
#include "cad/cad.h"

namespace tessaryn::cad {
namespace {

FlintPoly P(std::initializer_list<int64_t> c) {
  std::vector<int64_t> v(c);
  return FlintPoly::from_i64s(v);
}

TEST(CadErrorText, MessageVariantDetailHasNoPrefix) {
  struct Case {
    CadError error;
    const char* detail;
    const char* text;
  };
  const std::vector<Case> cases = {
      {CadError::cad(CadRefusal::LongPrefix), "quantifier prefixes of length > 2 are not implemented",
       "CAD: quantifier prefixes of length > 2 are not implemented"},
      {CadError::cad(CadRefusal::NotOverNonAtom), "`Not` expects a relational atom underneath in this CAD fragment",
       "CAD: `Not` expects a relational atom underneath in this CAD fragment"},
      {CadError::cad(""), "", "CAD: "},
      {CadError::stopped(budget::BudgetError::Cancelled{}), "the decision was stopped",
       "CAD: the decision was stopped"},
      // A wrapped error has no prefix of its own to drop.
      {CadError::logic(logic::LogicError::relational_arity()), "relational predicate arity must be 2",
       "relational predicate arity must be 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.detail(), c.detail);
    EXPECT_EQ(c.error.message(), c.text);
  }
  // The decision procedure's refusal reads the same through its message.
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto r = decide(pool, pool.lt(x, pool.integer_i32(1)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "CAD: closed formula unexpectedly contains free symbols");
  EXPECT_EQ(r.error().detail(), "closed formula unexpectedly contains free symbols");
}

TEST(Cad, SquarefreePartsAndBound) {
  auto parts = squarefree_parts({P({1, -2, 1}), FlintPoly(), P({3})});
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], P({-1, 1}));
  EXPECT_EQ(parts[1], P({3}));
  EXPECT_TRUE(squarefree_parts({FlintPoly(), FlintPoly()}).empty());
  // (x - 1)^2 (x + 1) and (x + 1)^3: square-free product x^2 - 1.
  EXPECT_EQ(sqfree_product({P({1, -1, -1, 1}), P({1, 3, 3, 1})}), P({-1, 0, 1}));
  EXPECT_EQ(sqfree_product({}), P({1}));
  EXPECT_EQ(root_bound(P({-6, 0, 2})), Rational(5, 1));
  EXPECT_EQ(root_bound(P({7})), Rational(1, 1));
}

TEST(Cad, ClosedSentencesAndExactRoots) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId s = pool.lt(pool.rational_i32(1, 3), pool.rational_i32(1, 2));
  const std::size_t before = pool.len();
  auto r = decide(pool, s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->truth);
  EXPECT_FALSE(r->witness);
  EXPECT_EQ(pool.len(), before);
  // x^2 = 2 and x^3 < 3x: x^3 - 3x = -x there, so it holds at +√2 only.
  const ExprId two = pool.integer_i32(2), three = pool.integer_i32(3);
  const ExprId x2 = pool.pow(x, two), x3 = pool.pow(x, three);
  auto at = decide(pool, pool.exists(x, pool.pred_and({pool.pred_eq(x2, two), pool.lt(x3, pool.mul({three, x}))})));
  ASSERT_TRUE(at);
  EXPECT_TRUE(at->truth);
  auto none = decide(pool, pool.exists(x, pool.pred_and({pool.pred_eq(x2, two), pool.gt(x3, pool.mul({three, x})),
                                                         pool.gt(x, pool.integer_i32(0))})));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->truth);
}

TEST(Cad, ProjectionOfARepeatedFactorKeepsItsCriticalPoints) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  // x·(y^2 - x)^2: content x, square-free factor y^2 - x with discriminant
  // resultant -4x.
  auto m = to_cleared_poly(
      pool.mul({x, pool.pow(pool.add({pool.pow(y, pool.integer_i32(2)), pool.mul({pool.integer_i32(-1), x})}),
                            pool.integer_i32(2))}),
      {x, y}, pool);
  ASSERT_TRUE(m);
  auto proj = project_polys({*m}, 1);
  ASSERT_TRUE(proj);
  ASSERT_EQ(proj->size(), 2u);
  for (const poly::MultiPoly& q : *proj) EXPECT_EQ(poly::MultiPoly::total_degree(q), 1u);
}

// Under every step limit a decision that projects and lifts (resultants in
// two variables and of one variable at the algebraic sections) answers the
// unstopped decision or the Stopped kind with the refusal left pending.
TEST(Cad, StepLimitsGiveTheDecisionOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId two = pool.integer_i32(2), zero = pool.integer_i32(0);
  // x² + y² = 2 meets y = x³ - x only at irrational points.
  const ExprId circle = pool.add({pool.pow(x, two), pool.pow(y, two), pool.integer_i32(-2)});
  const ExprId cubic = pool.add({y, pool.mul({pool.integer_i32(-1), pool.pow(x, pool.integer_i32(3))}), x});
  const ExprId sentence =
      pool.forall(x, pool.exists(y, pool.pred_or({pool.pred_ne(circle, zero), pool.pred_ne(cubic, zero)})));
  auto call = [&] { return decide(pool, sentence); };
  ASSERT_TRUE(call().has_value()) << call().error().message();
  EXPECT_TRUE(call()->truth);
  const int stops = testing_support::expect_the_answer_or_the_stop(
      30, call, [](const DecideOutcome& a, const DecideOutcome& b) { return a.truth == b.truth; });
  EXPECT_GT(stops, 0);
}

// A budget stop comes back as the Stopped kind carrying the refusal itself
// (its own code), from the decision, the projection, the lifting and the
// square-free product alike.
TEST(Cad, BudgetStopIsTheStoppedKindWithItsRefusal) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId two = pool.integer_i32(2);
  const ExprId circle = pool.add({pool.pow(x, two), pool.pow(y, two), pool.integer_i32(-1)});
  const ExprId sentence = pool.exists(x, pool.exists(y, pool.pred_eq(circle, pool.integer_i32(0))));
  struct Case {
    const char* name;
    budget::Budget limits;
    const char* code;
  };
  const Case cases[] = {{"wall", budget::Budget{.wall = std::chrono::nanoseconds(0)}, "E-BUDGET-001"},
                        {"cancel", budget::Budget{}, "E-BUDGET-003"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<CadError>> errors;
    auto run = [&](auto&& f) {
      budget::refusal_slot().reset();
      budget::push_budget(c.limits);
      if (std::string_view(c.code) == "E-BUDGET-003") budget::request_cancel();
      auto r = f();
      budget::clear_cancel();
      budget::pop_budget();
      errors.push_back(r ? std::nullopt : std::optional<CadError>(r.error()));
    };
    run([&] { return decide(pool, sentence); });
    run([&] { return project({circle}, y, pool); });
    run([&] { return lift({pool.add({pool.pow(x, two), pool.integer_i32(-2)})}, x, pool); });
    run([&] { return sqfree_product({P({-2, 0, 1}), P({1, 2, 1})}); });
    for (const std::optional<CadError>& e : errors) {
      ASSERT_TRUE(e);
      ASSERT_NE(e->budget_refusal(), nullptr);
      EXPECT_EQ(e->code(), c.code);
      EXPECT_EQ(e->budget_refusal()->code(), c.code);
    }
    budget::refusal_slot().reset();
  }
}

}  // namespace
}  // namespace tessaryn::cad
