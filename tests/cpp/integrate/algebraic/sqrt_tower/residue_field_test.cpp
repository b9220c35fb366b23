// Residue fields for the ℚ-basis criterion: every conjugate place lies on
// the curve (y² = P(x) modulo its generator's polynomial, which must be
// irreducible), every residue row evaluates to the residue A(θ) + B(θ)·y at
// its place, and the basis is independent: no √1 among the quadratic
// generators (a rational square P(x₀) gives two rational places), and a
// reducible minimal polynomial of the quartic tower is declined.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "integrate/algebraic/sqrt_tower/alg_tower.h"
#include "integrate/algebraic/sqrt_tower/residue_fields.h"
#include "poly/ratunipoly.h"
#include "../../../support/budget_stops.h"

namespace tessaryn::residue_field_test {
namespace {

namespace gz = genus_zero;
namespace at = alg_tower;
using R = Rational;
using testing_support::unstopped;

RatUniPoly Q(std::initializer_list<long> c) {
  RatUniPoly p;
  for (long v : c) p.push_back(R(v, 1));
  return qgcd::trimmed(p);
}

residues::AlgebraicResidue component(RatUniPoly m, RatUniPoly ra, RatUniPoly rb) {
  residues::AlgebraicResidue c;
  c.degree = static_cast<uint64_t>(qgcd::degree(m));
  c.m = std::move(m);
  c.ra = std::move(ra);
  c.rb = std::move(rb);
  return c;
}

// A family lies on y² = P over an irreducible generator polynomial, with
// its x-coordinate a root of the component's polynomial m.
void expect_on_curve(const ResidueFamily& f, const RatUniPoly& P, const RatUniPoly& m) {
  EXPECT_EQ(qgcd::is_irreducible(f.m), true);
  EXPECT_TRUE(qgcd::compose_mod(m, f.A, f.m).empty());
  EXPECT_TRUE(qgcd::rem(qgcd::sub(qgcd::square_mod(f.B, f.m), qgcd::compose_mod(P, f.A, f.m)), f.m).empty());
  EXPECT_FALSE(f.all_roots);
  EXPECT_TRUE(f.mult.is_zero());
}

std::complex<double> eval_c(const RatUniPoly& p, std::complex<double> z) {
  std::complex<double> v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * z + mpq_get_d(p[i].get());
  return v;
}

TEST(ResidueFields, SquarefreeKernel) {
  EXPECT_EQ(unstopped(gz::squarefree_kernel_or_stop(R(12, 1))), Integer(3));
  EXPECT_EQ(unstopped(gz::squarefree_kernel_or_stop(R(-8, 1))), Integer(-2));
  EXPECT_EQ(unstopped(gz::squarefree_kernel_or_stop(R(9, 4))), Integer(1));
  EXPECT_EQ(unstopped(gz::squarefree_kernel_or_stop(R(2, 3))), Integer(6));
  EXPECT_EQ(unstopped(gz::squarefree_kernel_or_stop(R(0, 1))), Integer(0));
  EXPECT_FALSE(unstopped(gz::squarefree_kernel_or_stop(R(Integer::pow2(300) + Integer(1)))));
}

TEST(ResidueFields, RationalAbscissaeGiveAnIndependentMultiquadraticBasis) {
  // P = x³ − x + 2: P(0) = 2, P(7) = 338 = 2·13² (one basis element √2 for
  // both), P(3) = 26, P(−2) = −4.
  const RatUniPoly P = Q({2, -1, 0, 1});
  std::vector<residues::AlgebraicResidue> comps{
      component(Q({0, 1}), Q({1}), Q({2})),     // x0 = 0, d = 2
      component(Q({-7, 1}), Q({0}), Q({1})),    // x0 = 7, d = 2 again, s = 13
      component(Q({-3, 1}), Q({-1}), Q({3})),   // x0 = 3, d = 26
      component(Q({2, 1}), Q({5}), Q({-1})),    // x0 = −2, d = −1
  };
  std::vector<ResiduePlace> places(1);
  places[0].residue = R(3, 2);
  places[0].at_infinity = true;
  auto data = unstopped(gz::rational_x_residue_field_or_stop(P, places, comps));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->dim, 4u);  // 1, √2, √26, √−1
  ASSERT_EQ(data->families.size(), 8u);
  ASSERT_EQ(data->place_rows.size(), 1u);
  EXPECT_EQ(data->place_rows[0], (std::vector<R>{R(3, 2), R(0, 1), R(0, 1), R(0, 1)}));
  // Each row, read on the basis (1, √2, √26, i), is A0 + B0·y at its place.
  const std::complex<double> basis[4] = {1.0, std::sqrt(2.0), std::sqrt(26.0), std::complex<double>(0, 1)};
  const double d_of[4] = {2, 2, 26, -1};
  for (std::size_t k = 0; k < 8; ++k) {
    const auto& f = data->families[k];
    const auto& c = comps[k / 2];
    expect_on_curve(f, P, c.m);
    EXPECT_EQ(qgcd::degree(f.m), 2);
    const std::complex<double> z = std::sqrt(std::complex<double>(d_of[k / 2], 0));
    const std::complex<double> y = eval_c(f.B, z);
    const std::complex<double> want = eval_c(c.ra, 0) + eval_c(c.rb, 0) * y;
    std::complex<double> got = 0;
    for (std::size_t i = 0; i < 4; ++i) got += mpq_get_d(data->family_rows[k][i].get()) * basis[i];
    EXPECT_LT(std::abs(got - want), 1e-12) << k;
  }
}

TEST(ResidueFields, RationalSquareValueBecomesTwoRationalPlaces) {
  // P = x³ + 8: P(1) = 9 = 3², P(2) = 16 = 4²; the old construction put √1
  // beside 1 (a dependent basis, z² − 1 reducible).
  const RatUniPoly P = Q({8, 0, 0, 1});
  std::vector<residues::AlgebraicResidue> comps{component(Q({-1, 1}), Q({1}), Q({2})),
                                                component(Q({-2, 1}), Q({0}), Q({1, 1})),
                                                component(Q({1, 1}), Q({0}), Q({1}))};  // P(−1) = 7
  auto data = unstopped(gz::rational_x_residue_field_or_stop(P, {}, comps));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->dim, 2u);  // 1, √7
  ASSERT_EQ(data->families.size(), 2u);
  for (const auto& f : data->families) {
    expect_on_curve(f, P, comps[2].m);
    EXPECT_EQ(f.m, Q({-7, 0, 1}));
  }
  // The four rational places (1, ±3) and (2, ±4): residues 1 ± 6 and ±4.
  ASSERT_EQ(data->places.size(), 4u);
  for (const auto& pl : data->places) {
    EXPECT_EQ(pl.y * pl.y, R(8, 1) + pl.x * pl.x * pl.x);
    const R want = pl.x == R(1, 1) ? R(1, 1) + R(2, 1) * pl.y : pl.y;
    EXPECT_EQ(pl.residue, want);
  }
  for (const auto& row : data->place_rows) EXPECT_TRUE(row[1].is_zero());
}

TEST(ResidueFields, QuadraticAbscissaTowers) {
  // θ² = 2 in all three; P(θ) = 2 + θ (Galois, degree 4), 1 + 2θ (degree
  // 8), and 3 + 2θ = (1 + θ)² (the tower splits: declined).
  struct Case {
    RatUniPoly P;
    int64_t degree;  // 0: declined
  };
  const Case cases[] = {{Q({2, -1, 0, 1}), 4}, {Q({1, 0, 0, 1}), 8}, {Q({3, 0, 0, 1}), 0}};
  const RatUniPoly m = Q({-2, 0, 1});
  for (const Case& c : cases) {
    std::vector<residues::AlgebraicResidue> comps{component(m, Q({1}), Q({0, 1}))};
    auto data = unstopped(gz::quadratic_x_residue_field_or_stop(c.P, {}, comps));
    if (c.degree == 0) {
      EXPECT_FALSE(data);
      continue;
    }
    ASSERT_TRUE(data);
    EXPECT_EQ(data->dim, static_cast<std::size_t>(c.degree));
    ASSERT_EQ(data->families.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& f = data->families[k];
      expect_on_curve(f, c.P, m);
      EXPECT_EQ(qgcd::degree(f.m), c.degree);
      // The row is ra(x) + rb(x)·y = 1 + x·y in the power basis.
      const RatUniPoly K = qgcd::rem(qgcd::add(Q({1}), qgcd::mul_charged(f.A, f.B)), f.m);
      std::vector<R> want(data->dim);
      for (std::size_t i = 0; i < K.size(); ++i) want[i] = K[i];
      EXPECT_EQ(data->family_rows[k], want);
    }
    // Four distinct places.
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_FALSE(data->families[i].A == data->families[j].A && data->families[i].B == data->families[j].B);
  }
  // Out of scope: two components, or a cubic one.
  std::vector<residues::AlgebraicResidue> two{component(m, {}, Q({1})), component(Q({-3, 0, 1}), {}, Q({1}))};
  EXPECT_FALSE(unstopped(gz::quadratic_x_residue_field_or_stop(Q({1, 0, 0, 1}), {}, two)));
  std::vector<residues::AlgebraicResidue> cubic{component(Q({-2, 0, 0, 1}), {}, Q({1}))};
  EXPECT_FALSE(unstopped(gz::quadratic_x_residue_field_or_stop(Q({1, 0, 0, 0, 1}), {}, cubic)));
  EXPECT_EQ(unstopped(gz::quadratic_x_residue_verdict_or_stop(Q({1, 0, 0, 0, 1}), {}, cubic)), -1);
}

// The checked constructions and verdicts answer a budget stop of their
// factorisations, tower arithmetic and criterion as its refusal, on the
// shapes of both residue fields (rational abscissae, and the quadratic
// abscissa in the degree-4 and the degree-8 tower).
TEST(ResidueFields, CheckedFormsAnswerTheStop) {
  const RatUniPoly P = Q({8, 0, 0, 1});
  const std::vector<residues::AlgebraicResidue> linear{component(Q({-1, 1}), Q({1}), Q({2})),
                                                       component(Q({1, 1}), Q({0}), Q({1}))};
  const RatUniPoly m = Q({-2, 0, 1});
  const std::vector<residues::AlgebraicResidue> quadratic{component(m, Q({1}), Q({0, 1}))};
  const RatUniPoly P4 = Q({2, -1, 0, 1}), P8 = Q({1, 0, 0, 1});
  auto stop_of = [](const auto& r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  testing_support::FailingCalls<budget::BudgetError> calls{
      {"kernel", [&] { return stop_of(gz::squarefree_kernel_or_stop(R(12, 7))); }},
      {"rational field", [&] { return stop_of(gz::rational_x_residue_field_or_stop(P, {}, linear)); }},
      {"rational verdict", [&] { return stop_of(gz::rational_x_residue_verdict_or_stop(P, {}, linear)); }},
      {"degree-4 field", [&] { return stop_of(gz::quadratic_x_residue_field_or_stop(P4, {}, quadratic)); }},
      {"degree-8 field", [&] { return stop_of(gz::quadratic_x_residue_field_or_stop(P8, {}, quadratic)); }},
      {"degree-8 verdict", [&] { return stop_of(gz::quadratic_x_residue_verdict_or_stop(P8, {}, quadratic)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  // Unstopped, a verdict is the criterion's on the data its field builds.
  const auto linear_data = unstopped(gz::rational_x_residue_field_or_stop(P, {}, linear));
  ASSERT_TRUE(linear_data);
  EXPECT_EQ(gz::rational_x_residue_verdict_or_stop(P, {}, linear), gz::criterion_verdict_or_stop(P, *linear_data));
  const auto quadratic_data = unstopped(gz::quadratic_x_residue_field_or_stop(P8, {}, quadratic));
  ASSERT_TRUE(quadratic_data);
  EXPECT_EQ(gz::quadratic_x_residue_verdict_or_stop(P8, {}, quadratic),
            gz::criterion_verdict_or_stop(P8, *quadratic_data));
}

}  // namespace
}  // namespace tessaryn::residue_field_test
