// Rational integration over ℚ(x): the polynomial tools (squarefree
// decomposition, coprime splitting, Hermite reduction), the logarithmic part
// with its root-sum policy, and whole antiderivatives checked by
// differentiating their double values back (central differences) against
// the integrand at points away from the poles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/rational/radical.h"
#include "integrate/rational/rational.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/display.h"
#include "kernel/stack_guard.h"
#include "../../support/budget_stops.h"
#include "../../support/pool_fixture.h"
#include "../../support/antiderivative_check.h"

namespace tessaryn::rational_test {
namespace {

// The antiderivative of a run that must not stop.
std::optional<ExprId> integrate_rational_expr(ExprId integrand, ExprId var, ExprPool& pool) {
  return testing_support::unstopped(rational_integrate::integrate_rational_checked(integrand, var, pool));
}

Rational q(long n, long d = 1) { return Rational(n, d); }
RatUniPoly Pi(std::initializer_list<long> cs) {
  RatUniPoly out;
  for (long c : cs) out.push_back(q(c));
  return out;
}

struct Fx : testing_support::PoolFixture {
  ExprId poly(std::initializer_list<long> cs) { return qgcd::to_expr(Pi(cs), x, p); }
  // F' = f at sample points where both are finite (a logarithm of a
  // negative argument has no real double value, so such points are skipped).
  void expect_antiderivative(ExprId F, ExprId f) {
    testing_support::expect_antiderivative_by_differences(
        p, x, F, f,
        {.points = {0.41, 0.77, 1.3, 1.9, 2.6, -0.53, -1.21, -2.4, 3.3, 3.7, 4.4, 5.1}, .min_compared = 3, .step = 1e-6, .max_integrand = 1e4});
  }
};

TEST(SquarefreeDecomposition, MonicFactorsInIncreasingMultiplicity) {
  // (x − 1)²(x + 1)³ expanded, times 5.
  RatUniPoly p = qgcd::mul_charged(qgcd::mul_charged(Pi({-1, 1}), Pi({-1, 1})),
                                     qgcd::mul_charged(Pi({1, 1}), qgcd::mul_charged(Pi({1, 1}), Pi({1, 1}))));
  p = qgcd::scale(p, q(5));
  auto d = testing_support::unstopped(rational_integrate::squarefree_decomposition_checked(p));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ((*d)[0].poly, Pi({-1, 1}));
  EXPECT_EQ((*d)[0].multiplicity, 2u);
  EXPECT_EQ((*d)[1].poly, Pi({1, 1}));
  EXPECT_EQ((*d)[1].multiplicity, 3u);
  auto s = testing_support::unstopped(rational_integrate::squarefree_decomposition_checked(Pi({1, 0, 1})));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 1u);
  EXPECT_EQ((*s)[0].multiplicity, 1u);
  auto c = testing_support::unstopped(rational_integrate::squarefree_decomposition_checked(Pi({7})));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->empty());
}

TEST(SplitCoprime, NumeratorsRecomposeAndSharedFactorsRefuse) {
  // 1/((x − 1)(x + 2)(x² + 1)) = Σ N_i/F_i.
  const std::vector<RatUniPoly> mods{Pi({-1, 1}), Pi({2, 1}), Pi({1, 0, 1})};
  const RatUniPoly A = Pi({3, -1, 2});
  const auto split = rational_integrate::split_coprime(A, mods);
  ASSERT_TRUE(split.has_value()) << split.error().message();
  const std::optional<std::vector<RatUniPoly>>& parts = *split;
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 3u);
  // Σ N_i·Π_{j≠i} F_j = A.
  RatUniPoly sum;
  for (std::size_t i = 0; i < 3; ++i) {
    RatUniPoly t = (*parts)[i];
    for (std::size_t j = 0; j < 3; ++j)
      if (j != i) t = qgcd::mul_charged(t, mods[j]);
    sum = qgcd::add(sum, t);
  }
  EXPECT_EQ(qgcd::trimmed(sum), A);
  const auto shared = rational_integrate::split_coprime(A, std::vector<RatUniPoly>{Pi({-1, 1}), Pi({-1, 0, 1})});
  ASSERT_TRUE(shared.has_value());
  EXPECT_FALSE(*shared);
}

TEST(HermiteReduce, SingleTermForADoublePole) {
  Fx f;
  // 1/(x − 1)²: one term B/(x − 1) with B = −1, nothing left.
  const auto reduced = rational_integrate::hermite_reduce(Pi({1}), Pi({1, -2, 1}), f.x, f.p);
  ASSERT_TRUE(reduced.has_value()) << reduced.error().message();
  const std::optional<rational_integrate::HermiteResult>& h = *reduced;
  ASSERT_TRUE(h);
  ASSERT_EQ(h->terms.size(), 1u);
  EXPECT_TRUE(h->remaining.empty());
  f.expect_antiderivative(h->terms[0], f.inv(f.poly({1, -2, 1})));
}

TEST(RationalIntegral, DeclinesPolynomialsAndCancellingFractions) {
  Fx f;
  EXPECT_FALSE(integrate_rational_expr(f.poly({1, 0, 1}), f.x, f.p));
  EXPECT_FALSE(integrate_rational_expr(f.n(0), f.x, f.p));
  // (x² − 1)/(x − 1) is x + 1 after cancelling.
  EXPECT_FALSE(integrate_rational_expr(f.p.mul({f.poly({-1, 0, 1}), f.inv(f.poly({-1, 1}))}), f.x, f.p));
  // Other symbols and functions are outside ℚ(x).
  const ExprId y = f.p.symbol("y", Domain::Real);
  EXPECT_FALSE(integrate_rational_expr(f.inv(f.p.add({f.x, y})), f.x, f.p));
  EXPECT_FALSE(integrate_rational_expr(f.inv(f.p.func("sin", {f.x})), f.x, f.p));
}

TEST(RationalIntegral, AntiderivativesDifferentiateBack) {
  Fx f;
  const std::vector<ExprId> cases{
      f.inv(f.poly({2, 2})),                                                  // 1/(2x + 2)
      f.inv(f.poly({0, 1, 1})),                                               // 1/(x² + x)
      f.inv(f.poly({1, 0, 1})),                                               // atan
      f.inv(f.poly({-2, 0, 1})),                                              // real quadratic: logs with √2
      f.p.mul({f.poly({1, 0, 0, 1}), f.inv(f.poly({1, 0, 1}))}),              // polynomial part first
      f.inv(f.poly({1, 0, 0, 1})),                                            // 1/(x³ + 1)
      f.inv(f.poly({1, 0, 0, 0, 1})),                                         // quadratic residues, complex pair
      f.inv(f.poly({-2, 0, 0, 0, 1})),                                        // x⁴ − 2
      f.inv(f.poly({1, 1, 0, 0, 0, 1})),                                      // linear·quadratic·cubic residues
      f.p.mul({f.poly({2, 0, 3}), f.inv(f.p.mul({f.p.pow(f.poly({1, 0, 1}), f.n(2)), f.poly({-3, 1})}))}),
      f.p.mul({f.poly({1, 2, 0, 1}), f.inv(f.p.pow(f.poly({1, 1, 1}), f.n(3)))}),
      f.inv(f.poly({1, 0, 0, 0, 0, 0, 1})),                                   // x⁶ + 1
      f.p.mul({f.poly({0, 0, 0, 1}), f.inv(f.poly({-1, 0, 0, 0, 1}))}),       // rational residues only
  };
  for (ExprId e : cases) {
    auto F = integrate_rational_expr(e, f.x, f.p);
    ASSERT_TRUE(F) << f.text(e);
    f.expect_antiderivative(*F, e);
  }
}

TEST(RationalIntegral, RootSumFollowsTheThreadPolicy) {
  Fx f;
  const ExprId e = f.inv(f.poly({2, 0, 0, 1}));  // 1/(x³ + 2): cubic residue polynomial
  auto keep = integrate_rational_expr(e, f.x, f.p);
  ASSERT_TRUE(keep);
  EXPECT_NE(f.text(*keep).find("RootSum"), std::string::npos) << f.text(*keep);
  f.expect_antiderivative(*keep, e);
  {
    rootsum_policy::Scope s(RootSumPolicy::Refuse);
    EXPECT_FALSE(integrate_rational_expr(e, f.x, f.p));
  }
  {
    rootsum_policy::Scope s(RootSumPolicy::ClosedFormRootsOnly);
    EXPECT_FALSE(integrate_rational_expr(e, f.x, f.p));
    // A biquadratic residue polynomial splits: the RootSum is allowed.
    EXPECT_TRUE(integrate_rational_expr(f.inv(f.poly({-2, 0, 0, 0, 1})), f.x, f.p));
  }
  EXPECT_EQ(rootsum_policy::current(), RootSumPolicy::Keep);
  rootsum_policy::set(7);  // every other byte refuses
  EXPECT_EQ(rootsum_policy::current(), RootSumPolicy::Refuse);
  rootsum_policy::set(0);
  // The byte is per thread: another thread starts at Keep.
  rootsum_policy::Scope s(RootSumPolicy::Refuse);
  uint8_t seen = 99;
  std::thread([&] { seen = rootsum_policy::get(); }).join();
  EXPECT_EQ(seen, 0);
}

TEST(LogCase, InProgressKeysArePerThread) {
  const log_case::InProgressKey k{3, 5, 7};
  EXPECT_TRUE(log_case::enter_in_progress(k));
  EXPECT_FALSE(log_case::enter_in_progress(k));  // already under way: do not recurse
  bool other = true;
  std::thread([&] { other = log_case::is_in_progress(k); }).join();
  EXPECT_FALSE(other);
  log_case::release_in_progress(log_case::InProgressKey{3, 5, 8});  // absent: nothing changes
  EXPECT_TRUE(log_case::is_in_progress(k));
  log_case::release_in_progress(k);
  EXPECT_FALSE(log_case::is_in_progress(k));
}

TEST(LogCase, StateTravelsOntoStackSegments) {
  // The policy byte and the in-progress set of the caller are the ones a
  // stack segment sees; the segment's changes to the set are the caller's.
  rootsum_policy::Scope s(RootSumPolicy::ClosedFormRootsOnly);
  const log_case::InProgressKey k{11, 12, 13};
  ASSERT_TRUE(log_case::enter_in_progress(k));
  struct Seen {
    uint8_t policy = 99;
    bool key = false;
  } seen;
  stack::run_on_new_segment(
      [](void* p) {
        auto* out = static_cast<Seen*>(p);
        out->policy = rootsum_policy::get();
        out->key = log_case::is_in_progress(log_case::InProgressKey{11, 12, 13});
        log_case::release_in_progress(log_case::InProgressKey{11, 12, 13});
      },
      &seen);
  EXPECT_EQ(seen.policy, 1);
  EXPECT_TRUE(seen.key);
  EXPECT_FALSE(log_case::is_in_progress(k));
}

TEST(RationalIntegral, ACancelledRunLeavesTheNextOneFree) {
  Fx f;
  budget::request_cancel();
  const auto stopped = rational_integrate::integrate_rational_checked(f.inv(f.poly({1, 1})), f.x, f.p);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
  EXPECT_TRUE(integrate_rational_expr(f.inv(f.poly({1, 1})), f.x, f.p));
}

TEST(RationalIntegral, AStopIsTheStop) {
  // Through rational residues, algebraic residues over a quadratic field
  // (logarithms and arctangents of x⁴ + 1) and a Hermite reduction: under
  // every step limit the checked integrator answers its unbudgeted
  // antiderivative or the stop itself (E-BUDGET-002, also recorded in the
  // thread's slot), never nothing.
  Fx f;
  const std::vector<ExprId> cases{
      f.inv(f.poly({1, 0, 0, 0, 1})),
      f.p.mul({f.poly({2, 0, 3}), f.inv(f.p.mul({f.p.pow(f.poly({1, 0, 1}), f.n(2)), f.poly({-3, 1})}))}),
      f.inv(f.poly({1, 1, 0, 0, 0, 1})),
  };
  for (ExprId e : cases) {
    const auto want = rational_integrate::integrate_rational_checked(e, f.x, f.p);
    ASSERT_TRUE(want && *want) << f.text(e);
    int stops = 0;
    for (std::uint64_t limit = 1; limit < 3000; limit += limit < 200 ? 1 : 37) {
      budget::push_budget(budget::Budget{.max_steps = limit});
      const auto got = rational_integrate::integrate_rational_checked(e, f.x, f.p);
      const std::optional<budget::BudgetError> recorded = budget::take_refusal();
      budget::pop_budget();
      if (!got) {
        EXPECT_EQ(got.error().code(), "E-BUDGET-002") << f.text(e) << " at " << limit;
        EXPECT_EQ(recorded, got.error()) << f.text(e) << " at " << limit;
        ++stops;
        continue;
      }
      ASSERT_TRUE(*got) << f.text(e) << " answered nothing at " << limit;
      if (!recorded) {
        EXPECT_EQ(**got, **want) << f.text(e) << " at " << limit;
      }
    }
    EXPECT_GT(stops, 0) << f.text(e);
  }
  budget::request_cancel();
  const auto cancelled = rational_integrate::integrate_rational_checked(cases[0], f.x, f.p);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> recorded = budget::take_refusal();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().code(), "E-BUDGET-003");
  EXPECT_EQ(recorded, cancelled.error());
}

// The simple radical route on radicands with a repeated factor, whose
// squarefree decompositions and closing simplification are polled: for
// y = (x³ + x²)^(1/3), x·y differentiates to (6x + 5)/(3x + 3)·y, and for
// y = (x⁴ + 2x³ + x²)^(1/3) = (x² (x + 1)²)^(1/3), x·y to (7x + 5)/(3x + 3)·y.
// Under every step limit the route answers its unstopped antiderivative or
// the budget's refusal (the one left pending), never a decline.
TEST(SimpleRadical, RepeatedFactorsAnswerTheAntiderivativeOrTheStop) {
  Fx f;
  struct Case {
    ExprId radicand, weight;
  };
  const Case cases[] = {
      {f.poly({0, 0, 1, 1}), f.p.mul({f.poly({5, 6}), f.inv(f.poly({3, 3}))})},
      {f.poly({0, 0, 1, 2, 1}), f.p.mul({f.poly({5, 7}), f.inv(f.poly({3, 3}))})},
  };
  using rational_integrate::RouteOutcome;
  for (const Case& c : cases) {
    const ExprId integrand = f.p.mul({c.weight, f.p.pow(c.radicand, f.p.rational_i32(1, 3))});
    SCOPED_TRACE(f.text(integrand));
    const RouteOutcome want = rational_integrate::simple_radical_risch(integrand, f.x, f.p);
    ASSERT_EQ(want.kind, RouteOutcome::Kind::Solved);
    f.expect_antiderivative(want.value, integrand);
    struct Stop {
      integrate::IntegrationError error;
      const budget::BudgetError* budget_refusal() const { return error.budget_refusal(); }
      std::string code() const { return std::string(error.code()); }
      std::string message() const { return error.message(); }
    };
    auto call = [&]() -> std::expected<ExprId, Stop> {
      RouteOutcome o = rational_integrate::simple_radical_risch(integrand, f.x, f.p);
      if (o.kind == RouteOutcome::Kind::Solved) return o.value;
      if (o.kind == RouteOutcome::Kind::Failed) return std::unexpected(Stop{*o.error});
      return std::unexpected(Stop{integrate::IntegrationError::not_implemented("declined")});
    };
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(60, call, std::equal_to<ExprId>{}), 0);
  }
}

// The quadratic with parameters answers a stop of its simplifications as
// the stop alone (no value, no refusal text), under each way of stopping;
// under every step limit a run answers the unstopped value (or refusal) or
// the stop left pending.
TEST(ParametricQuadratic, AStopIsTheStop) {
  Fx f;
  const ExprId a = f.p.symbol("a", Domain::Positive);
  const ExprId c = f.p.symbol("c", Domain::Real);
  const std::vector<ExprId> cases{
      f.inv(f.p.add({f.p.pow(f.x, f.n(2)), f.p.pow(a, f.n(2))})),
      f.p.mul({f.poly({1, 2}), f.inv(f.p.add({f.p.mul({a, f.p.pow(f.x, f.n(2))}), f.x, a}))}),
      // The unknown sign of c: a refusal text, unstopped.
      f.inv(f.p.add({f.p.pow(f.x, f.n(2)), c})),
  };
  for (ExprId e : cases) {
    SCOPED_TRACE(f.text(e));
    const rational_integrate::ParametricOutcome want = rational_integrate::integrate_parametric_quadratic(e, f.x, f.p);
    ASSERT_TRUE(want.value || want.refusal);
    EXPECT_FALSE(want.stop);
    using Call = std::function<std::optional<budget::BudgetError>()>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"integrate_parametric_quadratic", [&] {
           const rational_integrate::ParametricOutcome o = rational_integrate::integrate_parametric_quadratic(e, f.x, f.p);
           if (o.stop) {
             EXPECT_FALSE(o.value);
             EXPECT_FALSE(o.refusal);
           }
           return o.stop;
         }},
    };
    testing_support::expect_refusal_under_every_way(calls);
    int stops = 0;
    for (std::uint64_t limit = 1; limit < 2000; limit += limit < 100 ? 1 : 29) {
      budget::push_budget(budget::Budget{.max_steps = limit});
      const rational_integrate::ParametricOutcome got = rational_integrate::integrate_parametric_quadratic(e, f.x, f.p);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (got.stop) {
        EXPECT_EQ(got.stop, pending) << limit;
        ++stops;
        continue;
      }
      EXPECT_FALSE(pending.has_value()) << limit << ": answered while " << pending->message();
      EXPECT_EQ(got.value, want.value) << limit;
      EXPECT_EQ(got.refusal, want.refusal) << limit;
    }
    EXPECT_GT(stops, 0);
  }
}

TEST(QxFraction, StrictConversion) {
  Fx f;
  auto qx = [&](ExprId e) { return ratfn::expr_to_qx_fraction(e, f.x, f.p, rational_integrate::kQxFractionRules); };
  auto a = qx(f.p.add({f.x, f.inv(f.x)}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->num, Pi({1, 0, 1}));
  EXPECT_EQ(a->den, Pi({0, 1}));
  EXPECT_TRUE(qx(f.p.pow(f.x, f.n(8192))));
  EXPECT_FALSE(qx(f.p.pow(f.x, f.n(8193))));
  EXPECT_FALSE(qx(f.p.pow(f.x, f.p.rational_i32(1, 2))));
  EXPECT_FALSE(qx(f.p.func("sqrt", {f.x})));
  EXPECT_FALSE(qx(f.p.pow(f.p.add({f.x, f.p.mul({f.n(-1), f.x})}), f.n(-1))));
  // Integers of any size are read exactly: x + 2^63 is the polynomial itself.
  Integer big = Integer::pow2(63);
  auto b = qx(f.p.add({f.x, f.p.integer(big)}));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->num, (RatUniPoly{Rational(big), Rational(1, 1)}));
  EXPECT_EQ(b->den, Pi({1}));
  EXPECT_TRUE(qx(f.p.add({f.x, f.p.rational_from_parts(Integer::pow2(70), Integer(3L))})));
}

}  // namespace
}  // namespace tessaryn::rational_test
