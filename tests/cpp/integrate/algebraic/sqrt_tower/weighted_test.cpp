// ∫ B·√P through the weighted route and through the engine: every
// antiderivative differentiates back at 20 pseudo-random points in 128-bit
// balls; the closed forms name their shape; integrands with a known
// elementary antiderivative (built by differentiating algebraic and
// logarithmic functions of x and √P, the pseudo-elliptic ones included)
// never get a non-elementarity verdict; and every verdict that is given is
// re-checked here by recomputing its certificate.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "ball/ball.h"
#include "ball/eval.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "flint/qmat.h"
#include "integrate/algebraic/curves/residues.h"
#include "integrate/algebraic/sqrt_tower/high_degree.h"
#include "integrate/algebraic/sqrt_tower/sqrt_rde.h"
#include "integrate/algebraic/sqrt_tower/weighted.h"
#include "integrate/engine.h"
#include "integrate/rational/qx_fraction.h"
#include "integrate/risch/expr_poly.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "../../../support/budget_stops.h"
#include "../../../support/pool_fixture.h"

namespace tessaryn::weighted_test {
namespace {

using integrate::IntegrationError;

struct Env : testing_support::PoolFixture {
  ExprId pw(ExprId b, long e) { return p.pow(b, n(e)); }
  ExprId sqrt(ExprId u) { return p.func("sqrt", {u}); }
  // c0 + c1 x + c2 x² + …
  ExprId poly(std::initializer_list<long> c) {
    std::vector<ExprId> t;
    long i = 0;
    for (long v : c) {
      if (v != 0) t.push_back(i == 0 ? n(v) : p.mul({n(v), i == 1 ? x : pw(x, i)}));
      ++i;
    }
    return t.empty() ? n(0) : (t.size() == 1 ? t[0] : p.add(t));
  }
  std::string str(ExprId e) {
    std::string s;
    display::fmt_plain(p, e, s);
    return s;
  }
};

// F' − f at 20 pseudo-random points of (lo, hi) where f is finite: each
// residual ball lies within 1e-20·(1 + |f|) of 0.
void expect_differentiates_back(Env& E, ExprId F, ExprId f, double lo, double hi) {
  auto D = diff_impl::diff(F, E.x, E.p);
  ASSERT_TRUE(D) << E.str(F);
  const ExprId res = rules::simplify(E.p.add({D->value, E.p.mul({E.n(-1), f})}), E.p).value;
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(lo, hi);
  int checked = 0;
  for (int draw = 0; draw < 2000 && checked < 20; ++draw) {
    const double t = u(rng);
    auto fv = jit::eval_univariate(f, E.x, E.p, t);
    if (!fv || !std::isfinite(*fv) || std::fabs(*fv) > 1e8) continue;
    BallContext ctx;
    ctx.prec = 128;
    ctx.bindings.emplace(E.x, ArbBall::exact_f64(t, 128));
    auto b = ArbBall::eval_expr(ctx, res, E.p);
    ASSERT_TRUE(b && b->is_finite()) << "no ball for F' - f at " << t << ": F = " << E.str(F);
    const double tol = 1e-20 * (1 + std::fabs(*fv));
    EXPECT_TRUE(b->lower_f64() >= -tol && b->upper_f64() <= tol)
        << "F' - f in [" << b->lower_f64() << ", " << b->upper_f64() << "] at x = " << t << ": F = " << E.str(F);
    ++checked;
  }
  EXPECT_EQ(checked, 20) << E.str(f);
}

// A NonElementary verdict re-checked from scratch: the residue divisor of
// B·y dx is certified and empty, and b' + P'/(2P)·b = B has no rational
// solution even over a larger denominator (h·P) and a larger degree than
// the solver's bound.
void recheck_empty_divisor_verdict(Env& E, ExprId B, ExprId P) {
  auto Pq = poly_rde::qpoly_from_expr(P, E.x, E.p);
  auto Bf = ratfn::expr_to_qx_fraction(B, E.x, E.p, rational_integrate::kQxFractionRules);
  ASSERT_TRUE(Pq && Bf);
  const RatFn b = RatFn::make(Bf->num, Bf->den);
  const std::vector<RatFn> w{RatFn::from_i64(0), b};
  auto R = residues::residue_divisor(*Pq, w);
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->places.empty() && R->components.empty());
  // Ansatz y = q/(E·P), deg q ≤ deg(E·P) + deg B + 8: (q/D)' + P'/(2P)·q/D = A/E,
  // multiplied by 2·P·D²·E: 2PE(q'D − qD') + P'DEq = 2PD²A.
  const RatUniPoly Dn = qgcd::mul_charged(b.den, *Pq);
  const int64_t deg = qgcd::degree(Dn) + std::max<int64_t>(0, qgcd::degree(b.num)) + 8;
  const RatUniPoly dD = qgcd::derivative(Dn), dP = qgcd::derivative(*Pq);
  const RatUniPoly PE2 = qgcd::scale(qgcd::mul_charged(*Pq, b.den), Rational(2, 1));
  std::vector<RatUniPoly> cols;
  for (int64_t i = 0; i <= deg; ++i) {
    const RatUniPoly xi = sqrt_rde::monomial(static_cast<std::size_t>(i));
    const RatUniPoly t1 = qgcd::mul_charged(
        PE2, qgcd::sub(qgcd::mul_charged(qgcd::derivative(xi), Dn), qgcd::mul_charged(xi, dD)));
    cols.push_back(qgcd::add(t1, qgcd::mul_charged(qgcd::mul_charged(dP, qgcd::mul_charged(Dn, b.den)), xi)));
  }
  const RatUniPoly rhs = qgcd::scale(
      qgcd::mul_charged(qgcd::mul_charged(*Pq, qgcd::mul_charged(Dn, Dn)), b.num), Rational(2, 1));
  const int64_t rows_n = *sqrt_rde::max_degree(qgcd::degree(rhs), cols) + 1;
  std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(rows_n));
  std::vector<Rational> rhs_coeffs(static_cast<std::size_t>(rows_n));
  for (int64_t k = 0; k < rows_n; ++k) {
    for (const auto& c : cols) rows[k].push_back(qgcd::coeff(c, k));
    rhs_coeffs[k] = qgcd::coeff(rhs, k);
  }
  EXPECT_FALSE(*qmat::solve(rows, rhs_coeffs, cols.size())) << "a rational b exists for B = " << E.str(B);
}

TEST(WeightedSqrt, ClosedFormsByRadicandDegree) {
  Env E;
  const ExprId lin = E.poly({3, 2});
  const ExprId quad = E.poly({1, 0, 1});
  const ExprId hyp = E.poly({-1, 0, 1});
  const ExprId neg = E.poly({3, 2, -1});   // roots −1, 3
  const ExprId shifted = E.poly({5, 2, 1});
  const ExprId split = E.poly({-2, -3, 2});  // roots −1/2, 2
  struct Case {
    ExprId B, P;
    const char* tag;
    double lo, hi;
  };
  const Case cases[] = {
      {E.poly({1, 0, 1}), lin, "alg_poly_linear", -1.4, 4},
      {E.pw(lin, -1), lin, "alg_p_power_linear", -1.4, 4},
      {E.p.mul({E.n(3), E.pw(lin, 2)}), lin, "alg_rational_linear", -1.4, 4},
      {E.p.mul({E.p.func("exp", {E.n(1)}), E.pw(lin, -3)}), lin, "alg_rational_linear", -1.4, 4},
      {E.n(1), quad, "alg_const_sqrt_quad", -4, 4},
      {E.n(1), hyp, "alg_const_sqrt_quad", 1.05, 4},
      {E.n(1), hyp, "alg_const_sqrt_quad", -4, -1.05},
      {E.n(1), neg, "alg_const_sqrt_quad", -0.95, 2.95},
      {E.poly({-1, 2}), shifted, "alg_linear_sqrt_quad", -4, 4},
      {E.pw(quad, -1), quad, "alg_j0_quad", -4, 4},
      {E.p.mul({E.n(5), E.pw(hyp, -1)}), hyp, "alg_j0_quad", -4, -1.05},
      {E.pw(neg, -1), neg, "alg_j0_quad", -0.95, 2.95},
      {quad, quad, "alg_p_3_2_quad", -4, 4},
      {E.pw(quad, 3), quad, "alg_quadratic_reduction", -4, 4},
      {E.poly({0, 0, 0, 1}), quad, "alg_quadratic_reduction", -4, 4},
      {E.poly({0, 0, 0, 0, 0, 0, 1}), neg, "alg_quadratic_reduction", -0.95, 2.95},
      {E.pw(split, -2), split, "alg_quadratic_reduction", 2.05, 5},
      {E.p.mul({E.poly({1, 0, 0, 1}), E.pw(split, -3)}), split, "alg_quadratic_reduction", -4, -0.55},
      {E.p.mul({E.poly({0, 0, 0, 0, 1}), E.pw(neg, -1)}), neg, "alg_quadratic_reduction", -0.95, 2.95},
      {E.p.mul({E.p.func("exp", {E.n(1)}), E.poly({0, 1})}), hyp, "alg_linear_sqrt_quad", 1.05, 4},
      {E.poly({0, 1}), E.n(7), "alg_sqrt_const", -4, 4},
  };
  for (const Case& c : cases) {
    std::vector<RewriteStep> steps;
    const ExprId r = E.sqrt(c.P);
    auto F = genus_zero::integrate_weighted_sqrt(c.B, c.P, r, E.x, E.p, steps);
    ASSERT_TRUE(F) << E.str(c.B) << " on " << E.str(c.P) << ": " << F.error().message();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().rule, c.tag) << E.str(c.B) << " on " << E.str(c.P);
    EXPECT_FALSE(E.p.contains_free(*F, E.p.imaginary_unit()));
    expect_differentiates_back(E, *F, E.p.mul({c.B, r}), c.lo, c.hi);
  }
}

TEST(WeightedSqrt, ShapesWithoutClosedFormDecline) {
  Env E;
  const ExprId quad = E.poly({1, 0, 1});
  struct Case {
    ExprId B, P;
  };
  const Case cases[] = {
      {E.pw(E.poly({2, 1}), -1), quad},         // a pole away from the radicand's roots
      {E.n(1), E.p.mul({E.poly({0, 0, 1}), E.poly({1, 0, 0, 1})})},  // x²·(x³ + 1): not squarefree
      {E.p.func("sin", {E.x}), quad},           // not a rational weight
      {E.n(1), E.poly({-1, 0, -1})},            // P < 0 everywhere
      {E.pw(quad, -100000), quad},              // |k| beyond the named limit
  };
  for (const Case& c : cases) {
    std::vector<RewriteStep> steps;
    auto F = genus_zero::integrate_weighted_sqrt(c.B, c.P, E.sqrt(c.P), E.x, E.p, steps);
    ASSERT_FALSE(F) << E.str(c.B);
    EXPECT_EQ(F.error().kind(), IntegrationError::Kind::NotImplemented) << E.str(c.B) << ": " << F.error().message();
  }
}

// Integrands with a known elementary antiderivative on curves of genus ≥ 1:
// d/dx of u·√P (an algebraic part) and of log(a + b·√P) (whose √P part is a
// logarithmic one), and the classical pseudo-elliptic integrals.
TEST(WeightedSqrt, KnownElementaryIntegrandsGetNoVerdict) {
  Env E;
  const ExprId P3 = E.poly({1, 0, 0, 1});
  const ExprId P4 = E.poly({1, 0, 0, 0, 1});
  const ExprId P5 = E.poly({1, -1, 0, 0, 0, 1});
  struct Built {
    ExprId B, P;
    bool algebraic;  // the route must answer
    double lo, hi;
  };
  std::vector<Built> table;
  // (u·√P)'/√P = u' + u·P'/(2P).
  auto algebraic_part = [&](ExprId u, ExprId P) {
    auto du = diff_impl::diff(u, E.x, E.p), dP = diff_impl::diff(P, E.x, E.p);
    return rules::simplify(E.p.add({du->value, E.p.mul({E.q(1, 2), u, dP->value, E.p.pow(P, E.n(-1))})}), E.p).value;
  };
  table.push_back({algebraic_part(E.poly({0, 0, 1}), P3), P3, true, -0.9, 3});
  table.push_back({algebraic_part(E.p.mul({E.poly({0, 1}), E.pw(E.poly({2, 1}), -1)}), P4), P4, true, -1.5, 3});
  table.push_back({algebraic_part(E.pw(E.poly({1, 0, 1}), -2), P5), P5, true, -0.5, 3});
  table.push_back({algebraic_part(E.poly({1, 0, 0, 3}), E.poly({2, 0, 0, 0, 0, 0, 1})), E.poly({2, 0, 0, 0, 0, 0, 1}), true, -1, 2});
  // The √P part of d/dx log(a + b√P): ((b'P + bP'/2)·a − a'·b·P)/(P·(a² − b²P)).
  auto log_part = [&](ExprId a, ExprId b, ExprId P) {
    auto da = diff_impl::diff(a, E.x, E.p), db = diff_impl::diff(b, E.x, E.p), dP = diff_impl::diff(P, E.x, E.p);
    const ExprId num = E.p.add({E.p.mul({E.p.add({E.p.mul({db->value, P}), E.p.mul({E.q(1, 2), b, dP->value})}), a}),
                                E.p.mul({E.n(-1), da->value, b, P})});
    const ExprId den = E.p.mul({P, E.p.add({E.pw(a, 2), E.p.mul({E.n(-1), E.pw(b, 2), P})})});
    return rules::simplify(E.p.mul({num, E.p.pow(den, E.n(-1))}), E.p).value;
  };
  table.push_back({log_part(E.poly({0, 1}), E.n(1), P3), P3, false, 0.1, 3});
  table.push_back({log_part(E.poly({0, 0, 1}), E.n(1), P4), P4, false, 0.1, 3});
  table.push_back({log_part(E.poly({1}), E.poly({0, 1}), P3), P3, false, 0.1, 3});
  table.push_back({log_part(E.poly({0, 0, 0, 1}), E.poly({1, 1}), P5), P5, false, 0.1, 3});
  // x/√(x⁴ + 1) = (1/2)·asinh(x²)';  (x² − 1)/((x² + 1)·√(x⁴ + 1)); 1/(x·√(x³ + 1)).
  table.push_back({E.p.mul({E.x, E.pw(P4, -1)}), P4, false, -3, 3});
  table.push_back({E.p.mul({E.poly({-1, 0, 1}), E.pw(E.poly({1, 0, 1}), -1), E.pw(P4, -1)}), P4, false, -3, 3});
  table.push_back({E.pw(E.p.mul({E.x, P3}), -1), P3, false, 0.1, 3});
  for (const Built& c : table) {
    std::vector<RewriteStep> steps;
    const ExprId r = E.sqrt(c.P);
    auto F = genus_zero::integrate_weighted_sqrt(c.B, c.P, r, E.x, E.p, steps);
    if (F) {
      expect_differentiates_back(E, *F, E.p.mul({c.B, r}), c.lo, c.hi);
      continue;
    }
    EXPECT_FALSE(c.algebraic) << E.str(c.B) << ": " << F.error().message();
    EXPECT_NE(F.error().kind(), IntegrationError::Kind::NonElementary)
        << "false verdict on " << E.str(c.B) << " on " << E.str(c.P) << ": " << F.error().message();
  }
}

TEST(WeightedSqrt, VerdictsAreRecheckedFromScratch) {
  Env E;
  struct Case {
    ExprId B, P;
  };
  const ExprId P3 = E.poly({1, 0, 0, 1});
  const Case cases[] = {
      {E.n(1), P3},                              // √(x³ + 1)
      {E.pw(P3, -1), P3},                        // 1/√(x³ + 1)
      {E.n(1), E.poly({1, -1, 0, 0, 0, 1})},     // √(x⁵ − x + 1), genus 2
      {E.poly({0, 1}), E.poly({-1, 0, 0, 1, 0, 1})},
  };
  int verdicts = 0;
  for (const Case& c : cases) {
    std::vector<RewriteStep> steps;
    auto F = genus_zero::integrate_weighted_sqrt(c.B, c.P, E.sqrt(c.P), E.x, E.p, steps);
    ASSERT_FALSE(F) << E.str(c.B);
    if (F.error().kind() != IntegrationError::Kind::NonElementary) {
      // Without a certified residue divisor the pipeline stays undecided.
      EXPECT_EQ(F.error().kind(), IntegrationError::Kind::NotImplemented);
      continue;
    }
    ++verdicts;
    ASSERT_EQ(F.error(), IntegrationError::non_elementary(std::string(genus_zero::kEmptyDivisorNoRde))) << E.str(c.B);
    recheck_empty_divisor_verdict(E, c.B, c.P);
  }
  // The residue divisor of these integrands is empty and certifiable, so
  // every case must have reached its verdict.
  EXPECT_EQ(verdicts, 4);
}

// Pseudo-elliptic integrands, one logarithm of y − √c·q with
// P − c·q² = lc(P)·Π m_j^e over the poles m_j of B (residues in ℚ(√c) or
// ℚ(i, √|c|)): the route answers with a real expression (log of a square
// for c > 0, atan for c < 0), finite on every interval where the integrand
// is, and it differentiates back there; an algebraic part beside the log
// part comes from the rational Risch equation.
TEST(WeightedSqrt, PseudoEllipticLogPartsAnswer) {
  Env E;
  const ExprId P4 = E.poly({1, 0, 0, 0, 1});
  // (x² − 1)³ + x² and (x² + 1)³ − 2x²: genus two, q = x, c = 1 and −2.
  const ExprId P6a = E.poly({-1, 0, 4, 0, -3, 0, 1});
  const ExprId P6b = E.poly({1, 0, 1, 0, 3, 0, 1});
  // B = k·(q·P' − 2·q'·P)/(2·P·T) with q = x.
  auto weight = [&](ExprId P, ExprId T, ExprId k) {
    auto dP = diff_impl::diff(P, E.x, E.p);
    return rules::simplify(E.p.mul({k, E.p.add({E.p.mul({E.x, dP->value}), E.p.mul({E.n(-2), P})}),
                                    E.q(1, 2), E.pw(P, -1), E.pw(T, -1)}),
                           E.p).value;
  };
  struct Case {
    ExprId B, P;
    std::vector<std::pair<double, double>> intervals;
  };
  const ExprId xm = E.poly({-1, 0, 1}), xp = E.poly({1, 0, 1});
  const Case cases[] = {
      // (x² − 1)/((x² + 1)·√(x⁴ + 1)) = −(1/√2)·atan(√2·x/√(x⁴ + 1))'.
      {E.p.mul({xm, E.pw(xp, -1), E.pw(P4, -1)}), P4, {{-3, 3}}},
      // (x² + 1)/((x² − 1)·√(x⁴ + 1)): places over x = ±1 with y = ±√2.
      {E.p.mul({xp, E.pw(xm, -1), E.pw(P4, -1)}), P4, {{1.02, 4}, {-0.98, 0.98}, {-4, -1.02}}},
      // 3·(the same) + (x·√(x⁴ + 1))'/√(x⁴ + 1)·√(x⁴ + 1): a log and an algebraic part.
      {E.p.add({E.p.mul({E.n(3), xp, E.pw(xm, -1), E.pw(P4, -1)}), E.p.mul({E.poly({1, 0, 0, 0, 3}), E.pw(P4, -1)})}),
       P4, {{1.02, 4}, {-0.98, 0.98}}},
      {weight(P6a, E.pw(xm, 3), E.q(-3, 2)), P6a, {{1.02, 3}, {-3, -1.02}}},
      {weight(P6b, E.pw(xp, 3), E.n(5)), P6b, {{-3, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<RewriteStep> steps;
    const ExprId r = E.sqrt(c.P);
    auto F = genus_zero::integrate_weighted_sqrt(c.B, c.P, r, E.x, E.p, steps);
    ASSERT_TRUE(F) << E.str(c.B) << ": " << F.error().message();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().rule, "alg_pseudo_elliptic_log") << E.str(*F);
    for (const auto& [lo, hi] : c.intervals) {
      expect_differentiates_back(E, *F, E.p.mul({c.B, r}), lo, hi);
      for (int i = 0; i <= 10; ++i) {
        const double t = lo + (hi - lo) * i / 10.0;
        auto v = jit::eval_univariate(*F, E.x, E.p, t);
        EXPECT_TRUE(v && std::isfinite(*v)) << "F not real at " << t << ": " << E.str(*F);
      }
    }
  }
}

TEST(WeightedSqrt, EngineAnswersDifferentiateBack) {
  Env E;
  struct Case {
    ExprId f;
    double lo, hi;
  };
  const ExprId q1 = E.poly({1, 0, 1});
  const Case cases[] = {
      {E.p.mul({E.poly({0, 0, 0, 1}), E.sqrt(q1)}), -4, 4},
      {E.p.mul({E.poly({0, 0, 1}), E.sqrt(E.poly({-1, 0, 1}))}), 1.05, 4},
      {E.p.mul({E.poly({1, 0, 0, 0, 1}), E.p.pow(E.sqrt(E.poly({3, 2, -1})), E.n(-1))}), -0.95, 2.95},
      {E.p.mul({E.pw(E.poly({-2, -3, 2}), -1), E.sqrt(E.poly({-2, -3, 2}))}), 2.05, 5},
      {E.p.mul({E.poly({0, 0, 1}), E.sqrt(E.poly({1, 0, 0, 1}))}), -0.9, 3},
  };
  for (const Case& c : cases) {
    auto r = integrate::integrate(c.f, E.x, E.p);
    ASSERT_TRUE(r) << E.str(c.f) << ": " << r.error().message();
    expect_differentiates_back(E, r->derived.value, c.f, c.lo, c.hi);
  }
}

}  // namespace
}  // namespace tessaryn::weighted_test

namespace tessaryn::weighted_test {
namespace {

// A step budget that runs out inside the route is reported as the budget's
// own refusal, never as a decline or a verdict.
TEST(WeightedSqrt, BudgetStopsAreBudgetErrors) {
  Env E;
  struct Case {
    ExprId B, P;
  };
  const Case cases[] = {
      {E.pw(E.x, 250), E.poly({3, 2, -1})},                      // quadratic reduction, 252 unknowns
      {E.pw(E.x, 200), E.poly({3, 2})},                          // polynomial weight on a linear radicand
      {E.pw(E.x, 300), E.poly({1, 0, 0, 1})},                    // algebraic part of x^300·√(x³ + 1)
  };
  int stopped = 0;
  for (const Case& c : cases) {
    for (std::uint64_t steps_allowed : {1ull, 5ull, 40ull}) {
      budget::push_budget(budget::Budget{.max_steps = steps_allowed});
      std::vector<RewriteStep> steps;
      auto F = genus_zero::integrate_weighted_sqrt(c.B, c.P, E.sqrt(c.P), E.x, E.p, steps);
      budget::pop_budget();
      auto left = budget::take_refusal();
      if (F) continue;  // finished within the allowance
      EXPECT_NE(F.error().kind(), IntegrationError::Kind::NonElementary) << E.str(c.B);
      EXPECT_TRUE(F.error().budget_refusal() != nullptr || left.has_value())
          << E.str(c.B) << " with " << steps_allowed << " steps: " << F.error().message();
      ++stopped;
    }
  }
  // One step is never enough for these.
  EXPECT_GE(stopped, 3);
}

// Under every step limit the route answers what it answers unstopped, or
// the stop as its value (the refusal left pending): the quadratic reduction
// through its power P^j, radicands with a square factor, read on
// w = √P/S through the closed forms and through the nested integrator, and
// the pseudo-elliptic search of a quartic radicand; and the weights that the
// linear and quadratic reductions decline after dividing them by powers of
// the radicand (the same decline, or the stop met in a division).
TEST(WeightedSqrt, StopsOfTheReductionsAreTheirValue) {
  Env E;
  const ExprId P4 = E.poly({1, 0, 0, 0, 1});
  const ExprId xm = E.poly({-1, 0, 1}), xp = E.poly({1, 0, 1});
  const ExprId Pq = E.poly({3, 2, -1});
  const ExprId Pa = E.p.mul({E.pw(E.poly({-2, 1}), 2), E.poly({1, 0, -1})});  // (x − 2)²(1 − x²)
  const ExprId Pb = E.p.mul({E.pw(E.poly({1, 1}), 3), E.poly({-2, 1})});     // (x + 1)³(x − 2)
  const ExprId Pl = E.poly({1, 1});  // x + 1
  struct Case {
    ExprId B, P;
    std::uint64_t dense;
    bool answered;
  };
  const Case cases[] = {
      {E.p.mul({E.pw(E.x, 3), E.pw(Pq, -3)}), Pq, 40, true},
      {E.p.mul({E.poly({-2, 1}), E.pw(Pa, -1)}), Pa, 40, true},
      {E.p.mul({E.x, E.pw(Pb, -1)}), Pb, 200, true},
      {E.p.mul({xm, E.pw(xp, -1), E.pw(P4, -1)}), P4, 200, true},
      {E.p.mul({xp, E.pw(xm, -1), E.pw(P4, -1)}), P4, 200, true},
      {E.p.mul({E.pw(Pl, 3), E.pw(E.poly({3, 1}), -1)}), Pl, 40, false},
      {E.p.mul({E.pw(Pq, 2), E.pw(E.poly({-5, 1}), -1)}), Pq, 40, false},
  };
  for (const Case& c : cases) {
    auto call = [&] {
      std::vector<RewriteStep> steps;
      return genus_zero::integrate_weighted_sqrt(c.B, c.P, E.sqrt(c.P), E.x, E.p, steps);
    };
    if (c.answered) {
      ASSERT_TRUE(call()) << E.str(c.B) << ": " << call().error().message();
    } else {
      ASSERT_FALSE(call()) << E.str(c.B);
      EXPECT_EQ(call().error().code(), "E-INT-001") << E.str(c.B) << ": " << call().error().message();
    }
    const int stops =
        testing_support::expect_the_answer_or_the_stop(c.dense, call, [](ExprId a, ExprId b) { return a == b; });
    EXPECT_GE(stops, 1) << E.str(c.B);
  }
}

}  // namespace
}  // namespace tessaryn::weighted_test
