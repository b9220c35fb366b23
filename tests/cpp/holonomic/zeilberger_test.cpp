// Zeilberger's search: the certificate of a known identity, the probe plan,
// the coefficient normalisation, refusals and budget stops. The recurrences
// themselves are checked numerically against pinned fixtures from the
// Python side.
#include <gtest/gtest.h>

#include <optional>

#include "budget/budget.h"
#include "holonomic/hyper_term.h"
#include "holonomic/zeilberger.h"
#include "kernel/pool.h"

#include "../support/budget_stops.h"

namespace tessaryn::zeilberger::zeilberger_test {
namespace {

struct Env {
  ExprPool pool;
  ExprId n = pool.symbol("n", Domain::Integer);
  ExprId k = pool.symbol("k", Domain::Integer);
  ExprId i(long v) { return pool.integer_i64(v); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pow(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId binom(ExprId a, ExprId b) { return pool.func("binomial", {a, b}); }
};

RatUniPoly poly(std::initializer_list<long> cs) {
  RatUniPoly p;
  for (long c : cs) p.emplace_back(c, 1);
  return p;
}

TEST(Zeilberger, BinomialFirstProbe) {
  Env e;
  auto r = zeilberger(e.binom(e.n, e.k), e.n, e.k, e.pool, {});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->order, 1u);
  EXPECT_EQ(r->probes, 1u);
  EXPECT_TRUE(r->order_is_minimal);
  ASSERT_EQ(r->a.size(), 2u);
  EXPECT_EQ(r->a[0], poly({-2}));
  EXPECT_EQ(r->a[1], poly({1}));
  // R = k/(k - n - 1).
  auto want = qfield::parse_rational(
      e.mul({e.k, e.pow(e.add({e.k, e.mul({e.i(-1), e.n}), e.i(-1)}), e.i(-1))}), e.n, e.k, e.pool);
  ASSERT_TRUE(want);
  EXPECT_EQ(r->R, *want);
  ASSERT_EQ(r->derivation.steps.size(), 1u);
  EXPECT_EQ(r->derivation.steps[0].rule, "zeilberger_certificate");
}

TEST(Zeilberger, OrderTwoAndMinimality) {
  Env e;
  const ExprId b = e.binom(e.n, e.k);
  const ExprId apery = e.mul({e.pow(b, e.i(2)), e.pow(e.binom(e.add({e.n, e.k}), e.k), e.i(2))});
  auto r = zeilberger(apery, e.n, e.k, e.pool, {});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->order, 2u);
  // (n+1)^3 A(n) - (2n+3)(17n^2+51n+39) A(n+1) + (n+2)^3 A(n+2) up to sign.
  ASSERT_EQ(r->a.size(), 3u);
  EXPECT_EQ(r->a[2], poly({8, 12, 6, 1}));
  EXPECT_EQ(r->a[0], poly({1, 3, 3, 1}));
  EXPECT_EQ(r->a[1], poly({-117, -231, -153, -34}));
  // Cheapest first, the order-2 hit comes before order 1 was swept.
  EXPECT_FALSE(r->order_is_minimal);
  auto m = zeilberger(apery, e.n, e.k, e.pool, {.max_order = 2, .max_degree = 16, .minimal = true});
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->order_is_minimal);
  EXPECT_EQ(m->order, 2u);
  EXPECT_GE(m->probes, 18u);
}

TEST(Zeilberger, ProbePlan) {
  const auto plan = probe_plan({});
  ASSERT_EQ(plan.size(), 68u);
  const std::vector<std::pair<uint64_t, uint64_t>> head{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {1, 4},
                                                        {2, 1}, {1, 5}, {2, 2}, {1, 6}, {2, 3}, {3, 0}, {1, 7}};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), plan.begin()));
  EXPECT_EQ(plan.back(), (std::pair<uint64_t, uint64_t>{4, 16}));
  const std::vector<uint64_t> counters{17, 3};
  EXPECT_FALSE(lower_order_unswept(1, 2, counters, 16));
  EXPECT_TRUE(lower_order_unswept(1, 3, counters, 16));
  EXPECT_FALSE(lower_order_unswept(1, 1, counters, 16));
}

TEST(Zeilberger, NormalizeCoefficients) {
  // [(n+1)/2, -3/(2(n+1))] -> over (n+1): [(n+1)^2, -3], scaled to integers.
  std::vector<RatFn> a{
      RatFn::from_num_den({Rational(1, 2), Rational(1, 2)}, {Rational(1, 1)}),
      RatFn::from_num_den({Rational(-3, 2)}, {Rational(1, 1), Rational(1, 1)}),
  };
  auto out = normalize_coefficients(a);
  ASSERT_EQ(out.size(), 2u);
  // Last leading coefficient positive: everything negated.
  EXPECT_EQ(out[0], poly({-1, -2, -1}));
  EXPECT_EQ(out[1], poly({3}));
}

TEST(Zeilberger, Refusals) {
  Env e;
  const ExprId b = e.binom(e.n, e.k);
  struct Case {
    ExprId term, n, k;
    ZeilbergerOpts opts;
    const char* code;
    std::string text;
  };
  const Case cases[] = {
      {b, e.n, e.n, {}, "E-HOLO-004", "the outer index n and the summation index k must be distinct symbols"},
      {b, e.n, e.k, {.max_order = 0}, "E-HOLO-004", "max_order and max_degree must both be at least 1"},
      {b, e.n, e.k, {.max_degree = 0}, "E-HOLO-004", "max_order and max_degree must both be at least 1"},
      {b, e.n, e.k, {.max_order = 1000, .max_degree = 1000}, "E-HOLO-004", "must be at most 4096 probes"},
      {e.mul({e.pool.func("sin", {e.k}), b}), e.n, e.k, {}, "E-HOLO-001", ""},
      {e.i(0), e.n, e.k, {}, "E-HOLO-001", "term vanishes identically"},
      {e.pool.func("gamma", {e.add({e.mul({e.i(600), e.n}), e.k})}), e.n, e.k, {}, "E-HOLO-002",
       "gamma argument shift 600 exceeds the supported limit of 512"},
  };
  for (const Case& c : cases) {
    auto r = zeilberger(c.term, c.n, c.k, e.pool, c.opts);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().code(), c.code) << r.error().message();
    EXPECT_NE(r.error().message().find(c.text), std::string::npos) << r.error().message();
  }
}

TEST(Zeilberger, ExhaustedAfterEveryProbe) {
  Env e;
  // 1/(n^2 + k^2 + 1) is hypergeometric in neither index in a way that
  // telescopes: no relation exists, so every probe is made.
  const ExprId t = e.pow(e.add({e.pow(e.n, e.i(2)), e.pow(e.k, e.i(2)), e.i(1)}), e.i(-1));
  auto r = zeilberger(t, e.n, e.k, e.pool, {.max_order = 2, .max_degree = 3});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-HOLO-002");
  EXPECT_NE(r.error().message().find("order <= 2 with certificate degree <= 3 in k was found for"), std::string::npos)
      << r.error().message();
}

TEST(Zeilberger, BudgetStopIsNotAnAnswer) {
  Env e;
  const ExprId b = e.binom(e.n, e.k);
  const ExprId t = e.mul({e.pow(b, e.i(2)), e.pow(e.binom(e.add({e.n, e.k}), e.k), e.i(2))});
  budget::push_budget(budget::Budget{.wall = std::chrono::nanoseconds(0)});
  auto r = zeilberger(t, e.n, e.k, e.pool, {});
  budget::pop_budget();
  ASSERT_FALSE(r);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending);
  EXPECT_EQ(r.error().kind(), holonomic::HolonomicError::Kind::Stopped) << r.error().message();
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
  EXPECT_EQ(r.error().code(), "E-BUDGET-001");
}

// Wherever a step limit stops the search, its failure is the Stopped value
// with the pending refusal, and a Stopped value always has one pending.
TEST(Zeilberger, EveryStopIsTheStopValue) {
  Env e;
  const ExprId b = e.binom(e.n, e.k);
  const ExprId t = e.mul({e.pow(b, e.i(2)), e.binom(e.add({e.n, e.k}), e.k)});
  EXPECT_GT(testing_support::sweep_step_limits(20000, [&] { return zeilberger(t, e.n, e.k, e.pool, {}); }), 5);
}

// Under every step limit the search answers the recurrence it finds
// unstopped or the stop with the refusal left pending: never a certificate
// checked on values the halted field arithmetic abandoned, never another
// refusal while one is pending.
TEST(Zeilberger, AnswersTheRecurrenceOrTheStop) {
  Env e;
  const ExprId terms[] = {
      e.binom(e.n, e.k),
      e.mul({e.binom(e.n, e.k), e.pow(e.i(2), e.k)}),
      e.pow(e.binom(e.n, e.k), e.i(2)),
  };
  const auto same = [](const ZeilbergerResult& got, const ZeilbergerResult& want) {
    return got.order == want.order && got.a == want.a && got.R == want.R;
  };
  for (const ExprId t : terms) {
    auto search = [&] { return zeilberger(t, e.n, e.k, e.pool, {}); };
    const auto want = search();
    ASSERT_TRUE(want) << want.error().message();
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(300, search, same), 5);
  }
}

}  // namespace
}  // namespace tessaryn::zeilberger::zeilberger_test
namespace tessaryn::zeilberger::zeilberger_test {
namespace {
TEST(Zeilberger, SolveSmallSystem) {
  // x + 2y = 5, 3x + 4y = 6 -> x = -4, y = 9/2; with an n-dependent entry:
  // n x + y = 1, x - y = 0 -> x = y = 1/(n+1).
  auto c = [](long a, long b = 1) { return RatFn::from_const(Rational(a, b)); };
  auto x = solve_linear_system({{c(1), c(2)}, {c(3), c(4)}}, {c(5), c(6)});
  ASSERT_TRUE(x && *x);
  EXPECT_EQ((**x)[0], c(-4));
  EXPECT_EQ((**x)[1], c(9, 2));
  const RatFn n = RatFn::from_poly({Rational(0, 1), Rational(1, 1)});
  auto y = solve_linear_system({{n, c(1)}, {c(1), c(-1)}}, {c(1), c(0)});
  ASSERT_TRUE(y && *y);
  const RatFn want = RatFn::from_num_den({Rational(1, 1)}, {Rational(1, 1), Rational(1, 1)});
  EXPECT_EQ((**y)[0], want);
  EXPECT_EQ((**y)[1], want);
  auto inconsistent = solve_linear_system({{c(1)}, {c(2)}}, {c(1), c(1)});
  ASSERT_TRUE(inconsistent);
  EXPECT_FALSE(*inconsistent);
}
// A budget poll of the elimination that refuses is answered as that
// refusal, not as an inconsistent system.
TEST(Zeilberger, SolveAnswersTheStop) {
  auto c = [](long a, long b = 1) { return RatFn::from_const(Rational(a, b)); };
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    way.begin();
    auto x = solve_linear_system({{c(1), c(2)}, {c(3), c(4)}}, {c(5), c(6)});
    way.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(pending) << way.code;
    ASSERT_FALSE(x) << way.code;
    EXPECT_EQ(x.error().code(), way.code);
    EXPECT_EQ(x.error(), *pending);
  }
}

}  // namespace
}  // namespace tessaryn::zeilberger::zeilberger_test
