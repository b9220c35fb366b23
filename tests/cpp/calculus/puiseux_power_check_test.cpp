// The exact power check of Puiseux expansions: S^e against an independent
// expansion of f^e, on hand-derived expansions and on corrupted ones.
#include <gtest/gtest.h>

#include <string>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "calculus/puiseux.h"
#include "kernel/pool.h"

namespace tessaryn::puiseux_power_check_test {
namespace {

using puiseux::PowerCheck;
using Terms = std::vector<std::pair<Rational, ExprId>>;

struct F {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId zero = pool.integer_i32(0);
  ExprId one = pool.integer_i32(1);
  ExprId q(int n, int d) { return pool.rational_i32(n, d); }
  ExprId fn(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId sqrt2() { return fn("sqrt", pool.integer_i32(2)); }
};

Rational R(long n, long d) { return Rational(Integer(n), Integer(d)); }

TEST(PuiseuxPowerCheck, HandDerivedExpansionsPassAndCorruptedOnesDisagree) {
  F f;
  // sqrt(sin x) = h^(1/2) - h^(5/2)/12 + h^(9/2)/1440 + O(h^5).
  const ExprId sqrt_sin = f.fn("sqrt", f.fn("sin", f.x));
  // sqrt(x^2 - 1) at 1 = sqrt2 h^(1/2) (1 + h/4 - h^2/32) + O(h^3).
  const ExprId sqrt_q = f.fn("sqrt", f.pool.add({f.pool.pow(f.x, f.pool.integer_i32(2)), f.pool.integer_i32(-1)}));
  // sin(x)^(1/3) = h^(1/3) - h^(7/3)/18 - h^(13/3)/3240 + O(h^5).
  const ExprId cbrt_sin = f.pool.pow(f.fn("sin", f.x), f.q(1, 3));
  auto s2 = [&](int n, int d) { return f.pool.mul({f.sqrt2(), f.q(n, d)}); };
  struct Case {
    std::string what;
    ExprId expr;
    ExprId point;
    Terms terms;
    long order;
    uint64_t e;
    PowerCheck want;
  };
  const std::vector<Case> cases = {
      {"sqrt(sin x)", sqrt_sin, f.zero, {{R(1, 2), f.one}, {R(5, 2), f.q(-1, 12)}, {R(9, 2), f.q(1, 1440)}}, 5, 2,
       PowerCheck::Passed},
      {"sqrt(sin x), wrong h^(5/2)", sqrt_sin, f.zero,
       {{R(1, 2), f.one}, {R(5, 2), f.q(-1, 6)}, {R(9, 2), f.q(1, 1440)}}, 5, 2, PowerCheck::Disagreed},
      {"sqrt(sin x), h^(9/2) missing", sqrt_sin, f.zero, {{R(1, 2), f.one}, {R(5, 2), f.q(-1, 12)}}, 5, 2,
       PowerCheck::Disagreed},
      {"sqrt(sin x), spurious h^(3/2)", sqrt_sin, f.zero,
       {{R(1, 2), f.one}, {R(3, 2), f.q(1, 1000)}, {R(5, 2), f.q(-1, 12)}, {R(9, 2), f.q(1, 1440)}}, 5, 2,
       PowerCheck::Disagreed},
      // At order 3 the h^(9/2) term is beyond what the square can confirm.
      {"sqrt(sin x) at order 3", sqrt_sin, f.zero, {{R(1, 2), f.one}, {R(5, 2), f.q(-1, 12)}}, 3, 2,
       PowerCheck::Passed},
      {"sqrt(x^2 - 1) at 1", sqrt_q, f.one, {{R(1, 2), f.sqrt2()}, {R(3, 2), s2(1, 4)}, {R(5, 2), s2(-1, 32)}}, 3, 2,
       PowerCheck::Passed},
      {"sqrt(x^2 - 1) at 1, wrong h^(5/2)", sqrt_q, f.one,
       {{R(1, 2), f.sqrt2()}, {R(3, 2), s2(1, 4)}, {R(5, 2), s2(1, 32)}}, 3, 2, PowerCheck::Disagreed},
      {"sin(x)^(1/3)", cbrt_sin, f.zero, {{R(1, 3), f.one}, {R(7, 3), f.q(-1, 18)}, {R(13, 3), f.q(-1, 3240)}}, 5, 3,
       PowerCheck::Passed},
      {"sin(x)^(1/3), wrong h^(13/3)", cbrt_sin, f.zero,
       {{R(1, 3), f.one}, {R(7, 3), f.q(-1, 18)}, {R(13, 3), f.q(1, 3240)}}, 5, 3, PowerCheck::Disagreed},
      // (sqrt x + x)^2 keeps sqrt x: no independent Laurent expansion.
      {"sqrt(x) + x", f.pool.add({f.fn("sqrt", f.x), f.x}), f.zero, {{R(1, 2), f.one}, {R(1, 1), f.one}}, 3, 2,
       PowerCheck::NotApplicable},
      {"no terms", sqrt_sin, f.zero, {}, 5, 2, PowerCheck::NotApplicable},
      {"ramification 1", f.fn("sin", f.x), f.zero, {{R(1, 1), f.one}}, 2, 1, PowerCheck::NotApplicable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(puiseux::power_check(c.terms, R(c.order, 1), c.e, c.expr, f.x, c.point, f.pool), c.want) << c.what;
  }
}

// The driver records the check in the evidence: true for ramified
// expansions whose power expands, false otherwise.
TEST(PuiseuxPowerCheck, TheDriverRecordsTheCheck) {
  F f;
  const struct {
    std::string what;
    ExprId expr;
    uint32_t order;
    bool passed;
  } cases[] = {
      {"sqrt(sin x)", f.fn("sqrt", f.fn("sin", f.x)), 5, true},
      {"sqrt(x cos x)", f.fn("sqrt", f.pool.mul({f.x, f.fn("cos", f.x)})), 4, true},
      {"x^(1/4) (1 + x)^(1/3)",
       f.pool.mul({f.pool.pow(f.x, f.q(1, 4)), f.pool.pow(f.pool.add({f.one, f.x}), f.q(1, 3))}), 3, true},
      {"sqrt(x) + x: the power keeps a root", f.pool.add({f.fn("sqrt", f.x), f.x}), 3, false},
      {"sqrt(x^2 + x^3): ramification 1",
       f.fn("sqrt", f.pool.add({f.pool.pow(f.x, f.pool.integer_i32(2)), f.pool.pow(f.x, f.pool.integer_i32(3))})), 3,
       false},
  };
  for (const auto& c : cases) {
    auto r = puiseux::puiseux_series(c.expr, f.x, f.zero, c.order, f.pool);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message();
    EXPECT_EQ(r->evidence.power_check_passed, c.passed) << c.what;
  }
}

// The checked forms of the check and of the parameter walk answer the stop
// under each way of stopping; under every step limit the check answers the
// unstopped verdict or the stop, never another verdict.
TEST(PuiseuxPowerCheck, CheckedFormsAnswerTheStop) {
  F f;
  const ExprId a = f.pool.symbol("a", Domain::Real);
  // sqrt(sin x) = h^(1/2) - h^(5/2)/12 + h^(9/2)/1440 + O(h^5).
  const ExprId sqrt_sin = f.fn("sqrt", f.fn("sin", f.x));
  const Terms good = {{R(1, 2), f.one}, {R(5, 2), f.q(-1, 12)}, {R(9, 2), f.q(1, 1440)}};
  const Terms bad = {{R(1, 2), f.one}, {R(5, 2), f.q(-1, 6)}, {R(9, 2), f.q(1, 1440)}};
  auto check = [&](const Terms& terms) {
    return puiseux::power_check_or_stop(terms, R(5, 1), 2, sqrt_sin, f.x, f.zero, f.pool);
  };
  // a·x^k for k below 3000: more nodes than the walk visits between polls.
  std::vector<ExprId> sum;
  for (int k = 1; k < 3000; ++k) sum.push_back(f.pool.mul({a, f.pool.pow(f.x, f.pool.integer_i32(k))}));
  const ExprId with_a = f.pool.add(sum);
  std::vector<ExprId> params;
  const testing_support::FailingCalls<budget::BudgetError> calls = {
      {"power_check_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         auto r = check(good);
         return r ? std::nullopt : std::optional(r.error());
       }},
      {"collect_parameters_or_stop",
       [&]() -> std::optional<budget::BudgetError> {
         params.clear();
         auto r = puiseux::collect_parameters_or_stop(with_a, f.x, f.pool, params);
         return r ? std::nullopt : std::optional(r.error());
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  params.clear();
  ASSERT_EQ(puiseux::collect_parameters_or_stop(with_a, f.x, f.pool, params), true);
  EXPECT_EQ(params, std::vector<ExprId>{a});
  for (const auto& [terms, want] : {std::pair{good, PowerCheck::Passed}, std::pair{bad, PowerCheck::Disagreed}}) {
    ASSERT_EQ(check(terms), want);
    const int stops = testing_support::expect_the_answer_or_the_stop(
        200,
        [&]() -> std::expected<PowerCheck, puiseux::PuiseuxError> {
          auto r = check(terms);
          if (!r) return std::unexpected(puiseux::PuiseuxError::stopped(r.error()));
          return *r;
        },
        [](PowerCheck x, PowerCheck y) { return x == y; });
    EXPECT_GT(stops, 0);
  }
}

}  // namespace
}  // namespace tessaryn::puiseux_power_check_test
