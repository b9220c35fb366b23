// The tower field K(θ) and its radical extensions: normal forms, the
// derivation, exact linear systems, the verified ansatz with its own step
// share per call, the residue criterion, and the radical entry cases
// of the Risch stage (answers differentiated back and compared as 128-bit
// balls at 20 random points).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ball/eval.h"
#include "budget/budget.h"
#include "diff/diff.h"
#include "integrate/engine.h"
#include "integrate/risch/tower_poly.h"
#include "integrate/tower/common.h"
#include "integrate/tower/radical_tower.h"
#include "kernel/display.h"
#include "../../support/pool_fixture.h"
#include "../../support/antiderivative_check.h"
#include "../../support/budget_stops.h"

namespace tessaryn {
namespace {

using tower_field::StepGuard;

RatFn poly(std::vector<Rational> c) { return RatFn::make(std::move(c), {Rational(1, 1)}); }
RatFn frac(std::vector<Rational> n, std::vector<Rational> d) { return RatFn::make(std::move(n), std::move(d)); }
Rational q(long a, long b = 1) { return Rational(a, b); }
RatFn c(long a, long b = 1) { return poly({q(a, b)}); }
const RatFn X = poly({q(0), q(1)});
TExpr T() { return TExpr::generator(); }
TExpr B(const RatFn& r) { return TExpr::from_base(r); }

const TowerDerivation kExp{TowerDerivation::Kind::Exp, c(1)};                  // θ = eˣ
const TowerDerivation kLog{TowerDerivation::Kind::Log, frac({q(1)}, {q(0), q(1)})};  // θ = log x

TEST(TowerField, NormalFormIsUnique) {
  EXPECT_TRUE(TExpr::make({}, {c(0), c(2)}).is_zero());
  EXPECT_EQ(TExpr::make({}, {c(0), c(2)}).den, TPoly{c(1)});
  EXPECT_TRUE(TExpr::make({c(0), c(0)}, {c(5)}).is_zero());
  EXPECT_EQ(TExpr::make({c(2)}, {c(4)}).num, TPoly{c(1, 2)});
  // x·θ / (2x·θ) = 1/2.
  TExpr h = TExpr::make({c(0), X}, {c(0), RatFn::mul(c(2), X)});
  EXPECT_EQ(h.num, TPoly{c(1, 2)});
  EXPECT_EQ(h.den, TPoly{c(1)});
  // 1/(x + θ/x) = x/(x² + θ): monic denominator.
  TExpr m = TExpr::make({c(1)}, {X, frac({q(1)}, {q(0), q(1)})});
  EXPECT_EQ(m.num, TPoly{X});
  EXPECT_EQ(m.den, (TPoly{poly({q(0), q(0), q(1)}), c(1)}));
  // Sums and products cancel to the same representation.
  EXPECT_TRUE(TExpr::add(T(), TExpr::neg(T())).is_zero());
  EXPECT_EQ(TExpr::mul(T(), *TExpr::recip(T())), TExpr::one());
  EXPECT_FALSE(TExpr::recip(TExpr{}).has_value());
  TExpr a = TExpr::add(B(X), TExpr::mul(T(), T()));
  TExpr b = TExpr::make({c(1), c(0), c(1)}, {c(1)});
  EXPECT_EQ(TExpr::mul(TExpr::add(a, b), *TExpr::recip(TExpr::add(b, a))), TExpr::one());
  EXPECT_EQ(tower_field::monomial(2, 1, q(3)).num, (TPoly{c(0), c(0), poly({q(0), q(3)})}));
  // 1/(xθ + 1): its full denominator is xθ + 1 itself.
  TExpr r = *TExpr::recip(TExpr::make({c(1), X}, {c(1)}));
  EXPECT_EQ(r.num, TPoly{frac({q(1)}, {q(0), q(1)})});
  EXPECT_EQ(tower_field::full_denominator(r).num, (TPoly{c(1), X}));
  EXPECT_EQ(tower_field::degree_bound(TExpr{}, TExpr{}, -1), 2u);
  EXPECT_EQ(tower_field::degree_bound(TExpr::mul(B(poly({q(0), q(0), q(1)})), T()), TExpr::one(), 1), 5u);
}

TEST(TowerField, DerivationFollowsTheGenerator) {
  EXPECT_EQ(TExpr::derivative(kExp, T()), T());
  EXPECT_EQ(TExpr::derivative(kExp, *TExpr::recip(T())), TExpr::neg(*TExpr::recip(T())));
  EXPECT_EQ(TExpr::derivative(kLog, T()), B(kLog.delta));
  // Log: D(θ²) = 2θ/x.
  EXPECT_EQ(TExpr::derivative(kLog, TExpr::mul(T(), T())).num, (TPoly{c(0), frac({q(2)}, {q(0), q(1)})}));
  EXPECT_EQ(TExpr::derivative(kExp, B(frac({q(1)}, {q(0), q(1)}))), B(frac({q(-1)}, {q(0), q(0), q(1)})));
  EXPECT_TRUE(TExpr::derivative(kLog, B(c(7))).is_zero());
  EXPECT_FALSE(TExpr::log_derivative(kExp, TExpr{}).has_value());
  EXPECT_EQ(*TExpr::log_derivative(kExp, T()), B(c(1)));
  // The quotient rule against the product rule on a random-looking element.
  TExpr u = TExpr::make({X, c(2), c(1)}, {c(3), c(0), c(1)});
  TExpr v = TExpr::make({c(1), X}, {X, c(1)});
  for (const TowerDerivation& d : {kExp, kLog})
    EXPECT_EQ(TExpr::derivative(d, TExpr::mul(u, v)),
              TExpr::add(TExpr::mul(TExpr::derivative(d, u), v), TExpr::mul(u, TExpr::derivative(d, v))));
}

TEST(TowerField, ExactLinearSystems) {
  StepGuard g;
  using Rows = tower_field::RationalRows;
  auto s = tower_field::solve_rational_system(Rows{{q(0), q(1)}, {q(1), q(0)}}, {q(2), q(3)}, 2, g);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (std::vector<Rational>{q(3), q(2)}));
  s = tower_field::solve_rational_system(Rows{{q(1), q(1)}}, {q(1)}, 2, g);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (std::vector<Rational>{q(1), q(0)}));
  EXPECT_FALSE(tower_field::solve_rational_system(Rows{{q(1), q(2)}, {q(1), q(2)}}, {q(1), q(2)}, 2, g));
  EXPECT_FALSE(tower_field::solve_rational_system(Rows{{}}, {q(1)}, 0, g));
  // θ/x·c = 2θ/x.
  TExpr e = TExpr::mul(T(), B(frac({q(1)}, {q(0), q(1)})));
  auto sys = tower_field::build_linear_system(std::vector<TExpr>{e}, TExpr::mul(B(c(2)), e), g);
  ASSERT_TRUE(sys);
  ASSERT_EQ(sys->first.size(), 1u);
  EXPECT_EQ(sys->second, std::vector<Rational>{q(2)});
  // A guard refuses once its share is used.
  StepGuard small(3);
  EXPECT_TRUE(small.step());
  EXPECT_TRUE(small.step());
  EXPECT_TRUE(small.step());
  EXPECT_FALSE(small.step());
}

TEST(TowerField, AnsatzAnswersAreExactAndEachCallHasItsOwnShare) {
  // Exp, δ = 1: D(y) = x·θ gives (x − 1)·θ; θ/x has no answer (Ei).
  auto y = tower_field::solve_rde_ansatz(kExp, TExpr{}, TExpr::mul(B(X), T()), false, 0);
  ASSERT_TRUE(y);
  EXPECT_EQ(*y, TExpr::mul(B(poly({q(-1), q(1)})), T()));
  // Many unsolvable calls in a row do not starve a later solvable one.
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(tower_field::solve_rde_ansatz(kExp, TExpr{}, TExpr::mul(T(), B(frac({q(1)}, {q(0), q(1)}))), false, 0));
  // Log, δ = 1/x: D(y) = θ/x gives θ²/2.
  TExpr g = TExpr::mul(T(), B(kLog.delta));
  y = tower_field::solve_rde_ansatz(kLog, TExpr{}, g, false, 0);
  ASSERT_TRUE(y);
  EXPECT_EQ(*y, TExpr::mul(B(c(1, 2)), TExpr::mul(T(), T())));
  // y' + f·y = g with f = 1/(2(θ+1))·θ (the equation of exp(x)·√(eˣ+1)).
  TExpr f = TExpr::mul(B(c(1, 2)), TExpr::mul(T(), *TExpr::recip(TExpr::add(T(), TExpr::one()))));
  y = tower_field::solve_rde_ansatz(kExp, f, T(), false, 0);
  ASSERT_TRUE(y);
  EXPECT_EQ(TExpr::add(TExpr::derivative(kExp, *y), TExpr::mul(f, *y)), T());
  // A cancelled run answers nothing and leaves the refusal for the caller.
  budget::request_cancel();
  EXPECT_FALSE(tower_field::solve_rde_ansatz(kExp, TExpr{}, T(), false, 0));
  budget::clear_cancel();
  EXPECT_TRUE(budget::take_refusal().has_value());
}

TEST(RadicalExtension, ArithmeticDerivationAndEquation) {
  const RadicalExt e = RadicalExt::make(kExp, T(), 2);  // y = e^(x/2)
  const TExpr one = TExpr::one();
  EXPECT_EQ(e.mul({one, one}, {one, one}), (RadicalExt::Elem{TExpr::add(one, T()), B(c(2))}));
  EXPECT_EQ(e.mul(e.mul({TExpr{}, one}, {TExpr{}, one}), {TExpr{}, one}), (RadicalExt::Elem{TExpr{}, T()}));
  const RadicalExt e3 = RadicalExt::make(kExp, T(), 3);
  EXPECT_EQ(e3.mul({TExpr{}, TExpr{}, one}, {TExpr{}, TExpr{}, one}), (RadicalExt::Elem{TExpr{}, T()}));
  EXPECT_EQ(tower_field::radical_mul(T(), 3, std::vector<TExpr>{TExpr{}, TExpr{}, one},
                                     std::vector<TExpr>{TExpr{}, TExpr{}, one}),
            (std::vector<TExpr>{TExpr{}, T(), TExpr{}}));
  EXPECT_EQ(e.derivative({TExpr{}, one}), (RadicalExt::Elem{TExpr{}, B(c(1, 2))}));
  EXPECT_TRUE(e.derivative({B(c(5))}).empty());
  EXPECT_TRUE(RadicalExt::eq({one, TExpr{}}, {one}));
  EXPECT_TRUE(RadicalExt::add({one}, {TExpr::neg(one)}).empty());
  // ∫y = 2y.
  auto y = e.solve_rde({}, {TExpr{}, one});
  ASSERT_TRUE(y);
  EXPECT_EQ(*y, (RadicalExt::Elem{TExpr{}, B(c(2))}));
  // F with two components: one ansatz over both; D(Y) + y·Y = G for Y = x·y.
  const RadicalExt::Elem F{TExpr{}, one}, Y{TExpr{}, B(X)};
  const RadicalExt::Elem G = RadicalExt::add(e.derivative(Y), e.mul(F, Y));
  auto z = e.solve_rde(F, G);
  ASSERT_TRUE(z);
  EXPECT_TRUE(RadicalExt::eq(RadicalExt::add(e.derivative(*z), e.mul(F, *z)), G));
  // Two components of F over y² = θ + 1.
  const RadicalExt e1 = RadicalExt::make(kExp, TExpr::add(T(), one), 2);
  const RadicalExt::Elem F1{B(X), one};
  const RadicalExt::Elem Y1{B(X), TExpr::mul(T(), T())};
  const RadicalExt::Elem G1 = RadicalExt::add(e1.derivative(Y1), e1.mul(F1, Y1));
  auto z1 = e1.solve_rde(F1, G1);
  ASSERT_TRUE(z1);
  EXPECT_TRUE(RadicalExt::eq(*z1, Y1));
  // An ansatz beyond the size limit is declined, not run.
  std::vector<TExpr> big_f(16, one), big_g(16, one);
  EXPECT_FALSE(tower_field::solve_radical_rde_ansatz(kExp, 16, T(), big_f, big_g));
}

TEST(TowerAlgebraicExtension, ProductsAndInverses) {
  const TExpr r = TExpr::add(T(), TExpr::one());
  const TowerAlgExt L = TowerAlgExt::radical(kExp, r, 2);
  const auto y = L.generator();
  EXPECT_EQ(L.mul(y, y), TowerAlgExt::Elem{r});
  auto inv = L.inverse(y);
  ASSERT_TRUE(inv);
  EXPECT_EQ(*inv, (TowerAlgExt::Elem{TExpr{}, *TExpr::recip(r)}));
  EXPECT_FALSE(L.inverse({}).has_value());
  EXPECT_TRUE(L.from_i64(0).empty());
  EXPECT_TRUE(L.add(y, L.mul(L.from_i64(-1), y)).empty());
  EXPECT_EQ(*L.pow(y, 3), (TowerAlgExt::Elem{TExpr{}, r}));
  EXPECT_EQ(*L.pow(y, -2), TowerAlgExt::Elem{*TExpr::recip(r)});
}

struct Fx : testing_support::PoolFixture {
  ExprId ex(ExprId a) { return p.func("exp", {a}); }
  ExprId lg(ExprId a) { return p.func("log", {a}); }
  ExprId sq(ExprId a) { return p.func("sqrt", {a}); }
  // F' against f as 128-bit balls at 20 random points of (lo, hi), all compared.
  void expect_antiderivative(ExprId F, ExprId f, double lo, double hi) {
    testing_support::expect_antiderivative_by_balls(p, x, F, f, {.lo = lo, .hi = hi, .salt = 17, .min_compared = 20});
  }
};

TEST(NumericCheck, DoublesWithBallsBehindThem) {
  Fx f;
  const ExprId x = f.x, E = f.ex(x);
  using tower_integrate::eval_f64;
  EXPECT_NEAR(*eval_f64(f.mul({f.pw(x, f.n(2)), E}), x, 2.0, f.p), 4 * std::exp(2.0), 1e-12);
  auto nan = eval_f64(f.sq(f.add({x, f.n(-3)})), x, 2.0, f.p);
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_TRUE(std::isinf(*eval_f64(f.inv(x), x, 0.0, f.p)));
  EXPECT_FALSE(eval_f64(f.add({x, f.p.symbol("a", Domain::Real)}), x, 1.0, f.p));
  // 2√(eˣ) is an antiderivative of √(eˣ); 3√(eˣ), or one with a free symbol, is not.
  const ExprId g = f.sq(E);
  // The verdict of the check, which must not be a stop here.
  auto verdict = [&](ExprId F, ExprId integrand) {
    auto r = tower_integrate::numeric_check(F, integrand, x, f.p);
    EXPECT_TRUE(r.has_value());
    return r.value_or(false);
  };
  EXPECT_TRUE(verdict(f.mul({f.n(2), g}), g));
  EXPECT_FALSE(verdict(f.mul({f.n(3), g}), g));
  EXPECT_FALSE(verdict(f.mul({f.n(2), g, f.p.symbol("a", Domain::Real)}), g));
  // √(log x) has no real value below x = 1: the points there are passed over.
  const ExprId h = f.mul({f.sq(f.lg(x)), f.inv(x)});
  EXPECT_TRUE(verdict(f.mul({f.p.rational_i32(2, 3), f.pw(f.lg(x), f.p.rational_i32(3, 2))}), h));
  // A stop is the refusal, not a failed check.
  budget::request_cancel();
  auto stopped = tower_integrate::numeric_check(f.mul({f.n(2), g}), g, x, f.p);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind(), budget::BudgetError::Kind::Cancelled);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
}

// The criterion decides only with a proof: a residue that is not a constant.
TEST(ResidueCriterion, ProvesOrGivesNoVerdict) {
  Fx f;
  auto t = tower_integrate::radicand_tower(f.add({f.lg(f.x), f.n(1)}), f.x, f.p);
  auto te = tower_integrate::radicand_tower(f.add({f.ex(f.x), f.n(1)}), f.x, f.p);
  auto t2 = tower_integrate::radicand_tower(f.add({f.ex(f.pw(f.x, f.n(2))), f.n(1)}), f.x, f.p);
  ASSERT_TRUE(t && te && t2);
  const TExpr R = TExpr::add(T(), TExpr::one());  // θ + 1
  const TExpr inv_theta = *TExpr::recip(T());
  const TExpr d8 = TExpr::add(*tower_integrate::texpr_pow(T(), 8), B(c(2)));
  const TExpr theta2 = TExpr::add(T(), B(c(2)));
  struct Case {
    const char* label;
    std::vector<TExpr> a;
    const tower_integrate::TowerContext* ctx;
    std::uint64_t n;
    bool proved;
  };
  const Case cases[] = {
      // Above θ = 0 the places have y = ±1 and D' = 1/x: residues ±x.
      {"sqrt(log x + 1)/log x", {TExpr{}, inv_theta}, &*t, 2, true},
      {"sqrt(log x + 1)/(x log x): residues ±1", {TExpr{}, TExpr::mul(inv_theta, B(kLog.delta))}, &*t, 2, false},
      {"D shares a factor with R (ramified)", {TExpr{}, *TExpr::recip(R)}, &*t, 2, false},
      {"no θ in D", {TExpr{}, B(X)}, &*t, 2, false},
      {"index 12, θ-degree 8: beyond the size limit", {TExpr{}, *TExpr::recip(d8)}, &*t, 12, false},
      {"index 4, θ-degree 8", {TExpr{}, *TExpr::recip(d8)}, &*t, 4, true},
      {"θ | D over an exponential", {TExpr{}, inv_theta}, &*te, 2, false},
      {"(θ + 2) over eˣ: residues ±i/(−2)", {TExpr{}, *TExpr::recip(theta2)}, &*te, 2, false},
      {"(θ + 2) over exp(x²): residues ±i/(−4x)", {TExpr{}, *TExpr::recip(theta2)}, &*t2, 2, true},
      {"(θ + 2)² is not squarefree", {TExpr{}, *TExpr::recip(TExpr::mul(theta2, theta2))}, &*t2, 2, false},
  };
  for (const Case& k : cases) {
    auto r = tower_integrate::fails_residue_criterion(k.a, R, k.ctx->theta, k.n, f.x, f.p);
    ASSERT_TRUE(r.has_value()) << k.label;
    EXPECT_EQ(*r, k.proved) << k.label;
  }
  // A stop is no proof: it is the refusal.
  budget::request_cancel();
  auto stopped = tower_integrate::fails_residue_criterion(cases[0].a, R, t->theta, 2, f.x, f.p);
  budget::clear_cancel();
  (void)budget::take_refusal();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind(), budget::BudgetError::Kind::Cancelled);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
}

TEST(ResidueCriterion, NumeratorsDenominatorsAndTaylorCoefficients) {
  Fx f;
  const ExprId z = f.p.symbol("z", Domain::Complex), y = f.p.symbol("y", Domain::Real);
  auto raw_pow = [&](ExprId b, int k) { return f.p.intern(ExprData::pow(b, f.n(k))); };
  auto raw_mul = [&](std::vector<ExprId> v) { return f.p.intern(ExprData::mul(std::move(v))); };
  // sin(x)/x: sin(x)·1^1 over 1·x^1, nothing cancelled.
  const ExprId sx = f.p.func("sin", {f.x});
  auto [n1, d1] = tower_integrate::numer_denom(raw_mul({sx, raw_pow(f.x, -1)}), f.p);
  EXPECT_EQ(n1, raw_mul({sx, raw_pow(f.n(1), 1)}));
  EXPECT_EQ(d1, raw_mul({f.n(1), raw_pow(f.x, 1)}));
  // 1/x + 1/y: a numerator equal to y + x over x·y.
  const ExprId e = f.p.intern(ExprData::add({raw_pow(f.x, -1), raw_pow(y, -1)}));
  auto [n2, d2] = tower_integrate::numer_denom(e, f.p);
  for (double xv : {0.5, 2.0}) {
    BallContext ctx;
    ctx.bindings.insert_or_assign(f.x, ArbBall::exact_f64(xv, 128));
    ctx.bindings.insert_or_assign(y, ArbBall::exact_f64(3.0, 128));
    auto vn = ArbBall::eval_expr(ctx, n2, f.p), vd = ArbBall::eval_expr(ctx, d2, f.p);
    ASSERT_TRUE(vn && vd);
    EXPECT_NEAR(vn->lower_f64(), xv + 3.0, 1e-12);
    EXPECT_NEAR(vd->lower_f64(), xv * 3.0, 1e-12);
  }
  // z² + 3z + 5: 5, 3, 1; with m = 1: 5, 3.
  const ExprId g = f.add({f.pw(z, f.n(2)), f.mul({f.n(3), z}), f.n(5)});
  EXPECT_EQ(tower_integrate::taylor_coefficients(g, z, 2, f.p), (std::vector<ExprId>{f.n(5), f.n(3), f.n(1)}));
  EXPECT_EQ(tower_integrate::taylor_coefficients(g, z, 1, f.p), (std::vector<ExprId>{f.n(5), f.n(3)}));
  // z¹³·x: the last coefficient divides by 13! = 6227020800 (beyond 32 bits).
  auto c13 = tower_integrate::taylor_coefficients(f.mul({f.pw(z, f.n(13)), f.x}), z, 13, f.p);
  ASSERT_TRUE(c13.has_value());
  ASSERT_EQ(c13->size(), 14u);
  EXPECT_EQ((*c13)[13], f.x);
  EXPECT_EQ((*c13)[12], f.n(0));
}

// The readers and solvers that answer a budget stop as the refusal: under
// every way of stopping, each answers the refusal left pending, never "not
// such an expression", "no solution" or a partial list.
TEST(TowerReaders, StopsAreTheRefusal) {
  Fx f;
  std::vector<ExprId> powers;
  for (int k = 1; k <= 40; ++k) powers.push_back(f.pw(f.x, f.n(k)));
  const ExprId many_terms = f.add(powers);  // 40 operations: the 16th polls
  const ExprId theta = f.lg(f.x);
  const ExprId product = f.mul({f.add({theta, f.n(1)}), f.add({theta, f.x})});  // read after expanding
  const ExprId z = f.p.symbol("z", Domain::Complex);
  const ExprId g = f.add({f.pw(z, f.n(3)), z});
  const RadicalExt radical = RadicalExt::make(kExp, T(), 2);
  const std::vector<TExpr> F2{TExpr{}, TExpr::one()};
  const std::vector<TExpr> G2 = RadicalExt::add(radical.derivative({TExpr{}, B(X)}), radical.mul(F2, {TExpr{}, B(X)}));
  // 3000 exponentials in a sum, x·eˣ beside a radical of eˣ + 1 and 3000
  // powers of x: the walks visit more nodes than one poll's stretch.
  std::vector<ExprId> exps, with_radical{f.sq(f.add({f.ex(f.x), f.n(1)}))};
  for (int k = 1; k <= 3000; ++k) {
    exps.push_back(f.ex(f.mul({f.n(k), f.x})));
    with_radical.push_back(f.mul({f.n(k), f.pw(f.x, f.n(k))}));
  }
  const ExprId many_exps = f.add(exps);
  const ExprId many_powers = f.add(with_radical);
  const ExprId R = f.add({f.ex(f.x), f.n(1)});
  const auto level = tower_integrate::radicand_tower(R, f.x, f.p);
  ASSERT_TRUE(level.has_value());
  const TowerAlgExt ext = TowerAlgExt::radical(level->derivation, TExpr::add(T(), TExpr::one()), 2);
  const ExprId over_ext = f.mul({f.x, f.ex(f.x), f.sq(R)});
  using Call = std::function<std::optional<budget::BudgetError>()>;
  auto refusal = [](auto r) -> std::optional<budget::BudgetError> {
    if (r) return std::nullopt;
    return r.error();
  };
  // A radical entry case answers a stop as its failure carrying the refusal.
  auto case_refusal = [](const RischCaseOutcome& o) -> std::optional<budget::BudgetError> {
    if (o.kind != RischCaseOutcome::Kind::Failed || !o.error || !o.error->budget_refusal()) return std::nullopt;
    return *o.error->budget_refusal();
  };
  const std::vector<std::pair<const char*, Call>> calls = {
      {"generators_or_stop", [&] { return refusal(tower_integrate::detail::generators_or_stop(many_exps, f.x, f.p)); }},
      {"has_generators_or_stop",
       [&] { return refusal(tower_integrate::detail::has_generators_or_stop(many_exps, f.x, f.p)); }},
      {"find_single_radical_or_stop",
       [&] { return refusal(tower_integrate::find_single_radical_or_stop(many_powers, f.x, f.p)); }},
      {"expr_to_ext_or_stop",
       [&] { return refusal(tower_integrate::expr_to_ext_or_stop(over_ext, 2, R, ext, *level, f.x, f.p)); }},
      {"integrate_radical_over_transcendental",
       [&] { return case_refusal(tower_integrate::integrate_radical_over_transcendental(f.sq(f.ex(f.x)), f.x, f.p)); }},
      {"integrate_exp_times_radical",
       [&] {
         return case_refusal(tower_integrate::integrate_exp_times_radical(
             f.mul({f.ex(f.pw(f.x, f.n(2))), f.add({f.mul({f.n(2), f.x, f.sq(f.add({f.ex(f.x), f.n(1)}))}),
                                                    f.mul({f.ex(f.x), f.inv(f.mul({f.n(2), f.sq(f.add({f.ex(f.x), f.n(1)}))}))})})}),
             f.x, f.p));
       }},
      {"qx_fraction_checked", [&] { return refusal(tower_integrate::detail::qx_fraction_checked(many_terms, f.x, f.p)); }},
      {"theta_coefficients", [&] { return refusal(tower_integrate::detail::theta_coefficients(product, theta, f.p)); }},
      {"taylor_coefficients", [&] { return refusal(tower_integrate::taylor_coefficients(g, z, 3, f.p)); }},
      {"poly_coefficients_or_stop", [&] { return refusal(tower::poly_coefficients_or_stop(product, theta, f.p)); }},
      // ∫x·eˣ, ∫y = 2y over y² = eˣ, and D(Y) + y·Y = G for Y = x·y: each
      // solvable, so only a stop makes them answer no solution.
      {"solve_rde_ansatz_or_stop",
       [&] { return refusal(tower_field::solve_rde_ansatz_or_stop(kExp, TExpr{}, TExpr::mul(B(X), T()), false, 0)); }},
      {"solve_rde_or_stop", [&] { return refusal(radical.solve_rde_or_stop({}, {TExpr{}, TExpr::one()})); }},
      {"solve_radical_rde_ansatz_or_stop",
       [&] { return refusal(tower_field::solve_radical_rde_ansatz_or_stop(kExp, 2, T(), F2, G2)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
}

TEST(RadicalEntryCases, AnswersDifferentiateBack) {
  Fx f;
  const ExprId x = f.x, E = f.ex(x), Lg = f.lg(x);
  const ExprId E1 = f.add({E, f.n(1)});
  struct Case {
    ExprId integrand;
    std::string rule;
    double lo, hi;
  };
  const std::vector<Case> table = {
      {f.sq(E), "risch_radical_over_transcendental", 0.15, 2.5},
      // a y-free part integrated by the engine, beside the radical part
      {f.add({f.mul({x, E}), f.inv(f.add({E, f.n(2)})), f.mul({f.n(3), f.sq(E)})}), "risch_radical_over_transcendental",
       0.15, 2.5},
      {f.mul({E, f.sq(E1)}), "risch_radical_over_transcendental", 0.15, 2.5},
      {f.mul({E, f.inv(f.sq(E1))}), "risch_radical_over_transcendental", 0.15, 2.5},
      {f.mul({f.pw(E, f.n(2)), f.pw(E1, f.p.rational_i32(-1, 3))}), "risch_radical_over_transcendental", 0.15, 2.5},
      {f.mul({f.sq(Lg), f.inv(x)}), "risch_radical_over_transcendental", 1.2, 3.5},
      {f.mul({f.ex(f.pw(x, f.n(2))),
              f.add({f.mul({f.n(2), x, f.sq(E1)}), f.mul({E, f.inv(f.mul({f.n(2), f.sq(E1)}))})})}),
       "risch_exp_times_radical_over_tower", 0.15, 2.5},
      {f.sq(E1), "risch_radical_over_exp_subst", 0.15, 2.5},
      {f.inv(f.sq(f.add({f.ex(f.mul({f.n(2), x})), f.n(1)}))), "risch_radical_over_exp_subst", 0.15, 2.5},
      // asinh(log x), and ∫ sqrt(t² + 1) dt at t = log x
      {f.inv(f.mul({x, f.sq(f.add({f.pw(Lg, f.n(2)), f.n(1)}))})), "risch_radical_over_log_subst", 0.2, 3.0},
      {f.mul({f.sq(f.add({f.pw(Lg, f.n(2)), f.n(1)})), f.inv(x)}), "risch_radical_over_log_subst", 0.2, 3.0},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(f.text(c.integrand));
    auto r = integrate::integrate(c.integrand, x, f.p);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE(r->derived.log.steps.empty());
    EXPECT_EQ(r->derived.log.steps.front().rule, c.rule);
    f.expect_antiderivative(r->derived.value, c.integrand, c.lo, c.hi);
  }
}

// Under every step limit the engine answers an integrand of a radical entry
// case, or of a polynomial in one logarithm times an exponential, with the
// unstopped answer or the stop carrying the refusal left pending.
TEST(RadicalEntryCases, StepLimitsGiveTheAnswerOrTheStop) {
  Fx f;
  const ExprId x = f.x, E = f.ex(x), E1 = f.add({E, f.n(1)}), Lg = f.lg(x);
  struct Case {
    const char* what;
    ExprId integrand;
  };
  const Case cases[] = {
      {"sqrt(e^x)", f.sq(E)},
      {"e^(x^2) times a radical of e^x + 1",
       f.mul({f.ex(f.pw(x, f.n(2))), f.add({f.mul({f.n(2), x, f.sq(E1)}), f.mul({E, f.inv(f.mul({f.n(2), f.sq(E1)}))})})})},
      {"e^x (log x + 1/x)", f.mul({E, f.add({Lg, f.inv(x)})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  400, [&] { return integrate::integrate(c.integrand, x, f.p); },
                  [](const auto& u, const auto& v) { return u.derived.value == v.derived.value; }),
              0);
  }
}

TEST(RadicalEntryCases, ShapesOutsideACaseAreNotApplicable) {
  Fx f;
  const ExprId x = f.x, E = f.ex(x), E1 = f.add({E, f.n(1)});
  using tower_integrate::integrate_exp_times_radical;
  using tower_integrate::integrate_radical_over_transcendental;
  using radical_subst::integrate_radical_over_exp;
  auto na = [&](RischCaseOutcome o) { return o.kind == RischCaseOutcome::Kind::NotApplicable; };
  // Two different radicals; a radicand with two levels; a level argument that is not a polynomial.
  const ExprId two = f.add({f.sq(E1), f.sq(f.add({E, f.n(2)}))});
  EXPECT_TRUE(na(integrate_radical_over_transcendental(two, x, f.p)));
  EXPECT_TRUE(na(integrate_radical_over_exp(two, x, f.p)));
  EXPECT_TRUE(na(integrate_radical_over_transcendental(f.sq(f.add({E, f.lg(x)})), x, f.p)));
  EXPECT_TRUE(na(integrate_radical_over_transcendental(f.sq(f.add({f.ex(f.inv(x)), f.n(1)})), x, f.p)));
  // √(1 + e^(x²)): the exponent is not a rational multiple of x.
  EXPECT_TRUE(na(integrate_radical_over_exp(f.sq(f.add({f.ex(f.pw(x, f.n(2))), f.n(1)})), x, f.p)));
  // exp(d) times a radical needs exactly one further exponential with a polynomial argument.
  const ExprId w1 = f.ex(f.pw(x, f.n(2))), w2 = f.ex(f.pw(x, f.n(3)));
  EXPECT_TRUE(na(integrate_exp_times_radical(f.mul({w1, w2, f.sq(E1)}), x, f.p)));
  EXPECT_TRUE(na(integrate_exp_times_radical(f.sq(E1), x, f.p)));
  // An equation without a solution in K(θ)(y) (the answer needs a logarithm) is not a proof.
  EXPECT_TRUE(na(integrate_exp_times_radical(f.mul({w1, f.inv(f.sq(E1))}), x, f.p)));
  // The substitution t = log(x) needs f·x free of x, and the logarithm in the radicand.
  using radical_subst::integrate_radical_over_log;
  const ExprId Lg = f.lg(x), S = f.sq(f.add({f.pw(Lg, f.n(2)), f.n(1)}));
  EXPECT_TRUE(na(integrate_radical_over_log(f.mul({x, f.inv(S)}), x, f.p)));
  EXPECT_TRUE(na(integrate_radical_over_log(f.mul({Lg, f.inv(f.mul({x, f.sq(f.add({x, f.n(1)}))}))}), x, f.p)));
}

TEST(RadicalEntryCases, ReducedRationalForm) {
  Fx f;
  const ExprId u = f.p.symbol("u", Domain::Real);
  auto at = [&](ExprId e, double t) {
    BallContext ctx;
    ctx.bindings.insert_or_assign(u, ArbBall::exact_f64(t, 128));
    auto v = ArbBall::eval_expr(ctx, e, f.p);
    return v ? 0.5 * (v->lower_f64() + v->upper_f64()) : NAN;
  };
  const ExprId um1 = f.add({u, f.n(-1)});
  // 2u²·(u² − 1)⁻¹·(u − 1)·u⁻¹ = 2u/(u + 1): the common factors cancel.
  const ExprId e = f.mul({f.n(2), f.pw(u, f.n(2)), f.inv(f.add({f.pw(u, f.n(2)), f.n(-1)})), um1, f.inv(u)});
  auto r = radical_subst::as_reduced_rational(e, u, f.p);
  ASSERT_TRUE(r);
  const ExprId want = f.mul({f.n(2), u, f.inv(f.add({u, f.n(1)}))});
  for (double t : {0.3, 2.5, -3.1}) EXPECT_NEAR(at(*r, t), at(want, t), 1e-12);
  // The reduced form has no factor u − 1 left.
  EXPECT_FALSE(f.p.contains_free(*r, um1)) << f.text(*r);
  // A negative rational exponent goes to the denominator and is no polynomial there; a function is none.
  EXPECT_FALSE(radical_subst::as_reduced_rational(f.mul({u, f.pw(u, f.p.rational_i32(-1, 2))}), u, f.p));
  EXPECT_FALSE(radical_subst::as_reduced_rational(f.ex(u), u, f.p));
}

TEST(RadicalEntryCases, VerdictsOnlyWithAProofAndIndicesAreCapped) {
  Fx f;
  const ExprId x = f.x, Lg = f.lg(x);
  auto r = integrate::integrate(f.mul({f.sq(f.add({Lg, f.n(1)})), f.inv(Lg)}), x, f.p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INT-004");
  EXPECT_EQ(r.error(), integrate::IntegrationError::non_elementary(std::string(tower_integrate::kResidueReason)));
  // The same case with the radical's index far beyond the limit: declined at
  // once by the radical cases (never a verdict).
  const ExprId huge = f.p.pow(f.add({f.ex(x), f.n(1)}), f.p.rational_from_mpq_owned(Rational(Integer(1L), Integer(1000000000000L))));
  EXPECT_EQ(tower_integrate::integrate_radical_over_transcendental(huge, x, f.p).kind,
            RischCaseOutcome::Kind::NotApplicable);
  EXPECT_EQ(radical_subst::integrate_radical_over_exp(huge, x, f.p).kind, RischCaseOutcome::Kind::NotApplicable);
  // A cancelled integration is a budget error, not a refusal of the case.
  budget::request_cancel();
  auto o = tower_integrate::integrate_radical_over_transcendental(f.sq(f.ex(x)), x, f.p);
  budget::clear_cancel();
  EXPECT_EQ(o.kind, RischCaseOutcome::Kind::Failed);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code(), "E-BUDGET-003");
  budget::take_refusal();
}

}  // namespace
}  // namespace tessaryn
