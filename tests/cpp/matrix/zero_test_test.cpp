// The zero test: its stages, limits and record, and its soundness on random
// expressions (never Zero for a function that is non-zero somewhere, never
// NonZero for an identity).
#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ball/ball.h"
#include "ball/eval.h"
#include "budget/budget.h"
#include "kernel/display.h"
#include "poly/multipoly.h"
#include "zero_test/zero_test.h"
#include "../support/budget_stops.h"
#include "../support/pool_fixture.h"

namespace tessaryn::zero_test_test {
namespace {

using zero_test::ZeroVerdict;

struct F : testing_support::PoolFixtureXY {
  ExprId z = p.symbol("z", Domain::Real);
  ExprId sub(ExprId a, ExprId b) { return p.add({a, neg(b)}); }
  ExprId f(const char* name, ExprId a) { return p.func(name, {a}); }
  ExprId sq(ExprId e) { return p.pow(e, n(2)); }
};

// The stages' answers without a limit (where nothing may stop).
std::optional<ZeroVerdict> probe(const ExprPool& pool, ExprId e) {
  return testing_support::unstopped(zero_test::check_probe(pool, e));
}
std::optional<zero_test::ProbeSymbols> probe_symbols(const ExprPool& pool, ExprId e) {
  return testing_support::unstopped(zero_test::check_probe_symbols(pool, e));
}
bool cancel_is_zero(ExprPool& pool, ExprId e) { return testing_support::unstopped(zero_test::check_cancel_is_zero(pool, e)); }
ExprId fold_sqrt_powers(ExprPool& pool, ExprId e) {
  return testing_support::unstopped(zero_test::check_fold_sqrt_powers(pool, e, 0));
}

TEST(ZeroTestStages, NumbersDecideAtOnce) {
  F f;
  const ExprId rational_zero = f.p.intern(ExprData::rational(Rational::raw(Integer(0), Integer(5))));
  ASSERT_EQ(f.p.kind(rational_zero), Kind::Rational);
  struct Case {
    ExprId e;
    ZeroVerdict v;
  };
  const Case cases[] = {
      {f.n(0), ZeroVerdict::Zero},
      {rational_zero, ZeroVerdict::Zero},
      {f.p.float_f64(53, 0.0), ZeroVerdict::Zero},
      {f.p.float_f64(53, -0.0), ZeroVerdict::Zero},
      {f.n(-3), ZeroVerdict::NonZero},
      {f.p.rational_i32(1, 7), ZeroVerdict::NonZero},
      {f.p.float_f64(53, NAN), ZeroVerdict::NonZero},
      {f.p.float_f64(53, INFINITY), ZeroVerdict::NonZero},
      {f.p.float_f64(53, 1e-300), ZeroVerdict::NonZero},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zero_test::check_decide(f.p, c.e, 0).value(), c.v) << f.text(c.e);
    EXPECT_EQ(zero_test::check_zero(f.p, c.e).value(), c.v) << f.text(c.e);
  }
}

// Sums, products and integer powers of rationals and the imaginary unit are
// Gaussian rationals: zero exactly when both parts are, also where the
// unit's square, a product of conjugates or an inverse has to be worked
// out (the elimination over complex entries meets these as pivots).
TEST(ZeroTestStages, GaussianRationalsDecideExactly) {
  F f;
  const ExprId i = f.p.imaginary_unit();
  const ExprId one_plus_i = f.p.add({f.n(1), i});
  const ExprId one_minus_i = f.p.add({f.n(1), f.neg(i)});
  const ExprId inv = f.p.pow(one_plus_i, f.n(-1));
  struct Case {
    ExprId e;
    ZeroVerdict v;
  };
  const Case cases[] = {
      {f.p.add({f.n(1), f.p.pow(i, f.n(2))}), ZeroVerdict::Zero},
      {f.sub(f.p.mul({one_plus_i, one_minus_i}), f.n(2)), ZeroVerdict::Zero},
      {f.sub(inv, f.p.mul({f.q(1, 2), one_minus_i})), ZeroVerdict::Zero},
      {f.p.add({f.n(1), f.neg(i), f.p.mul({f.n(-2), inv})}), ZeroVerdict::Zero},
      {f.sub(f.p.pow(one_plus_i, f.n(4)), f.n(-4)), ZeroVerdict::Zero},
      {one_plus_i, ZeroVerdict::NonZero},
      {f.sub(f.p.mul({one_plus_i, one_minus_i}), f.n(1)), ZeroVerdict::NonZero},
      {f.sub(inv, one_minus_i), ZeroVerdict::NonZero},
  };
  for (const Case& c : cases) {
    const zero_test::CheckedVerdict v = zero_test::check_zero(f.p, c.e);
    ASSERT_TRUE(v.has_value()) << f.text(c.e);
    EXPECT_EQ(*v, c.v) << f.text(c.e);
  }
}

TEST(ZeroTestStages, StructureDecidesWhereProbesCannot) {
  F f;
  const ExprId i = f.p.imaginary_unit();
  const ExprId oo = f.p.symbol("oo", Domain::Real);
  // The imaginary unit stops every probe, so only structure can decide.
  const ExprId e_ix = f.f("exp", f.p.mul({i, f.x}));
  EXPECT_EQ(zero_test::check_decide(f.p, f.p.mul({f.n(3), e_ix}), 0).value(), ZeroVerdict::NonZero);
  // One zero factor makes the product zero whatever the others are.
  EXPECT_EQ(zero_test::check_decide(f.p, f.p.mul({f.n(0), f.p.add({i, f.x})}), 0).value(), ZeroVerdict::Zero);
  EXPECT_EQ(zero_test::check_decide(f.p, f.p.pow(e_ix, f.n(5)), 0).value(), ZeroVerdict::NonZero);
  EXPECT_EQ(zero_test::check_decide(f.p, f.p.pow(e_ix, f.n(-2)), 0).value(), ZeroVerdict::NonZero);
  EXPECT_EQ(zero_test::check_decide(f.p, f.f("sqrt", e_ix), 0).value(), ZeroVerdict::NonZero);
  // exp of something that may be infinite, and anything with a symbol
  // that may be infinite or NaN, is left undecided.
  EXPECT_EQ(zero_test::check_decide(f.p, f.f("exp", f.neg(oo)), 0).value(), ZeroVerdict::Undecided);
  EXPECT_EQ(zero_test::check_decide(f.p, f.f("exp", f.p.mul({f.n(-1), f.p.infinity()})), 0).value(), ZeroVerdict::Undecided);
  EXPECT_EQ(zero_test::check_decide(f.p, f.f("exp", f.p.float_f64(53, -INFINITY)), 0).value(), ZeroVerdict::Undecided);
  EXPECT_EQ(zero_test::check_decide(f.p, f.p.add({f.x, f.p.symbol("nan", Domain::Real)}), 0).value(), ZeroVerdict::Undecided);
  EXPECT_TRUE(zero_test::mentions_non_finite(f.p, f.p.add({f.x, oo}), 0));
  EXPECT_FALSE(zero_test::mentions_non_finite(f.p, f.p.add({f.x, f.y}), 0));
  EXPECT_TRUE(zero_test::mentions_non_finite(f.p, f.p.piecewise({}, f.x), 0));
  // Below eight levels the structure is not looked at.
  ExprId deep = e_ix;
  for (int k = 0; k < 9; ++k) deep = f.p.pow(deep, f.n(3));
  EXPECT_EQ(zero_test::check_decide(f.p, deep, 0).value(), ZeroVerdict::Undecided);
  EXPECT_EQ(zero_test::check_decide(f.p, deep, 0).value(), zero_test::check_decide(f.p, deep, 0).value());
}

TEST(ZeroTestStages, ProbesAndTheirLimits) {
  F f;
  EXPECT_EQ(probe(f.p, f.p.add({f.x, f.n(1)})), ZeroVerdict::NonZero);
  EXPECT_EQ(zero_test::check_zero(f.p, f.p.add({f.x, f.n(1)})).value(), ZeroVerdict::NonZero);
  EXPECT_EQ(zero_test::check_zero(f.p, f.sub(f.f("sin", f.x), f.f("cos", f.y))).value(), ZeroVerdict::NonZero);
  // Integer symbols are bound to integers: sin(pi n) vanishes at every one
  // of them and no probe proves anything.
  const ExprId k = f.p.symbol("k", Domain::Integer);
  EXPECT_FALSE(probe(f.p, f.f("sin", f.p.mul({f.p.pi(), k}))));
  EXPECT_EQ(probe(f.p, f.f("sin", f.p.mul({f.p.pi(), f.x}))), ZeroVerdict::NonZero);
  // pi is bound to a ball around pi: sin(pi) is not proved non-zero.
  EXPECT_FALSE(probe(f.p, f.f("sin", f.p.pi())));

  auto sum_of = [&](int count) {
    std::vector<ExprId> s;
    for (int i = 0; i < count; ++i) s.push_back(f.p.symbol("s" + std::to_string(i), Domain::Real));
    return f.p.add(std::move(s));
  };
  EXPECT_EQ(probe(f.p, sum_of(144)), ZeroVerdict::NonZero);
  EXPECT_FALSE(probe(f.p, sum_of(145)));
  EXPECT_EQ(zero_test::check_zero(f.p, sum_of(145)).value(), ZeroVerdict::Undecided);

  const ExprId i = f.p.imaginary_unit();
  EXPECT_FALSE(probe_symbols(f.p, f.p.add({f.x, i})));
  EXPECT_FALSE(probe_symbols(f.p, f.p.add({f.x, f.p.symbol("zoo", Domain::Complex)})));
  auto syms = probe_symbols(f.p, f.p.add({f.p.mul({f.z, f.x}), f.f("sin", f.p.add({f.x, f.y}))}));
  ASSERT_TRUE(syms);
  EXPECT_EQ(syms->symbols, (std::vector<ExprId>{f.x, f.y, f.z}));
  // x, y, z, z*x, x + y, sin(x + y) and the sum.
  EXPECT_EQ(syms->nodes, 7u);
  // Past the Gaussian rationals (1 + I is one, non-zero), only the cascade
  // can still prove a zero that involves I.
  EXPECT_EQ(zero_test::check_zero(f.p, f.p.add({i, f.n(1)})).value(), ZeroVerdict::NonZero);
  EXPECT_EQ(zero_test::check_zero(f.p, f.p.add({i, f.x})).value(), ZeroVerdict::Undecided);
}

TEST(ZeroTestStages, CascadeProvesIdentities) {
  F f;
  // (x + y)^2 - x^2 - 2xy - y^2 needs the expansion.
  const ExprId id1 = f.p.add({f.sq(f.p.add({f.x, f.y})), f.neg(f.sq(f.x)), f.p.mul({f.n(-2), f.x, f.y}),
                              f.neg(f.sq(f.y))});
  EXPECT_EQ(zero_test::check_zero(f.p, id1).value(), ZeroVerdict::Zero);
  // A quotient that only cancellation reduces.
  const ExprId num = f.sub(f.sq(f.x), f.n(1));
  const ExprId den = f.sub(f.x, f.n(1));
  const ExprId id2 = f.sub(f.p.mul({num, f.p.pow(den, f.n(-1))}), f.p.add({f.x, f.n(1)}));
  EXPECT_EQ(zero_test::check_zero(f.p, id2).value(), ZeroVerdict::Zero);
  EXPECT_TRUE(cancel_is_zero(f.p, id2));
  EXPECT_FALSE(cancel_is_zero(f.p, f.p.add({id2, f.n(1)})));
  // sqrt(2)^2 - 2 folds to 2^1 - 2.
  const ExprId id3 = f.sub(f.sq(f.f("sqrt", f.n(2))), f.n(2));
  EXPECT_EQ(zero_test::check_zero(f.p, id3).value(), ZeroVerdict::Zero);
}

TEST(ZeroTestStages, CancellationLimits) {
  F f;
  // ((x^2 - 1) S) / ((x - 1) S) - (x + 1) with S a sum of m more symbols.
  auto quotient_with = [&](int m) {
    std::vector<ExprId> s;
    for (int i = 0; i < m; ++i) s.push_back(f.p.symbol("t" + std::to_string(i), Domain::Real));
    const ExprId big = f.p.add(std::move(s));
    const ExprId num = f.p.mul({f.sub(f.sq(f.x), f.n(1)), big});
    const ExprId den = f.p.mul({f.sub(f.x, f.n(1)), big});
    return f.sub(f.p.mul({num, f.p.pow(den, f.n(-1))}), f.p.add({f.x, f.n(1)}));
  };
  EXPECT_EQ(zero_test::check_zero(f.p, quotient_with(11)).value(), ZeroVerdict::Zero);      // 12 symbols
  EXPECT_EQ(zero_test::check_zero(f.p, quotient_with(12)).value(), ZeroVerdict::Undecided);  // 13
  // A numerator whose expansion would be astronomically large is not
  // cancelled at all.
  const ExprId huge = f.p.pow(f.p.add({f.x, f.y, f.z, f.n(1)}), f.p.integer_i64(100000));
  const ExprId q = f.sub(f.p.mul({huge, f.p.pow(huge, f.n(-1))}), f.n(1));
  EXPECT_FALSE(cancel_is_zero(f.p, q));
}

TEST(ZeroTestStages, FoldingSquareRootPowers) {
  F f;
  auto fold = [&](ExprId e) { return f.text(fold_sqrt_powers(f.p, e)); };
  const ExprId s3 = f.f("sqrt", f.n(3));
  EXPECT_EQ(fold(f.p.pow(s3, f.n(3))), "3^(3/2)");
  EXPECT_EQ(fold(f.p.pow(s3, f.n(4))), "3^2");
  EXPECT_EQ(fold(f.p.pow(f.p.pow(f.n(5), f.p.rational_i32(1, 2)), f.n(-1))), "5^(-1/2)");
  EXPECT_EQ(fold(f.p.pow(f.f("sqrt", f.n(-3)), f.n(2))), "sqrt(-3)^2");
  EXPECT_EQ(fold(f.p.pow(f.f("sqrt", f.x), f.n(2))), "sqrt(x)^2");
  EXPECT_EQ(fold(f.p.add({f.x, f.f("sin", f.p.pow(s3, f.n(2)))})), "(x + sin(3^1))");
  EXPECT_EQ(zero_test::sqrt_radicand(f.p, s3), f.n(3));
  EXPECT_FALSE(zero_test::sqrt_radicand(f.p, f.p.pow(f.n(3), f.p.rational_i32(1, 3))));
}

// Layers of sums, each term a multiple of the layer below: as a tree the
// third layer has 300^3 leaves, as a DAG about a thousand nodes (and the
// square root sits within the fold's depth). The fold must
// rebuild it per node (the same nodes as building it folded from the
// start), and a cancel must answer the refusal, the one left pending.
TEST(ZeroTestStages, FoldingVisitsSharedSubtermsOnce) {
  F f;
  const auto layers = [&](ExprId base, int depth, int width) {
    ExprId e = base;
    for (int k = 0; k < depth; ++k) {
      std::vector<ExprId> terms;
      for (int i = 0; i < width; ++i) terms.push_back(f.p.mul({f.n(i + 2), e}));
      e = f.p.add(std::move(terms));
    }
    return e;
  };
  const ExprId s3 = f.f("sqrt", f.n(3));
  const ExprId raw = f.p.add({f.x, f.p.pow(s3, f.n(3))});
  const ExprId folded = f.p.add({f.x, f.p.pow(f.n(3), f.p.rational_i32(3, 2))});
  for (int depth : {1, 3})
    EXPECT_EQ(fold_sqrt_powers(f.p, layers(raw, depth, 300)), layers(folded, depth, 300));
  const ExprId wide = layers(raw, 2, 3000);
  budget::request_cancel();
  const zero_test::CheckedExpr stopped = zero_test::check_fold_sqrt_powers(f.p, wide, 0);
  budget::clear_cancel();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(budget::take_refusal(), stopped.error());
  EXPECT_EQ(fold_sqrt_powers(f.p, wide), layers(folded, 2, 3000));
}

TEST(ZeroTestDetail, RecordsNameTheExpressionAndItsRole) {
  F f;
  const ExprId e = f.p.add({f.x, f.p.imaginary_unit()});
  struct Case {
    ExprId expr;
    bool is_determinant;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {e, true, "E-MAT-004",
       "cannot decide whether the determinant `" + f.text(e) +
           "` is zero; refusing to report an inverse that assumes it is not"},
      {f.x, false, "E-LINALG-010",
       "cannot decide whether the entry `x` is zero; refusing rather than report a rank, a factorisation or a "
       "minimal polynomial that silently assumes an answer"},
  };
  for (const Case& c : cases) {
    const zero_test::ZeroTestDetail d = zero_test::undecided_detail(f.p, c.expr, c.is_determinant);
    EXPECT_EQ(d.text, f.text(c.expr));
    EXPECT_EQ(d.is_determinant, c.is_determinant);
    EXPECT_EQ(zero_test::undecided_code(d), c.code);
    EXPECT_EQ(zero_test::fmt_undecided(d), c.message);
  }
}

TEST(ZeroTestBudget, ACancelledRunIsTheStopNeverAVerdict) {
  F f;
  const ExprId id1 = f.sub(f.sq(f.p.add({f.x, f.y})), f.p.add({f.sq(f.x), f.p.mul({f.n(2), f.x, f.y}), f.sq(f.y)}));
  budget::request_cancel();
  const zero_test::CheckedVerdict v = zero_test::check_zero(f.p, id1);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().kind(), budget::BudgetError::Kind::Cancelled);
  EXPECT_EQ(pending, v.error());
  EXPECT_EQ(zero_test::check_zero(f.p, id1).value(), ZeroVerdict::Zero);
}

TEST(ZeroTestBudget, AByteLimitRefusingTheCancellationIsAStop) {
  // (x^2 - 1)/(x - 1) - (x + 1): zero only once cancelled. Under a byte
  // limit below the cancellation's admitted size the test answers the
  // Memory refusal (also left pending), so that the caller reports the
  // stop: with the refusal dropped, the caller read "not zero" and went on
  // (the next check passes again once the refused work is not done).
  F f;
  const ExprId num = f.sub(f.sq(f.x), f.n(1));
  const ExprId den = f.sub(f.x, f.n(1));
  const ExprId id = f.sub(f.p.mul({num, f.p.pow(den, f.n(-1))}), f.p.add({f.x, f.n(1)}));
  ASSERT_FALSE(budget::stopped());
  budget::push_budget(budget::Budget{.max_bytes = 16});
  const std::expected<bool, budget::BudgetError> shown = zero_test::check_cancel_is_zero(f.p, id);
  budget::pop_budget();
  const std::optional<budget::BudgetError> refusal = budget::take_refusal();
  ASSERT_FALSE(shown);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Memory);
  EXPECT_EQ(refusal->code(), "E-BUDGET-004");
  EXPECT_EQ(shown.error(), *refusal);
  EXPECT_TRUE(cancel_is_zero(f.p, id));
  EXPECT_FALSE(budget::stopped());
}

// Each checked stage answers a stop as its error value: the refusal left
// pending, under the code of the way it was stopped; the unchecked decision
// answers Undecided on the same stop.
TEST(ZeroTestBudget, TheCheckedStagesAnswerTheStop) {
  F f;
  const ExprId id1 = f.sub(f.sq(f.p.add({f.x, f.y})), f.p.add({f.sq(f.x), f.p.mul({f.n(2), f.x, f.y}), f.sq(f.y)}));
  const ExprId num = f.sub(f.sq(f.x), f.n(1));
  const ExprId id2 = f.sub(f.p.mul({num, f.p.pow(f.sub(f.x, f.n(1)), f.n(-1))}), f.p.add({f.x, f.n(1)}));
  // A sum of 3000 multiples of a sum of 3000 multiples of sqrt(3)^3: the
  // fold polls while it walks it.
  std::vector<ExprId> inner, outer;
  for (int i = 0; i < 3000; ++i) inner.push_back(f.p.mul({f.n(i + 2), f.p.pow(f.f("sqrt", f.n(3)), f.n(3))}));
  const ExprId layer = f.p.add(std::move(inner));
  for (int i = 0; i < 3000; ++i) outer.push_back(f.p.mul({f.n(i + 2), layer}));
  const ExprId wide = f.p.add(std::move(outer));
  using Stop = std::optional<budget::BudgetError>;
  const auto error_of = [](const auto& r) -> Stop { return r ? Stop{} : Stop{r.error()}; };
  const std::vector<std::pair<const char*, std::function<Stop()>>> calls = {
      {"check_zero", [&] { return error_of(zero_test::check_zero(f.p, id1)); }},
      {"check_decide", [&] { return error_of(zero_test::check_decide(f.p, id1, 0)); }},
      {"check_cancel_is_zero", [&] { return error_of(zero_test::check_cancel_is_zero(f.p, id2)); }},
      {"check_fold_sqrt_powers", [&] { return error_of(zero_test::check_fold_sqrt_powers(f.p, wide, 0)); }},
      {"check_expanded", [&] { return error_of(zero_test::check_expanded(f.p, id1)); }},
      {"check_radical_sum_is_zero", [&] { return error_of(zero_test::check_radical_sum_is_zero(f.p, wide)); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_FALSE(call()) << name << " stopped without a limit";
    ASSERT_FALSE(budget::stopped()) << name;
  }
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    for (const auto& [name, call] : calls) {
      way.begin();
      const Stop err = call();
      way.end();
      const Stop pending = budget::take_refusal();
      ASSERT_TRUE(err) << name << " " << way.code;
      EXPECT_EQ(err->code(), way.code) << name;
      ASSERT_TRUE(pending) << name << " " << way.code;
      EXPECT_EQ(*err, *pending) << name;
    }
  }
}

// A refusal already pending is the answer of the checked test, except that
// a number is decided at once; the byte limit refusing the cancellation's
// size is the Memory stop.
TEST(ZeroTestBudget, APendingRefusalAndAByteLimitAreTheStop) {
  F f;
  const budget::BudgetError wall = budget::BudgetError::WallClock{};
  budget::record_refusal(wall);
  const zero_test::CheckedVerdict symbolic = zero_test::check_zero(f.p, f.p.add({f.x, f.n(1)}));
  const zero_test::CheckedVerdict number = zero_test::check_decide(f.p, f.n(0), 0);
  EXPECT_EQ(budget::take_refusal(), wall);
  ASSERT_FALSE(symbolic);
  EXPECT_EQ(symbolic.error(), wall);
  EXPECT_EQ(number, ZeroVerdict::Zero);

  const ExprId num = f.sub(f.sq(f.x), f.n(1));
  const ExprId id = f.sub(f.p.mul({num, f.p.pow(f.sub(f.x, f.n(1)), f.n(-1))}), f.p.add({f.x, f.n(1)}));
  budget::push_budget(budget::Budget{.max_bytes = 16});
  const std::expected<bool, budget::BudgetError> shown = zero_test::check_cancel_is_zero(f.p, id);
  budget::pop_budget();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().code(), "E-BUDGET-004");
  EXPECT_EQ(pending, shown.error());
  EXPECT_EQ(zero_test::check_cancel_is_zero(f.p, id), true);
}

// Expanding a power of a sum with square roots makes integer powers of the
// roots ((1 + sqrt(2))^2 expands to 1 + 2 sqrt(2) + sqrt(2)^2): the cascade
// folds the expansion and expands again. Each identity is checked in double
// arithmetic first; shifted by 1/1000 it must not be found zero.
TEST(ZeroTestStages, ExpandedPowersOfSquareRootsFold) {
  F f;
  const ExprId r2 = f.f("sqrt", f.n(2)), r3 = f.f("sqrt", f.n(3)), r5 = f.f("sqrt", f.n(5));
  const double s2 = std::sqrt(2.0), s3 = std::sqrt(3.0), s5 = std::sqrt(5.0);
  const auto times = [&](int k, ExprId e) { return f.p.mul({f.n(k), e}); };
  struct Case {
    ExprId expr;
    double value;
  };
  const Case cases[] = {
      // (1 + sqrt(2))^2 - 3 - 2 sqrt(2)
      {f.p.add({f.sq(f.p.add({f.n(1), r2})), f.n(-3), times(-2, r2)}), (1 + s2) * (1 + s2) - 3 - 2 * s2},
      // (sqrt(3) - 1)^2 - 4 + 2 sqrt(3)
      {f.p.add({f.sq(f.p.add({r3, f.n(-1)})), f.n(-4), times(2, r3)}), (s3 - 1) * (s3 - 1) - 4 + 2 * s3},
      // (2 + sqrt(5))^2 - 9 - 4 sqrt(5)
      {f.p.add({f.sq(f.p.add({f.n(2), r5})), f.n(-9), times(-4, r5)}), (2 + s5) * (2 + s5) - 9 - 4 * s5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(f.text(c.expr));
    ASSERT_LT(std::fabs(c.value), 1e-12);
    EXPECT_EQ(zero_test::check_zero(f.p, c.expr), ZeroVerdict::Zero);
    EXPECT_EQ(zero_test::check_zero(f.p, c.expr).value(), ZeroVerdict::Zero);
    const ExprId shifted = f.p.add({c.expr, f.p.rational_i32(1, 1000)});
    EXPECT_NE(zero_test::check_zero(f.p, shifted).value(), ZeroVerdict::Zero);
  }
  EXPECT_FALSE(budget::stopped());
}

// Roots of rationals with square factors are multiples of a root of one
// square class (sqrt(8) = 2 sqrt(2), sqrt(1/8) = sqrt(2) / 4): sums of them
// collapse to one root, which divides. Each identity is checked in double
// arithmetic first; shifted by 1/1000 it must not be found zero.
TEST(ZeroTestStages, RootsWithSquareFactorsMeetTheirSquareClass) {
  F f;
  const auto root = [&](int a, int b = 1) { return f.f("sqrt", b == 1 ? f.n(a) : f.p.rational_i32(a, b)); };
  const auto times = [&](int k, ExprId e) { return f.p.mul({f.n(k), e}); };
  const auto inv = [&](ExprId e) { return f.p.pow(e, f.n(-1)); };
  const auto r = [](double v) { return std::sqrt(v); };
  struct Case {
    ExprId expr;
    double value;
  };
  const Case cases[] = {
      // sqrt(8) - 2 sqrt(2)
      {f.p.add({root(8), times(-2, root(2))}), r(8) - 2 * r(2)},
      // sqrt(12) + sqrt(3) - 3 sqrt(3)
      {f.p.add({root(12), root(3), times(-3, root(3))}), r(12) + r(3) - 3 * r(3)},
      // sqrt(18) - sqrt(2) - 2 sqrt(2)
      {f.p.add({root(18), times(-1, root(2)), times(-2, root(2))}), r(18) - r(2) - 2 * r(2)},
      // 1 - 3 sqrt(2) / (sqrt(8) + sqrt(2))
      {f.p.add({f.n(1), f.p.mul({f.n(-3), root(2), inv(f.p.add({root(8), root(2)}))})}),
       1 - 3 * r(2) / (r(8) + r(2))},
      // 5 sqrt(3) / (sqrt(75) - sqrt(12)) - 5/3
      {f.p.add({f.p.mul({f.n(5), root(3), inv(f.p.add({root(75), times(-1, root(12))}))}), f.p.rational_i32(-5, 3)}),
       5 * r(3) / (r(75) - r(12)) - 5.0 / 3},
      // (sqrt(1/8) + sqrt(2))^-1 - 4 sqrt(2) / 10
      {f.p.add({inv(f.p.add({root(1, 8), root(2)})), f.p.mul({f.p.rational_i32(-4, 10), root(2)})}),
       1 / (r(1.0 / 8) + r(2)) - 0.4 * r(2)},
      // sqrt(2 * 1031^2) - 1031 sqrt(2): a square factor past the small ones
      {f.p.add({root(2 * 1031 * 1031), times(-1031, root(2))}), r(2.0 * 1031 * 1031) - 1031 * r(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(f.text(c.expr));
    ASSERT_LT(std::fabs(c.value), 1e-9);
    EXPECT_EQ(zero_test::check_decide(f.p, c.expr, 0), ZeroVerdict::Zero);
    EXPECT_EQ(zero_test::check_zero(f.p, c.expr).value(), ZeroVerdict::Zero);
    const ExprId shifted = f.p.add({c.expr, f.p.rational_i32(1, 1000)});
    EXPECT_NE(zero_test::check_zero(f.p, shifted).value(), ZeroVerdict::Zero);
  }
  EXPECT_FALSE(budget::stopped());
}

// --- soundness on random expressions -----------------------------------------------------

// A random expression over x, y, z from small integers, sums, products,
// small powers and a few functions.
struct RandomExpr {
  F& f;
  std::mt19937_64& rng;
  ExprId atom() {
    switch (rng() % 5) {
      case 0: return f.x;
      case 1: return f.y;
      case 2: return f.z;
      case 3: return f.n(static_cast<int>(rng() % 7) - 3);
      default: return f.p.rational_i32(static_cast<int>(rng() % 9) + 1, static_cast<int>(rng() % 4) + 2);
    }
  }
  ExprId make(int depth) {
    if (depth == 0) return atom();
    switch (rng() % 6) {
      case 0: return f.p.add({make(depth - 1), make(depth - 1)});
      case 1: return f.p.mul({make(depth - 1), make(depth - 1)});
      case 2: return f.p.pow(make(depth - 1), f.n(static_cast<int>(rng() % 3) + 1));
      case 3: return f.f(rng() % 2 ? "sin" : "exp", make(depth - 1));
      case 4: {
        // Often an identity: (a + b)^2 - a^2 - 2ab - b^2 plus a random rest
        // that is sometimes 0.
        const ExprId a = make(depth - 1), b = make(depth - 1);
        const ExprId rest = rng() % 2 ? f.n(0) : make(depth - 1);
        return f.p.add({f.sq(f.p.add({a, b})), f.neg(f.sq(a)), f.p.mul({f.n(-2), a, b}), f.neg(f.sq(b)), rest});
      }
      default: return atom();
    }
  }
};

// Values at a point far from the probes' points.
std::optional<ArbBall> value_at(F& f, ExprId e, const std::vector<double>& point) {
  BallContext ctx;
  ctx.prec = 128;
  const ExprId syms[] = {f.x, f.y, f.z};
  for (int i = 0; i < 3; ++i) ctx.bindings.insert_or_assign(syms[i], ArbBall::exact_f64(point[i], 128));
  return ArbBall::eval_expr(ctx, e, f.p);
}

TEST(ZeroTestSoundness, ZeroOnlyForExpressionsThatVanishEverywhere) {
  F f;
  std::mt19937_64 rng(20240611);
  RandomExpr gen{f, rng};
  const std::vector<std::vector<double>> points = {{-1.37, 0.71, 2.9}, {0.113, -2.6, -0.45}, {3.3, 1.9, -1.1}};
  int zeros = 0, nonzeros = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const ExprId e = gen.make(static_cast<int>(rng() % 4) + 1);
    const ZeroVerdict v = zero_test::check_zero(f.p, e).value();
    if (v == ZeroVerdict::Zero) {
      ++zeros;
      for (const auto& pt : points) {
        auto b = value_at(f, e, pt);
        if (b && b->is_finite()) {
          EXPECT_TRUE(b->contains_zero()) << f.text(e);
        }
      }
    } else if (v == ZeroVerdict::NonZero) {
      ++nonzeros;
    }
  }
  // Both answers occur, so the check above is not vacuous.
  EXPECT_GT(zeros, 10);
  EXPECT_GT(nonzeros, 100);
}

TEST(ZeroTestSoundness, NeverNonZeroForIdentities) {
  F f;
  std::mt19937_64 rng(77);
  RandomExpr gen{f, rng};
  const std::vector<ExprId> vars = {f.x, f.y, f.z};
  int decided = 0;
  for (int trial = 0; trial < 150; ++trial) {
    // A random product of powers of sums, minus its expansion computed by
    // the polynomial layer (an independent road).
    std::vector<ExprId> factors;
    for (int k = static_cast<int>(rng() % 3) + 1; k > 0; --k) {
      std::vector<ExprId> terms;
      for (int t = static_cast<int>(rng() % 3) + 2; t > 0; --t)
        terms.push_back(f.p.mul({f.n(static_cast<int>(rng() % 5) - 2), vars[rng() % 3]}));
      terms.push_back(f.n(static_cast<int>(rng() % 3) + 1));
      factors.push_back(f.p.pow(f.p.add(std::move(terms)), f.n(static_cast<int>(rng() % 3) + 1)));
    }
    const ExprId product = f.p.mul(std::move(factors));
    auto mp = poly::MultiPoly::from_expr(product, vars, f.p);
    ASSERT_TRUE(mp);
    const ExprId expanded = poly::MultiPoly::to_expr(*mp, f.p);
    // Scaled by a random non-zero function, so the structure must not help.
    const ExprId scale = f.f("exp", gen.make(2));
    const ExprId identity = f.p.mul({scale, f.sub(product, expanded)});
    const ZeroVerdict v = zero_test::check_zero(f.p, identity).value();
    EXPECT_NE(v, ZeroVerdict::NonZero) << f.text(identity);
    if (v == ZeroVerdict::Zero) ++decided;
    // Trigonometric identities the cascade cannot prove stay undecided.
    const ExprId arg = gen.make(1);
    const ExprId pyth = f.sub(f.p.add({f.sq(f.f("sin", arg)), f.sq(f.f("cos", arg))}), f.n(1));
    EXPECT_NE(zero_test::check_zero(f.p, pyth).value(), ZeroVerdict::NonZero) << f.text(pyth);
  }
  EXPECT_GT(decided, 100);
}

}  // namespace
}  // namespace tessaryn::zero_test_test
