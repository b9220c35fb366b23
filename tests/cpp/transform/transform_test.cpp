// The transforms' shared machinery: recording and deciding hypotheses, the
// hypotheses the transform entry points answer with, the affine and square
// root helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/budget_stops.h"
#include "budget/budget.h"
#include "kernel/display.h"
#include "kernel/pool.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"
#include "transform/fourier.h"
#include "transform/laplace.h"
#include "transform/mod.h"
#include "transform/ztransform.h"

namespace tessaryn::transform {
namespace {

// Tests the Laplace, Z and Fourier transforms from their hypotheses and helpers up to their entry
// points under a budget. Expressions are built in the pool of a fixture local to each test, so ids
// can be compared directly, but only within one test. Hypotheses are read as facts, either
// recorded in a SideConditions or carried by an answer. The budget tests follow one order: drain
// an old refusal where needed, start the stop, call, end the stop, take the pending refusal, then
// compare it with the error. Budget state is not part of the fixture, so a stop left open would
// reach later tests.
struct Fixture {
  // Declared first because the member initialisers below create their symbols in it, and members
  // are initialised in declaration order.
  ExprPool p;
  ExprId t = p.symbol("t", Domain::Real);
  ExprId s = p.symbol("s", Domain::Real);
  ExprId n = p.symbol("n", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  ExprId a = p.symbol("a", Domain::Real);
  ExprId c = p.symbol("c", Domain::Real);
  ExprId w = p.symbol("omega", Domain::Real);
  ExprId zeta = p.symbol("zeta", Domain::Real);
  ExprId i(int64_t v) { return p.integer_i64(v); }
  ExprId f(std::string_view name, ExprId e) { return p.func(name, {e}); }
  ExprId pw(ExprId b, int64_t e) { return p.pow(b, i(e)); }
  std::vector<std::string> texts(const std::vector<AssumptionFact>& facts) {
    std::vector<std::string> out;
    for (const AssumptionFact& x : facts) out.push_back(x.to_string(p));
    return out;
  }
};

// A true answer from record covers both a fact that was stored and one that was already decided,
// so each group also looks at the facts list to tell the two apart.
TEST(SideConditions, RecordingRules) {
  Fixture F;
  SideConditions sc;
  // a duplicate keeps its first place
  EXPECT_TRUE(sc.record(AssumptionFact::in_domain(F.a, Domain::NonNegative), F.p));
  EXPECT_TRUE(sc.record(AssumptionFact::positive(F.c), F.p));
  EXPECT_TRUE(sc.record(AssumptionFact::in_domain(F.a, Domain::NonNegative), F.p));
  EXPECT_EQ(F.texts(sc.facts), (std::vector<std::string>{"a ∈ NonNegative", "c > 0"}));
  // c² > 0 with c real is recorded as c ≠ 0
  SideConditions sq;
  EXPECT_TRUE(sq.record_positive(F.pw(F.c, 2), F.p));
  EXPECT_EQ(F.texts(sq.facts), (std::vector<std::string>{"c ≠ 0"}));
  // ω²·(1 − ζ²) ≠ 0 gives one fact per distinct irreducible factor
  SideConditions nz;
  // 1 − ζ² splits into ζ − 1 and ζ + 1 up to sign, and ω² counts once as ω, so three facts are
  // expected; the constant factor −1 adds none.
  const ExprId subject = F.p.mul({F.pw(F.w, 2), F.p.add({F.i(1), F.p.mul({F.i(-1), F.pw(F.zeta, 2)})})});
  EXPECT_TRUE(nz.record(AssumptionFact::non_zero(subject), F.p));
  ASSERT_EQ(nz.facts.size(), 3u);
  std::vector<ExprId> got;
  for (const AssumptionFact& x : nz.facts) {
    EXPECT_EQ(x.kind, AssumptionFact::NonZero);
    got.push_back(x.subject);
  }
  // The expected factors are simplified first, since the comparison is by id and an unsimplified
  // form of the same factor could be another node. Both lists are then sorted, which leaves the
  // order of recording unchecked.
  std::vector<ExprId> want = {rules::simplified(F.p.add({F.zeta, F.i(-1)}), F.p),
                              rules::simplified(F.p.add({F.zeta, F.i(1)}), F.p), F.w};
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // literals and domains decide without recording
  SideConditions lit;
  const ExprId pos = F.p.symbol("q", Domain::Positive);
  EXPECT_TRUE(lit.record(AssumptionFact::positive(F.i(3)), F.p));
  EXPECT_TRUE(lit.record(AssumptionFact::non_zero(F.p.rational_i32(-1, 2)), F.p));
  EXPECT_TRUE(lit.record(AssumptionFact::in_domain(F.i(0), Domain::NonNegative), F.p));
  EXPECT_TRUE(lit.record(AssumptionFact::positive(pos), F.p));
  EXPECT_TRUE(lit.record(AssumptionFact::non_zero(pos), F.p));
  EXPECT_TRUE(lit.record(AssumptionFact::in_domain(F.p.symbol("m", Domain::NonNegative), Domain::NonNegative), F.p));
  // The streamed text is evaluated only when the check fails, that is when the list has an
  // element, so front() is not called on an empty vector.
  EXPECT_TRUE(lit.facts.empty()) << F.texts(lit.facts).front();
  EXPECT_TRUE(lit.known_negative(F.p.mul({F.i(-1), pos}), F.p));
  // False means that negativity is not established: a is an unrestricted real here, so it may
  // still be negative.
  EXPECT_FALSE(lit.known_negative(F.a, F.p));
}

// A stop met while a non-zero fact is factored is answered as the budget's
// refusal, and nothing is recorded; a fact that needs no factoring is
// recorded as before.
TEST(SideConditions, AStoppedFactorisationAnswersTheRefusal) {
  Fixture F;
  const ExprId subject = F.p.mul({F.pw(F.w, 2), F.p.add({F.i(1), F.p.mul({F.i(-1), F.pw(F.zeta, 2)})})});
  // Drops a refusal left by earlier work, so that the one taken below can only come from the calls
  // in this test.
  budget::take_refusal();
  budget::request_cancel();
  SideConditions nz;
  const budget::CheckResult r = nz.record(AssumptionFact::non_zero(subject), F.p);
  SideConditions sq;
  // Positivity of (c + 1)² turns into c + 1 ≠ 0, which has to be factored and so meets the same
  // cancel as the call above.
  const budget::CheckResult r2 = sq.record_positive(F.pw(F.p.add({F.c, F.i(1)}), 2), F.p);
  budget::clear_cancel();
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), budget::BudgetError::Kind::Cancelled);
  EXPECT_EQ(r.error().code(), "E-BUDGET-003");
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*pending, r.error());
  EXPECT_TRUE(nz.facts.empty()) << F.texts(nz.facts).front();
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error(), r.error());
  EXPECT_TRUE(sq.facts.empty());
  // Unstopped, the same facts are recorded factor by factor.
  EXPECT_TRUE(nz.record(AssumptionFact::non_zero(subject), F.p));
  EXPECT_EQ(nz.facts.size(), 3u);
  EXPECT_TRUE(sq.record_positive(F.pw(F.p.add({F.c, F.i(1)}), 2), F.p));
  // One fact for c + 1; the square adds no second one.
  EXPECT_EQ(sq.facts.size(), 1u);
}

TEST(SideConditions, AContextDecides) {
  Fixture F;
  assumptions::AssumptionContext ctx;
  // From a > 2 follow a ≥ 0, a > 0 and a ≠ 0, but not that a is an integer, since 2.5 also fits.
  // The checks below rest on this refinement having been taken up.
  ASSERT_FALSE(ctx.refine(F.p.gt(F.a, F.i(2)), F.p));
  SideConditions sc;
  // Held as a pointer, so the context must outlive its user; it is declared first and therefore
  // destroyed last.
  sc.context = &ctx;
  EXPECT_TRUE(side_condition_holds(&ctx, AssumptionFact::in_domain(F.a, Domain::NonNegative), F.p));
  EXPECT_TRUE(side_condition_holds(&ctx, AssumptionFact::positive(F.a), F.p));
  EXPECT_TRUE(side_condition_holds(&ctx, AssumptionFact::non_zero(F.a), F.p));
  // A null context is allowed and adds no knowledge, so the fact that held with a > 2 no longer
  // does.
  EXPECT_FALSE(side_condition_holds(nullptr, AssumptionFact::positive(F.a), F.p));
  EXPECT_FALSE(side_condition_holds(&ctx, AssumptionFact::in_domain(F.a, Domain::Integer), F.p));
  EXPECT_TRUE(sc.record(AssumptionFact::in_domain(F.a, Domain::NonNegative), F.p));
  // The context already decides the fact, so record answers true without storing a hypothesis the
  // caller would have to carry.
  EXPECT_TRUE(sc.facts.empty());
  EXPECT_TRUE(sc.known_negative(F.p.mul({F.i(-1), F.a}), F.p));
}

// An answer, or the text of the error.
template <class R>
std::expected<Transformed, std::string> answer(R r) {
  // The transform families have different error types; reducing each to its message lets one table
  // hold the answers of all of them.
  if (!r) return std::unexpected(r.error().message());
  return std::move(*r);
}

// Each entry point answers the hypotheses of its own call: a call without
// any after one with some answers none, and an answer already returned is
// not touched by later calls.
TEST(SideConditions, EachAnswerCarriesItsOwn) {
  Fixture F;
  using Facts = std::vector<std::string>;
  const ExprId step = F.f("heaviside", F.p.add({F.t, F.p.mul({F.i(-1), F.a})}));
  const ExprId x = F.p.symbol("x", Domain::Real), xi = F.p.symbol("xi", Domain::Real);
  const ExprId gauss = F.f("exp", F.p.mul({F.i(-1), F.a, F.pw(x, 2)}));
  // z/(z − a)² belongs to n·a^(n−1), whose form a^n/a needs a ≠ 0. With the pole at 2 the same
  // condition is decided by the literal, so no fact is expected.
  const ExprId double_pole = F.p.mul({F.z, F.p.pow(F.p.add({F.z, F.p.mul({F.i(-1), F.a})}), F.i(-2))});
  const ExprId rational_pole = F.p.mul({F.z, F.p.pow(F.p.add({F.z, F.i(-2)}), F.i(-2))});
  // The braces evaluate the calls from top to bottom, so calls without hypotheses run right after
  // calls with some. A fact carried over from the previous call would show up in their lists.
  const struct {
    const char* what;
    std::expected<Transformed, std::string> answer;
    Facts facts;
  } cases[] = {
      {"delayed step", answer(laplace::laplace_transform(step, F.t, F.s, F.p)), {"a ∈ NonNegative"}},
      {"t²", answer(laplace::laplace_transform(F.pw(F.t, 2), F.t, F.s, F.p)), {}},
      {"double pole at a", answer(ztransform::inverse_z_transform(double_pole, F.z, F.n, F.p)), {"a ≠ 0"}},
      {"double pole at 2", answer(ztransform::inverse_z_transform(rational_pole, F.z, F.n, F.p)), {}},
      {"Gaussian of rate a", answer(fourier_transform(gauss, x, xi, F.p)), {"a > 0"}},
      {"inverse Gaussian of rate a", answer(inverse_fourier_transform(gauss, x, xi, F.p)), {"a > 0"}},
      {"inverse of 1/s", answer(laplace::inverse_laplace_transform(F.p.pow(F.s, F.i(-1)), F.s, F.t, F.p)), {}},
  };
  // Checking starts only after the whole table has been computed, so a later call that changed an
  // earlier answer would be noticed here.
  for (const auto& c : cases) {
    ASSERT_TRUE(c.answer) << c.what << ": " << c.answer.error();
    EXPECT_EQ(F.texts(c.answer->side_conditions), c.facts) << c.what;
  }
  // Refusals answer an error and nothing else.
  EXPECT_FALSE(ztransform::z_transform(F.n, F.n, F.n, F.p));
  EXPECT_FALSE(laplace::laplace_transform(F.f("log", F.t), F.t, F.s, F.p));
  // Passing t as both the source and the target variable is refused, although the same step
  // function transforms well above with s as the target.
  EXPECT_FALSE(laplace::laplace_transform(step, F.t, F.t, F.p));
  EXPECT_FALSE(laplace::inverse_laplace_transform(F.i(5), F.s, F.t, F.p));
  EXPECT_FALSE(ztransform::inverse_z_transform(F.i(1), F.z, F.n, F.p));
  EXPECT_FALSE(fourier_transform(F.t, F.t, F.s, F.p));
}

// The screen for exponents the partial-fraction split would expand: only
// integer powers that depend on the variable count, negative ones by their
// magnitude, at any depth and however shared.
TEST(LaplaceHelpers, LargePowersOfTheVariable) {
  Fixture F;
  const ExprId big = F.i(5000), huge = F.p.integer(Integer::pow2(70));
  ExprId shared = F.p.pow(F.p.add({F.s, F.i(1)}), F.i(-4097));
  // Each round refers to the previous node twice, so 80 rounds give about 2^80 paths over a small
  // number of nodes. A search that followed paths rather than distinct nodes would not finish.
  for (int k = 0; k < 80; ++k) shared = F.p.add({F.p.pow(shared, F.i(1)), shared});
  // An empty want means that no exponent is above the limit, which is 4096: −4096 is let through
  // and −4097 is reported as 4097. The result is an Integer because 2^70 does not fit in 64 bits.
  const struct {
    const char* what;
    ExprId e;
    std::optional<Integer> want;
  } cases[] = {
      {"(s + 1)^-4096 is at the limit", F.pw(F.p.add({F.s, F.i(1)}), -4096), std::nullopt},
      {"(s + 1)^-4097", F.pw(F.p.add({F.s, F.i(1)}), -4097), Integer(4097)},
      {"a^5000 is free of s", F.p.mul({F.p.pow(F.a, big), F.p.pow(F.s, F.i(-1))}), std::nullopt},
      {"inside exp(s^5000)", F.f("exp", F.p.pow(F.s, big)), Integer(5000)},
      {"beyond 64 bits", F.p.pow(F.s, huge), Integer::pow2(70)},
      {"shared 2^80 times", shared, Integer(4097)},
      {"a symbolic exponent", F.p.pow(F.s, F.a), std::nullopt},
  };
  for (const auto& c : cases) {
    // Two layers: the outer one tells whether the search ran to its end, the inner one whether it
    // found a large power. The outer one must be tested before it is dereferenced.
    const walk::Computed<Integer> got = laplace::large_power(c.e, F.s, F.p);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST(LaplaceHelpers, AffineDecompositionAndExactRoots) {
  Fixture F;
  // 2·t + 3·t + c is (2 + 3, c); t² and t·g(t) have none
  const ExprId u = F.p.add({F.p.mul({F.i(2), F.t}), F.p.mul({F.i(3), F.t}), F.c});
  auto kb = laplace::affine_in(u, F.t, F.p);
  ASSERT_TRUE(kb);
  // The coefficient is compared with the pool's sum of 2 and 3, not with the literal 5: the helper
  // collects the terms and leaves their simplification to others.
  EXPECT_EQ(kb->first, F.p.add({F.i(2), F.i(3)}));
  EXPECT_EQ(kb->second, F.c);
  EXPECT_FALSE(laplace::affine_in(F.pw(F.t, 2), F.t, F.p));
  EXPECT_FALSE(laplace::affine_in(F.p.mul({F.t, F.f("sin", F.t)}), F.t, F.p));
  EXPECT_EQ(laplace::exact_sqrt(F.p.rational_i32(9, 4), F.p), F.p.rational_i32(3, 2));
  // No rational root exists for 2 and no real one for −4, so both answer nothing rather than a
  // radical or an imaginary number.
  EXPECT_FALSE(laplace::exact_sqrt(F.i(2), F.p));
  EXPECT_FALSE(laplace::exact_sqrt(F.i(-4), F.p));
  // The root of 4·ω² is given as 2·ω, without an absolute value, although ω is only known to be
  // real. An even exponent is halved in the same way, so ω^6 gives ω³.
  EXPECT_EQ(laplace::exact_sqrt(F.p.mul({F.i(4), F.pw(F.w, 2)}), F.p), F.p.mul({F.i(2), F.w}));
  EXPECT_EQ(laplace::exact_sqrt(F.pw(F.w, 6), F.p), F.pw(F.w, 3));
  // The exponents of s add up over the product, 3 + 1 = 4, and the factor a, free of s, does not
  // count.
  EXPECT_EQ(laplace::monomial_degree(F.p.mul({F.a, F.pw(F.s, 3), F.s}), F.s, F.p), 4u);
  EXPECT_FALSE(laplace::monomial_degree(F.f("exp", F.s), F.s, F.p));
}

TEST(TransformErrors, CodesFollowTheRefutationPrefixes) {
  // The code is chosen from the start of the detail text: behind the prefix the error counts as a
  // refutation and gets 004. Rewording a detail that begins with a prefix can therefore change the
  // code callers see.
  const TransformError refuted = TransformError::no_rule(std::string(kUnilateralPrefix) + "shift a = -2 must be");
  EXPECT_EQ(refuted.code(), "E-TRANSFORM-004");
  EXPECT_EQ(refuted.message(), "laplace_transform: " + refuted.detail);
  // the prefix alone (30 bytes or fewer of message) is no refutation
  EXPECT_EQ(TransformError::cannot_invert(std::string(kUnilateralPrefix).substr(0, 30)).code(), "E-TRANSFORM-002");
  EXPECT_EQ(TransformError::cannot_invert("x").message(), "inverse_laplace_transform: cannot invert x");
  EXPECT_EQ(TransformError::same_variables().code(), "E-TRANSFORM-003");
  EXPECT_EQ(FourierError::unsupported(std::string(kConvergencePrefix) + "Gaussian").code(), "E-TRANSFORM-013");
  EXPECT_EQ(FourierError::unsupported("x").message(), "fourier_transform: no rule for x");
  EXPECT_EQ(FourierError::coincide().code(), "E-TRANSFORM-012");
  EXPECT_EQ(ZTransformError::cannot_invert("q").message(), "inverse_z_transform: cannot invert q");
  EXPECT_EQ(ZTransformError::same_variables().code(), "E-TRANSFORM-103");
}

TEST(TransformBudget, AStoppedRunAnswersTheRefusalAsItsStop) {
  Fixture F;
  budget::take_refusal();
  budget::push_budget(budget::Budget{.max_steps = 50});
  // The power 3000 makes the transform long enough to run out of its 50 steps before it has an
  // answer.
  auto r = laplace::laplace_transform(F.p.mul({F.pw(F.t, 3000), F.f("sin", F.t)}), F.t, F.s, F.p);
  budget::pop_budget();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransformError::Kind::Stopped);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
  // The message is the budget's own, without the "laplace_transform: " that other errors of this
  // family begin with.
  EXPECT_EQ(r.error().message(), pending->message());
}

using testing_support::failure;
template <class Error>
using Calls = testing_support::FailingCalls<Error>;

TEST(TransformBudget, EveryEntryAnswersAStopAsItsFamilysStop) {
  Fixture F;
  const ExprId x = F.p.symbol("x", Domain::Real), xi = F.p.symbol("xi", Domain::Real);
  const ExprId b = F.p.symbol("b", Domain::Real);
  // 1/((s + a)(s + b)): a split over the parameters.
  const ExprId two_poles = F.p.pow(F.p.mul({F.p.add({F.s, F.a}), F.p.add({F.s, b})}), F.i(-1));
  const ExprId z_poles = F.p.mul({F.z, F.p.pow(F.p.mul({F.p.add({F.z, F.a}), F.p.add({F.z, b})}), F.i(-1))});
  const ExprId gauss = F.f("exp", F.p.mul({F.i(-1), F.a, F.pw(x, 2)}));
  // The inner lambda answers the transform's std::expected and failure() keeps only its error, so
  // an empty result means success. There is one list per family because the error types differ.
  const Calls<TransformError> laplace_calls = {
      {"laplace_transform",
       [&] { return failure([&] { return laplace::laplace_transform(F.f("sin", F.t), F.t, F.s, F.p); }); }},
      {"inverse_laplace_transform",
       [&] { return failure([&] { return laplace::inverse_laplace_transform(two_poles, F.s, F.t, F.p); }); }},
  };
  const Calls<ZTransformError> z_calls = {
      {"z_transform", [&] { return failure([&] { return ztransform::z_transform(F.pw(F.a, 1), F.n, F.z, F.p); }); }},
      {"inverse_z_transform",
       [&] { return failure([&] { return ztransform::inverse_z_transform(z_poles, F.z, F.n, F.p); }); }},
  };
  const Calls<FourierError> fourier_calls = {
      {"fourier_transform", [&] { return failure([&] { return fourier_transform(gauss, x, xi, F.p); }); }},
      {"inverse_fourier_transform",
       [&] { return failure([&] { return inverse_fourier_transform(gauss, x, xi, F.p); }); }},
  };
  // Unstopped, every call answers.
  for (const auto& [name, call] : laplace_calls) EXPECT_FALSE(call().has_value()) << name;
  for (const auto& [name, call] : z_calls) EXPECT_FALSE(call().has_value()) << name;
  for (const auto& [name, call] : fourier_calls) EXPECT_FALSE(call().has_value()) << name;
  // The unstopped runs above show that these inputs are supported, so a failure from here on is
  // due to the stop. An ASSERT inside the helper leaves only the helper, so the next family is
  // still checked.
  testing_support::expect_stopped_under_every_way(laplace_calls);
  testing_support::expect_stopped_under_every_way(z_calls);
  testing_support::expect_stopped_under_every_way(fourier_calls);
}

TEST(TransformBudget, EveryStepLimitAnswersAStopOnlyAsTheStop) {
  Fixture F;
  const ExprId x = F.p.symbol("x", Domain::Real), xi = F.p.symbol("xi", Domain::Real);
  const ExprId b = F.p.symbol("b", Domain::Real);
  const ExprId two_poles = F.p.pow(F.p.mul({F.p.add({F.s, F.a}), F.p.add({F.s, b})}), F.i(-1));
  // z/((z + a)(z + b)²): a simple and a double pole over the parameters.
  const ExprId z_den = F.p.mul({F.p.add({F.z, F.a}), F.p.pow(F.p.add({F.z, b}), F.i(2))});
  const ExprId z_poles = F.p.mul({F.z, F.p.pow(z_den, F.i(-1))});
  const ExprId gauss = F.f("exp", F.p.add({F.p.mul({F.i(-1), F.a, F.pw(x, 2)}), x}));
  const ExprId t_sin = F.p.mul({F.pw(F.t, 3), F.f("sin", F.p.mul({F.a, F.t}))});
  // The limits grow as 1, 2, 4, 7, 11, 17 and so on up to 4000, which places stops at many depths
  // of the computation. A count above zero shows that at least one limit did stop the run; without
  // it the sweep could pass with no stop seen.
  EXPECT_GT(testing_support::sweep_step_limits(
                4000, [&] { return laplace::inverse_laplace_transform(two_poles, F.s, F.t, F.p); }),
            0);
  EXPECT_GT(testing_support::sweep_step_limits(4000, [&] { return laplace::laplace_transform(t_sin, F.t, F.s, F.p); }),
            0);
  EXPECT_GT(testing_support::sweep_step_limits(
                4000, [&] { return ztransform::inverse_z_transform(z_poles, F.z, F.n, F.p); }),
            0);
  EXPECT_GT(testing_support::sweep_step_limits(4000, [&] { return fourier_transform(gauss, x, xi, F.p); }), 0);
}

// Under every step limit each entry answers its unstopped image and
// hypotheses or its family's stop carrying the refusal left pending: never
// an image, nor a refusal of another kind, after a simplification or the
// decision of a hypothesis met a stop.
TEST(TransformBudget, UnderEveryStepLimitTheImageOrTheStop) {
  Fixture F;
  const ExprId x = F.p.symbol("x", Domain::Real), xi = F.p.symbol("xi", Domain::Real);
  const ExprId b = F.p.symbol("b", Domain::Real);
  const ExprId two_poles = F.p.pow(F.p.mul({F.p.add({F.s, F.a}), F.p.add({F.s, b})}), F.i(-1));
  const ExprId z_den = F.p.mul({F.p.add({F.z, F.a}), F.p.pow(F.p.add({F.z, b}), F.i(2))});
  const ExprId z_poles = F.p.mul({F.z, F.p.pow(z_den, F.i(-1))});
  const ExprId gauss = F.f("exp", F.p.add({F.p.mul({F.i(-1), F.a, F.pw(x, 2)}), x}));
  const ExprId t_sin = F.p.mul({F.pw(F.t, 3), F.f("sin", F.p.mul({F.a, F.t}))});
  // a^n·cos(w·n): the forward Z transform of a damped oscillation.
  const ExprId damped = F.p.mul({F.p.pow(F.a, F.n), F.f("cos", F.p.mul({F.w, F.n}))});
  // Comparing ids is enough for the values because all runs build in the same pool. The hypotheses
  // are compared too, so an image whose side conditions were cut short by a stop does not pass.
  const auto same = [](const Transformed& l, const Transformed& r) {
    return l.value == r.value && l.side_conditions == r.side_conditions;
  };
  // The forward Z transform answers a bare expression id without side conditions, so it needs its
  // own comparison.
  const auto same_id = [](ExprId l, ExprId r) { return l == r; };
  // The helper also accepts an error when the unstopped run fails with the same code, so each
  // input is first shown to have an image; otherwise the comparison of images could be skipped
  // unnoticed.
  ASSERT_TRUE(laplace::laplace_transform(t_sin, F.t, F.s, F.p));
  ASSERT_TRUE(laplace::inverse_laplace_transform(two_poles, F.s, F.t, F.p));
  ASSERT_TRUE(ztransform::z_transform(damped, F.n, F.z, F.p));
  ASSERT_TRUE(ztransform::inverse_z_transform(z_poles, F.z, F.n, F.p));
  ASSERT_TRUE(fourier_transform(gauss, x, xi, F.p));
  ASSERT_TRUE(inverse_fourier_transform(gauss, x, xi, F.p));
  // Each limit from 1 to 200 is tried, then steps of an eighth (225, 253 and so on) up to 2000.
  // More than five runs must stop, so that the check does not rest on a single early poll.
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                200, [&] { return laplace::laplace_transform(t_sin, F.t, F.s, F.p); }, same),
            5);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                200, [&] { return laplace::inverse_laplace_transform(two_poles, F.s, F.t, F.p); }, same),
            5);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                200, [&] { return ztransform::z_transform(damped, F.n, F.z, F.p); }, same_id),
            5);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                200, [&] { return ztransform::inverse_z_transform(z_poles, F.z, F.n, F.p); }, same),
            5);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                200, [&] { return fourier_transform(gauss, x, xi, F.p); }, same),
            5);
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                200, [&] { return inverse_fourier_transform(gauss, x, xi, F.p); }, same),
            5);
}

// The text of an expression in a refusal's message: the expression itself
// up to 2000 printed terms, else its size, also for a chain of shared
// squares that prints as 2^40 terms and a sum of 5000 symbols. Its size is
// measured without a poll of the budget: it answers the same under a cancel.
TEST(TransformMessages, AnExpressionIsShownUpToItsSize) {
  Fixture F;
  ExprId chain = F.t;
  // Each round uses the previous chain twice, so the printed size doubles while only a few nodes
  // are added: 40 rounds give over 2^40 terms. Printing it to measure its length is out of the
  // question.
  for (int k = 0; k < 40; ++k) chain = F.p.mul({chain, F.p.add({chain, F.i(1)})});
  std::vector<ExprId> symbols;
  for (int k = 0; k < 5000; ++k) symbols.push_back(F.p.symbol("v" + std::to_string(k), Domain::Real));
  // 999 symbols and the sum itself make 1000 terms, below the limit of 2000, so this one is still
  // printed in full.
  std::vector<ExprId> few(symbols.begin(), symbols.begin() + 999);
  const std::string large = "an expression of more than 2000 printed terms";
  const ExprId small = F.p.add({F.pw(F.t, 2), F.f("sin", F.t)});
  struct Case {
    const char* name;
    ExprId e;
    bool text;
  };
  const Case cases[] = {
      {"t^2 + sin(t)", small, true},
      {"a sum of 999 symbols (1000 terms)", F.p.add(few), true},
      {"a chain of shared squares", chain, false},
      {"a sum of 5000 symbols", F.p.add(symbols), false},
  };
  for (const Case& c : cases) {
    const std::string want = c.text ? to_plain_string(F.p, c.e) : large;
    EXPECT_EQ(shown(F.p, c.e), want) << c.name;
    budget::request_cancel();
    const std::string cancelled = shown(F.p, c.e);
    budget::clear_cancel();
    EXPECT_EQ(cancelled, want) << c.name;
    // With the cancel still set during the call, a single poll would have left a refusal; finding
    // none shows that the size was measured without asking the budget.
    EXPECT_FALSE(budget::take_refusal().has_value()) << c.name;
  }
}

TEST(TransformBudget, TheSearchForLargePowersAnswersAStopAsItsOwnOutcome) {
  Fixture F;
  // More distinct nodes than the walk visits between two polls, and no
  // exponent above the limit.
  std::vector<ExprId> terms;
  // Each base s + k is a different node, so sharing does not shorten the walk, and the exponent 2
  // stays far below the limit, so no early find ends it.
  for (int64_t k = 1; k <= 3000; ++k) terms.push_back(F.pw(F.p.add({F.s, F.i(k)}), 2));
  const ExprId e = F.p.add(terms);
  budget::take_refusal();
  const walk::Computed<Integer> open = laplace::large_power(e, F.s, F.p);
  ASSERT_TRUE(open);
  // An engaged outer result with an empty inner one means that the whole expression was searched
  // and no large power was found.
  EXPECT_FALSE(*open);
  budget::request_cancel();
  const walk::Computed<Integer> stopped = laplace::large_power(e, F.s, F.p);
  budget::clear_cancel();
  // The outer result is now empty. Were this reported like "none found", a caller would go on to
  // expand powers that had not been checked; the cause is read from the pending refusal.
  EXPECT_FALSE(stopped);
  const auto refusal = budget::take_refusal();
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->kind(), budget::BudgetError::Kind::Cancelled);
}

}  // namespace
}  // namespace tessaryn::transform
