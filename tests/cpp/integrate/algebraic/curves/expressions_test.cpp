// The expression-level parts of the curve toolkit: the quadratic closed
// forms and the square-root normal form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "eval/tree_f64.h"
#include "integrate/algebraic/curves/derivative_gate.h"
#include "integrate/algebraic/curves/quadratic_forms.h"
#include "integrate/algebraic/curves/sqrt_normal_form.h"
#include "poly/ratunipoly.h"
#include "kernel/pool.h"
#include "support.h"
#include "../../../support/budget_stops.h"
#include "../../../support/pool_fixture.h"

namespace tessaryn::expressions_test {
namespace {

using curves_test::poly;

struct Fixture : ::testing::Test, testing_support::PoolFixtureXY {
  ExprId z = p.symbol("z", Domain::Real);
  ExprId r(int a, int b) { return p.rational_i32(a, b); }
  double at(ExprId e, double xv) {
    jit::BindingMap b;
    b.insert_or_assign(x, xv);
    auto v = jit::eval_expr(e, b, p);
    EXPECT_TRUE(v.has_value());
    return v ? *v : NAN;
  }
};

using QuadraticForms = Fixture;

TEST_F(QuadraticForms, DifferentiateBack) {
  using curves_test::q;  // the fixture's q builds expressions; these are rationals
  struct Coeffs {
    int a, b, c;
  };
  for (const Coeffs& k : std::vector<Coeffs>{{1, 0, 1}, {2, 3, 5}, {3, -1, 2}}) {
    const ExprId alpha = n(k.a), beta = n(k.b), gamma = n(k.c);
    const ExprId Q = p.add({p.mul({alpha, p.pow(x, n(2))}), p.mul({beta, x}), gamma});
    const ExprId s = p.func("sqrt", {Q});
    for (int pw : {-1, 0, 1}) {
      std::vector<RewriteStep> steps;
      auto F = coates::quadratic_sqrt_power_integral(pw, Q, s, x, alpha, beta, gamma, p, steps);
      ASSERT_TRUE(F) << F.error().message();
      ASSERT_EQ(steps.size(), 1u);
      EXPECT_EQ(steps[0].before, Q);
      EXPECT_EQ(steps[0].after, *F);
      for (double xv : {0.3, 1.7, 2.9}) {
        const double h = 1e-5;
        const double dF = (at(*F, xv + h) - at(*F, xv - h)) / (2 * h);
        const double Qv = k.a * xv * xv + k.b * xv + k.c;
        EXPECT_NEAR(dF, std::pow(Qv, pw) * std::sqrt(Qv), 1e-6 * (1 + std::abs(dF)));
      }
    }
  }
  // Rational coefficients: the forms are real wherever Q > 0, also left of
  // the roots and for a negative leading coefficient (asin, atanh, asinh);
  // the forms for either root differentiate back to ±Q^pw·sqrt(Q) with
  // s = ±sqrt(Q).
  struct Branch {
    coates::RootBranch branch;
    int sign;
  };
  const Branch branches[] = {{coates::RootBranch::Principal, 1},
                             {coates::RootBranch::Either, 1},
                             {coates::RootBranch::Either, -1}};
  for (const Coeffs& k : std::vector<Coeffs>{{-1, 0, 4}, {1, 0, -1}, {2, 3, -5}, {-3, 1, 2}, {1, 2, 5}})
  for (const Branch& br : branches) {
    const ExprId alpha = n(k.a), beta = n(k.b), gamma = n(k.c);
    const ExprId Q = p.add({p.mul({alpha, p.pow(x, n(2))}), p.mul({beta, x}), gamma});
    const ExprId s = br.sign > 0 ? p.func("sqrt", {Q}) : p.mul({n(-1), p.func("sqrt", {Q})});
    for (int pw : {-1, 0, 1}) {
      std::vector<RewriteStep> steps;
      auto F = coates::quadratic_sqrt_power_integral(pw, Q, s, x, alpha, beta, gamma, p, steps, br.branch);
      ASSERT_TRUE(F) << F.error().message();
      int compared = 0;
      for (double xv = -6.05; xv < 6; xv += 0.37) {
        const double Qv = k.a * xv * xv + k.b * xv + k.c;
        if (Qv < 1e-2) continue;
        const double h = 1e-6;
        jit::BindingMap b;
        b.insert_or_assign(x, xv);
        ASSERT_TRUE(jit::eval_expr(*F, b, p).has_value()) << "not real at " << xv;
        const double dF = (at(*F, xv + h) - at(*F, xv - h)) / (2 * h);
        EXPECT_NEAR(dF, br.sign * std::pow(Qv, pw) * std::sqrt(Qv), 1e-5 * (1 + std::abs(dF)))
            << k.a << " " << xv << " " << br.sign;
        ++compared;
      }
      EXPECT_GE(compared, 4);
    }
  }
  // No real form for Q < 0 everywhere or a square: nothing.
  EXPECT_FALSE(coates::real_inverse_sqrt_quadratic_integral(p.func("sqrt", {x}), x, q(-1), q(0), q(-1), p));
  EXPECT_FALSE(coates::real_inverse_sqrt_quadratic_integral(p.func("sqrt", {x}), x, q(1), q(2), q(1), p));
  std::vector<RewriteStep> steps;
  const ExprId Q = p.add({p.pow(x, n(2)), n(1)});
  auto hi = coates::quadratic_sqrt_power_integral(2, Q, p.func("sqrt", {Q}), x, n(1), n(0), n(1), p, steps);
  ASSERT_FALSE(hi);
  EXPECT_EQ(hi.error().message(), "∫ P^2·sqrt(P) with quadratic P: higher powers not implemented");
  EXPECT_TRUE(steps.empty());
  // alpha = 0 would put 0^(-1) into the result: refused, for a literal 0 and
  // for an unsimplified constant that is 0.
  const ExprId L = p.add({x, n(1)});
  for (ExprId zero : {n(0), p.intern(ExprData::add({n(3), n(-3)}))}) {
    for (int pw : {-1, 0, 1}) {
      auto r0 = coates::quadratic_sqrt_power_integral(pw, L, p.func("sqrt", {L}), x, zero, n(1), n(1), p, steps);
      EXPECT_FALSE(r0);
    }
  }
  EXPECT_TRUE(steps.empty());
}

// A leading coefficient that is a constant expression is tested for zero by
// evaluating it: under every way of stopping that evaluation the forms
// answer the refusal left pending and record no step; unstopped, (2 − 1)x² + 1
// has its forms.
TEST_F(QuadraticForms, StoppedCoefficientTestAnswersTheRefusal) {
  const ExprId alpha = p.intern(ExprData::add({n(2), n(-1)}));
  const ExprId Q = p.add({p.pow(x, n(2)), n(1)});
  testing_support::FailingCalls<budget::BudgetError> calls;
  std::vector<RewriteStep> steps;
  for (int pw : {-1, 0, 1}) {
    calls.emplace_back("quadratic_sqrt_power_integral", [&, pw]() -> std::optional<budget::BudgetError> {
      const std::size_t before = steps.size();
      auto F = coates::quadratic_sqrt_power_integral(pw, Q, p.func("sqrt", {Q}), x, alpha, n(0), n(1), p, steps);
      if (F) return std::nullopt;
      EXPECT_EQ(steps.size(), before);
      EXPECT_TRUE(F.error().refusal) << F.error().message();
      return F.error().refusal;
    });
  }
  testing_support::expect_refusal_under_every_way(calls);
}

using SqrtNormalForm = Fixture;

TEST_F(SqrtNormalForm, SharedRootAndDecomposition) {
  const ExprId P = p.add({p.pow(x, n(2)), n(1)});
  const RatUniPoly Pp = poly({1, 0, 1});
  const ExprId e = p.add({p.func("sqrt", {P}), p.pow(P, r(1, 2))});
  const ExprId root = p.func("sqrt", {qgcd::to_expr(Pp, x, p)});
  const ExprId c = sqrt_normal_form::canonical_sqrt(e, Pp, x, root, p).value();
  auto d = sqrt_normal_form::decompose(c, root, Pp, x, p).value();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->p.empty());
  EXPECT_EQ(d->q, poly({2}));
  EXPECT_EQ(d->d, poly({1}));
  // 1/(1 + sqrt(P)) = (sqrt(P) - 1)/x^2 on y^2 = x^2 + 1.
  const ExprId inv = p.pow(p.add({n(1), p.func("sqrt", {P})}), n(-1));
  auto di = sqrt_normal_form::decompose(sqrt_normal_form::canonical_sqrt(inv, Pp, x, root, p).value(), root, Pp, x, p).value();
  ASSERT_TRUE(di);
  EXPECT_EQ(di->p, poly({-1}));
  EXPECT_EQ(di->q, poly({1}));
  EXPECT_EQ(di->d, poly({0, 0, 1}));
  // Normalised expressions keep their values.
  const std::vector<ExprId> exprs{
      e, inv, p.func("sin", {p.mul({x, p.func("sqrt", {P})})}),
      p.mul({p.add({x, p.func("sqrt", {P})}), p.pow(p.add({x, n(-1), p.pow(P, r(1, 2))}), n(-2))})};
  for (ExprId ex : exprs) {
    const ExprId nf = sqrt_normal_form::normalize(ex, P, x, p).value();
    for (double xv : {0.4, 1.3, 2.2}) EXPECT_NEAR(at(nf, xv), at(ex, xv), 1e-9 * (1 + std::abs(at(ex, xv))));
  }
  // Nothing to do: no root of P, a constant radicand, a radicand that is
  // not a polynomial.
  const ExprId plain = p.add({x, p.func("sqrt", {p.add({x, n(3)})})});
  EXPECT_EQ(sqrt_normal_form::normalize(plain, P, x, p).value(), plain);
  EXPECT_EQ(sqrt_normal_form::normalize(e, n(4), x, p).value(), e);
  EXPECT_EQ(sqrt_normal_form::normalize(e, p.func("sin", {x}), x, p).value(), e);
  // Under every step limit the normal form of a sum of many quotients is
  // the unstopped one or the stop of its walk or of a reading over Q(x).
  std::vector<ExprId> quotients;
  for (int k = 1; k <= 8; ++k)
    quotients.push_back(p.mul({p.add({x, p.func("sqrt", {P})}), p.pow(p.add({x, n(k)}), n(-1))}));
  const ExprId wide = p.add(std::move(quotients));
  const auto same = [](ExprId a, ExprId b) { return a == b; };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(40, [&] { return testing_support::as_sweep_error(sqrt_normal_form::normalize(wide, P, x, p)); }, same),
            0);
}

TEST_F(SqrtNormalForm, SharedDagsAreWalkedOnce) {
  const RatUniPoly Pp = poly({1, 0, 1});
  const ExprId P = p.add({p.pow(x, n(2)), n(1)});
  const ExprId root = p.func("sqrt", {qgcd::to_expr(Pp, x, p)});
  // e_(k+1) = e_k·x + e_k·sqrt(P), kept unexpanded: 2^30 paths through 30
  // shared levels, and e_30 = (x + sqrt(P))^30.
  ExprId e = n(1);
  for (int k = 0; k < 30; ++k)
    e = p.intern(ExprData::add({p.intern(ExprData::mul({e, x})), p.intern(ExprData::mul({e, root}))}));
  auto d = sqrt_normal_form::decompose(e, root, Pp, x, p).value();
  ASSERT_TRUE(d);
  auto want = ElementParts::pow_by_degree(Pp, ElementParts{poly({0, 1}), poly({1}), poly({1})}, 30);
  ASSERT_TRUE(want);
  EXPECT_EQ(d->p, want->p);
  EXPECT_EQ(d->q, want->q);
  EXPECT_EQ(d->d, want->d);
  // Two hundred levels with other symbols: nothing decomposes, so rewrite
  // and normalize descend through every level; sin(...) on top keeps the
  // node kinds mixed.
  ExprId g = p.mul({root, y});
  for (int k = 0; k < 200; ++k) g = p.intern(ExprData::mul({g, p.intern(ExprData::add({g, z}))}));
  g = p.func("sin", {g});
  const ExprId rg = sqrt_normal_form::rewrite(g, root, Pp, x, p).value();
  EXPECT_TRUE(p.contains_free(rg, root));
  const ExprId ng = sqrt_normal_form::normalize(g, P, x, p).value();
  EXPECT_TRUE(p.contains_free(ng, y));
}

TEST_F(SqrtNormalForm, DegreeLimit) {
  const RatUniPoly Pp = poly({1, 0, 1});
  ElementParts u{poly({1, 1}), poly({1}), poly({1})};  // 1 + x + y
  EXPECT_TRUE(ElementParts::pow_by_degree(Pp, u, 64));
  EXPECT_FALSE(ElementParts::pow_by_degree(Pp, u, 65));
  EXPECT_FALSE(ElementParts::pow_by_degree(Pp, u, -65));
  EXPECT_FALSE(ElementParts::pow_by_degree(Pp, u, INT64_MIN));
  ElementParts quad{poly({0, 0, 1}), {}, poly({1})};  // x^2
  EXPECT_TRUE(ElementParts::pow_by_degree(Pp, quad, 32));
  EXPECT_FALSE(ElementParts::pow_by_degree(Pp, quad, 33));
  // (1 + x + y)^(-1) (1 + x + y) = 1.
  auto iv = ElementParts::pow_by_degree(Pp, u, -1);
  ASSERT_TRUE(iv);
  auto one = ElementParts::mul(Pp, *iv, u);
  EXPECT_EQ(one.p, poly({1}));
  EXPECT_TRUE(one.q.empty());
  EXPECT_EQ(one.d, poly({1}));
  // A power of degree 65 in x keeps its shape.
  ExprPool& pl = p;
  const ExprId P = pl.add({pl.pow(x, n(2)), n(1)});
  const ExprId big = pl.pow(pl.add({x, pl.func("sqrt", {P})}), n(65));
  const ExprId nf = sqrt_normal_form::normalize(big, P, x, pl).value();
  const ExprId root = pl.func("sqrt", {qgcd::to_expr(Pp, x, pl)});
  EXPECT_FALSE(sqrt_normal_form::decompose(nf, root, Pp, x, pl).value());
  EXPECT_NEAR(at(nf, 0.01) / at(big, 0.01), 1.0, 1e-9);
  EXPECT_FALSE(ElementParts::pow_by_degree(Pp, ElementParts{}, -1));
}

}  // namespace
}  // namespace tessaryn::expressions_test

namespace tessaryn::expressions_test {
namespace {

TEST(DerivativeGate, ProbesTheIntegrandOnTheCurve) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  auto n = [&](int v) { return p.integer_i32(v); };
  const RatUniPoly P = curves_test::poly({1, 0, 0, 1});  // x³ + 1
  const ExprId Pe = p.add({p.pow(x, n(3)), n(1)});
  const ExprId y = p.func("sqrt", {Pe});
  // (√P)' = (3x²/2)/P · y.
  const std::vector<RatFn> dy{RatFn::from_i64(0), RatFn::make(curves_test::poly({0, 0, 3}), curves_test::poly({2, 0, 0, 2}))};
  EXPECT_TRUE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(y, dy, 2, P, x, p)));
  // A candidate whose error vanishes to second order at the first two
  // probes agrees there and disagrees at 2.7: refused.
  const ExprId bump = p.pow(p.mul({p.add({x, p.rational_i32(-3, 10)}), p.add({x, p.rational_i32(-7, 5)})}), n(2));
  EXPECT_FALSE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(p.add({y, bump}), dy, 2, P, x, p)));
  EXPECT_FALSE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(p.mul({n(2), y}), dy, 2, P, x, p)));
  // 1 − x³ is positive at one positive probe only: the mirrored probes decide.
  const RatUniPoly Q = curves_test::poly({1, 0, 0, -1});
  const ExprId yq = p.func("sqrt", {p.add({n(1), p.mul({n(-1), p.pow(x, n(3))})})});
  const std::vector<RatFn> dyq{RatFn::from_i64(0), RatFn::make(curves_test::poly({0, 0, -3}), curves_test::poly({2, 0, 0, -2}))};
  EXPECT_TRUE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(yq, dyq, 2, Q, x, p)));
  // A cube root: ((x³ + 1)^(4/3))' = 4x²·y with y³ = P.
  const ExprId c = p.pow(Pe, p.rational_i32(4, 3));
  const std::vector<RatFn> dc{RatFn::from_i64(0), RatFn::make(curves_test::poly({0, 0, 4}), curves_test::poly({1}))};
  EXPECT_TRUE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(c, dc, 3, P, x, p)));
  // No coefficients: the derivative must vanish; a value that cannot be
  // taken, a zero radicand or index 0 refuse.
  EXPECT_TRUE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(n(7), {}, 2, P, x, p)));
  EXPECT_FALSE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(x, {}, 2, P, x, p)));
  EXPECT_FALSE(testing_support::unstopped(
      genus_zero::derivative_gate_or_stop(p.mul({p.symbol("z", Domain::Real), x}), {}, 2, P, x, p)));
  EXPECT_FALSE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(y, dy, 2, {}, x, p)));
  EXPECT_FALSE(testing_support::unstopped(genus_zero::derivative_gate_or_stop(y, dy, 0, P, x, p)));
  // The checked gate answers the same verdicts, and a budget stop as the
  // refusal left pending.
  const auto checked = genus_zero::derivative_gate_or_stop(y, dy, 2, P, x, p);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(*checked);
  const auto refuted = genus_zero::derivative_gate_or_stop(p.mul({n(2), y}), dy, 2, P, x, p);
  ASSERT_TRUE(refuted);
  EXPECT_FALSE(*refuted);
  using Call = std::function<std::optional<budget::BudgetError>()>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"derivative_gate_or_stop", [&]() -> std::optional<budget::BudgetError> {
         const auto r = genus_zero::derivative_gate_or_stop(y, dy, 2, P, x, p);
         if (r) return std::nullopt;
         return r.error();
       }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

}  // namespace
}  // namespace tessaryn::expressions_test
