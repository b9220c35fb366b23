// The choice of a result's certificate and the reasons for withholding one.
#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "budget/budget.h"
#include "diff/diff.h"
#include "lean/claims.h"
#include "lint.h"
#include "../support/budget_stops.h"

namespace tessaryn::claims_test {
namespace {

using lean::testing::expect_clean;

Derived result(ExprId value, std::vector<RewriteStep> steps = {}, std::optional<ExprId> var = std::nullopt) {
  Derived d;
  d.value = value;
  d.log.steps = std::move(steps);
  d.log.variable = var;
  return d;
}

TEST(LeanClaims, DerivationLogs) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId two_x = p.mul({p.integer_i64(2), x});
  // No steps, no claim.
  auto out = lean::certify(result(x), {}, p);
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_no_derivation");
  EXPECT_TRUE(out.blocking.empty());
  EXPECT_TRUE(lean::result_to_lean(result(x), {}, p).ends_with("-- No rewrite steps recorded.\nexample : (x : ℝ) = (x : ℝ) :=\n  rfl\n"));
  // Certifiable steps.
  const RewriteStep fine{"collect_add_terms", p.intern(ExprData::add({x, x})), two_x, {}};
  out = lean::certify(result(two_x, {fine}), {}, p);
  ASSERT_TRUE(out.text);
  EXPECT_EQ(out.reason, "emitted");
  expect_clean(*out.text, {"x"});
  EXPECT_EQ(lean::result_to_lean(result(two_x, {fine}), {}, p), *out.text);
  // Blocking steps, in log order, with their reasons.
  const ExprId i = p.imaginary_unit();
  const RewriteStep ii{"const_fold", p.intern(ExprData::mul({i, i})), p.integer_i64(-1), {}};
  const RewriteStep rule{"log_rule", x, x, {}};
  out = lean::certify(result(x, {ii, fine, rule}), {}, p);
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_uncertifiable_step");
  ASSERT_EQ(out.blocking.size(), 2u);
  EXPECT_EQ(out.blocking[0].index, 0u);
  EXPECT_EQ(out.blocking[0].why, lean::Blocker::ComplexOnly);
  EXPECT_EQ(out.blocking[1].index, 2u);
  EXPECT_EQ(out.blocking[1].why, lean::Blocker::RefusedRule);
  EXPECT_EQ(lean::result_to_lean(result(x, {ii, fine, rule}), {}, p), "");
  // A log with a variable is rendered in derivative mode.
  auto d = diff_impl::diff(p.func("sin", {x}), x, p);
  ASSERT_TRUE(d);
  out = lean::certify(*d, {}, p);
  ASSERT_TRUE(out.text);
  EXPECT_TRUE(out.text->starts_with(lean::calculus_header()));
}

TEST(LeanClaims, IntegrationClaims) {
  ExprPool p;
  const ExprId zero = p.integer_i64(0), one = p.integer_i64(1);
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId sinx = p.func("sin", {x}), cosx = p.func("cos", {x});
  const lean::Claim anti = lean::AntiderivativeClaim{sinx, cosx, x};
  auto out = lean::certify(result(sinx), anti, p);
  ASSERT_TRUE(out.text);
  expect_clean(*out.text, {"x"});
  // The certificate is about F; a result whose value is another expression
  // is not what it proves.
  out = lean::certify(result(cosx), anti, p);
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_integration_shape");

  const lean::Claim integral = lean::IntegralClaim{cosx, x, zero, one};
  out = lean::certify(result(p.func("sin", {one})), integral, p);
  ASSERT_TRUE(out.text);
  expect_clean(*out.text, {"x"});
  out = lean::certify(result(p.func("sin", {p.integer_i64(2)})), integral, p);
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_integration_shape");
  EXPECT_TRUE(out.blocking.empty());
  out = lean::certify(result(zero), lean::IntegralClaim{p.func("tan", {x}), x, zero, one}, p);
  EXPECT_EQ(out.reason, "withheld_integration_shape");
  // The log of an integral: the value of 2x over [0, 1] is 1.
  const ExprId two_x = p.mul({p.integer_i64(2), x});
  out = lean::certify(result(one), lean::IntegralClaim{two_x, x, zero, one}, p);
  ASSERT_TRUE(out.text) << "F(1) - F(0) of x^2";
  expect_clean(*out.text, {"x"});
}

// The antiderivative claim's check differentiates F and simplifies f, the
// integral claim's simplifies F(b) - F(a) and the result's value: under
// every step limit certify_or_stop answers the certificate it answers
// without a limit or the stop left pending (the certificate is neither
// emitted nor withheld on a cut-short comparison), and so does the text of
// result_to_lean_or_stop.
TEST(LeanClaims, AStopOfTheClaimChecksIsTheStop) {
  ExprPool p;
  const ExprId zero = p.integer_i64(0), one = p.integer_i64(1);
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId sinx = p.func("sin", {x});
  struct Stop {
    const budget::BudgetError* budget_refusal() const { return &refusal; }
    std::string_view code() const { return refusal.code(); }
    std::string message() const { return refusal.message(); }
    budget::BudgetError refusal;
  };
  const auto same = [](bool a, bool b) { return a == b; };
  const std::pair<lean::Claim, Derived> claims[] = {
      {lean::IntegralClaim{p.func("cos", {x}), x, zero, one}, result(p.func("sin", {one}))},
      {lean::AntiderivativeClaim{sinx, p.func("cos", {x}), x}, result(sinx)},
  };
  for (const auto& [claim, r] : claims) {
    ASSERT_TRUE(lean::certify_or_stop(r, claim, p)->text);
    const auto outcome = [&]() -> std::expected<bool, Stop> {
      auto out = lean::certify_or_stop(r, claim, p);
      if (!out) return std::unexpected(Stop{out.error()});
      return out->text.has_value();
    };
    const auto text = [&]() -> std::expected<bool, Stop> {
      auto out = lean::result_to_lean_or_stop(r, claim, p);
      if (!out) return std::unexpected(Stop{out.error()});
      return !out->empty();
    };
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, outcome, same), 0);
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, text, same), 0);
  }
}

TEST(LeanClaims, LimitSumAndProductClaims) {
  ExprPool p;
  const ExprId one = p.integer_i64(1), two = p.integer_i64(2);
  const ExprId x = p.symbol("x", Domain::Real), k = p.symbol("k", Domain::Integer), n = p.symbol("n", Domain::Integer);
  const ExprId inf = p.infinity();
  const lean::Claim lim = lean::LimitClaim{p.pow(x, p.integer_i64(4)), x, inf};
  auto out = lean::certify(result(inf), lim, p);
  ASSERT_TRUE(out.text);
  out = lean::certify(result(p.integer_i64(0)), lim, p);
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_tendsto_shape");

  const ExprId g = p.add({p.mul({p.rational_i32(1, 2), p.pow(k, two)}), p.mul({p.rational_i32(-1, 2), k})});
  const lean::Claim sum = lean::SumClaim{k, k, false, 0, 0, g};
  out = lean::certify(result(g), sum, p);
  ASSERT_TRUE(out.text);
  out = lean::certify(result(k), sum, p);
  EXPECT_EQ(out.reason, "withheld_gosper_shape");
  const ExprId v = p.add({p.mul({p.rational_i32(1, 2), p.pow(n, two)}), p.mul({p.rational_i32(1, 2), n})});
  out = lean::certify(result(v), lean::SumClaim{k, k, true, p.integer_i64(0), n, g}, p);
  ASSERT_TRUE(out.text);
  expect_clean(*out.text, {"n"});

  const lean::Claim prod5 = lean::ProductClaim{k, k, one, p.integer_i64(5)};
  out = lean::certify(result(p.integer_i64(120)), prod5, p);
  ASSERT_TRUE(out.text);
  out = lean::certify(result(p.integer_i64(121)), prod5, p);
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_product_shape");
  out = lean::certify(result(p.func("gamma", {p.add({n, one})})), lean::ProductClaim{k, k, one, n}, p);
  ASSERT_TRUE(out.text);
  out = lean::certify(result(p.integer_i64(120)), lean::ProductClaim{p.add({k, one}), k, one, p.integer_i64(5)}, p);
  EXPECT_EQ(out.reason, "withheld_product_shape");
}

}  // namespace
}  // namespace tessaryn::claims_test
