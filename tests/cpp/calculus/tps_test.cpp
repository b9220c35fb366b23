// The exact rational expansion: accepted shapes, declined shapes and limits.
#include <gtest/gtest.h>

#include "calculus/tps.h"
#include "kernel/pool.h"
#include "../support/budget_stops.h"

namespace tessaryn::tps_test {
namespace {

// Turns exact rationals into text, so a case can list its expected coefficients as strings such as
// "-1/6" and a failed comparison prints readable fractions.
std::vector<std::string> texts(const std::vector<Rational>& c) {
  std::vector<std::string> out;
  for (const Rational& q : c) out.push_back(q.to_string());
  return out;
}

TEST(Tps, CoefficientsOfAcceptedShapes) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  auto f = [&](const char* name, ExprId a) { return pool.func(name, {a}); };
  // The coefficient want[i] belongs to x^(start + i), and n is how many coefficients are asked
  // for. For 1/x with n = 3, start is -1 and {"1", "0", "0"} covers x^-1, x^0 and x^1.
  struct Case {
    ExprId expr;
    uint32_t n;
    int32_t start;
    std::vector<std::string> want;
  };
  // In the third case sin(x) - x loses its linear term and begins with -x^3/6, so the inverse
  // begins with -6·x^-3. The constants 4 and 4/9 have rational square roots, which keeps those
  // expansions rational: sqrt(4 + x) = 2 + x/4 - x^2/64. For x^10 with n = 5 the one non-zero term
  // lies past the window, so start stays 0 and the coefficients are zeros.
  const std::vector<Case> cases = {
      {pool.pow(x, pool.integer_i32(-1)), 3, -1, {"1", "0", "0"}},
      {pool.mul({f("sin", x), pool.pow(x, pool.integer_i32(-1))}), 3, 0, {"1", "0", "-1/6"}},
      {pool.pow(pool.add({f("sin", x), pool.mul({pool.integer_i32(-1), x})}), pool.integer_i32(-1)), 1, -3, {"-6"}},
      {f("sqrt", pool.add({pool.integer_i32(4), x})), 3, 0, {"2", "1/4", "-1/64"}},
      {pool.pow(pool.add({pool.rational_i32(4, 9), x}), pool.rational_i32(1, 2)), 1, 0, {"2/3"}},
      {pool.pow(x, pool.integer_i32(10)), 5, 0, {"0", "0", "0", "0", "0"}},
      {f("tan", x), 6, 0, {"0", "1", "0", "1/3", "0", "2/15"}},
      {f("atan", x), 6, 0, {"0", "1", "0", "-1/3", "0", "1/5"}},
      {f("asin", x), 6, 0, {"0", "1", "0", "1/6", "0", "3/40"}},
      {f("log", pool.add({pool.integer_i32(1), x})), 4, 0, {"0", "1", "-1/2", "1/3"}},
      {f("exp", f("sin", x)), 4, 0, {"1", "1", "1/2", "0"}},
  };
  for (const Case& c : cases) {
    auto r = tps::expand(c.expr, x, c.n, pool);
    ASSERT_TRUE(r) << to_plain_string(pool, c.expr);
    EXPECT_EQ(r->first, c.start) << to_plain_string(pool, c.expr);
    EXPECT_EQ(texts(r->second), c.want) << to_plain_string(pool, c.expr);
  }
}

TEST(Tps, DeclinedShapesAndLimits) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  auto f = [&](const char* name, ExprId e) { return pool.func(name, {e}); };
  // The constants e, log 2 and sqrt 2 are not rational, log(x) has no power series at 0, and
  // (x^2)^(1/2) is |x| for real x. The float and the second symbol are not exact rationals either.
  const std::vector<ExprId> declined = {
      f("exp", pool.add({pool.integer_i32(1), x})),
      f("log", x),
      f("log", pool.add({pool.integer_i32(2), x})),
      f("sqrt", pool.add({pool.integer_i32(2), x})),
      pool.pow(pool.pow(x, pool.integer_i32(2)), pool.rational_i32(1, 2)),
      pool.add({x, pool.float_f64(53, 0.5)}),
      pool.mul({a, x}),
      pool.func("gamma", {x}),
      pool.pow(x, pool.integer_i32(-40000)),
  };
  for (ExprId e : declined) EXPECT_FALSE(tps::expand(e, x, 3, pool)) << to_plain_string(pool, e);
  // The count is limited to 1 through 4096: 0 and 4097 are refused, while 4096 itself is answered.
  EXPECT_FALSE(tps::expand(x, x, 0, pool));
  EXPECT_FALSE(tps::expand(x, x, 4097, pool));
  auto big = tps::expand(x, x, 4096, pool);
  ASSERT_TRUE(big);
  // The list is padded with zeros to the full count, although x has a single non-zero coefficient.
  EXPECT_EQ(big->second.size(), 4096u);
}

// A stop of the expansion comes back as the error's stop, carrying the
// refusal left pending, under every step limit short of the answer; a
// declined shape is no series without a stop.
TEST(Tps, AStopIsTheErrorsStopAndNeverNoSeries) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const ExprId tan_x = pool.func("tan", {x});
  // The constant term 4 is a perfect square, so this fractional power still has a rational
  // expansion.
  const ExprId root = pool.pow(pool.add({pool.integer_i32(4), pool.func("sin", {x})}), pool.rational_i32(1, 2));
  for (const auto& way : testing_support::stop_ways()) {
    (void)budget::take_refusal();
    way.begin();
    auto r = tps::expand(tan_x, x, 40, pool);
    way.end();
    // Taken before the assertions, because a failing ASSERT returns at once and would leave the
    // refusal pending for later tests.
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(r) << way.code;
    ASSERT_TRUE(r.error().stop.has_value()) << way.code;
    EXPECT_EQ(r.error().stop->code(), way.code);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(*r.error().stop, *pending);
  }
  for (ExprId e : {tan_x, root}) {
    const auto want = tps::expand(e, x, 60, pool);
    ASSERT_TRUE(want);
    int stops = 0;
    // Limits up to 200 are tried one by one, then they grow by an eighth: 200, 225, 253 and so on.
    for (std::uint64_t steps = 1; steps <= 4000; steps += steps < 200 ? 1 : steps / 8) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      auto got = tps::expand(e, x, 60, pool);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (got) {
        EXPECT_FALSE(pending.has_value()) << steps;
        EXPECT_EQ(texts(got->second), texts(want->second)) << steps;
        continue;
      }
      ASSERT_TRUE(got.error().stop.has_value()) << steps << ": no series without a stop";
      ASSERT_TRUE(pending.has_value()) << steps;
      EXPECT_EQ(*got.error().stop, *pending) << steps;
      ++stops;
    }
    // Without a single stop the loop above would have compared finished answers only.
    EXPECT_GT(stops, 0);
  }
  const auto declined = tps::expand(pool.func("gamma", {x}), x, 3, pool);
  ASSERT_FALSE(declined);
  EXPECT_FALSE(declined.error().stop.has_value());
  EXPECT_FALSE(declined.error().oversized);
}

// A root is returned only when it is exact, so 10 has no square root here; an odd root of a
// negative number keeps the sign.
TEST(Tps, ExactRoots) {
  EXPECT_EQ(tps::integer_exact_root(Integer(1000000), 3), Integer(100));
  EXPECT_FALSE(tps::integer_exact_root(Integer(10), 2));
  EXPECT_EQ(tps::integer_exact_root(Integer(-27), 3), Integer(-3));
}

}  // namespace
}  // namespace tessaryn::tps_test
