// The derivation steps of the verified queries: which rules a query writes,
// in which order, and with which side conditions.
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "kernel/pool.h"
#include "prob/dists.h"
#include "prob/entropy.h"
#include "prob/expect.h"
#include "prob/genfun.h"

namespace tessaryn::queries_test {
namespace {

using namespace prob;

// Copies the rule names in step order, so comparing the result with a list checks which rules were
// written, how many and in what order. Side conditions are left out; the tests read those from the
// steps themselves.
std::vector<std::string> rules_of(const ProbResult& r) {
  std::vector<std::string> out;
  for (const RewriteStep& s : r.steps) out.emplace_back(s.rule);
  return out;
}

TEST(ProbSteps, QueriesWriteTheirRulesAndTheVerification) {
  ExprPool pool;
  const ExprId t = pool.symbol("t", Domain::Real), s = pool.symbol("s", Domain::Real);
  // The factory returns an expected, dereferenced here without a check: the literal sigma of 1
  // meets the constraint > 0, so a law is there.
  auto standard = *Distribution::normal(pool.integer_i32(0), pool.integer_i32(1), pool);
  auto phi = charfun::characteristic_function(standard, t, pool);
  ASSERT_TRUE(phi);
  EXPECT_EQ(rules_of(*phi), (std::vector<std::string>{"prob_characteristic_function",
                                                      "prob_charfun_matches_fourier_transform_at_minus_t_over_two_pi",
                                                      "prob_verified_against_quadrature"}));
  // Same query, other law: the list for Uniform(0, 1) has no Fourier step, only the query's own
  // rule and the verification.
  auto unit = *Distribution::uniform(pool.integer_i32(0), pool.integer_i32(1), pool);
  auto uphi = charfun::characteristic_function(unit, t, pool);
  ASSERT_TRUE(uphi);
  EXPECT_EQ(rules_of(*uphi), (std::vector<std::string>{"prob_characteristic_function", "prob_verified_against_quadrature"}));

  auto law = *Distribution::normal(pool.symbol("mu", Domain::Real), s, pool);
  auto mean = law.mean(pool);
  ASSERT_TRUE(mean);
  EXPECT_EQ(rules_of(*mean), (std::vector<std::string>{"prob_mean", "prob_verified_against_quadrature"}));
  // The condition s > 0 hangs on the verification step at index 1, not on prob_mean. The size is
  // asserted first because the next line indexes the list.
  ASSERT_EQ(mean->steps[1].side_conditions.size(), 1u);
  EXPECT_EQ(mean->steps[1].side_conditions[0], SideCondition::positive(s));
  // The first cumulant is the mean, and its steps name the same rules, with none of its own.
  auto k1 = genfun::cumulant(law, 1, pool);
  ASSERT_TRUE(k1);
  EXPECT_EQ(rules_of(*k1), rules_of(*mean));

  // The rate is 2, so the transform 2/(2 - t) converges for t < 2. At t = 1 the gap 2 - 1 = 1 is a
  // positive number and leaves no condition; with the symbol t its sign stays open and one
  // condition remains.
  auto e2 = *Distribution::exponential(pool.integer_i32(2), pool);
  auto m = genfun::moment_generating_function(e2, pool.integer_i32(1), pool);
  ASSERT_TRUE(m);
  EXPECT_EQ(rules_of(*m), (std::vector<std::string>{"prob_moment_generating_function",
                                                    "prob_mgf_argument_inside_the_convergence_strip",
                                                    "prob_verified_against_quadrature"}));
  EXPECT_TRUE(m->steps[1].side_conditions.empty());
  auto inside = genfun::moment_generating_function(e2, t, pool);
  ASSERT_TRUE(inside);
  ASSERT_EQ(inside->steps[1].side_conditions.size(), 1u);
  // Only the kind is compared, so the test does not depend on how the bounded expression is
  // written.
  EXPECT_EQ(inside->steps[1].side_conditions[0].kind, AssumptionFact::Positive);

  auto pe = *Distribution::poisson(pool.integer_i32(2), pool);
  auto g = genfun::probability_generating_function(pe, t, pool);
  ASSERT_TRUE(g);
  EXPECT_EQ(rules_of(*g)[1], "prob_pgf_is_entire_so_converges_for_all_z");

  // The divergence is finite only if [0, 1] lies within [0, s], that is for s ≥ 1, which is why
  // containment has a step of its own.
  auto d = entropy::kl_divergence(unit, *Distribution::uniform(pool.integer_i32(0), s, pool), std::nullopt, pool);
  ASSERT_TRUE(d);
  EXPECT_EQ(rules_of(*d), (std::vector<std::string>{"prob_kl_divergence", "prob_kl_support_containment_and_parameters",
                                                    "prob_verified_against_quadrature"}));
}

TEST(ProbSteps, ThePayoffIsSplitAtItsKink) {
  ExprPool pool;
  const ExprId x = pool.symbol("S", Domain::Real), k = pool.symbol("K", Domain::Real);
  auto law = *Distribution::log_normal(pool.symbol("mu", Domain::Real), pool.symbol("sigma", Domain::Real), pool);
  // The payoff max(S - K, 0) bends at S = K. A log-normal law lives on S > 0, so the kink is
  // inside the support exactly when K > 0, the condition expected below.
  const ExprId payoff = pool.func("max", {pool.add({x, pool.mul({pool.integer_i32(-1), k})}), pool.integer_i32(0)});
  auto r = expect::expectation(payoff, x, law, pool);
  ASSERT_TRUE(r) << r.error().message();
  const std::vector<std::string> rules = rules_of(*r);
  EXPECT_EQ(rules.front(), "prob_split_payoff_at_kink");
  EXPECT_EQ(rules.back(), "prob_verified_against_quadrature");
  // Counted and compared after the loop, since the loop's own checks would pass if no such step
  // were written.
  int inside = 0;
  for (const RewriteStep& s : r->steps)
    if (s.rule == "prob_kink_inside_support") {
      ++inside;
      ASSERT_EQ(s.side_conditions.size(), 1u);
      EXPECT_EQ(s.side_conditions[0], SideCondition::positive(k));
    }
  EXPECT_EQ(inside, 2);
  // A kink known to lie outside its piece takes the branch of the whole
  // piece: max(x, 0) on the support of an exponential law does not split.
  auto e1 = *Distribution::exponential(pool.integer_i32(1), pool);
  // The support starts at 0, so the kink sits on its edge and max(x, 0) is x throughout.
  auto whole = expect::expectation(pool.func("max", {x, pool.integer_i32(0)}), x, e1, pool);
  ASSERT_TRUE(whole);
  EXPECT_NE(rules_of(*whole).front(), "prob_split_payoff_at_kink");
}

// A result answers the conditions of its own steps, in their order; a
// query that nests others (an affine expectation over the means of its
// variates, the first cumulant as the mean) answers theirs as well, and an
// answer already returned is not touched by later queries.
TEST(ProbSteps, EachResultCarriesItsOwnSideConditions) {
  ExprPool pool;
  const ExprId s = pool.symbol("s", Domain::Real), r = pool.symbol("r", Domain::Real);
  const ExprId x = pool.symbol("X", Domain::Real), y = pool.symbol("Y", Domain::Real);
  auto nx = *Distribution::normal(pool.symbol("mu", Domain::Real), s, pool);
  auto ny = *Distribution::normal(pool.integer_i32(0), r, pool);
  auto standard = *Distribution::normal(pool.integer_i32(0), pool.integer_i32(1), pool);
  // X comes before Y here and in the sum below. The expected lists put s before r to match, and
  // vectors compare in order.
  const expect::Variates both{{x, nx}, {y, ny}};
  const ExprId affine = pool.add({pool.mul({pool.integer_i32(2), x}), pool.mul({pool.integer_i32(3), y})});
  // Initialising the array runs the queries one after another, before the first check. An early
  // result altered by a later query would therefore show up in the loop.
  const struct {
    const char* what;
    std::expected<ProbResult, ProbError> result;
    std::vector<SideCondition> conditions;
  } cases[] = {
      {"mean of N(mu, s)", nx.mean(pool), {SideCondition::positive(s)}},
      {"mean of N(0, 1)", standard.mean(pool), {}},
      {"first cumulant of N(mu, s)", genfun::cumulant(nx, 1, pool), {SideCondition::positive(s)}},
      {"E[2X + 3Y]",
       expect::expectation_affine(affine, both, pool),
       {SideCondition::positive(s), SideCondition::positive(r)}},
      {"Var[2X + 3Y]",
       expect::variance_affine_independent(affine, both, pool),
       {SideCondition::positive(s), SideCondition::positive(r)}},
      {"variance of N(0, 1)", standard.variance(pool), {}},
  };
  for (const auto& c : cases) {
    // The message is streamed only when the assertion fails, so error() is not called on a result
    // that holds a value.
    ASSERT_TRUE(c.result) << c.what << ": " << c.result.error().message();
    EXPECT_EQ(c.result->side_conditions, c.conditions) << c.what;
    // The line above compares with a list written by hand; this one rebuilds the list from the
    // result's own steps, so the two cannot drift apart.
    EXPECT_EQ(c.result->side_conditions, collect_side_conditions(c.result->steps)) << c.what;
  }
}

}  // namespace
}  // namespace tessaryn::queries_test
