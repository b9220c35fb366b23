// Elliptic-integral answers of genus-one square-root integrands: the
// Legendre reduction (by root configuration), the verification domains and
// fit abscissae, the ansatz term builders, and both output routes reached
// through integrate. Antiderivatives are differentiated back numerically
// (central differences of their double values, and ball values of the
// symbolic derivative at 128 bits) and compared with the integrand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ball/ball.h"
#include "budget/budget.h"
#include "ball/eval.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "integrate/algebraic/elliptic/ansatz.h"
#include "integrate/algebraic/elliptic/legendre.h"
#include "integrate/algebraic/elliptic/output.h"
#include "integrate/engine.h"
#include "kernel/display.h"
#include "simplify/engine.h"
#include "../../../support/budget_stops.h"
#include "../../../support/pool_fixture.h"

namespace tessaryn {
namespace {

namespace eo = elliptic_output;
constexpr double kInf = INFINITY;

struct Fx : testing_support::PoolFixture {
  ExprId pw(ExprId b, int e) { return p.pow(b, n(e)); }
  ExprId sqrt(ExprId a) { return p.func("sqrt", {a}); }
  // The polynomial with these integer coefficients (constant term first).
  ExprId poly(const std::vector<int>& c) {
    std::vector<ExprId> t;
    for (std::size_t i = 0; i < c.size(); ++i)
      if (c[i] != 0) t.push_back(i == 0 ? n(c[i]) : p.mul({n(c[i]), pw(x, static_cast<int>(i))}));
    return p.add(std::move(t));
  }
  double at(ExprId e, double t) {
    jit::BindingMap b;
    b.insert_or_assign(x, t);
    jit::MemoTable m;
    auto v = jit::eval_f64(e, b, p, m);
    return v ? *v : NAN;
  }
  // d/dx F by central differences.
  double slope(ExprId F, double t) {
    const double h = 1e-6 * (std::fabs(t) + 1);
    return (at(F, t + h) - at(F, t - h)) / (2 * h);
  }
  // F' = f at every point given (where f is finite): by central
  // differences of F, and by a 128-bit ball of simplify(diff F) - f at the
  // point; the number of points compared.
  int expect_antiderivative(ExprId F, ExprId f, const std::vector<double>& pts) {
    auto dF = diff_impl::diff(F, x, p);
    EXPECT_TRUE(dF.has_value()) << text(F);
    if (!dF) return 0;
    const ExprId R = rules::simplify(p.add({dF->value, p.mul({n(-1), f})}), p).value;
    int compared = 0;
    for (double t : pts) {
      const double want = at(f, t);
      if (!std::isfinite(want)) continue;
      EXPECT_NEAR(slope(F, t), want, 1e-5 * (std::fabs(want) + 1)) << text(F) << " at " << t;
      BallContext ctx;
      ctx.prec = 128;
      ctx.bindings.emplace(x, ArbBall::exact_f64(t, 128));
      auto r = ArbBall::eval_expr(ctx, R, p);
      EXPECT_TRUE(r.has_value()) << text(R) << " at " << t;
      if (r) {
        EXPECT_LT(std::fabs(r->mid().to_double()) + r->rad().to_double(), 1e-25 * (std::fabs(want) + 1))
            << text(R) << " at " << t;
      }
      ++compared;
    }
    return compared;
  }
};

eo::Coeffs doubles(const std::vector<int>& c) { return eo::Coeffs(c.begin(), c.end()); }

// --- the Legendre reduction ---------------------------------------------------

struct FormCase {
  const char* what;
  std::vector<int> coeffs;  // constant term first
  double scale, m, lo, hi;
  std::vector<double> breaks;
  std::vector<double> poles;  // amplitude poles
};

TEST(Legendre, FormsByRootConfiguration) {
  const double r13 = std::sqrt(13.0);
  const std::vector<FormCase> cases = {
      {"x^3 - x, three real roots", {0, -1, 0, 1}, -std::sqrt(2.0), 0.5, 1, kInf, {}, {-1}},
      {"x^3 + 1, one real root and a pair", {1, 0, 0, 1}, std::pow(3.0, -0.25), (2 + std::sqrt(3.0)) / 4, -1, kInf,
       {}, {-1 - std::sqrt(3.0)}},
      {"(x^2 + 1)(x^2 + 4), two pairs", {4, 0, 5, 0, 1}, 0.5, 0.75, -kInf, kInf, {0}, {0}},
      // -4 (x - 2)(x + 1)((x - 1/2)^2 + 1): the scale of the monic case halved.
      {"two real roots and a pair, negative lead", {10, -3, -1, 8, -4}, 1 / r13, 9.0 / 13, -1, 2, {}, {}},
      {"(x-1)(x-2)(x-3)(x-4), four real roots", {24, -50, 35, -10, 1}, 1, 0.75, 2, 3, {}, {1}},
  };
  for (const auto& c : cases) {
    Fx f;
    const std::vector<int>& co = c.coeffs;
    const eo::Coeffs p = doubles(co);
    const int d = static_cast<int>(p.size()) - 1;
    auto form = eo::legendre_form(p.back(), p, d, f.x, f.p);
    ASSERT_TRUE(form.has_value()) << c.what;
    EXPECT_NEAR(form->scale, c.scale, 1e-9) << c.what;
    EXPECT_NEAR(form->m, c.m, 1e-9) << c.what;
    if (std::isfinite(c.lo)) EXPECT_NEAR(form->lo, c.lo, 1e-9) << c.what;
    else EXPECT_EQ(form->lo, c.lo) << c.what;
    if (std::isfinite(c.hi)) EXPECT_NEAR(form->hi, c.hi, 1e-9) << c.what;
    else EXPECT_EQ(form->hi, c.hi) << c.what;
    ASSERT_EQ(form->breaks.size(), c.breaks.size()) << c.what;
    for (std::size_t i = 0; i < c.breaks.size(); ++i) EXPECT_NEAR(form->breaks[i], c.breaks[i], 1e-9) << c.what;
    const auto poles = eo::amplitude_poles(p, d);
    ASSERT_EQ(poles.size(), c.poles.size()) << c.what;
    for (std::size_t i = 0; i < poles.size(); ++i) EXPECT_NEAR(poles[i], c.poles[i], 1e-9) << c.what;
    // s*F(phi, m) differentiates to 1/sqrt(P) at admissible abscissae.
    const ExprId F = f.p.mul({f.p.float_f64(53, form->scale),
                              f.p.func("EllipticF", {form->phi, f.p.float_f64(53, form->m)})});
    const ExprId integrand = f.p.pow(f.sqrt(f.poly(co)), f.n(-1));
    const eo::GateDomain dom = eo::verification_domain(p, eo::cut_of(*form));
    int compared = 0;
    for (double t : dom.points) {
      const double want = 1 / std::sqrt(eo::horner(p, t));
      EXPECT_NEAR(f.slope(F, t), want, 1e-5 * (want + 1)) << c.what << " at " << t << ": " << f.text(form->phi);
      EXPECT_NEAR(f.at(integrand, t), want, 1e-12 * want);
      ++compared;
    }
    EXPECT_GE(compared, 8) << c.what;
  }
}

TEST(Legendre, PiecesOfEveryRealInterval) {
  struct Row {
    const char* what;
    eo::Coeffs p;
    std::vector<std::pair<double, double>> pieces;
  };
  const double r2 = std::sqrt(2.0);
  const std::vector<Row> rows = {
      {"x^3 - x", {0, -1, 0, 1}, {{-1, 0}, {1, kInf}}},
      {"(x-1)(x-2)(x-3)(x-4)", {24, -50, 35, -10, 1}, {{-kInf, 1}, {2, 3}, {4, kInf}}},
      // Jacobi's form: (1 - x^2)(1 - x^2/2) gives asin(x) on (-1, 1).
      {"(1 - x^2)(1 - x^2/2)", {1, 0, -1.5, 0, 0.5}, {{-kInf, -r2}, {-1, 1}, {r2, kInf}}},
      {"x^3 + 1 (one piece)", {1, 0, 0, 1}, {{-1, kInf}}},
  };
  for (const auto& r : rows) {
    Fx f;
    const auto forms = eo::piece_forms(r.p.back(), r.p, static_cast<int>(r.p.size()) - 1, f.x, f.p);
    ASSERT_EQ(forms.size(), r.pieces.size()) << r.what;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const auto& form = forms[i];
      if (std::isfinite(r.pieces[i].first)) EXPECT_NEAR(form.lo, r.pieces[i].first, 1e-9) << r.what;
      else EXPECT_EQ(form.lo, -kInf) << r.what;
      if (std::isfinite(r.pieces[i].second)) EXPECT_NEAR(form.hi, r.pieces[i].second, 1e-9) << r.what;
      else EXPECT_EQ(form.hi, kInf) << r.what;
      const ExprId F = f.p.mul({f.p.float_f64(53, form.scale),
                                f.p.func("EllipticF", {form.phi, f.p.float_f64(53, form.m)})});
      int compared = 0;
      for (double t : eo::verification_domain(r.p, eo::cut_of(form)).points) {
        const double want = 1 / std::sqrt(eo::horner(r.p, t));
        EXPECT_NEAR(f.slope(F, t), want, 1e-5 * (want + 1)) << r.what << " piece " << i << " at " << t;
        ++compared;
      }
      EXPECT_GE(compared, 5) << r.what << " piece " << i;
    }
  }
  Fx f;
  const auto j = eo::piece_forms(0.5, {1, 0, -1.5, 0, 0.5}, 4, f.x, f.p);
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(f.text(j[1].phi), "asin(x)");
  EXPECT_EQ(j[1].m, 0.5);
  EXPECT_EQ(j[1].scale, 1);
}

TEST(Legendre, SineSquaredOfTheAmplitude) {
  // The rational expression of sin^2(phi) that every form carries agrees
  // with sin(phi(t))^2 on its piece, and its level sets hold the point.
  const std::vector<eo::Coeffs> rows = {
      {0, -1, 0, 1},         {24, -50, 35, -10, 1}, {1, 0, -1.5, 0, 0.5}, {1, 0, 0, 1},
      {1, 0, 0, 0, 1},       {4, 0, 5, 0, 1},       {10, -3, -1, 8, -4},  {1, 0, 0, 0, -1},
  };
  for (const auto& p : rows) {
    Fx f;
    const auto forms = eo::piece_forms(p.back(), p, static_cast<int>(p.size()) - 1, f.x, f.p);
    ASSERT_FALSE(forms.empty()) << ::testing::PrintToString(p);
    for (const auto& form : forms) {
      int compared = 0;
      for (double t : eo::verification_domain(p, eo::cut_of(form)).points) {
        const double s = std::sin(f.at(form.phi, t));
        const auto u = eo::sin2_at(form, t);
        ASSERT_TRUE(u) << f.text(form.phi) << " at " << t;
        EXPECT_NEAR(u->real(), s * s, 1e-9) << f.text(form.phi) << " at " << t;
        EXPECT_EQ(u->imag(), 0);
        bool found = false;
        for (double l : eo::level_points(form, s * s)) found = found || std::fabs(l - t) < 1e-6 * (std::fabs(t) + 1);
        EXPECT_TRUE(found) << f.text(form.phi) << " at " << t;
        ++compared;
      }
      EXPECT_GE(compared, 5) << f.text(form.phi);
    }
  }
}

TEST(Legendre, ConfigurationsWithoutForm) {
  struct Row {
    const char* what;
    std::vector<int> c;
  };
  const std::vector<Row> rows = {
      {"two pairs with a negative lead", {-4, 0, -5, 0, -1}},
      {"degree two", {1, 0, 1}},
      {"degree five", {1, 0, 0, 0, 0, 1}},
  };
  for (const auto& r : rows) {
    Fx f;
    const eo::Coeffs p = doubles(r.c);
    EXPECT_FALSE(eo::legendre_form(p.back(), p, static_cast<int>(p.size()) - 1, f.x, f.p).has_value()) << r.what;
  }
}

TEST(Legendre, RootsAndTheirSplit) {
  // (x - 2)(x^2 + 2x + 5): the real root 2 and the pair -1 +- 2i.
  auto roots = eo::complex_roots({-10, 1, 0, 1});
  ASSERT_TRUE(roots.has_value());
  ASSERT_EQ(roots->size(), 3u);
  for (auto z : *roots) EXPECT_LT(std::abs(z * z * z + z - 10.0), 1e-10);
  const eo::RootSplit s = eo::split_roots(*roots);
  ASSERT_EQ(s.reals.size(), 1u);
  EXPECT_NEAR(s.reals[0], 2, 1e-12);
  ASSERT_EQ(s.pairs.size(), 1u);
  EXPECT_NEAR(s.pairs[0].first, -1, 1e-12);
  EXPECT_NEAR(s.pairs[0].second, 2, 1e-12);
  // A root without a conjugate partner is in neither list.
  const eo::RootSplit lone = eo::split_roots({{1, 0.5}, {3, 0}});
  EXPECT_TRUE(lone.pairs.empty());
  EXPECT_EQ(lone.reals, std::vector<double>{3});
  EXPECT_FALSE(eo::complex_roots({}).has_value());
  EXPECT_TRUE(eo::complex_roots({5})->empty());
}

// --- domains --------------------------------------------------------------------

TEST(Domains, CubicWithThreeRealRoots) {
  const eo::Coeffs p = {0, -1, 0, 1};
  const eo::GateDomain dom = eo::verification_domain(p, {{}, 1, kInf});
  std::vector<double> want = {1.1, 1.4, 1.9, 2.6, 3.4, 4.7, 5.3};
  for (double o : {0.0613, 0.1373, 0.2917, 0.6131, 1.2437, 2.5391, 5.1173, 10.241, 20.487}) want.push_back(1 + o);
  EXPECT_EQ(dom.points, want);
  ASSERT_EQ(dom.boxes.size(), 2u);
  EXPECT_DOUBLE_EQ(dom.boxes[0].lo, 1.36);
  EXPECT_DOUBLE_EQ(dom.boxes[0].hi, 4);
  EXPECT_DOUBLE_EQ(dom.boxes[1].lo, 1.68);
  EXPECT_DOUBLE_EQ(dom.boxes[1].hi, 3.68);
  ASSERT_TRUE(dom.in_domain);
  EXPECT_TRUE(dom.in_domain(2));
  EXPECT_FALSE(dom.in_domain(-0.5));  // P > 0 there, but outside [1, oo)
  EXPECT_FALSE(dom.in_domain(1));     // the open end
}

TEST(Domains, BreaksAndFitAbscissae) {
  const eo::Coeffs one = {1};
  // A break at a probe point removes it, and one within the relative 1e-6 too.
  const eo::GateDomain a = eo::verification_domain(one, {{0.3, 1.4 + 1e-7}, -kInf, kInf});
  for (double t : a.points) {
    EXPECT_NE(t, 0.3);
    EXPECT_GT(std::fabs(t - 1.4), 1e-6);
  }
  // The 15 probes left, then 9 offsets below 0.3, 11 fractions of
  // (0.3, 1.4) and 9 offsets above 1.4.
  ASSERT_EQ(a.points.size(), 15u + 9 + 11 + 9);
  EXPECT_DOUBLE_EQ(a.points[15], 0.3 - 0.0613);
  EXPECT_DOUBLE_EQ(a.points[24], 0.3 + (1.4 + 1e-7 - 0.3) * 0.0137);
  EXPECT_DOUBLE_EQ(a.points[35], 1.4 + 1e-7 + 0.0613);
  // Without breaks and finite ends there is no interval table.
  EXPECT_EQ(eo::verification_domain(one, {{}, -kInf, kInf}).points.size(), 17u);
  // Merging keeps one copy of a repeat and ignores points outside (lo, hi).
  const eo::DomainCut m = eo::merge_breaks({{2.0}, 0, 5}, {2.0, 7.0, 1.0, -1.0, NAN});
  EXPECT_EQ(m.breaks, (std::vector<double>{1.0, 2.0}));
  // The unfiltered grid has 73 abscissae from -4.
  const auto grid = eo::fit_abscissae(one, one, {{}, -kInf, kInf});
  ASSERT_EQ(grid.size(), 73u);
  EXPECT_EQ(grid.front(), -4);
  EXPECT_NEAR(grid.back(), 5.864, 1e-9);
  // The denominator's zero and the radicand's negative part are filtered.
  const auto g2 = eo::fit_abscissae({-1, 0, 1}, {0, 1}, {{}, -kInf, kInf});
  for (double t : g2) EXPECT_GT(std::fabs(t), 1);
}

// --- ansatz terms ---------------------------------------------------------------

TEST(Ansatz, PolesPairsAndJumps) {
  // B = (x - 2)/((x - 2)(x + 3)) reduced has the pole -3; a numerator zero
  // at a denominator root drops it.
  EXPECT_EQ(eo::real_poles({1}, {-6, 1, 1}).size(), 2u);
  const auto pl = eo::real_poles({-2, 1}, {-6, 1, 1});  // (x - 2)/((x - 2)(x + 3))
  ASSERT_EQ(pl.size(), 1u);
  EXPECT_NEAR(pl[0], -3, 1e-12);
  Fx f;
  const eo::Coeffs p = {0, -1, 0, 1};
  auto form = eo::legendre_form(1, p, 3, f.x, f.p);
  ASSERT_TRUE(form);
  // A pole at a root of P gets no third-kind term; one at 3 does, with
  // n = 1/sin^2 phi(3) = (3 + 1)/2.
  const auto pairs = testing_support::unstopped(eo::third_kind_pairs({1.0, 3.0}, {-1, 0, 1}, form->phi, f.x, f.p));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_NEAR(pairs[0].n, 2, 1e-12);
}

// --- the routes -----------------------------------------------------------------

struct RouteCase {
  const char* what;
  std::vector<int> P;
  // The integrand is (num/den) * sqrt(P)^e.
  std::vector<int> num, den;
  int e;
  const char* tag;
  std::vector<const char*> names;  // functions the answer holds
};

TEST(Routes, AnswersThroughIntegrate) {
  const std::vector<RouteCase> cases = {
      {"1/sqrt(x^3 - x)", {0, -1, 0, 1}, {1}, {1}, -1, "genus1_elliptic_firstkind_output", {"EllipticF"}},
      {"3/sqrt(x^3 + 1)", {1, 0, 0, 1}, {3}, {1}, -1, "genus1_elliptic_firstkind_output", {"EllipticF"}},
      {"1/sqrt(x^4 + 1)", {1, 0, 0, 0, 1}, {1}, {1}, -1, "genus1_elliptic_firstkind_output", {"EllipticF"}},
      {"1/sqrt((1 - x^2)(1 - x^2/2)) as 2/sqrt((1 - x^2)(2 - x^2))", {2, 0, -3, 0, 1}, {2}, {1}, -1,
       "genus1_elliptic_firstkind_output", {"EllipticF"}},
      {"x/sqrt(x^3 - x)", {0, -1, 0, 1}, {0, 1}, {1}, -1, "genus1_elliptic_higherkind_output", {"EllipticE"}},
      {"sqrt(x^3 - x)", {0, -1, 0, 1}, {1}, {1}, 1, "genus1_elliptic_higherkind_output", {"EllipticE"}},
      {"x^2/sqrt(x^4 - 5x^2 + 4)... (x-1)(x+1)(x-2)(x+2)", {4, 0, -5, 0, 1}, {0, 0, 1}, {1}, -1,
       "genus1_elliptic_higherkind_output", {"EllipticE"}},
  };
  for (const auto& c : cases) {
    Fx f;
    const ExprId P = f.poly(c.P);
    const ExprId f_expr =
        f.p.mul({f.poly(c.num), f.p.pow(f.poly(c.den), f.n(-1)), f.p.pow(f.sqrt(P), f.n(c.e))});
    auto r = integrate::integrate(f_expr, f.x, f.p);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message();
    const ExprId F = r->derived.value;
    bool tagged = false;
    std::string rules;
    for (const auto& s : r->derived.log.steps) {
      tagged = tagged || s.rule == c.tag;
      rules += std::string(s.rule) + " ";
    }
    EXPECT_TRUE(tagged) << c.what << " -> " << f.text(F) << " steps: " << rules;
    const std::string t = f.text(F);
    for (const char* nm : c.names) EXPECT_NE(t.find(nm), std::string::npos) << c.what << " -> " << t;
    const eo::Coeffs p = doubles(c.P);
    auto form = eo::legendre_form(p.back(), p, static_cast<int>(p.size()) - 1, f.x, f.p);
    ASSERT_TRUE(form);
    const auto dom = eo::verification_domain(p, eo::cut_of(*form));
    std::vector<double> pts;
    for (double x : dom.points)
      if (pts.size() < 20) pts.push_back(x);
    EXPECT_GE(f.expect_antiderivative(F, f_expr, pts), 8) << c.what << " -> " << t;
  }
}

TEST(Routes, ThirdKindAnswers) {
  // Weights with finite poles off the roots of P: the answers hold
  // EllipticPi, on every real piece, with the pole cut out of its piece.
  // 2 - 3x^2 + x^4 = 2 (1 - x^2)(1 - x^2/2) (Jacobi's form): the weight
  // 1/(3 - x^2) has n = 1/3 on (-1, 1) and crosses n = 3/2 > 1 on the outer
  // pieces; 1/(1 - 2x^2) crosses n = 2 inside (-1, 1); 1/(1 + x^2) has
  // complex poles with the real n = -1; 1/(4 + x^2) over 1 - x^4 as well.
  const std::vector<RouteCase> cases = {
      {"1/((x - 3) sqrt(x^3 - x))", {0, -1, 0, 1}, {1}, {-3, 1}, -1, "genus1_elliptic_higherkind_output",
       {"EllipticPi"}},
      {"1/((3 - x^2) sqrt(2 - 3x^2 + x^4))", {2, 0, -3, 0, 1}, {1}, {3, 0, -1}, -1,
       "genus1_elliptic_higherkind_output", {"EllipticPi(1/3, asin(x)"}},
      {"1/((1 - 2x^2) sqrt(2 - 3x^2 + x^4))", {2, 0, -3, 0, 1}, {1}, {1, 0, -2}, -1,
       "genus1_elliptic_higherkind_output", {"EllipticPi", "log"}},
      {"1/((1 + x^2) sqrt(2 - 3x^2 + x^4))", {2, 0, -3, 0, 1}, {1}, {1, 0, 1}, -1,
       "genus1_elliptic_higherkind_output", {"EllipticPi(-1, asin(x)"}},
      {"1/((4 + x^2) sqrt(1 - x^4))", {1, 0, 0, 0, -1}, {1}, {4, 0, 1}, -1, "genus1_elliptic_higherkind_output",
       {"EllipticPi(1/5"}},
      // Amplitudes of degree two: the part of 1/(x - c) odd under the
      // involution gives an arctangent or a logarithm.
      {"1/((x - 2) sqrt(1 - x^4))", {1, 0, 0, 0, -1}, {1}, {-2, 1}, -1, "genus1_elliptic_higherkind_output",
       {"EllipticPi", "atan"}},
      {"1/((x - 1/2) sqrt(1 - x^4))", {1, 0, 0, 0, -1}, {2}, {-1, 2}, -1, "genus1_elliptic_higherkind_output",
       {"EllipticPi", "log"}},
      {"1/((x + 2) sqrt(x^3 + 1))", {1, 0, 0, 1}, {1}, {2, 1}, -1, "genus1_elliptic_higherkind_output",
       {"EllipticPi", "atan"}},
      // Complex poles at roots of P (second kind): sqrt(P)/q terms with E or F.
      {"1/((1 + x^2) sqrt(1 - x^4))", {1, 0, 0, 0, -1}, {1}, {1, 0, 1}, -1, "genus1_elliptic_higherkind_output",
       {"EllipticE"}},
      {"1/((1 + x^2) sqrt(x^3 + x))", {0, 1, 0, 1}, {1}, {1, 0, 1}, -1, "genus1_elliptic_higherkind_output",
       {"EllipticF"}},
  };
  for (const auto& c : cases) {
    Fx f;
    const ExprId P = f.poly(c.P);
    const ExprId B = f.p.mul({f.poly(c.num), f.p.pow(f.poly(c.den), f.n(-1))});
    const ExprId f_expr = f.p.mul({B, f.p.pow(f.sqrt(P), f.n(c.e))});
    auto r = integrate::integrate(f_expr, f.x, f.p);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message();
    const ExprId F = r->derived.value;
    bool tagged = false;
    for (const auto& s : r->derived.log.steps) tagged = tagged || s.rule == c.tag;
    const std::string t = f.text(F);
    EXPECT_TRUE(tagged) << c.what << " -> " << t;
    for (const char* nm : c.names) EXPECT_NE(t.find(nm), std::string::npos) << c.what << " -> " << t;
    const eo::Coeffs p = doubles(c.P), den = doubles(c.den);
    for (const auto& form : eo::piece_forms(p.back(), p, static_cast<int>(p.size()) - 1, f.x, f.p)) {
      std::vector<double> pts;
      for (double x : eo::verification_domain(p, eo::cut_of(form)).points)
        if (pts.size() < 20 && std::fabs(eo::horner(den, x)) > 0.05) pts.push_back(x);
      EXPECT_GE(f.expect_antiderivative(F, f_expr, pts), 8) << c.what << " on [" << form.lo << ", " << form.hi << "]";
    }
  }
  // The route itself, called with the dispatcher's split B*sqrt(P),
  // B = 1/((x - 3)(x^3 - x)).
  Fx f;
  const ExprId P3 = f.poly({0, -1, 0, 1});
  const ExprId B = f.p.pow(f.p.mul({f.poly({-3, 1}), P3}), f.n(-1));
  const auto out = eo::higher_kind_output(f.n(0), B, P3, f.x, f.p, integrate::gate::genus_one_config());
  ASSERT_TRUE(out.found);
  EXPECT_NE(f.text(out.antiderivative).find("EllipticPi"), std::string::npos);
}

TEST(Routes, ContinuousAcrossAmplitudeBreaks) {
  // The atan amplitude of two complex pairs jumps by pi at its break; the
  // answer must not (its left branch continues the amplitude by pi).
  for (const auto& c : std::vector<std::vector<int>>{{1, 0, 0, 0, 1}, {4, 0, 5, 0, 1}}) {
    Fx f;
    const eo::Coeffs p = doubles(c);
    auto form = eo::legendre_form(p.back(), p, 4, f.x, f.p);
    ASSERT_TRUE(form && form->breaks.size() == 1);
    const double b = form->breaks[0];
    const ExprId integrand = f.p.pow(f.sqrt(f.poly(c)), f.n(-1));
    auto r = integrate::integrate(integrand, f.x, f.p);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const ExprId F = r->derived.value;
    const double h = 1e-6;
    EXPECT_NEAR(f.at(F, b + h), f.at(F, b - h), 1e-5) << f.text(F);
    // F(3) - F(-3) is the integral over [-3, 3] (Simpson, 2000 steps).
    double simpson = 0;
    const int N = 2000;
    for (int i = 0; i <= N; ++i) {
      const double t = -3 + 6.0 * i / N;
      simpson += (i == 0 || i == N ? 1 : (i % 2 ? 4 : 2)) * f.at(integrand, t);
    }
    simpson *= 6.0 / N / 3;
    EXPECT_NEAR(f.at(F, 3) - f.at(F, -3), simpson, 1e-9) << f.text(F);
  }
  // A radicand written as a product of polynomials is read expanded.
  Fx f;
  const ExprId P = f.p.mul({f.poly({1, 0, 1}), f.poly({4, 0, 1})});
  auto r = integrate::integrate(f.p.pow(f.sqrt(P), f.n(-1)), f.x, f.p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_NE(f.text(r->derived.value).find("EllipticF"), std::string::npos);
}

TEST(Routes, Declines) {
  Fx f;
  const ExprId P3 = f.poly({0, -1, 0, 1});
  const auto cfg = integrate::gate::genus_one_config();
  const ExprId inv = f.p.pow(P3, f.n(-1));
  // A non-zero rational part.
  EXPECT_FALSE(eo::first_kind_output(f.n(1), inv, P3, f.x, f.p, cfg).found);
  EXPECT_FALSE(eo::higher_kind_output(f.n(1), inv, P3, f.x, f.p, cfg).found);
  // B*P depends on x: not the first kind.
  EXPECT_FALSE(eo::first_kind_output(f.n(0), f.p.mul({f.x, inv}), P3, f.x, f.p, cfg).found);
  // Degree 2 and 5, and a symbolic coefficient.
  for (ExprId P : {f.poly({1, 0, 1}), f.poly({1, 0, 0, 0, 0, 1}),
                   f.p.add({f.pw(f.x, 3), f.p.symbol("a", Domain::Real)})}) {
    const ExprId B = f.p.pow(P, f.n(-1));
    EXPECT_FALSE(eo::first_kind_output(f.n(0), B, P, f.x, f.p, cfg).found) << f.text(P);
    EXPECT_FALSE(eo::higher_kind_output(f.n(0), B, P, f.x, f.p, cfg).found) << f.text(P);
  }
  // The constant sqrt(2) reaches the answer's factor exactly.
  const ExprId s2 = f.p.pow(f.n(2), f.q(1, 2));
  const auto out = eo::first_kind_output(f.n(0), f.p.mul({s2, inv}), P3, f.x, f.p, cfg);
  ASSERT_TRUE(out.found);
  // (sqrt 2)(-sqrt 2) = -2.
  EXPECT_NE(f.text(out.antiderivative).find("-2"), std::string::npos) << f.text(out.antiderivative);
}


// Under every way of stopping, both outputs answer found = false with the
// budget's stop carrying the refusal left pending; unstopped they answer.
TEST(Routes, BudgetStopIsTheOutcomesStop) {
  const auto cfg = integrate::gate::genus_one_config();
  auto first = [&](Fx& f) {
    const ExprId P3 = f.poly({0, -1, 0, 1});
    return eo::first_kind_output(f.n(0), f.p.pow(P3, f.n(-1)), P3, f.x, f.p, cfg);
  };
  auto higher = [&](Fx& f) {
    const ExprId P3 = f.poly({0, -1, 0, 1});
    return eo::higher_kind_output(f.n(0), f.p.pow(f.p.mul({f.poly({-3, 1}), P3}), f.n(-1)), P3, f.x, f.p, cfg);
  };
  const std::vector<std::pair<const char*, std::function<eo::EllipticOutput(Fx&)>>> outputs{{"first kind", first},
                                                                                             {"higher kind", higher}};
  for (const auto& way : testing_support::stop_ways()) {
    for (const auto& [name, output] : outputs) {
      Fx f;
      way.begin();
      const eo::EllipticOutput out = output(f);
      way.end();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      EXPECT_FALSE(out.found) << name << " " << way.code;
      ASSERT_TRUE(out.stop) << name << " " << way.code;
      EXPECT_EQ(out.stop->code(), way.code) << name;
      EXPECT_EQ(out.stop, pending) << name;
    }
  }
  for (const auto& [name, output] : outputs) {
    Fx f;
    const eo::EllipticOutput out = output(f);
    EXPECT_TRUE(out.found) << name;
    EXPECT_FALSE(out.stop) << name;
  }
}

// Stopped at any step (the simplifier, the conversions, the fit's
// evaluations, the gate, the balls), each output answers its stop carrying
// the refusal left pending, or the answer of the unstopped run: never a
// decline or an answer while a refusal is pending.
TEST(Routes, StepLimitsGiveTheAnswerOrTheStop) {
  const auto cfg = integrate::gate::genus_one_config();
  auto first = [&](Fx& f) {
    const ExprId P3 = f.poly({0, -1, 0, 1});
    return eo::first_kind_output(f.n(0), f.p.pow(P3, f.n(-1)), P3, f.x, f.p, cfg);
  };
  auto higher = [&](Fx& f) {
    const ExprId P3 = f.poly({0, -1, 0, 1});
    return eo::higher_kind_output(f.n(0), f.p.pow(f.p.mul({f.poly({-3, 1}), P3}), f.n(-1)), P3, f.x, f.p, cfg);
  };
  const std::vector<std::pair<const char*, std::function<eo::EllipticOutput(Fx&)>>> outputs{{"first kind", first},
                                                                                             {"higher kind", higher}};
  for (const auto& [name, output] : outputs) {
    uint64_t needed = 0;
    std::string want;
    {
      Fx f;
      budget::push_budget(budget::Budget{.max_steps = uint64_t{1} << 40});
      const eo::EllipticOutput out = output(f);
      needed = budget::current_frame().steps_taken();
      budget::pop_budget();
      ASSERT_TRUE(out.found) << name;
      want = f.text(out.antiderivative);
    }
    int stops = 0;
    for (uint64_t steps = 1; steps <= needed + 1; steps = steps < 64 ? steps + 1 : steps * 9 / 8) {
      Fx f;
      budget::push_budget(budget::Budget{.max_steps = steps});
      const eo::EllipticOutput out = output(f);
      budget::pop_budget();
      const std::optional<budget::BudgetError> pending = budget::take_refusal();
      if (out.stop) {
        ++stops;
        EXPECT_FALSE(out.found) << name << " " << steps;
        EXPECT_EQ(out.stop, pending) << name << " " << steps;
        continue;
      }
      EXPECT_FALSE(pending) << name << " " << steps << ": answered while " << pending->message();
      EXPECT_TRUE(out.found) << name << " " << steps;
      if (out.found) EXPECT_EQ(f.text(out.antiderivative), want) << name << " " << steps;
    }
    EXPECT_GT(stops, 0) << name;
  }
}

}  // namespace
}  // namespace tessaryn
