#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "../../../support/budget_stops.h"
#include "integrate/algebraic/curves/hermite_curve.h"
#include "integrate/algebraic/curves/integral_basis.h"
#include "integrate/algebraic/curves/residues.h"
#include "support.h"

namespace tessaryn::residues_test {
namespace {

using curves_test::frac;
using curves_test::poly;
using curves_test::q;

Rational residue_total(const residues::ResidueDivisor& d) {
  Rational t;
  for (const ResiduePlace& p : d.places) t += p.residue;
  return t;
}

TEST(ResidueDivisor, EmptyForZeroIntegrand) {
  auto d = residues::residue_divisor(poly({1, 0, 0, 1}), {});
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->places.empty());
  EXPECT_TRUE(d->components.empty());
}

TEST(ResidueDivisor, RationalPlacesAndInfinity) {
  // y^2 = x^3 + 2, A = 1/(x + 1): the two places over -1 (y = +-1) have
  // residue 1 each, the ramified place at infinity -2.
  std::vector<RatFn> w{frac(poly({1}), poly({1, 1}))};
  auto d = residues::residue_divisor(poly({2, 0, 0, 1}), w);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->places.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d->places[i].x, q(-1));
    EXPECT_EQ(d->places[i].residue, q(1));
    EXPECT_EQ(d->places[i].e, 1u);
    EXPECT_FALSE(d->places[i].at_infinity);
  }
  EXPECT_EQ(d->places[0].y * d->places[1].y, q(-1));
  EXPECT_TRUE(d->places[2].at_infinity);
  EXPECT_EQ(d->places[2].residue, q(-2));
  EXPECT_EQ(d->places[2].e, 2u);
}

TEST(ResidueDivisor, SplitPoleOfTheAlgebraicPart) {
  // y^2 = x^2 + 1, B = 1/x: residues +-1 at (0, +-1); none at infinity.
  std::vector<RatFn> w{RatFn{}, frac(poly({1}), poly({0, 1}))};
  auto d = residues::residue_divisor(poly({1, 0, 1}), w);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->places.size(), 2u);
  for (const ResiduePlace& p : d->places) {
    EXPECT_EQ(p.x, q(0));
    EXPECT_EQ(p.residue, p.y);  // residue of y/x at (0, y0) is y0
  }
  EXPECT_EQ(residue_total(*d), q(0));
}

TEST(ResidueDivisor, PlacesAtInfinityOfEvenDegree) {
  // y^2 = x^2 + 1, B = x/(x^2 + 4): B x S(1/x) = x^2/(x^2 + 4) (1 + 1/(2x^2) + ...)
  // has no x^-1 term, so b = 0.
  std::vector<RatFn> w{RatFn{}, frac(poly({0, 1}), poly({4, 0, 1}))};
  auto I = testing_support::unstopped(residues::expansion_at_infinity_or_stop(poly({1, 0, 1}), w));
  ASSERT_TRUE(I);
  EXPECT_TRUE(I->even);
  EXPECT_EQ(I->b, q(0));
  // P = x^4 + 1, B = 1/x^3: B x^2 S(1/x) = 1/x + ..., so b = -1.
  std::vector<RatFn> w2{RatFn{}, frac(poly({1}), poly({0, 0, 0, 1}))};
  auto I2 = testing_support::unstopped(residues::expansion_at_infinity_or_stop(poly({1, 0, 0, 0, 1}), w2));
  ASSERT_TRUE(I2);
  EXPECT_EQ(I2->b, q(-1));
  EXPECT_EQ(I2->a, q(0));
  // Its divisor is refused: the pole at 0 splits into two rational places
  // while the denominator is not squarefree.
  EXPECT_FALSE(residues::residue_divisor(poly({1, 0, 0, 0, 1}), w2));
  // y^2 = x^2 + 1, B = 1: B x S(1/x) = x + 1/(2x) + ..., so b = -1/2 and
  // the two places at infinity have residues -1/2 (y ~ +x) and 1/2.
  std::vector<RatFn> w3{RatFn{}, frac(poly({1}), poly({1}))};
  auto d3 = residues::residue_divisor(poly({1, 0, 1}), w3);
  ASSERT_TRUE(d3);
  ASSERT_EQ(d3->places.size(), 2u);
  EXPECT_EQ(d3->places[0].residue, q(-1, 2));
  EXPECT_EQ(d3->places[0].branch, 0u);
  EXPECT_EQ(d3->places[1].residue, q(1, 2));
  EXPECT_EQ(d3->places[1].branch, 1u);
  EXPECT_TRUE(d3->places[0].at_infinity && d3->places[1].at_infinity);
  // With leading coefficient 2 the places at infinity are not rational.
  EXPECT_FALSE(residues::residue_divisor(poly({1, 0, 2}), w3));
}

TEST(ResidueDivisor, InfinityOfOddDegree) {
  std::vector<RatFn> w{frac(poly({1}), poly({0, 0, 1}))};
  auto I = testing_support::unstopped(residues::expansion_at_infinity_or_stop(poly({1, 0, 0, 1}), w));
  ASSERT_TRUE(I);
  EXPECT_EQ(I->a, q(0));
  std::vector<RatFn> w2{frac(poly({1}), poly({1, 1}))};
  auto I2 = testing_support::unstopped(residues::expansion_at_infinity_or_stop(poly({1, 0, 0, 1}), w2));
  ASSERT_TRUE(I2);
  EXPECT_EQ(I2->a, q(-2));
  EXPECT_FALSE(I2->even);
}

TEST(ResidueDivisor, AlgebraicComponents) {
  // B = 1/(x - 3) on y^2 = x^3 + 2: P(3) = 29 is not a square, one
  // component over x - 3 with rb = 1.
  std::vector<RatFn> w{RatFn{}, frac(poly({1}), poly({-3, 1}))};
  auto d = residues::residue_divisor(poly({2, 0, 0, 1}), w);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->places.empty());
  ASSERT_EQ(d->components.size(), 1u);
  EXPECT_EQ(d->components[0].m, poly({-3, 1}));
  EXPECT_EQ(d->components[0].degree, 1u);
  EXPECT_TRUE(d->components[0].ra.empty());
  EXPECT_EQ(d->components[0].rb, poly({1}));
  // On y^2 = x^3 - 2, P(3) = 25: two rational places with residues +-5.
  auto d2 = residues::residue_divisor(poly({-2, 0, 0, 1}), w);
  ASSERT_TRUE(d2);
  EXPECT_TRUE(d2->components.empty());
  ASSERT_EQ(d2->places.size(), 2u);
  for (const ResiduePlace& p : d2->places) {
    EXPECT_EQ(p.x, q(3));
    EXPECT_EQ(p.residue, p.y);
    EXPECT_EQ(p.residue * p.residue, q(25));
  }
  // A quadratic factor: A = 1/(x^2 - 3) + B: components with the trace of
  // ra zero (the residues of A at +-sqrt 3 cancel).
  std::vector<RatFn> w3{frac(poly({1}), poly({-3, 0, 1})), frac(poly({0, 1}), poly({-3, 0, 1}))};
  auto d3 = residues::residue_divisor(poly({2, 0, 0, 1}), w3);
  ASSERT_TRUE(d3);
  ASSERT_EQ(d3->components.size(), 1u);
  EXPECT_EQ(d3->components[0].degree, 2u);
  // ra(t) = 1/(2t), rb(t) = t/(2t) = 1/2 modulo t^2 - 3.
  EXPECT_EQ(d3->components[0].ra, (RatUniPoly{q(0), q(1, 6)}));
  EXPECT_EQ(d3->components[0].rb, (RatUniPoly{q(1, 2)}));
}

TEST(ResidueDivisor, SupportingFunctions) {
  // x^2 (x^2 - 3): the irreducible factors with x last.
  auto fs = testing_support::unstopped(residues::irreducible_factors_or_stop(poly({0, 0, -3, 0, 1})));
  ASSERT_EQ(fs.size(), 2u);
  EXPECT_EQ(fs[0], (std::pair<RatUniPoly, uint64_t>{poly({-3, 0, 1}), 2}));
  EXPECT_EQ(fs[1], (std::pair<RatUniPoly, uint64_t>{poly({0, 1}), 1}));
  EXPECT_TRUE(testing_support::unstopped(residues::irreducible_factors_or_stop({})).empty());
  EXPECT_EQ(qgcd::lcm(poly({0, 2}), poly({0, 0, 1})), poly({0, 0, 1}));
  EXPECT_TRUE(qgcd::lcm({}, poly({0, 1})).empty());
  EXPECT_EQ(residues::denominator_or_one(RatFn{}), poly({1}));
  EXPECT_EQ(residues::reversed_monic_coeffs(poly({1, 0, 2}), 2, q(2)), (std::vector<Rational>{q(1), q(0), q(1, 2)}));
}

TEST(ResidueDivisor, Refusals) {
  std::vector<RatFn> none;
  EXPECT_FALSE(residues::residue_divisor(poly({3}), none));
  EXPECT_FALSE(residues::residue_divisor({}, none));
  EXPECT_FALSE(residues::residue_divisor(poly({0, 0, -1, 1}), none));  // x^2 (x - 1)
  // A with a pole at a root of P.
  std::vector<RatFn> a_at_root{frac(poly({1}), poly({1, 1}))};
  EXPECT_FALSE(residues::residue_divisor(poly({1, 0, 0, 1}), a_at_root));
  // A non-zero coefficient of y^2.
  std::vector<RatFn> y2{RatFn{}, RatFn{}, frac(poly({1}), poly({1}))};
  EXPECT_FALSE(residues::residue_divisor(poly({2, 0, 0, 1}), y2));
  EXPECT_FALSE(testing_support::unstopped(residues::expansion_at_infinity_or_stop(poly({2, 0, 0, 1}), y2)));
  // A double pole over irrational places: their residues 1/9 at (0, +-sqrt 2)
  // cancel against those over +-sqrt 3 in the sum, so the sum alone would
  // certify an empty divisor. Refused.
  RatUniPoly den = qgcd::mul_charged(poly({0, 1}), qgcd::mul_charged(poly({-3, 0, 1}), poly({-3, 0, 1})));
  std::vector<RatFn> hidden{frac(poly({1}), den)};
  EXPECT_FALSE(residues::residue_divisor(poly({2, 0, 0, 1}), hidden));
  // A simple irrational pole next to a double pole at a branch point: the
  // components are not formed, refused as well.
  RatUniPoly den2 = qgcd::mul_charged(poly({-3, 1}), qgcd::mul_charged(poly({2, 0, 0, 1}), poly({2, 0, 0, 1})));
  std::vector<RatFn> mixed{RatFn{}, frac(poly({1}), den2)};
  EXPECT_FALSE(residues::residue_divisor(poly({2, 0, 0, 1}), mixed));
}

TEST(ResidueEnumerations, FiniteAndInfinite) {
  // n = 1: nothing.
  std::vector<RatFn> w{frac(poly({1}), poly({0, 1}))};
  auto r1 = residues::finite_rational_residues(1, poly({1, 1}), w);
  ASSERT_TRUE(r1);
  EXPECT_TRUE(r1->empty());
  // Ramified places: on y^2 = x the two branches y = +-x^(1/2) are one
  // place (e = 2, position 0), where dx/x has residue 2; on y^3 = x the
  // one rational branch of three gives e = 3 and residue 3.
  auto r2 = residues::finite_rational_residues(2, poly({0, 1}), w);
  ASSERT_TRUE(r2);
  ASSERT_EQ(r2->size(), 1u);
  EXPECT_EQ((*r2)[0].e, 2u);
  EXPECT_EQ((*r2)[0].branch, 0u);
  EXPECT_EQ((*r2)[0].residue, q(2));
  EXPECT_EQ((*r2)[0].y, q(0));
  auto r3 = residues::finite_rational_residues(3, poly({0, 1}), w);
  ASSERT_TRUE(r3);
  ASSERT_EQ(r3->size(), 1u);
  EXPECT_EQ((*r3)[0].e, 3u);
  EXPECT_EQ((*r3)[0].residue, q(3));
  // B with poles at a rational root of P (y^2 = x - x^3): y is odd in the
  // local parameter there, so B y dx has no residue; the divisor is
  // certified empty.
  for (int k : {1, 2, 3}) {
    std::vector<RatFn> wb{RatFn{}, frac(poly({1}), curves_test::linear_power(0, k))};
    auto d = residues::residue_divisor(poly({0, 1, 0, -1}), wb);
    ASSERT_TRUE(d) << k;
    EXPECT_TRUE(d->places.empty() && d->components.empty()) << k;
  }
  // y^2 = x^3 + 1 with A = 1/(x + 2): one ramified place at infinity with
  // a = -2·(coefficient of 1/x in A) = -2.
  std::vector<RatFn> w3{frac(poly({1}), poly({2, 1}))};
  auto inf3 = testing_support::unstopped(residues::expansion_at_infinity_or_stop(poly({1, 0, 0, 1}), w3));
  ASSERT_TRUE(inf3);
  EXPECT_EQ(inf3->a, q(-2));
  EXPECT_FALSE(inf3->even);
  // A numerator of high degree: x^14/(x^15 + 1) = 1/x + O(x^-16) has
  // residue -1 at both places at infinity of y^2 = x^2 + 1; the expansion at
  // infinity must be exact up to t^1 although the numerator reaches t^-14.
  RatUniPoly num(15), den(16);
  num[14] = q(1);
  den[0] = q(1);
  den[15] = q(1);
  std::vector<RatFn> w4{frac(num, den)};
  auto inf4 = testing_support::unstopped(residues::expansion_at_infinity_or_stop(poly({1, 0, 1}), w4));
  ASSERT_TRUE(inf4);
  EXPECT_EQ(inf4->a, q(-1));
  EXPECT_EQ(inf4->b, q(0));
  EXPECT_TRUE(inf4->even);
  EXPECT_EQ(residues::series_coeff(residues::ratfn_at_infinity(w4[0], 1, 2), 1), q(1));
}

// Whether r holds a value, or its refusal.
template <class T>
CurveResult<bool> answered(const CurveResult<T>& r) {
  if (r) return true;
  return std::unexpected(r.error());
}

// Under every way of stopping, the divisor, the finite residues, the
// integral basis and the Hermite reduction answer the budget's stop carrying
// the refusal left pending, not a decline; unstopped, the same calls answer.
TEST(ResidueDivisor, BudgetStopIsTheStopValue) {
  std::vector<RatFn> w{frac(poly({1}), poly({1, 1}))};
  const RatUniPoly P = poly({2, 0, 0, 1});
  std::vector<RatFn> f{RatFn{}, frac(poly({1}), curves_test::linear_power(3, 3))};
  const std::vector<std::pair<const char*, std::function<CurveResult<bool>()>>> calls{
      {"residue_divisor", [&] { return answered(residues::residue_divisor(P, w)); }},
      {"finite_rational_residues", [&] { return answered(residues::finite_rational_residues(2, P, w)); }},
      {"radical_integral_basis", [&] { return answered(integral_basis::radical_integral_basis(2, P)); }},
      {"hermite_reduce", [&] { return answered(hermite_curve::hermite_reduce(2, P, f)); }},
  };
  for (const auto& way : testing_support::stop_ways()) {
    for (const auto& [name, call] : calls) {
      way.begin();
      const auto r = call();
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      ASSERT_FALSE(r) << name << " " << way.code;
      ASSERT_NE(r.error().budget_refusal(), nullptr) << name << " " << way.code;
      EXPECT_EQ(r.error().budget_refusal()->code(), way.code) << name;
      ASSERT_TRUE(pending) << name;
      EXPECT_EQ(*r.error().budget_refusal(), *pending) << name;
    }
  }
  for (const auto& [name, call] : calls) EXPECT_TRUE(call()) << name;
  EXPECT_FALSE(budget::stopped());
}

// Stopped at any step (the root finding, the factorisations, the series
// reciprocals, the charged products and divisions), the divisor answers its
// stop carrying the refusal left pending, or the divisor of the unstopped
// run: never a refusal or a divisor while a refusal is pending. The cases
// hold rational places, places at infinity and components of degree one and
// two.
TEST(ResidueDivisor, StepLimitsGiveTheDivisorOrTheStop) {
  struct Case {
    RatUniPoly P;
    std::vector<RatFn> w;
  };
  const std::vector<Case> cases{
      {poly({2, 0, 0, 1}), {RatFn{}, frac(poly({1}), poly({-3, 1}))}},
      {poly({-2, 0, 0, 1}), {RatFn{}, frac(poly({1}), poly({-3, 1}))}},
      {poly({2, 0, 0, 1}), {frac(poly({1}), poly({-3, 0, 1})), frac(poly({0, 1}), poly({-3, 0, 1}))}},
      {poly({2, 0, 0, 1}), {frac(poly({1}), poly({1, 1}))}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    budget::push_budget(budget::Budget{.max_steps = uint64_t{1} << 40});
    const auto want = residues::residue_divisor(c.P, c.w);
    const uint64_t needed = budget::current_frame().steps_taken();
    budget::pop_budget();
    ASSERT_TRUE(want) << k;
    int stops = 0;
    for (uint64_t steps = 1; steps <= needed + 1; ++steps) {
      budget::push_budget(budget::Budget{.max_steps = steps});
      const auto got = residues::residue_divisor(c.P, c.w);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (!got) {
        const budget::BudgetError* stop = got.error().budget_refusal();
        ASSERT_NE(stop, nullptr) << k << " " << steps << ": a refusal";
        EXPECT_EQ(*stop, pending) << k << " " << steps;
        ++stops;
        continue;
      }
      EXPECT_FALSE(pending) << k << " " << steps << ": answered while " << pending->message();
      EXPECT_EQ(got->places, want->places) << k << " " << steps;
      ASSERT_EQ(got->components.size(), want->components.size()) << k << " " << steps;
      for (std::size_t i = 0; i < got->components.size(); ++i) {
        EXPECT_EQ(got->components[i].m, want->components[i].m) << k << " " << steps;
        EXPECT_EQ(got->components[i].ra, want->components[i].ra) << k << " " << steps;
        EXPECT_EQ(got->components[i].rb, want->components[i].rb) << k << " " << steps;
      }
    }
    EXPECT_GT(stops, 0) << k;
  }
}

// A refusal already pending when the divisor or the reduction is entered
// (an earlier stop of the same call) ends it as its stop, and stays pending.
TEST(ResidueDivisor, PendingRefusalEndsTheComputationAsItsStop) {
  std::vector<RatFn> w{frac(poly({1}), poly({1, 1}))};
  const RatUniPoly P = poly({2, 0, 0, 1});
  std::vector<RatFn> f{RatFn{}, frac(poly({1}), curves_test::linear_power(3, 3))};
  const budget::BudgetError memory{budget::BudgetError::Memory{64, 80}};
  budget::record_refusal(memory);
  const auto d = residues::residue_divisor(P, w);
  const auto h = hermite_curve::hermite_reduce(2, P, f);
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(d);
  ASSERT_FALSE(h);
  ASSERT_NE(d.error().budget_refusal(), nullptr);
  ASSERT_NE(h.error().budget_refusal(), nullptr);
  EXPECT_EQ(*d.error().budget_refusal(), memory);
  EXPECT_EQ(*h.error().budget_refusal(), memory);
  EXPECT_EQ(pending, memory);
}

}  // namespace
}  // namespace tessaryn::residues_test
