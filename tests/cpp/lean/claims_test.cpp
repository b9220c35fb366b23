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

// A stop of certify_or_stop or result_to_lean_or_stop, as the sweeps of
// tests/cpp/support/budget_stops.h read it.
struct Stop {
  const budget::BudgetError* budget_refusal() const { return &refusal; }
  std::string_view code() const { return refusal.code(); }
  std::string message() const { return refusal.message(); }
  budget::BudgetError refusal;
};

// Under every step limit, certify_or_stop answers whether it emits the
// certificate it emits without a limit, or the stop left pending; the same
// for whether result_to_lean_or_stop has a text.
void expect_the_certificate_or_the_stop(const Derived& r, const lean::Claim& claim, ExprPool& p, uint64_t dense) {
  const auto same = [](bool a, bool b) { return a == b; };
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
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(dense, outcome, same), 0);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(dense, text, same), 0);
}

TEST(LeanClaims, DerivationLogs) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId two_x = p.mul({p.integer_i64(2), x});
  // No steps, no claim.
  auto out = lean::certify_or_stop(result(x), {}, p).value();
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_no_derivation");
  EXPECT_TRUE(out.blocking.empty());
  EXPECT_TRUE(lean::result_to_lean_or_stop(result(x), {}, p).value().ends_with("-- No rewrite steps recorded.\nexample : (x : ℝ) = (x : ℝ) :=\n  rfl\n"));
  // Certifiable steps.
  const RewriteStep fine{"collect_add_terms", p.intern(ExprData::add({x, x})), two_x, {}};
  out = lean::certify_or_stop(result(two_x, {fine}), {}, p).value();
  ASSERT_TRUE(out.text);
  EXPECT_EQ(out.reason, "emitted");
  expect_clean(*out.text, {"x"});
  EXPECT_EQ(lean::result_to_lean_or_stop(result(two_x, {fine}), {}, p).value(), *out.text);
  // Blocking steps, in log order, with their reasons.
  const ExprId i = p.imaginary_unit();
  const RewriteStep ii{"const_fold", p.intern(ExprData::mul({i, i})), p.integer_i64(-1), {}};
  const RewriteStep rule{"log_rule", x, x, {}};
  out = lean::certify_or_stop(result(x, {ii, fine, rule}), {}, p).value();
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_uncertifiable_step");
  ASSERT_EQ(out.blocking.size(), 2u);
  EXPECT_EQ(out.blocking[0].index, 0u);
  EXPECT_EQ(out.blocking[0].why, lean::Blocker::ComplexOnly);
  EXPECT_EQ(out.blocking[1].index, 2u);
  EXPECT_EQ(out.blocking[1].why, lean::Blocker::RefusedRule);
  EXPECT_EQ(lean::result_to_lean_or_stop(result(x, {ii, fine, rule}), {}, p).value(), "");
  // A log with a variable is rendered in derivative mode.
  auto d = diff_impl::diff(p.func("sin", {x}), x, p);
  ASSERT_TRUE(d);
  out = lean::certify_or_stop(*d, {}, p).value();
  ASSERT_TRUE(out.text);
  EXPECT_TRUE(out.text->starts_with(lean::calculus_header()));
}

TEST(LeanClaims, IntegrationClaims) {
  ExprPool p;
  const ExprId zero = p.integer_i64(0), one = p.integer_i64(1);
  const ExprId x = p.symbol("x", Domain::Real);
  const ExprId sinx = p.func("sin", {x}), cosx = p.func("cos", {x});
  const lean::Claim anti = lean::AntiderivativeClaim{sinx, cosx, x};
  auto out = lean::certify_or_stop(result(sinx), anti, p).value();
  ASSERT_TRUE(out.text);
  expect_clean(*out.text, {"x"});
  // The certificate is about F; a result whose value is another expression
  // is not what it proves.
  out = lean::certify_or_stop(result(cosx), anti, p).value();
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_integration_shape");

  const lean::Claim integral = lean::IntegralClaim{cosx, x, zero, one};
  out = lean::certify_or_stop(result(p.func("sin", {one})), integral, p).value();
  ASSERT_TRUE(out.text);
  expect_clean(*out.text, {"x"});
  out = lean::certify_or_stop(result(p.func("sin", {p.integer_i64(2)})), integral, p).value();
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_integration_shape");
  EXPECT_TRUE(out.blocking.empty());
  out = lean::certify_or_stop(result(zero), lean::IntegralClaim{p.func("tan", {x}), x, zero, one}, p).value();
  EXPECT_EQ(out.reason, "withheld_integration_shape");
  // The log of an integral: the value of 2x over [0, 1] is 1.
  const ExprId two_x = p.mul({p.integer_i64(2), x});
  out = lean::certify_or_stop(result(one), lean::IntegralClaim{two_x, x, zero, one}, p).value();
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
  const std::pair<lean::Claim, Derived> claims[] = {
      {lean::IntegralClaim{p.func("cos", {x}), x, zero, one}, result(p.func("sin", {one}))},
      {lean::AntiderivativeClaim{sinx, p.func("cos", {x}), x}, result(sinx)},
  };
  for (const auto& [claim, r] : claims) {
    ASSERT_TRUE(lean::certify_or_stop(r, claim, p)->text);
    expect_the_certificate_or_the_stop(r, claim, p, 40);
  }
}

// The sum and product writers test the summand, the antidifference, the
// stated value and the bounds by walks that poll the budget (once every
// 4096 nodes): a stop of one of them ends the writer as the stop, so the
// certificate is neither emitted nor withheld on a shape test cut short.
TEST(LeanClaims, AStopOfAShapeTestIsTheStop) {
  ExprPool p;
  const ExprId zero = p.integer_i64(0), one = p.integer_i64(1), two = p.integer_i64(2);
  const ExprId k = p.symbol("k", Domain::Integer), n = p.symbol("n", Domain::Integer);
  // The chains (...((2^v + 1)^2 + 1)^2 ...)^2, arithmetic in v and too deep
  // for a real term (the writers test their shapes in full, then find no
  // text). Of 2100 levels (above 4096 nodes) each walk over the chain polls
  // once; of 4200, twice: a stated value's test is the only walk over it.
  const auto chain = [&](ExprId v, int levels) {
    ExprId e = p.pow(two, v);
    for (int i = 0; i < levels; ++i) e = p.pow(p.add({e, one}), two);
    return e;
  };
  const ExprId f = chain(k, 2100), value = chain(n, 4200);
  const ExprId g = p.add({p.mul({p.rational_i32(1, 2), p.pow(k, two)}), p.mul({p.rational_i32(-1, 2), k})});
  const std::pair<lean::Claim, Derived> claims[] = {
      // The summand's and antidifference's tests.
      {lean::SumClaim{f, k, false, 0, 0, f}, result(f)},
      // The stated value's test and term.
      {lean::SumClaim{k, k, true, zero, n, g}, result(value)},
      // The bounds' tests for infinity.
      {lean::ProductClaim{k, k, value, value}, result(p.func("factorial", {value}))},
  };
  for (const auto& [claim, r] : claims) {
    ASSERT_TRUE(lean::certify_or_stop(r, claim, p).has_value());
    expect_the_certificate_or_the_stop(r, claim, p, 16);
  }
}

// The derivation-log writer reads each step's expressions, chooses the
// tactic of a sum-rule step by its fragment tests (polynomial, polynomial
// in x^-1, extended: sqrt(x) fails the first two) and collects the step's
// symbols, by walks that poll the budget (once every 4096 nodes); it chooses
// the tactic again for the step's block. The step's sum puts sqrt(x) after
// 4100 numbers, so each of these walks polls once: under every step limit
// certify_or_stop answers the file it answers without a limit or the stop,
// never a file emitted or withheld on a walk cut short.
TEST(LeanClaims, AStopOfADerivationLogWalkIsTheStop) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  std::vector<ExprId> terms;
  for (int64_t c = 1; c <= 4100; ++c) terms.push_back(p.integer_i64(c));
  terms.push_back(p.func("sqrt", {x}));
  // In this order (not the canonical one): the walks go through the numbers
  // first.
  const RewriteStep extended{"sum_rule", p.intern(ExprData::add(terms)), x, {}};
  const Derived emitted = result(x, {extended}, x);
  const auto outcome = [&]() -> std::expected<bool, Stop> {
    auto out = lean::certify_or_stop(emitted, {}, p);
    if (!out) return std::unexpected(Stop{out.error()});
    return out->text.has_value();
  };
  ASSERT_TRUE(outcome().value());
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(8, outcome, std::equal_to<>{}), 0);

  // A withheld file's blocking steps are found by the same walks. The
  // chain-rule step withholds the file before any walk polls, so the first
  // poll is in the search for the blocking steps, and its stop is the answer.
  const Derived withheld = result(x, {RewriteStep{"chain_rule", x, x, {}}, extended}, x);
  const auto blocking = lean::certify_or_stop(withheld, {}, p);
  ASSERT_TRUE(blocking.has_value());
  EXPECT_FALSE(blocking->text);
  ASSERT_EQ(blocking->blocking.size(), 1u);
  EXPECT_EQ(blocking->blocking[0].index, 0u);
  const testing_support::FailingCalls<budget::BudgetError> listing = {
      {"blocking steps", [&]() -> std::optional<budget::BudgetError> {
         auto out = lean::certify_or_stop(withheld, {}, p);
         if (out) return std::nullopt;
         return out.error();
       }}};
  testing_support::expect_refusal_under_every_way(listing);
}

TEST(LeanClaims, LimitSumAndProductClaims) {
  ExprPool p;
  const ExprId one = p.integer_i64(1), two = p.integer_i64(2);
  const ExprId x = p.symbol("x", Domain::Real), k = p.symbol("k", Domain::Integer), n = p.symbol("n", Domain::Integer);
  const ExprId inf = p.infinity();
  const lean::Claim lim = lean::LimitClaim{p.pow(x, p.integer_i64(4)), x, inf};
  auto out = lean::certify_or_stop(result(inf), lim, p).value();
  ASSERT_TRUE(out.text);
  out = lean::certify_or_stop(result(p.integer_i64(0)), lim, p).value();
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_tendsto_shape");

  const ExprId g = p.add({p.mul({p.rational_i32(1, 2), p.pow(k, two)}), p.mul({p.rational_i32(-1, 2), k})});
  const lean::Claim sum = lean::SumClaim{k, k, false, 0, 0, g};
  out = lean::certify_or_stop(result(g), sum, p).value();
  ASSERT_TRUE(out.text);
  out = lean::certify_or_stop(result(k), sum, p).value();
  EXPECT_EQ(out.reason, "withheld_gosper_shape");
  const ExprId v = p.add({p.mul({p.rational_i32(1, 2), p.pow(n, two)}), p.mul({p.rational_i32(1, 2), n})});
  out = lean::certify_or_stop(result(v), lean::SumClaim{k, k, true, p.integer_i64(0), n, g}, p).value();
  ASSERT_TRUE(out.text);
  expect_clean(*out.text, {"n"});

  const lean::Claim prod5 = lean::ProductClaim{k, k, one, p.integer_i64(5)};
  out = lean::certify_or_stop(result(p.integer_i64(120)), prod5, p).value();
  ASSERT_TRUE(out.text);
  out = lean::certify_or_stop(result(p.integer_i64(121)), prod5, p).value();
  EXPECT_FALSE(out.text);
  EXPECT_EQ(out.reason, "withheld_product_shape");
  out = lean::certify_or_stop(result(p.func("gamma", {p.add({n, one})})), lean::ProductClaim{k, k, one, n}, p).value();
  ASSERT_TRUE(out.text);
  out = lean::certify_or_stop(result(p.integer_i64(120)), lean::ProductClaim{p.add({k, one}), k, one, p.integer_i64(5)}, p).value();
  EXPECT_EQ(out.reason, "withheld_product_shape");
}

}  // namespace
}  // namespace tessaryn::claims_test
