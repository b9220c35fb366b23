// Taylor-model arithmetic, the elementary rules and the expression evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <mpfr.h>

#include "validated/bounds.h"
#include "validated/rules.h"
#include "validated/taylor_eval.h"
#include "validated/taylor_model.h"

namespace tessaryn::taylor_test {
namespace {

constexpr uint32_t kPrec = 128;

double lo(const ArbBall& b) { return b.lower_f64(); }
double hi(const ArbBall& b) { return b.upper_f64(); }
double mid(const ArbBall& b) { return b.mid().to_double(); }

// The model of x on [a, b] (one variable) as the bounding entry points make it.
TaylorModel var_on(double a, double b, uint64_t order, uint64_t nvars = 1, uint64_t index = 0) {
  const ArbBall box = ArbBall::from_interval(Float(kPrec, a), Float(kPrec, b), kPrec);
  return TaylorModel::variable(index, box.mid(), box.rad(), nvars, order, kPrec);
}

const ArbBall& coef(const TaylorModel& m, std::vector<uint32_t> e) {
  const ArbBall* c = m.find(e);
  if (c == nullptr) {
    static const ArbBall zero = ArbBall::exact_f64(0.0, kPrec);
    return zero;
  }
  return *c;
}

// x lies just above v: in [v, v + slack], scaled by |v| when |v| > 1.
void ExpectJustAbove(double x, double v, double slack = 1e-12) {
  EXPECT_GE(x, v);
  EXPECT_LE(x, v + slack * std::max(1.0, std::fabs(v)));
}

TEST(TaylorModelArithmetic, ProductTruncationIntoTheRemainder) {
  // t * t at order 1 in one variable: no t^2 monomial; the remainder holds
  // [0, 1] (an even monomial), not [-1, 1].
  const TaylorModel t = var_on(-1, 1, 1);
  const TaylorModel sq = t.mul(t);
  EXPECT_EQ(sq.find(std::vector<uint32_t>{2}), nullptr);
  EXPECT_GE(lo(sq.remainder()), -1e-30);
  EXPECT_GE(hi(sq.remainder()), 1.0);
  // In two variables a truncated t1^2 t2^0 counts as 0 +/- |c| (the zero
  // exponent is treated like an odd one), while the polynomial bound of a
  // model holding t1^2 counts it as [0, c].
  const TaylorModel t1 = var_on(-1, 1, 1, 2, 0);
  const TaylorModel p2 = t1.mul(t1);
  EXPECT_LE(lo(p2.remainder()), -1.0);
  const TaylorModel t1o2 = var_on(-1, 1, 2, 2, 0);
  const TaylorModel held = t1o2.mul(t1o2);
  ASSERT_NE(held.find(std::vector<uint32_t>{2, 0}), nullptr);
  const ArbBall bp = held.bound_polynomial();
  EXPECT_GE(lo(bp), -1e-30);
  EXPECT_GE(hi(bp), 1.0);
  // Monomials stay in lexicographic order.
  const TaylorModel t2o2 = var_on(-1, 1, 2, 2, 1);
  const TaylorModel mixed = t1o2.add(t2o2).mul(t1o2.add(t2o2));
  for (std::size_t k = 1; k < mixed.size(); ++k) {
    auto a = mixed.exponents(k - 1), b = mixed.exponents(k);
    EXPECT_TRUE(std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()));
  }
  EXPECT_NEAR(mid(coef(mixed, {1, 1})), 2.0, 1e-30);
}

TEST(TaylorModelArithmetic, PowersCompositionIntegralAndAbs) {
  TaylorModel t = var_on(-1, 1, 3);
  t.set_remainder(ArbBall::exact_f64(0.5, kPrec).sub(ArbBall::exact_f64(0.0, kPrec)));
  const TaylorModel one = t.pow_u32(0);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(mid(*one.constant_term()), 1.0);
  EXPECT_EQ(hi(one.remainder()), 0.0);
  // (1 + t)^3 = 1 + 3t + 3t^2 + t^3.
  const TaylorModel u = var_on(-1, 1, 3).add_constant(ArbBall::exact_f64(1.0, kPrec)).pow_u32(3);
  EXPECT_NEAR(mid(coef(u, {2})), 3.0, 1e-25);
  EXPECT_NEAR(mid(coef(u, {3})), 1.0, 1e-25);
  // 3 + t + t^2 integrates over [-1, 1] to 6 + 2/3.
  const TaylorModel x = var_on(-1, 1, 2);
  const TaylorModel q = x.mul(x).add(x).add_constant(ArbBall::exact_f64(3.0, kPrec));
  auto I = taylor::integrate_normalized_1d(q);
  ASSERT_TRUE(I);
  Float twenty_thirds(200);
  mpfr_set_ui(twenty_thirds.get(), 20, MPFR_RNDN);
  mpfr_div_ui(twenty_thirds.get(), twenty_thirds.get(), 3, MPFR_RNDN);
  EXPECT_TRUE(I->contains(twenty_thirds));
  EXPECT_LT(I->rad().to_double(), 1e-25);
  auto two = taylor::integrate_normalized_1d(var_on(-1, 1, 2, 2));
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "invalid request: integrate_normalized_1d requires a univariate Taylor model");
  // abs: straddling refused, negative negated.
  auto straddle = taylor::abs_rule(var_on(-0.1, 2, 2));
  ASSERT_FALSE(straddle);
  EXPECT_EQ(straddle.error().code(), "E-VALIDATED-003");
  EXPECT_EQ(straddle.error().text(), "abs over a box whose enclosure straddles zero is not smooth");
  auto negated = taylor::abs_rule(var_on(-2, -1, 2));
  ASSERT_TRUE(negated);
  EXPECT_NEAR(mid(*negated->constant_term()), 1.5, 1e-25);
  // Horner composition of 1 + 2s + 3s^2 at s = t/2 (order 2).
  const TaylorModel s = var_on(-0.5, 0.5, 2);
  const std::vector<ArbBall> c = {ArbBall::exact_f64(1, kPrec), ArbBall::exact_f64(2, kPrec),
                                  ArbBall::exact_f64(3, kPrec)};
  const TaylorModel h = s.compose_univariate(c, Float(kPrec, 0.125));
  EXPECT_NEAR(mid(coef(h, {1})), 1.0, 1e-25);
  EXPECT_NEAR(mid(coef(h, {2})), 0.75, 1e-25);
  ExpectJustAbove(hi(h.remainder()), 0.125);
}

TEST(TaylorModelArithmetic, IntegralsEncloseTheExactValueNoWiderThanBallOperations) {
  // Coefficients c_k = 1/(k + 3) (balls around them) and the remainder
  // 2^-70 +/- 2^-60: the integral over [-1, 1] is exactly
  // sum_{k even} 2/((k + 1)(k + 3)) + 2^-69 within 2^-59. At 64 to 512 bits
  // it is summed in one pass, above in ball operations; in one pass it is
  // no wider than the ball operations (2 c_k, / (k + 1), + each padded).
  for (uint32_t p : {64u, 128u, 200u, 512u, 600u}) {
    const uint64_t n = 8;
    TaylorModel m = TaylorModel::zero(1, n, p);
    mpq_t exact, term;
    mpq_init(exact);
    mpq_init(term);
    for (uint32_t k = 0; k <= n; ++k) {
      const uint32_t e[1] = {k};
      m.set_coefficient(e, ArbBall::from_rational(Rational(1, k + 3), p));
      if (k % 2 == 0) {
        mpq_set_ui(term, 2, (k + 1) * (k + 3));
        mpq_add(exact, exact, term);
      }
    }
    Float rm(p), rr(p);
    mpfr_set_ui_2exp(rm.get(), 1, -70, MPFR_RNDN);
    mpfr_set_ui_2exp(rr.get(), 1, -60, MPFR_RNDN);
    m.set_remainder(ArbBall(rm, rr, p));
    auto I = taylor::integrate_normalized_1d(m);
    ASSERT_TRUE(I) << p;
    ArbBall ops = ArbBall::exact_f64(0.0, p);
    const ArbBall two = ArbBall::exact_f64(2.0, p);
    for (std::size_t k = 0; k < m.size(); ++k) {
      const uint32_t d = m.exponents(k)[0];
      if (d % 2 != 0) continue;
      auto q = two.mul(m.coefficient(k)).div(ArbBall::exact_ui(d + 1, p));
      ASSERT_TRUE(q);
      ops = ops.add(*q);
    }
    ops = ops.add(two.mul(m.remainder()));
    EXPECT_LE(mpfr_cmp(I->rad().get(), ops.rad().get()), 0) << p;
    // The ends of the enclosure of the exact value's range (remainder 2^-69
    // -/+ 2^-59) lie inside.
    for (int sign : {-1, 1}) {
      Float v(4000), r(4000);
      mpfr_set_q(v.get(), exact, MPFR_RNDN);  // 2^-4000 off at most, far inside the coefficients' radii
      mpfr_set_ui_2exp(r.get(), 1, -69, MPFR_RNDN);
      mpfr_add(v.get(), v.get(), r.get(), MPFR_RNDN);
      mpfr_set_ui_2exp(r.get(), 1, -59, MPFR_RNDN);
      if (sign < 0) mpfr_sub(v.get(), v.get(), r.get(), MPFR_RNDN);
      else mpfr_add(v.get(), v.get(), r.get(), MPFR_RNDN);
      EXPECT_TRUE(I->contains(v)) << p << " " << sign;
    }
    mpq_clear(exact);
    mpq_clear(term);
  }
}

TEST(RuleHelpers, BesselValuesAndTheSmallerBound) {
  // J_(-1)(1), J_0(1), J_1(1) (mpmath).
  std::vector<ArbBall> j;
  taylor::bessel_values(-1, 3, Float(53, 1.0), 53, kPrec, j);
  ASSERT_EQ(j.size(), 3u);
  Float v(200);
  mpfr_set_str(v.get(), "-0.440050585744933515959682203718914913127372302", 10, MPFR_RNDN);
  EXPECT_TRUE(j[0].contains(v));
  mpfr_set_str(v.get(), "0.76519768655796655144971752610266322090927429", 10, MPFR_RNDN);
  EXPECT_TRUE(j[1].contains(v));
  EXPECT_LT(j[1].rad().to_double(), 1e-35);
  const Float a(53, 2.0);
  EXPECT_EQ(taylor::min_float(a, Float(53, 1.0)).to_double(), 1.0);
  EXPECT_EQ(taylor::min_float(a, Float(53, 5.0)).to_double(), 2.0);
  EXPECT_EQ(taylor::min_float(a, std::nullopt).to_double(), 2.0);
}

// The remainder of the model of f(x) over [a, b]: the rule's R when the
// composition itself truncates nothing (argument of degree 1).
struct RuleCase {
  const char* name;
  TaylorModel (*arg)();
  taylor::ModelResult (*rule)(const TaylorModel&);
  std::vector<double> coefficients;  // c_0, c_1, ... in powers of t
  double remainder;                  // the remainder bound lies just above it
};

TEST(ElementaryRules, CoefficientsAndRemaindersOfTheSpecifiedCases) {
  const double sqrt2 = std::sqrt(2.0);
  const RuleCase cases[] = {
      // log on [1, 3], order 2: expanded at 2, D and R just above 1/3.
      {"log", [] { return var_on(1, 3, 2); }, taylor::log_rule, {std::log(2.0), 0.5, -0.125}, 1.0 / 3.0},
      // erf on [-1, 1], order 6: the kept Cauchy radius is sqrt(3).
      {"erf", [] { return var_on(-1, 1, 6); }, taylor::erf_rule,
       {0, 2 / std::sqrt(M_PI), 0, -2 / (3 * std::sqrt(M_PI)), 0, 1 / (5 * std::sqrt(M_PI)), 0},
       2 / std::sqrt(M_PI) * std::exp(3.0) / 27 / 7},
      // sin on [-1, 1], order 3: 0, 1, 0, -1/6 and R = 1/24.
      {"sin", [] { return var_on(-1, 1, 3); }, [](const TaylorModel& m) { return taylor::sin_cos_rule(m, true); },
       {0, 1, 0, -1.0 / 6}, 1.0 / 24},
      // cos cycles cos, -sin, -cos, sin.
      {"cos", [] { return var_on(-1, 1, 3); }, [](const TaylorModel& m) { return taylor::sin_cos_rule(m, false); },
       {1, 0, -0.5, 0}, 1.0 / 24},
      // sqrt on [1, 3], order 1: sqrt2, sqrt2/4, R just above 1/8.
      {"sqrt", [] { return var_on(1, 3, 1); }, taylor::sqrt_rule, {sqrt2, sqrt2 / 4}, 0.125},
      // acosh on [1.5, 2.5], order 1: the tail bound 0.25 beats Lagrange's 0.5.
      {"acosh", [] { return var_on(1.5, 2.5, 1); }, taylor::acosh_rule, {std::acosh(2.0), 0.5 / std::sqrt(3.0)},
       0.25},
      // atanh on [-0.5, 0.5], order 1: both tails 0.25.
      {"atanh", [] { return var_on(-0.5, 0.5, 1); }, taylor::atanh_rule, {0, 0.5}, 0.25},
      // asinh on [-1, 1], order 1: no tail bound, R = R1 = 0.5.
      {"asinh", [] { return var_on(-1, 1, 1); }, taylor::asinh_rule, {0, 1}, 0.5},
      // atan on [-1, 1], order 1: D = 1/2.
      {"atan", [] { return var_on(-1, 1, 1); }, taylor::atan_rule, {0, 1}, 0.5},
      // 1/x on [1, 3], order 1: 1/2, -1/4 and R just above 1.
      {"reciprocal", [] { return var_on(1, 3, 1); }, taylor::reciprocal_rule, {0.5, -0.25}, 1.0},
  };
  for (const RuleCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    auto m = rc.rule(rc.arg());
    ASSERT_TRUE(m) << m.error().message();
    for (std::size_t k = 0; k < rc.coefficients.size(); ++k) {
      EXPECT_NEAR(mid(coef(*m, {static_cast<uint32_t>(k)})), rc.coefficients[k], 1e-12) << "c_" << k;
    }
    ExpectJustAbove(hi(m->remainder()), rc.remainder, 1e-9);
    EXPECT_LE(lo(m->remainder()), -rc.remainder);
  }
}

TEST(ElementaryRules, DomainRefusalsAndTheirTexts) {
  struct Refusal {
    taylor::ModelResult result;
    const char* code;
    const char* text;
  };
  const Refusal cases[] = {
      {taylor::sqrt_rule(var_on(0, 1, 3)), "E-VALIDATED-003",
       "sqrt of an argument whose enclosure reaches 0 or below (derivatives blow up at 0)"},
      {taylor::log_rule(var_on(-2, -1, 3)), "E-VALIDATED-003", "log of an argument whose enclosure reaches 0 or below"},
      {taylor::acosh_rule(var_on(1, 2, 3)), "E-VALIDATED-003",
       "acosh of an argument whose enclosure reaches 1 or below (the domain is x > 1; the derivative is unbounded at "
       "1)"},
      {taylor::atanh_rule(var_on(-1, 0.5, 3)), "E-VALIDATED-003",
       "atanh of an argument whose enclosure leaves or touches (-1, 1)"},
      {taylor::asin_rule(var_on(0, 1, 3)), "E-VALIDATED-003",
       "asin: the enclosure of 1-x\u00b2 reaches 0 or below (|x| \u2265 1)"},
      {taylor::acos_rule(var_on(-1, 0, 3)), "E-VALIDATED-003",
       "asin: the enclosure of 1-x\u00b2 reaches 0 or below (|x| \u2265 1)"},
      {taylor::tan_rule(var_on(1, 2, 3)), "E-VALIDATED-003", "tan: cos enclosure contains zero (pole in the box)"},
      {taylor::reciprocal_rule(var_on(-1, 1, 3)), "E-VALIDATED-003", "reciprocal of an enclosure containing zero"},
      {taylor::pow_int_rule(var_on(1, 2, 3), int64_t{1} << 32), "E-VALIDATED-001",
       "integer exponent 4294967296 is too large for a Taylor model"},
      {taylor::pow_int_rule(var_on(1, 2, 3), INT64_MIN), "E-VALIDATED-001",
       "integer exponent -9223372036854775808 is too large for a Taylor model"},
  };
  for (const Refusal& r : cases) {
    ASSERT_FALSE(r.result) << r.text;
    EXPECT_EQ(r.result.error().code(), r.code);
    EXPECT_EQ(r.result.error().text(), r.text);
  }
  // The reciprocal of a negative enclosure alternates; a NaN argument is
  // refused with the rule's argument label before any arithmetic.
  auto rec = taylor::reciprocal_rule(var_on(-1, -0.5, 2));
  ASSERT_TRUE(rec);
  EXPECT_LT(mid(coef(*rec, {0})), 0);
  EXPECT_LT(mid(coef(*rec, {1})), 0);
  EXPECT_LT(mid(coef(*rec, {2})), 0);
  TaylorModel bad = var_on(0, 1, 2);
  bad.set_remainder(ArbBall::indeterminate(kPrec));
  auto e = taylor::exp_rule(bad);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "enclosure is not finite: exp argument");
  // sin and cos of any finite argument are finite, however wide.
  EXPECT_TRUE(taylor::sin_cos_rule(var_on(-1e6, 1e6, 4), true));
}

// Every rule encloses its function: values at sample points lie in the
// model evaluated at the matching t plus its remainder.
TEST(ElementaryRules, ModelsEncloseTheFunctionAtSamplePoints) {
  struct Case {
    const char* name;
    double a, b;
    taylor::ModelResult (*rule)(const TaylorModel&);
    double (*f)(double);
  };
  const Case cases[] = {
      {"exp", -1, 2, taylor::exp_rule, [](double x) { return std::exp(x); }},
      {"log", 0.5, 3, taylor::log_rule, [](double x) { return std::log(x); }},
      {"erf", -2, 1, taylor::erf_rule, [](double x) { return std::erf(x); }},
      {"erfc", 0.5, 3, taylor::erfc_rule, [](double x) { return std::erfc(x); }},
      {"sqrt", 0.25, 4, taylor::sqrt_rule, [](double x) { return std::sqrt(x); }},
      {"tan", -1.2, 1.2, taylor::tan_rule, [](double x) { return std::tan(x); }},
      {"atan", 1, 5, taylor::atan_rule, [](double x) { return std::atan(x); }},
      {"asin", -0.5, 0.6, taylor::asin_rule, [](double x) { return std::asin(x); }},
      {"acos", -0.5, 0.6, taylor::acos_rule, [](double x) { return std::acos(x); }},
      {"sinh", -2, 1, [](const TaylorModel& m) { return taylor::sinh_cosh_rule(m, true); },
       [](double x) { return std::sinh(x); }},
      {"cosh", -2, 1, [](const TaylorModel& m) { return taylor::sinh_cosh_rule(m, false); },
       [](double x) { return std::cosh(x); }},
      {"tanh", -1, 0.5, taylor::tanh_rule, [](double x) { return std::tanh(x); }},
      {"asinh", -3, 2, taylor::asinh_rule, [](double x) { return std::asinh(x); }},
      {"acosh", 1.2, 4, taylor::acosh_rule, [](double x) { return std::acosh(x); }},
      {"atanh", -0.7, 0.5, taylor::atanh_rule, [](double x) { return std::atanh(x); }},
      {"reciprocal", 0.3, 2, taylor::reciprocal_rule, [](double x) { return 1 / x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint64_t order : {1u, 4u, 9u}) {
      auto m = c.rule(var_on(c.a, c.b, order));
      ASSERT_TRUE(m) << m.error().message() << " at order " << order;
      const double centre = (c.a + c.b) / 2, half = (c.b - c.a) / 2;
      for (int i = 0; i <= 40; ++i) {
        const double t = -1 + i / 20.0;
        // P(t) in double, with a margin for its own rounding.
        double v = 0;
        for (std::size_t k = 0; k < m->size(); ++k) v += mid(m->coefficient(k)) * std::pow(t, m->exponents(k)[0]);
        const double fx = c.f(centre + half * t);
        const double slack = 1e-13 * (1 + std::fabs(fx));
        EXPECT_GE(fx, v + lo(m->remainder()) - slack) << "t=" << t << " order " << order;
        EXPECT_LE(fx, v + hi(m->remainder()) + slack) << "t=" << t << " order " << order;
      }
    }
  }
}

double factorial_f64(unsigned k) { return std::tgamma(k + 1.0); }

TEST(ElementaryRules, SeriesOfEachOrderAndPrecisionGiveItsOwnCoefficients) {
  // The rules keep their factorial and binomial series between calls; at
  // orders and precisions visited in an interleaved order, every
  // coefficient of t^k is still f^(k)(x0) h^k / k! and as tight as its own
  // precision allows.
  struct Case {
    const char* name;
    double a, b;
    taylor::ModelResult (*rule)(const TaylorModel&);
    double (*derivative_over_factorial)(double x0, unsigned k);
  };
  const Case cases[] = {
      {"exp", 0.5, 1.5, taylor::exp_rule, [](double x0, unsigned k) { return std::exp(x0) / factorial_f64(k); }},
      {"sin", 0.5, 1.5, [](const TaylorModel& m) { return taylor::sin_cos_rule(m, true); },
       [](double x0, unsigned k) { return std::sin(x0 + k * M_PI / 2) / factorial_f64(k); }},
      {"cos", 0.5, 1.5, [](const TaylorModel& m) { return taylor::sin_cos_rule(m, false); },
       [](double x0, unsigned k) { return std::cos(x0 + k * M_PI / 2) / factorial_f64(k); }},
      {"sinh", 0.5, 1.5, [](const TaylorModel& m) { return taylor::sinh_cosh_rule(m, true); },
       [](double x0, unsigned k) { return (k % 2 ? std::cosh(x0) : std::sinh(x0)) / factorial_f64(k); }},
      {"sqrt", 1, 3, taylor::sqrt_rule,
       [](double x0, unsigned k) {
         double c = 1;  // C(1/2, k)
         for (unsigned j = 0; j < k; ++j) c *= (0.5 - j) / (j + 1);
         return c * std::pow(x0, 0.5 - k);
       }},
  };
  const std::pair<uint64_t, uint32_t> visits[] = {{4, 128}, {9, 256}, {4, 256}, {9, 128}, {6, 200}, {4, 128}};
  for (const Case& c : cases) {
    for (const auto& [order, prec] : visits) {
      SCOPED_TRACE(std::string(c.name) + " order " + std::to_string(order) + " prec " + std::to_string(prec));
      const ArbBall box = ArbBall::from_interval(Float(prec, c.a), Float(prec, c.b), prec);
      auto m = c.rule(TaylorModel::variable(0, box.mid(), box.rad(), 1, order, prec));
      ASSERT_TRUE(m) << m.error().message();
      ASSERT_EQ(m->size(), order + 1);
      const double x0 = (c.a + c.b) / 2, h = (c.b - c.a) / 2;
      for (unsigned k = 0; k <= order; ++k) {
        const ArbBall& ck = coef(*m, {k});
        const double want = c.derivative_over_factorial(x0, k) * std::pow(h, k);
        EXPECT_NEAR(mid(ck), want, 1e-13 * std::fabs(want)) << "k=" << k;
        // The radius is a few units in the last place of its own precision.
        const double bound = std::ldexp(std::fabs(want), 20 - static_cast<int>(prec));
        EXPECT_LE(ck.rad().to_double(), bound) << "k=" << k;
      }
    }
  }
}

// --- the expression evaluator ------------------------------------------------------

struct Evaluator : ::testing::Test {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);

  TaylorEvalContext context(std::vector<bounds::BoxTriple> box, uint64_t order = 4, uint32_t prec = kPrec) {
    bounds::Box b;
    for (const auto& t : box) b.push_back({t.var, Float(prec, t.lo), Float(prec, t.hi)});
    auto ctx = bounds::taylor_context(p, b, order, prec);
    EXPECT_TRUE(ctx);
    return std::move(*ctx);
  }
  ExprId f(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
};

TEST_F(Evaluator, RefusalsNameTheConstruct) {
  TaylorEvalContext ctx = context({{x, 0.5, 1.0}, {y, 0.5, 1.0}});
  auto atan2 = taylor::eval_taylor_model(ctx, f("atan2", {x, y}));
  ASSERT_FALSE(atan2);
  EXPECT_EQ(atan2.error().message(), "no rigorous Taylor model rule for function `atan2` with 2 arguments");
  auto floor = taylor::eval_taylor_model(ctx, f("floor", {x}));
  ASSERT_FALSE(floor);
  EXPECT_EQ(floor.error().message(), "no rigorous Taylor model rule for function `floor`");
  auto unbound = taylor::eval_taylor_model(ctx, p.add({x, z}));
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().message(), "symbol `z` has no interval in the box");
  EXPECT_EQ(unbound.error().code(), "E-VALIDATED-002");
  auto big = taylor::eval_taylor_model(ctx, p.pow(x, p.integer(Integer::pow2(70))));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "integer exponent does not fit in i64");
  auto node = taylor::eval_taylor_model(ctx, p.big_o(x));
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error().text().rfind("expression node BigO", 0), 0u) << node.error().text();
  // pi is a constant; x^(1/2) goes through log and exp and is refused where
  // the box reaches 0.
  auto pi = taylor::eval_taylor_model(ctx, p.mul({p.pi(), x}));
  ASSERT_TRUE(pi);
  EXPECT_NEAR(mid(*pi->constant_term()), M_PI * 0.75, 1e-15);
  TaylorEvalContext zero_box = context({{x, 0.0, 1.0}});
  auto half = taylor::eval_taylor_model(zero_box, p.pow(x, p.rational_i32(1, 2)));
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().text(), "log of an argument whose enclosure reaches 0 or below");
}

TEST_F(Evaluator, PowersAndTheMemo) {
  TaylorEvalContext ctx = context({{x, 0.5, 1.5}, {y, -1.0, 1.0}}, 6);
  // x^y multiplies log x by y: e^(y log x) at x = 1.2, y = 0.3.
  auto xy = taylor::eval_taylor_model(ctx, p.pow(x, y));
  ASSERT_TRUE(xy);
  const double t1 = (1.2 - 1.0) / 0.5, t2 = 0.3;
  double v = 0;
  for (std::size_t k = 0; k < xy->size(); ++k) {
    v += mid(xy->coefficient(k)) * std::pow(t1, xy->exponents(k)[0]) * std::pow(t2, xy->exponents(k)[1]);
  }
  EXPECT_GE(std::pow(1.2, 0.3), v + lo(xy->remainder()) - 1e-14);
  EXPECT_LE(std::pow(1.2, 0.3), v + hi(xy->remainder()) + 1e-14);
  // exp(x) * exp(x): the shared factor is modelled once.
  TaylorEvalContext fresh = context({{x, 0.5, 1.5}}, 6);
  const ExprId e = f("exp", {x});
  auto sq = taylor::eval_taylor_model(fresh, p.mul({e, e}));
  ASSERT_TRUE(sq);
  EXPECT_EQ(fresh.memo.size(), 3u);  // x, exp(x), the product
  EXPECT_NEAR(mid(*sq->constant_term()), std::exp(2.0), 1e-13);
}

TEST_F(Evaluator, SharedSubexpressionsCostOneModelEach) {
  // e_(k+1) = sin(e_k + e_k): 120 nodes, a tree of 2^60 paths.
  ExprId e = x;
  for (int k = 0; k < 60; ++k) e = f("sin", {p.add({e, e})});
  TaylorEvalContext ctx = context({{x, 0.1, 0.2}}, 6);
  auto m = taylor::eval_taylor_model(ctx, e);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_LE(ctx.memo.size(), 121u);
  // A chain deeper than any recursion could follow: x -> (x + 1)/2.
  ExprId deep = x;
  const ExprId half = p.rational_i32(1, 2);
  for (int k = 0; k < 50000; ++k) deep = p.mul({p.add({deep, p.integer_i32(1)}), half});
  TaylorEvalContext lin = context({{x, 0.0, 1.0}}, 2);
  auto d = taylor::eval_taylor_model(lin, deep);
  ASSERT_TRUE(d);
  EXPECT_NEAR(mid(*d->constant_term()), 1.0, 1e-12);
  EXPECT_LT(hi(d->range()) - lo(d->range()), 1e-12);
}

TEST_F(Evaluator, AHighPrecisionFloatIsEnclosedAsItself) {
  // c is 1/3 to 200 bits: c - 1/3 is about 2^-202 in size. At 128 bits the
  // enclosure must not give it a sign; at 256 bits it must contain the true
  // value.
  Float c(200);
  mpfr_set_ui(c.get(), 1, MPFR_RNDN);
  mpfr_div_ui(c.get(), c.get(), 3, MPFR_RNDN);
  const ExprId cf = p.intern(ExprData::floating(c, 200));
  const ExprId diff = p.add({cf, p.mul({p.integer_i32(-1), p.rational_i32(1, 3)})});
  Rational exact;
  mpfr_get_q(exact.get(), c.get());
  mpq_t third;
  mpq_init(third);
  mpq_set_ui(third, 1, 3);
  mpq_sub(exact.get(), exact.get(), third);
  mpq_clear(third);
  Float truth(400);
  mpfr_set_q(truth.get(), exact.get(), MPFR_RNDN);
  for (uint32_t prec : {128u, 256u}) {
    SCOPED_TRACE(prec);
    const bounds::BoxTriple box[] = {{x, 0.0, 1.0}};
    bounds::BoundsConfig config;
    config.prec = prec;
    auto enc = bounds::bound_on_box(diff, p, box, config);
    ASSERT_TRUE(enc) << enc.error().message();
    EXPECT_TRUE(enc->range.contains(truth));
    if (prec == 128) {
      EXPECT_TRUE(enc->range.contains_zero());
    }
  }
}

}  // namespace
}  // namespace tessaryn::taylor_test
