// The coefficient arithmetic of parametric Gröbner bases: ParamPoly gcd,
// exact division and factors, ParamRatFn normal forms, specialisation, and
// the ordering and collection of conditions.
#include <gtest/gtest.h>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/groebner/parametric.h"
#include "../../support/budget_stops.h"

namespace tessaryn::groebner::parametric_test {
namespace {

// c·a^i·b^j in two parameters.
ParamPoly mono(long c, uint32_t i, uint32_t j) { return ParamPoly{{poly::Term{{i, j}, Integer(c)}}, 2}; }
ParamPoly sum(std::initializer_list<ParamPoly> ps) {
  ParamPoly r{{}, 2};
  for (const ParamPoly& p : ps) r = ParamPoly::add(r, p);
  return r;
}
const ParamPoly kA = mono(1, 1, 0), kB = mono(1, 0, 1), kOne = mono(1, 0, 0);

TEST(ParamPoly, GcdDivisionAndFactors) {
  EXPECT_EQ(ParamPoly::gcd_with_content(mono(4, 1, 0), mono(6, 1, 0)), mono(2, 1, 0));
  EXPECT_EQ(ParamPoly::gcd_with_content(ParamPoly{{}, 2}, mono(-3, 1, 0)), kA);
  EXPECT_FALSE(ParamPoly::div_exact(mono(6, 1, 0), mono(4, 0, 0)));
  EXPECT_EQ(*ParamPoly::div_exact(mono(6, 1, 0), mono(3, 0, 0)), mono(2, 1, 0));
  EXPECT_FALSE(ParamPoly::div_exact(kA, ParamPoly{{}, 2}));  // a zero divisor is never handed to FLINT
  EXPECT_FALSE(ParamPoly::div_exact(kA, kB));
  // 6a²b − 6ab² = 6·a·b·(a − b): the three primitive factors, the 6 dropped.
  auto f = testing_support::unstopped(ParamPoly::irreducible_factors(sum({mono(6, 2, 1), mono(-6, 1, 2)})));
  std::sort(f.begin(), f.end());
  ASSERT_EQ(f.size(), 3u);
  std::vector<ParamPoly> want{kB, sum({kA, mono(-1, 0, 1)}), kA};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(f, want);
  EXPECT_TRUE(testing_support::unstopped(ParamPoly::irreducible_factors(mono(5, 0, 0))).empty());
  EXPECT_TRUE(testing_support::unstopped(ParamPoly::irreducible_factors(ParamPoly{{}, 2})).empty());  // zero is never factored
  const ParamPoly a1 = sum({kA, kOne});
  EXPECT_EQ(testing_support::unstopped(ParamPoly::irreducible_factors(ParamPoly::mul(a1, a1))), std::vector<ParamPoly>{a1});
}

TEST(ParamPoly, CancelCommonFactor) {
  const ParamPoly zero{{}, 2};
  const ParamPoly a1 = sum({kA, kOne});
  const struct {
    const char* what;
    ParamPoly a, b, want_a, want_b;
  } cases[] = {
      {"ab / a", ParamPoly::mul(kA, kB), kA, kB, kOne},
      {"(6a + 6) / 3: the content cancels", sum({mono(6, 1, 0), mono(6, 0, 0)}), mono(3, 0, 0),
       sum({mono(2, 1, 0), mono(2, 0, 0)}), kOne},
      {"(a + 1)^2 / (-2a - 2)", ParamPoly::mul(a1, a1), sum({mono(-2, 1, 0), mono(-2, 0, 0)}), a1, mono(-2, 0, 0)},
      {"1 / a: kept", kOne, kA, kOne, kA},
      {"(a + 1) / b: coprime, kept", a1, kB, a1, kB},
      {"0 / 6a: the primitive part of 6a divides out", zero, mono(6, 1, 0), zero, mono(6, 0, 0)},
  };
  for (const auto& c : cases) {
    auto [x, y] = cancel_common_factor(c.a, c.b);
    EXPECT_EQ(x, c.want_a) << c.what;
    EXPECT_EQ(y, c.want_b) << c.what;
  }
}

TEST(ParamRatFn, NormalForms) {
  const ParamRatFn inv_a1{kOne, sum({kA, kOne})};
  const ParamRatFn two = ParamRatFn::add(inv_a1, inv_a1);
  EXPECT_EQ(two.num, mono(2, 0, 0));
  EXPECT_EQ(two.den, sum({kA, kOne}));
  EXPECT_TRUE(ParamRatFn::add(ParamRatFn{kOne, kA}, ParamRatFn{mono(-1, 0, 0), kA}).is_zero());
  EXPECT_TRUE(ParamRatFn::mul(ParamRatFn{kA, sum({kA, kOne})}, ParamRatFn{sum({kA, kOne}), kA}).is_one());
  // 2a / (−4a) = −1/2: content and the common factor cancelled, positive head below.
  const ParamRatFn h = ParamRatFn::normalize(mono(2, 1, 0), mono(-4, 1, 0));
  EXPECT_EQ(h.num, mono(-1, 0, 0));
  EXPECT_EQ(h.den, mono(2, 0, 0));
  EXPECT_FALSE(ParamRatFn::inverse(ParamRatFn::zero(2)));
  EXPECT_FALSE(ParamRatFn::checked_div(inv_a1, ParamRatFn::zero(2)));
  // 1/a + 1/b = (a + b)/(ab); at (1, 2) that is 3/2, at a = 0 a pole.
  const ParamRatFn s = ParamRatFn::add(ParamRatFn{kOne, kA}, ParamRatFn{kOne, kB});
  const Rational p12[] = {Rational(1, 1), Rational(2, 1)};
  const Rational p02[] = {Rational(0, 1), Rational(2, 1)};
  EXPECT_EQ(*ParamRatFn::eval_at(s, p12), Rational(3, 2));
  EXPECT_FALSE(ParamRatFn::eval_at(s, p02));
}

TEST(ParametricGbPoly, SpecialisationAndConditions) {
  // x + 1/(a − 1) in one ring variable and one parameter.
  const ParamPoly am1{{poly::Term{{0}, Integer(-1)}, poly::Term{{1}, Integer(1)}}, 1};
  ParametricGbPoly p(1, 1);
  p.terms.push_back(ParamTerm{{0}, ParamRatFn{ParamPoly::constant(Integer(1), 1), am1}});
  p.terms.push_back(ParamTerm{{1}, ParamRatFn::one(1)});
  const Rational one[] = {Rational(1, 1)}, two[] = {Rational(2, 1)};
  EXPECT_FALSE(ParametricGbPoly::specialize(p, one));
  const GbPoly s = *ParametricGbPoly::specialize(p, two);
  EXPECT_EQ(s, GbPoly::from_terms(1, {{{0}, Rational(1, 1)}, {{1}, Rational(1, 1)}}));
  // The recorded conditions of several polynomials: distinct irreducible
  // factors, ascending.
  const ParamPoly a{{poly::Term{{1}, Integer(1)}}, 1};
  std::vector<ParamPoly> raw{ParamPoly::mul(am1, am1), a, ParamPoly::mul(a, am1), ParamPoly::constant(Integer(7), 1)};
  const auto conds = testing_support::unstopped(ParametricGroebnerBasis::finish_conditions(raw));
  ASSERT_EQ(conds.size(), 2u);
  EXPECT_LT(conds[0], conds[1]);
  EXPECT_EQ(conds[0], am1);  // −1 + a: its first term (the constant) sorts below a's
  EXPECT_EQ(conds[1], a);
}

TEST(ParametricGroebnerBasis, ShapeErrorsAndElimination) {
  auto none = ParametricGroebnerBasis::compute({}, MonomialOrder::Lex);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), "E-PARAMGB-001");
  EXPECT_EQ(none.error().message(), "a parametric Gröbner basis needs at least one generator");
  std::vector<ParametricGbPoly> mixed{ParametricGbPoly(1, 1), ParametricGbPoly(2, 1)};
  auto bad = ParametricGroebnerBasis::compute(mixed, MonomialOrder::Lex);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "generator shape mismatch: expected 1 variables and 1 parameters, got 2 and 1");
  auto zeros = ParametricGroebnerBasis::compute({ParametricGbPoly(1, 1)}, MonomialOrder::Lex);
  ASSERT_TRUE(zeros);
  EXPECT_TRUE(zeros->basis.empty() && zeros->conditions.empty());
  const std::size_t pos[] = {0};
  const ParametricGroebnerBasis e = ParametricGroebnerBasis::eliminate(*zeros, pos);
  EXPECT_EQ(e.eliminated, std::vector<std::size_t>{0});
  const Rational three[] = {Rational(1, 1), Rational(2, 1), Rational(3, 1)};
  auto wrong = ParametricGroebnerBasis::specialize(*zeros, three);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "specialisation needs one value per parameter: expected 1, got 3");
}

// Under every step limit the basis of a*x - 1, (a^2 - 1)*y - x answers what
// it answers unlimited (its conditions the factors of a and a^2 - 1) or the
// stop carrying the refusal left pending, also where the conditions are
// factored.
TEST(ParametricGroebnerBasis, StepLimitsAnswerTheBasisOrTheStop) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId a = pool.symbol("a", Domain::Real);
  const ExprId minus_one = pool.integer_i32(-1);
  const std::vector<ExprId> vars{x, y}, params{a};
  const ExprId g1 = pool.add({pool.mul({a, x}), minus_one});
  const ExprId g2 = pool.add({pool.mul({pool.add({pool.pow(a, pool.integer_i32(2)), minus_one}), y}),
                              pool.mul({minus_one, x})});
  std::vector<ParametricGbPoly> gens;
  for (ExprId g : {g1, g2}) {
    auto p = ParametricGbPoly::from_expr(g, vars, params, pool);
    ASSERT_TRUE(p) << p.error().message;
    gens.push_back(std::move(*p));
  }
  const auto call = [&] { return ParametricGroebnerBasis::compute(gens, MonomialOrder::Lex); };
  const auto unlimited = call();
  ASSERT_TRUE(unlimited.has_value());
  EXPECT_EQ(unlimited->conditions.size(), 3u);  // a, a - 1, a + 1
  const int stops = testing_support::expect_the_answer_or_the_stop(
      60, call, [](const ParametricGroebnerBasis& u, const ParametricGroebnerBasis& v) {
        return u.conditions == v.conditions && u.basis.size() == v.basis.size();
      });
  EXPECT_GT(stops, 0);
}

// The conversion over parameters: a stop is its failure's refusal (the one
// left pending, with its text); a refusal of the input carries none and
// keeps its text; unstopped, (x + a)²·x + 1 is x³ + 2a·x² + a²·x + 1.
TEST(ParametricGbPoly, AStoppedConversionCarriesTheRefusal) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), a = pool.symbol("a", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId e = pool.add({pool.mul({pool.pow(pool.add({x, a}), pool.integer_i32(2)), x}), pool.integer_i32(1)});
  const std::vector<ExprId> vars{x}, params{a};
  for (const testing_support::StopWay& stop : testing_support::stop_ways()) {
    SCOPED_TRACE(stop.code);
    stop.begin();
    auto r = ParametricGbPoly::from_expr(e, vars, params, pool);
    stop.end();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(r);
    ASSERT_TRUE(pending.has_value());
    ASSERT_NE(r.error().budget_refusal(), nullptr);
    EXPECT_EQ(*r.error().budget_refusal(), *pending);
    EXPECT_EQ(r.error().budget_refusal()->code(), stop.code);
    EXPECT_EQ(r.error().message, pending->message());
  }
  auto refused = ParametricGbPoly::from_expr(pool.add({x, y}), vars, params, pool);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().budget_refusal(), nullptr);
  EXPECT_EQ(refused.error().message, "free symbol 'y' is neither a ring variable nor a parameter");
  auto p = ParametricGbPoly::from_expr(e, vars, params, pool);
  ASSERT_TRUE(p);
  EXPECT_FALSE(budget::stopped());
  ASSERT_EQ(p->terms.size(), 4u);
  // At a = 3 the coefficients of x⁰ … x³ are 1, 9, 6, 1.
  const std::vector<Rational> at{Rational(3, 1)};
  const long want[] = {1, 9, 6, 1};
  for (const ParamTerm& t : p->terms) {
    ASSERT_EQ(t.exp.size(), 1u);
    ASSERT_LT(t.exp[0], 4u);
    const std::optional<Rational> v = ParamRatFn::eval_at(t.coeff, at);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, Rational(want[t.exp[0]], 1)) << t.exp[0];
  }
}

}  // namespace
}  // namespace tessaryn::groebner::parametric_test
