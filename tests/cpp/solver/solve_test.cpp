// Clearing denominators, the exact and syntactic tests on candidate values,
// back-substitution and the candidate check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver/solve/solve.h"

namespace tessaryn::solver::solve_test {
namespace {

using groebner::Exponents;

class Solve : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId a = pool.symbol("a", Domain::Real);
  ExprId I(long v) { return pool.integer(Integer(v)); }
  ExprId add(std::vector<ExprId> v) { return pool.add(std::move(v)); }
  ExprId mul(std::vector<ExprId> v) { return pool.mul(std::move(v)); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, I(e)); }
  GbPoly P(ExprId e, std::span<const ExprId> vars) { return *GbPoly::from_expr_over_vars(e, vars, pool); }
  std::optional<double> value(ExprId e) {
    BallMemo memo;
    BallEval be = ball_pair_eval(memo, e, pool);
    if (!be.value || !be.value->im.contains_zero()) return std::nullopt;
    return be.value->re.mid().to_double();
  }
};

TEST_F(Solve, ClearDenominators) {
  const std::vector<ExprId> xs{x};
  // x/(x-1) - 1/(x-1): numerator (x-1)^2, denominator and guard (x-1)^2.
  const ExprId xm1 = add({x, I(-1)});
  auto c = rational::clear_denominators(add({mul({x, pw(xm1, -1)}), mul({I(-1), pw(xm1, -1)})}), xs, 1, pool);
  ASSERT_TRUE(c);
  const GbPoly sq = P(pw(xm1, 2), xs);
  EXPECT_EQ(c->numerator, sq);
  EXPECT_EQ(c->denominator, sq);
  EXPECT_EQ(c->guard, sq);
  // Pow(Pow(x, 2), -3): numerator 1, denominator x^6, guard x^2 (once).
  c = rational::clear_denominators(pool.pow(pw(x, 2), I(-3)), xs, 1, pool);
  ASSERT_TRUE(c);
  EXPECT_TRUE(rational::is_one(c->numerator));
  EXPECT_EQ(c->denominator, P(pw(x, 6), xs));
  EXPECT_EQ(c->guard, P(pw(x, 2), xs));
  // (Vo - Vin)/R1 + Vo*s*C over [Vo, Vin, R1, s, C].
  const ExprId Vo = pool.symbol("Vo", Domain::Real), Vin = pool.symbol("Vin", Domain::Real),
               R1 = pool.symbol("R1", Domain::Real), s = pool.symbol("s", Domain::Real),
               C = pool.symbol("C", Domain::Real);
  const std::vector<ExprId> net{Vo, Vin, R1, s, C};
  c = rational::clear_denominators(add({mul({add({Vo, mul({I(-1), Vin})}), pw(R1, -1)}), mul({Vo, s, C})}), net, 5,
                                   pool);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->numerator, P(add({Vo, mul({I(-1), Vin}), mul({Vo, s, C, R1})}), net));
  EXPECT_EQ(c->denominator, P(R1, net));
  EXPECT_EQ(c->guard, P(R1, net));
  // Numbers: x^0 is 1, the float 0.5 is 1/2.
  c = rational::clear_denominators(pw(x, 0), xs, 1, pool);
  ASSERT_TRUE(c);
  EXPECT_TRUE(rational::is_one(c->numerator));
  c = rational::clear_denominators(pool.float_f64(53, 0.5), xs, 1, pool);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->numerator, GbPoly::constant(Rational(1, 2), 1));
}

// Deep nesting (an explicit stack) and a shared subexpression met 2^100
// times (evaluated once).
TEST_F(Solve, ClearDenominatorsDeepAndShared) {
  const std::vector<ExprId> xs{x};
  ExprId deep = x;
  for (int i = 0; i < 20000; ++i) deep = pool.pow(add({deep, I(1)}), I(1));
  auto c = rational::clear_denominators(mul({deep, pw(x, -1)}), xs, 1, pool);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->numerator, P(add({x, I(20000)}), xs));
  EXPECT_EQ(c->denominator, P(x, xs));
  ExprId shared = x;
  for (int i = 0; i < 100; ++i) shared = add({pool.pow(shared, I(1)), shared});
  c = rational::clear_denominators(mul({shared, pw(x, -1)}), xs, 1, pool);
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(c->numerator, P(mul({pool.integer(Integer::pow2(100)), x}), xs));
  EXPECT_EQ(c->denominator, P(x, xs));
}

TEST_F(Solve, ClearDenominatorsRefusals) {
  const std::vector<ExprId> xs{x};
  const struct {
    ExprId e;
    const char* text;
  } cases[] = {
      {add({x, y}), "free symbol 'y' not in variable list"},
      {pool.func("sin", {x}), "function 'sin' is not a polynomial"},
      {pool.pow(x, pool.rational_i32(1, 2)), "symbolic or non-integer exponent"},
      {pool.pow(x, y), "symbolic or non-integer exponent"},
      {pool.pow(x, pool.integer(Integer::pow2(32))), "integer exponent too large to expand"},
      {pool.pow(x, pool.integer(-Integer::pow2(32))), "integer exponent too large to expand"},
      {add({x, pool.float_f64(53, std::numeric_limits<double>::infinity())}),
       "non-finite float inf has no exact rational value"},
      {add({x, pool.float_f64(53, std::nan(""))}), "non-finite float nan has no exact rational value"},
      {pool.pred_eq(pw(x, 2), I(4)),
       "an equation or relation is not an expression e standing for e = 0; for lhs = rhs pass lhs - rhs"},
      {add({pool.pred_ne(x, I(1)), I(1)}),
       "an equation or relation is not an expression e standing for e = 0; for lhs = rhs pass lhs - rhs"},
  };
  for (const auto& k : cases) {
    auto c = rational::clear_denominators(k.e, xs, 1, pool);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text, k.text);
    EXPECT_FALSE(c.error().undefined);
  }
  // 1/(x - x): the failure carries why.
  auto c = rational::clear_denominators(pool.pow(add({x, mul({I(-1), x})}), I(-1)), xs, 1, pool);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text, "equation is undefined everywhere: a denominator is identically zero");
  ASSERT_TRUE(c.error().undefined);
  EXPECT_EQ(c.error().undefined->detail, "a denominator is identically zero");
}

// The solvers hand the Gröbner conversion's refusal on as E-SOLVE-001 with
// its detail once, whatever the refusal.
TEST_F(Solve, ConversionRefusalBecomesNotPolynomial) {
  const std::vector<ExprId> xs{x};
  struct Case {
    ExprId expr;
    std::string detail;
  };
  const Case cases[] = {
      {pool.func("sin", {x}), "function 'sin' is not a polynomial"},
      {add({x, y}), "free symbol 'y' not in variable list"},
      {pool.pow(x, I(-2)), "negative exponent -2 in polynomial"},
  };
  for (const Case& c : cases) {
    auto r = GbPoly::from_expr_over_vars(c.expr, xs, pool);
    ASSERT_FALSE(r) << c.detail;
    const SolverError e = r.error();
    EXPECT_EQ(e, SolverError(SolverError::NotPolynomial{c.detail}));
    EXPECT_EQ(e.code(), "E-SOLVE-001");
    EXPECT_EQ(e.message(), "not a polynomial: " + c.detail);
  }
  // Another conversion refusal carries its own message as the detail.
  const poly::ConversionError other = poly::ConversionError::unexpected_symbol("z");
  const SolverError e = other;
  EXPECT_EQ(e, SolverError(SolverError::NotPolynomial{other.message()}));
}

TEST_F(Solve, ExactAndSyntacticValues) {
  const ExprId half = pool.rational_i32(1, 2);
  EXPECT_EQ(exact_rational_value(mul({I(2), pw(I(4), -1)}), pool), Rational(1, 2));
  EXPECT_EQ(exact_rational_value(add({half, half}), pool), Rational(1, 1));
  EXPECT_FALSE(exact_rational_value(pw(I(0), -1), pool));
  EXPECT_FALSE(exact_rational_value(pool.func("sqrt", {I(4)}), pool));
  EXPECT_FALSE(exact_rational_value(x, pool));
  EXPECT_FALSE(exact_rational_value(pool.pow(I(3), pool.integer(Integer::pow2(40))), pool));  // too large
  EXPECT_TRUE(is_syntactic_zero(I(0), pool));
  EXPECT_TRUE(is_syntactic_zero(pool.func("sqrt", {I(0)}), pool));
  EXPECT_TRUE(is_syntactic_zero(pw(pool.func("sqrt", {I(0)}), 3), pool));
  EXPECT_FALSE(is_syntactic_zero(pw(pool.func("sqrt", {I(0)}), -1), pool));
  EXPECT_FALSE(is_syntactic_zero(x, pool));
  // Ball enclosures: sqrt of a negative number is imaginary; a reciprocal
  // of 0 fails with the flag; a symbol has no enclosure and no flag.
  BallMemo memo;
  BallEval be = ball_pair_eval(memo, pool.func("sqrt", {I(-4)}), pool);
  ASSERT_TRUE(be.value);
  EXPECT_TRUE(be.value->re.contains_zero());
  EXPECT_TRUE(be.value->im.contains_f64(2.0));
  be = ball_pair_eval(memo, pw(add({I(1), I(-1)}), -1), pool);
  EXPECT_FALSE(be.value);
  EXPECT_TRUE(be.failed);
  be = ball_pair_eval(memo, add({x, I(1)}), pool);
  EXPECT_FALSE(be.value);
  EXPECT_FALSE(be.failed);
}

TEST_F(Solve, CoefficientsOfPower) {
  // x·y² + 3·x over [x, y], y's coefficients with x solved as 2.
  const std::vector<ExprId> xy{x, y};
  const GbPoly p = P(add({mul({x, pw(y, 2)}), mul({I(3), x})}), xy);
  const SolvedValues values{I(2), std::nullopt};
  const std::vector<ExprId> c = univariate_coefficients(p, 1, 0, 2, xy, values, pool);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(exact_rational_value(c[0], pool), Rational(6, 1));
  EXPECT_EQ(c[1], I(0));
  EXPECT_EQ(c[2], I(2));
  EXPECT_TRUE(univariate_coefficients(p, 1, 2, 1, xy, values, pool).empty());
}

TEST_F(Solve, BackSubstitution) {
  const std::vector<ExprId> xs{x}, xy{x, y};
  SideConditions sc;
  // x² − 2: the +√ root first, then the −√ root.
  auto r = back_substitute(std::vector<GbPoly>{P(add({pw(x, 2), I(-2)}), xs)}, xs, 1, pool, sc);
  ASSERT_TRUE(r);
  auto* t = std::get_if<std::vector<Tuple>>(&*r);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 2u);
  EXPECT_NEAR(*value((*t)[0][0]), std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(*value((*t)[1][0]), -std::sqrt(2.0), 1e-15);
  // x² − 2x + 1: the discriminant is exactly 0, one root.
  r = back_substitute(std::vector<GbPoly>{P(add({pw(x, 2), mul({I(-2), x}), I(1)}), xs)}, xs, 1, pool, sc);
  ASSERT_TRUE(r);
  ASSERT_EQ(std::get<std::vector<Tuple>>(*r).size(), 1u);
  // [x − y, y² − 1]: y first (two branches), then x through x − y.
  r = back_substitute(std::vector<GbPoly>{P(add({x, mul({I(-1), y})}), xy), P(add({pw(y, 2), I(-1)}), xy)}, xy, 2, pool,
                      sc);
  ASSERT_TRUE(r);
  t = std::get_if<std::vector<Tuple>>(&*r);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ(*value((*t)[0][0]), 1.0);
  EXPECT_EQ(*value((*t)[0][1]), 1.0);
  EXPECT_EQ(*value((*t)[1][0]), -1.0);
  // A cubic is the only way forward: degree 3; a linear polynomial in
  // another variable is used first.
  r = back_substitute(std::vector<GbPoly>{P(add({pw(x, 3), I(-2)}), xs)}, xs, 1, pool, sc);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<SolverError>(r.error()), SolverError(SolverError::DegreeTooHigh{3}));
  r = back_substitute(std::vector<GbPoly>{P(add({pw(x, 3), I(-2)}), xy), P(add({y, I(-1)}), xy)}, xy, 2, pool, sc);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<SolverError>(r.error()), SolverError(SolverError::DegreeTooHigh{3}));
  // a·x − b with parameters: x = b/a, a recorded as a side condition.
  const ExprId b = pool.symbol("b", Domain::Real);
  const std::vector<ExprId> xab{x, a, b};
  EXPECT_TRUE(sc.ids().empty());  // nothing recorded so far
  r = back_substitute(std::vector<GbPoly>{P(add({mul({a, x}), mul({I(-1), b})}), xab)}, xab, 1, pool, sc);
  ASSERT_TRUE(r);
  ASSERT_EQ(std::get<std::vector<Tuple>>(*r).size(), 1u);
  EXPECT_EQ(sc.ids(), std::vector<ExprId>{a});
  // x·y − a with a parameter: two unassigned variables everywhere.
  const std::vector<ExprId> xya{x, y, a};
  r = back_substitute(std::vector<GbPoly>{P(add({mul({x, y}), mul({I(-1), a})}), xya)}, xya, 2, pool, sc);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<NotTriangular>(*r));
  // [y − 1, x·y − x − 1, y − 2]: y = 1 leaves x no way forward (its
  // coefficient vanishes) and y − 2 rules the branch out: every branch died.
  r = back_substitute(std::vector<GbPoly>{P(add({y, I(-1)}), xy), P(add({mul({x, y}), mul({I(-1), x}), I(-1)}), xy),
                                          P(add({y, I(-2)}), xy)},
                      xy, 2, pool, sc);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<Inconsistent>(*r));
  // Without the last polynomial nothing rules it out: not triangular.
  r = back_substitute(std::vector<GbPoly>{P(add({y, I(-1)}), xy), P(add({mul({x, y}), mul({I(-1), x}), I(-1)}), xy)},
                      xy, 2, pool, sc);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<NotTriangular>(*r));
}

TEST_F(Solve, Verification) {
  const std::vector<ExprId> xs{x};
  const GbPoly num = P(add({x, I(-1)}), xs);
  const std::vector<GbPoly> nums{num}, none;
  const ExprId eq = add({x, I(-1)});
  const std::vector<ExprId> eqs{eq};
  VerifyContext ctx{nums, none, eqs, xs, 1};
  SideConditions sc;
  // Common-root test at ball points: a value excluding 0, or one that
  // cannot be formed (a missing coordinate), rules the point out.
  const BallPair at1{ArbBall::exact_f64(1.0, kBallPrec), ArbBall::exact_f64(0.0, kBallPrec)};
  const BallPair at2{ArbBall::exact_f64(2.0, kBallPrec), ArbBall::exact_f64(0.0, kBallPrec)};
  EXPECT_FALSE(some_poly_nonzero_at(nums, std::vector<std::optional<BallPair>>{at1}));
  EXPECT_TRUE(some_poly_nonzero_at(nums, std::vector<std::optional<BallPair>>{at2}));
  EXPECT_TRUE(some_poly_nonzero_at(nums, std::vector<std::optional<BallPair>>{std::nullopt}));
  // 1 and 2/2 denote one point: the first stays.
  auto v = verify_solutions({{I(1)}, {mul({I(2), pw(I(2), -1)})}}, ctx, pool, sc);
  ASSERT_EQ(std::get<std::vector<Tuple>>(v), (std::vector<Tuple>{{I(1)}}));
  // 1 and 1 + 2^-80 lie closer than 2^-64 but are different numbers.
  const GbPoly two = P(mul({add({x, I(-1)}), add({mul({pool.integer(Integer::pow2(80)), x}),
                                                   pool.integer(-Integer::pow2(80) - Integer(1))})}),
                       xs);
  const std::vector<GbPoly> nums2{two};
  const ExprId near = add({I(1), pool.rational_from_parts(Integer(1), Integer::pow2(80))});
  VerifyContext ctx2{nums2, none, {}, xs, 1};
  v = verify_solutions({{I(1)}, {near}}, ctx2, pool, sc);
  EXPECT_EQ(std::get<std::vector<Tuple>>(v).size(), 2u);
  // A candidate that violates the numerator is dropped; all dropped is
  // Undecided.
  EXPECT_TRUE(std::holds_alternative<Undecided>(verify_solutions({{I(2)}}, ctx, pool, sc)));
  // A guard vanishing at the root drops it (the answer is then empty).
  const std::vector<GbPoly> guards{num};
  VerifyContext ctx3{nums, guards, eqs, xs, 1};
  v = verify_solutions({{I(1)}}, ctx3, pool, sc);
  EXPECT_TRUE(std::get<std::vector<Tuple>>(v).empty());
  // The equation as written excludes the candidate: x − 1 = 0 checked at 3
  // against the numerator (x − 1)(x − 3) alone.
  const std::vector<GbPoly> nums4{P(mul({add({x, I(-1)}), add({x, I(-3)})}), xs)};
  VerifyContext ctx4{nums4, none, eqs, xs, 1};
  v = verify_solutions({{I(3)}, {I(1)}}, ctx4, pool, sc);
  EXPECT_EQ(std::get<std::vector<Tuple>>(v), (std::vector<Tuple>{{I(1)}}));
  // Without parameters every guard is decided: nothing was recorded.
  EXPECT_TRUE(sc.ids().empty());
  // A guard a·x that cannot be decided at x = 1 with the parameter a is
  // recorded; the tuple passes unverified.
  const std::vector<ExprId> xa{x, a};
  const std::vector<GbPoly> nums5{P(add({x, I(-1)}), xa)}, guards5{P(mul({a, x}), xa)};
  VerifyContext ctx5{nums5, guards5, {}, xa, 1};
  v = verify_solutions({{I(1)}}, ctx5, pool, sc);
  EXPECT_EQ(std::get<std::vector<Tuple>>(v), (std::vector<Tuple>{{I(1)}}));
  ASSERT_EQ(sc.ids().size(), 1u);
  EXPECT_TRUE(pool.contains_free(sc.ids()[0], a));
}

// Values against the declared domains: exact, through a complex ball (a
// value that is not real is outside the real domains), through the
// simplified value (a ball cannot tell √16/2 from 2), through the sign
// engine and the real ball of a function; a parameter leaves it undecided.
TEST_F(Solve, DeclaredDomains) {
  using M = Membership;
  const ExprId sqrt16_2 = quotient(pool.func("sqrt", {I(16)}), I(2), pool);
  const ExprId sqrt8_2 = quotient(pool.func("sqrt", {I(8)}), I(2), pool);
  const ExprId minus_sqrt8_2 = mul({I(-1), sqrt8_2});
  const ExprId i_root = quotient(pool.func("sqrt", {I(-4)}), I(2), pool);  // i
  const ExprId one_minus_root1 = add({I(1), mul({I(-1), pool.func("sqrt", {I(1)})})});  // 0
  const ExprId asin_half = pool.func("asin", {pool.rational_i32(1, 2)});
  const ExprId asin_minus_half = pool.func("asin", {pool.rational_i32(-1, 2)});
  const ExprId root_a = pool.func("sqrt", {a});
  const struct {
    const char* name;
    ExprId value;
    Domain d;
    M want;
    bool non_real = false;
  } cases[] = {
      {"1/2 Integer", pool.rational_i32(1, 2), Domain::Integer, M::Outside},
      {"3 Integer", I(3), Domain::Integer, M::Inside},
      {"-3 Positive", I(-3), Domain::Positive, M::Outside},
      {"0 Positive", I(0), Domain::Positive, M::Outside},
      {"0 NonNegative", I(0), Domain::NonNegative, M::Inside},
      {"0 NonZero", I(0), Domain::NonZero, M::Outside},
      {"√16/2 Integer", sqrt16_2, Domain::Integer, M::Inside},
      {"√8/2 Integer", sqrt8_2, Domain::Integer, M::Outside},
      {"√8/2 Positive", sqrt8_2, Domain::Positive, M::Inside},
      {"-√8/2 Positive", minus_sqrt8_2, Domain::Positive, M::Outside},
      {"-√8/2 NonNegative", minus_sqrt8_2, Domain::NonNegative, M::Outside},
      {"-√8/2 NonZero", minus_sqrt8_2, Domain::NonZero, M::Inside},
      {"1 - √1 NonZero", one_minus_root1, Domain::NonZero, M::Outside},
      {"1 - √1 NonNegative", one_minus_root1, Domain::NonNegative, M::Inside},
      {"i Positive", i_root, Domain::Positive, M::Outside},
      {"i NonNegative", i_root, Domain::NonNegative, M::Outside},
      {"i Integer", i_root, Domain::Integer, M::Outside},
      {"i NonZero", i_root, Domain::NonZero, M::Inside},
      {"i Real", i_root, Domain::Real, M::Inside},
      {"i Complex", i_root, Domain::Complex, M::Inside},
      {"asin(1/2) Positive", asin_half, Domain::Positive, M::Inside},
      {"asin(1/2) Integer", asin_half, Domain::Integer, M::Outside},
      {"asin(-1/2) NonNegative", asin_minus_half, Domain::NonNegative, M::Outside},
      {"asin(2), not real, Positive", pool.func("asin", {I(2)}), Domain::Positive, M::Outside, true},
      {"asin(2), not real, NonZero", pool.func("asin", {I(2)}), Domain::NonZero, M::Inside, true},
      {"√a Positive", root_a, Domain::Positive, M::Undecided},
      {"a NonZero", a, Domain::NonZero, M::Undecided},
      {"a Integer", a, Domain::Integer, M::Undecided},
  };
  for (const auto& c : cases) {
    ExprId subject = 0;
    EXPECT_EQ(domain_membership(c.value, c.d, pool, c.non_real, &subject), c.want) << c.name;
    EXPECT_NE(subject, ExprId{0}) << c.name;
  }
  // Tuples: one with a value outside is dropped; an undecided value is
  // recorded, simplified, as a condition of the kept tuple only.
  const ExprId q = pool.symbol("q", Domain::Positive), m = pool.symbol("m", Domain::Integer);
  SideConditions sc;
  const std::vector<ExprId> qm{q, m};
  const auto kept =
      keep_in_domains({{I(2), sqrt16_2}, {I(-2), I(2)}, {sqrt8_2, I(1)}, {root_a, I(0)}, {root_a, sqrt8_2}}, qm, pool,
                      sc);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<Tuple>{{I(2), sqrt16_2}, {sqrt8_2, I(1)}, {root_a, I(0)}}));
  EXPECT_EQ(sc.facts(), (std::vector<AssumptionFact>{AssumptionFact::in_domain(root_a, Domain::Positive)}));
  // Unknowns of the domains Real and Complex keep everything.
  SideConditions none;
  EXPECT_EQ(keep_in_domains({{i_root}, {I(-1)}}, std::vector<ExprId>{x}, pool, none).value().size(), 2u);
  EXPECT_TRUE(none.facts().empty());
}

// A solution value as a double: real values with their doubles (√2 by its
// ball, log 2 by the real ball of its function), values that are not real,
// and values that have none.
TEST_F(Solve, NumericValues) {
  using K = NumericValue::Kind;
  auto ten_to = [&](std::size_t k) { return pool.integer(*Integer::from_string("1" + std::string(k, '0'))); };
  const struct {
    const char* name;
    ExprId value;
    K want;
    double d = 0.0;
    bool non_real = false;
    double tolerance = 1e-15;
  } cases[] = {
      {"3/4", pool.rational_i32(3, 4), K::Real, 0.75},
      {"√2", pool.func("sqrt", {I(2)}), K::Real, std::sqrt(2.0)},
      {"(-1 - √5)/2", quotient(add({I(-1), mul({I(-1), pool.func("sqrt", {I(5)})})}), I(2), pool), K::Real,
       (-1.0 - std::sqrt(5.0)) / 2.0},
      {"√-2·√-2", mul({pool.func("sqrt", {I(-2)}), pool.func("sqrt", {I(-2)})}), K::Real, -2.0},
      {"log 2", pool.func("log", {I(2)}), K::Real, std::log(2.0)},
      // The small root of x² − 10^40·x + 1, which cancels: mpmath's value.
      {"(10^40 - √(10^80 - 4))/2",
       quotient(add({ten_to(40), mul({I(-1), pool.func("sqrt", {add({ten_to(80), I(-4)})})})}), I(2), pool), K::Real,
       1e-40},
      // W₀ just above −1/e, where the real ball is wide: the double
      // evaluation, as good as the condition there allows, against mpmath.
      {"lambert_w(-0.367879441171442)",
       pool.func("lambert_w", {pool.rational_from_parts(Integer(-183939720585721L), Integer(500000000000000L))}),
       K::Real, -0.99999995818643177126, false, 1e-9},
      {"√-4/2", quotient(pool.func("sqrt", {I(-4)}), I(2), pool), K::NonReal},
      {"1 + √-3", add({I(1), pool.func("sqrt", {I(-3)})}), K::NonReal},
      {"asin(2) marked", pool.func("asin", {I(2)}), K::NonReal, 0.0, true},
      {"asin(2) unmarked", pool.func("asin", {I(2)}), K::None},
      {"a/2", quotient(a, I(2), pool), K::None},
  };
  for (const auto& c : cases) {
    const std::expected<NumericValue, budget::BudgetError> v = numeric_value(c.value, pool, c.non_real);
    ASSERT_TRUE(v.has_value()) << c.name;
    EXPECT_EQ(v->kind, c.want) << c.name;
    if (c.want == K::Real) EXPECT_NEAR(v->value, c.d, c.tolerance * std::fabs(c.d)) << c.name;
  }
}

}  // namespace
}  // namespace tessaryn::solver::solve_test
