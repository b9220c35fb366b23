// Asymptotic reports: the numeric gate, verification points, the shared
// polynomial and root routines, singularity analysis (constants against
// exact coefficients of high index) and Euler–Maclaurin summation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include <gmp.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "../support/budget_stops.h"
#include "budget/budget.h"

#include "eval/tree_f64.h"
#include "fps/asymptotic_common.h"
#include "fps/asymptotic_report.h"
#include "fps/euler_maclaurin.h"
#include "fps/fps.h"
#include "fps/singularity.h"
#include "kernel/display.h"
#include "kernel/pool.h"

namespace tessaryn::asymptotic_test {
namespace {

namespace ac = fps::asymptotic_common;
using fps::AsymptoticFailure;

Rational q(long p, long d = 1) { return Rational(p, d); }
std::vector<std::string> texts(const std::vector<Rational>& c) {
  std::vector<std::string> out;
  for (const Rational& v : c) out.push_back(v.to_string());
  return out;
}

TEST(NumericGate, AcceptsCorroboratedPrefixesOnly) {
  const std::vector<double> ref{10.5, 20.25, 40.125};
  // exact single term: accepted whatever the improvement rule says
  EXPECT_EQ(fps::numeric_gate(ref, std::vector<std::vector<double>>{{10.5, 20.25, 40.125}}), 1u);
  // leading term, then a shrinking correction that improves the fit
  const std::vector<std::vector<double>> good{{10, 20, 40}, {0.5, 0.25, 0.125}};
  EXPECT_EQ(fps::numeric_gate(ref, good), 2u);
  // a correction larger than its predecessor at a point stops the walk
  const std::vector<std::vector<double>> grows{{10, 20, 40}, {0.5, 0.25, 41}};
  EXPECT_EQ(fps::numeric_gate(ref, grows), 1u);
  // a row that is 0 at the first point stops the gate at the following row
  const std::vector<std::vector<double>> zero{{0, 20, 40}, {0, 1e-3, 1e-4}};
  EXPECT_EQ(fps::numeric_gate(std::vector<double>{0, 20, 40}, zero), 1u);
  // non-finite reference, wrong row length, no rows
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(fps::numeric_gate(std::vector<double>{1, inf, 2}, good), 0u);
  EXPECT_EQ(fps::numeric_gate(ref, std::vector<std::vector<double>>{{10, 20}}), 0u);
  EXPECT_EQ(fps::numeric_gate(ref, {}), 0u);
  // a relative residual that does not shrink from the first to the last
  // point is refused; one that does is accepted
  EXPECT_EQ(fps::numeric_gate(ref, std::vector<std::vector<double>>{{10, 20, 36}}), 0u);
  EXPECT_EQ(fps::numeric_gate(ref, std::vector<std::vector<double>>{{9, 18, 36}}), 1u);

  const auto pts = fps::verification_points(std::vector<double>{1, 2, 3}, ref, good, 1);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_DOUBLE_EQ(pts[1].approximation, 20);
  EXPECT_DOUBLE_EQ(pts[1].relative_error, 0.25 / 20.25);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<fps::VerificationPoint> v{{0, 0, 0, 0.1}, {0, 0, 0, nan}, {0, 0, 0, 0.3}};
  EXPECT_EQ(fps::max_relative_error(v).value(), 0.3);
  EXPECT_FALSE(fps::max_relative_error({}).has_value());
  EXPECT_TRUE(fps::AsymptoticReport{}.all_hypotheses_checked());
}

TEST(AsymptoticCommon, PolynomialsFractionsAndRoots) {
  ExprPool pool;
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId m1 = pool.integer_i32(-1);
  // The zero polynomial is empty (the polynomials are those of poly/ratunipoly.h),
  // also as the numerator of a fraction; (1 + z)^3 is the full cube.
  auto zero = ratfn::expr_to_qx_fraction(pool.integer_i32(0), z, pool, ac::kFractionRules);
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->num.empty());
  EXPECT_EQ(texts(zero->den), (std::vector<std::string>{"1"}));
  auto cube = ratfn::expr_to_qx_fraction(pool.pow(pool.add({pool.integer_i32(1), z}), pool.integer_i32(3)), z, pool,
                                         ac::kFractionRules);
  ASSERT_TRUE(cube.has_value());
  EXPECT_EQ(texts(cube->num), (std::vector<std::string>{"1", "3", "3", "1"}));
  EXPECT_EQ(texts(cube->den), (std::vector<std::string>{"1"}));
  const ExprId gf = pool.pow(pool.add({pool.integer_i32(1), pool.mul({m1, z}), pool.mul({m1, pool.pow(z, pool.integer_i32(2))})}), m1);
  auto f = ratfn::expr_to_qx_fraction(gf, z, pool, ac::kFractionRules);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(texts(f->num), (std::vector<std::string>{"1"}));
  EXPECT_EQ(texts(f->den), (std::vector<std::string>{"1", "-1", "-1"}));
  EXPECT_FALSE(ratfn::expr_to_qx_fraction(pool.pow(z, pool.integer_i32(65)), z, pool, ac::kFractionRules).has_value());
  EXPECT_FALSE(ratfn::expr_to_qx_fraction(pool.func("sin", {z}), z, pool, ac::kFractionRules).has_value());
  EXPECT_FALSE(
      ratfn::expr_to_qx_fraction(pool.pow(pool.mul({pool.integer_i32(0), z}), m1), z, pool, ac::kFractionRules));

  auto roots = ac::complex_roots({-1, 0, 1});
  ASSERT_TRUE(roots.has_value());
  ASSERT_EQ(roots->size(), 2u);
  EXPECT_NEAR(std::fabs((*roots)[0].re), 1, 1e-12);
  EXPECT_NEAR((*roots)[0].re + (*roots)[1].re, 0, 1e-12);
  EXPECT_TRUE(ac::complex_roots({5})->empty());
  EXPECT_FALSE(ac::complex_roots({}).has_value());
  // x³ − 2x + 5 against its closed-form real root and the product of roots
  auto cubic = ac::complex_roots({5, -2, 0, 1});
  ASSERT_TRUE(cubic.has_value());
  std::complex<double> prod(1, 0);
  for (const auto& c : *cubic) prod *= std::complex<double>(c.re, c.im);
  EXPECT_NEAR(prod.real(), -5, 1e-10);
  EXPECT_NEAR(prod.imag(), 0, 1e-10);
}

// The leading term's value at index k (binding n) against the exact
// coefficient of a large index, far beyond the fitted window.
double term_at(const fps::AsymptoticReport& r, double k, const ExprPool& pool) {
  jit::BindingMap b;
  b.insert_or_assign(r.variable, k);
  jit::MemoTable memo;
  return jit::eval_f64(r.terms.at(0), b, pool, memo).value();
}

TEST(Singularity, ConstantsAgreeWithExactCoefficientsAtHighOrder) {
  ExprPool pool;
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId n = pool.symbol("n", Domain::Real);
  const ExprId one = pool.integer_i32(1), m1 = pool.integer_i32(-1);
  auto inv = [&](ExprId e) { return pool.pow(e, m1); };
  auto neg = [&](ExprId e) { return pool.mul({m1, e}); };
  auto zp = [&](int k) { return pool.pow(z, pool.integer_i32(k)); };
  struct Case {
    ExprId gf;
    std::vector<Rational> num, den;
    uint32_t m;
  };
  const std::vector<Case> cases = {
      {inv(pool.add({one, neg(pool.mul({pool.integer_i32(2), z}))})), {q(1)}, {q(1), q(-2)}, 1},
      {inv(pool.add({one, neg(z), neg(zp(2))})), {q(1)}, {q(1), q(-1), q(-1)}, 1},
      {pool.pow(pool.add({one, neg(z)}), pool.integer_i32(-2)), {q(1)}, {q(1), q(-2), q(1)}, 2},
      // (1 + z)/((1 − 3z)(1 + z²)): dominant pole 1/3, the others of modulus 1
      {pool.mul({pool.add({one, z}), inv(pool.add({one, neg(pool.mul({pool.integer_i32(3), z}))})),
                 inv(pool.add({one, zp(2)}))}),
       {q(1), q(1)},
       {q(1), q(-3), q(1), q(-3)},
       1},
  };
  for (const Case& c : cases) {
    auto r = fps::singularity::coefficient_asymptotics(c.gf, z, n, pool);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->method, "singularity-analysis");
    EXPECT_EQ(r->rigor, fps::Rigor::NumericallyConsistent);
    ASSERT_EQ(r->terms.size(), 1u);
    ASSERT_EQ(r->hypotheses.size(), 4u);
    EXPECT_FALSE(r->all_hypotheses_checked());
    EXPECT_EQ(r->verification.size(), 4u);
    // exact coefficient 300 by the power series of P/Q
    fps::Fps s = fps::Fps::from_rational(c.num, c.den).value();
    const Rational exact = s.coeff(300).value();
    const double want = mpq_get_d(exact.get());
    // a single term: exponentially small corrections for a simple pole,
    // relative O(1/k) ones for a double pole
    EXPECT_NEAR(term_at(*r, 300, pool) / want, 1.0, c.m == 1 ? 1e-8 : 1.5 / 300);
  }
  // Fibonacci: the rounded growth rate and constant of φⁿ/√5
  auto fib = fps::singularity::coefficient_asymptotics(cases[1].gf, z, n, pool);
  EXPECT_EQ(fib->derivation.at(0), "dominant pole at z ≈ 0.618033988750 with multiplicity 1");
}

TEST(Singularity, Refusals) {
  ExprPool pool;
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId n = pool.symbol("n", Domain::Real);
  const ExprId one = pool.integer_i32(1), m1 = pool.integer_i32(-1);
  auto code = [&](ExprId gf, ExprId zz, ExprId nn) {
    auto r = fps::singularity::coefficient_asymptotics(gf, zz, nn, pool);
    return r ? std::string("ok") : std::string(r.error().code());
  };
  EXPECT_EQ(code(pool.pow(pool.add({one, pool.pow(z, pool.integer_i32(2))}), m1), z, n), "E-ASYMPT-005");
  EXPECT_EQ(code(pool.mul({pool.integer_i32(2), z,
                           pool.pow(pool.add({one, pool.mul({m1, pool.pow(z, pool.integer_i32(2))})}), m1)}),
                 z, n),
            "E-ASYMPT-005");
  EXPECT_EQ(code(pool.pow(z, m1), z, n), "E-ASYMPT-005");
  EXPECT_EQ(code(pool.add({one, z}), z, n), "E-ASYMPT-005");
  EXPECT_EQ(code(pool.integer_i32(0), z, n), "E-ASYMPT-004");
  EXPECT_EQ(code(pool.func("sin", {z}), z, z), "E-ASYMPT-001");
  EXPECT_EQ(code(pool.func("sin", {z}), z, n), "E-ASYMPT-005");
  EXPECT_EQ(fps::singularity::rounded_number(pool, std::nan("")), pool.integer_i32(0));
  EXPECT_EQ(fps::singularity::rounded_number(pool, 2.0000000000004), pool.integer_i32(2));
}

TEST(EulerMaclaurin, HarmonicNumbersAndRefusals) {
  ExprPool pool;
  const ExprId k = pool.symbol("k", Domain::Real);
  const ExprId n = pool.symbol("n", Domain::Real);
  const ExprId inv_k = pool.pow(k, pool.integer_i32(-1));
  auto r = fps::euler_maclaurin::euler_maclaurin(inv_k, k, 1, n, 2, pool);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_GE(r->terms.size(), 3u);
  // log(n), in whatever real form the integrator writes it (log(n^2)/2
  // serves for every n != 0): compared at a few n > 1.
  for (double v : {1.5, 3.7, 40.0}) {
    jit::BindingMap b;
    b.insert_or_assign(n, v);
    jit::MemoTable memo;
    const auto t0 = jit::eval_f64(r->terms[0], b, pool, memo);
    ASSERT_TRUE(t0.has_value());
    EXPECT_NEAR(*t0, std::log(v), 1e-12);
  }
  // the fitted constant is Euler's γ rounded at the thirteenth decimal
  const Rational gamma = pool.as_rational(r->terms[1]).value();
  EXPECT_NEAR(mpq_get_d(gamma.get()), 0.57721566490153286, 1e-12);
  EXPECT_EQ(r->hypotheses.at(2).status, fps::Hypothesis::Status::Assumed);
  // H_2048 from the expansion against the exact harmonic number
  Rational h(0, 1);
  for (long i = 1; i <= 2048; ++i) h += Rational(1, i);
  double approx = 0;
  for (ExprId t : r->terms) {
    jit::BindingMap b;
    b.insert_or_assign(n, 2048.0);
    jit::MemoTable memo;
    approx += jit::eval_f64(t, b, pool, memo).value();
  }
  EXPECT_NEAR(approx, mpq_get_d(h.get()), 1e-12);

  auto code = [&](ExprId f, ExprId kk, int64_t a, ExprId nn, uint64_t c) {
    auto res = fps::euler_maclaurin::euler_maclaurin(f, kk, a, nn, c, pool);
    return res ? std::string("ok") : std::string(res.error().code());
  };
  EXPECT_EQ(code(inv_k, k, 1, n, 9), "E-ASYMPT-001");
  EXPECT_EQ(code(inv_k, k, 1, k, 2), "E-ASYMPT-001");
  const ExprId pole = pool.pow(pool.add({k, pool.integer_i32(-100)}), pool.integer_i32(-1));
  EXPECT_EQ(code(pole, k, 1, n, 2), "E-ASYMPT-004");

  EXPECT_EQ(texts(fps::euler_maclaurin::bernoulli_numbers(6)),
            (std::vector<std::string>{"1", "-1/2", "1/6", "0", "-1/30", "0", "1/42"}));
  EXPECT_EQ(display::exponent_text(1.2344e-9, 3), "1.234e-9");
  EXPECT_EQ(display::exponent_text(8.882e-16, 3), "8.882e-16");
  auto g = fps::singularity::rounded_rational(0.5772156649015329, 13).value();
  EXPECT_EQ(g, Rational(Integer(5772156649015L), Integer(10000000000000L)));
}

// Every failure of an asymptotic report: its code and its exact text; a
// failed differentiation carries the differentiation's own text.
TEST(AsymptoticFailure, CodesAndTexts) {
  using K = AsymptoticFailure::Kind;
  struct Row {
    AsymptoticFailure failure;
    std::string_view code;
    std::string_view text;
  };
  const Row rows[] = {
      {AsymptoticFailure::of(K::BadTermCount), "E-ASYMPT-001", "n_terms must be >= 1"},
      {AsymptoticFailure::of(K::NoSeriesAtInfinity), "E-ASYMPT-002", "no series expansion at infinity"},
      {AsymptoticFailure{K::Differentiation, "cannot differentiate unknown function 'f'"}, "E-ASYMPT-003",
       "cannot differentiate unknown function 'f'"},
      {AsymptoticFailure::of(K::NumericGateRejected), "E-ASYMPT-004",
       "numeric o()-gate rejected the asymptotic expansion"},
      {AsymptoticFailure::of(K::UnsupportedScale), "E-ASYMPT-005", "asymptotic scale not supported by current rules"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.failure.code(), r.code);
    EXPECT_EQ(r.failure.message(), r.text) << r.code;
  }
}

// A stop of singularity analysis and of Euler–Maclaurin summation (a frame
// whose one step is spent, a cancel) comes back as AsymptoticFailure's stop
// carrying the thread's refusal: an unsupported scale and a rejected
// numeric gate used to stand in for it. Under a sweep of step limits no stop
// is answered as another kind.
TEST(AsymptoticStops, EveryStopIsTheStopValue) {
  ExprPool pool;
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId n = pool.symbol("n", Domain::Real);
  const ExprId k = pool.symbol("k", Domain::Real);
  const ExprId one = pool.integer_i32(1), m1 = pool.integer_i32(-1);
  // 1/(1 − z − c·z²), and the summand 1/k^c.
  auto gf = [&](int c) {
    const ExprId z2 = pool.pow(z, pool.integer_i32(2));
    return pool.pow(pool.add({one, pool.mul({m1, z}), pool.mul({pool.integer_i32(-c), z2})}), m1);
  };
  auto summand = [&](int c) { return pool.pow(k, pool.integer_i32(-c)); };
  const auto err_of = [](const auto& r) { return r ? std::nullopt : std::optional<AsymptoticFailure>(r.error()); };
  int c = 1;
  const std::vector<std::pair<const char*, std::function<std::optional<AsymptoticFailure>()>>> calls = {
      {"coefficient_asymptotics",
       [&] { return err_of(fps::singularity::coefficient_asymptotics(gf(++c), z, n, pool)); }},
      {"euler_maclaurin",
       [&] { return err_of(fps::euler_maclaurin::euler_maclaurin(summand(++c % 3 + 1), k, 1, n, 2, pool)); }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  EXPECT_GT(testing_support::sweep_step_limits(
                200000, [&] { return fps::singularity::coefficient_asymptotics(gf(++c), z, n, pool); }),
            1);
  EXPECT_GT(testing_support::sweep_step_limits(200000,
                                               [&] {
                                                 return fps::euler_maclaurin::euler_maclaurin(summand(++c % 3 + 1), k,
                                                                                              1, n, 2, pool);
                                               }),
            1);
}

// The checked root finder and fraction conversion answer a stop as the
// refusal (left pending as well), and nothing else when they are not stopped.
TEST(AsymptoticStops, RootsAndFractionsAnswerTheRefusal) {
  ExprPool pool;
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId gf = pool.pow(pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-2), z})}), pool.integer_i32(-1));
  const auto refusal_of = [](const auto& r) { return r ? std::nullopt : std::optional<budget::BudgetError>(r.error()); };
  const std::vector<std::pair<const char*, std::function<std::optional<budget::BudgetError>()>>> calls = {
      {"complex_roots_or_stop", [&] { return refusal_of(ac::complex_roots_or_stop({5, -2, 0, 1})); }},
      {"to_fraction_or_stop", [&] { return refusal_of(ac::to_fraction_or_stop(gf, z, pool)); }},
  };
  testing_support::expect_refusal_under_every_way(calls);
  auto roots = ac::complex_roots_or_stop({-1, 0, 1});
  ASSERT_TRUE(roots && *roots);
  EXPECT_EQ((*roots)->size(), 2u);
  auto frac = ac::to_fraction_or_stop(gf, z, pool);
  ASSERT_TRUE(frac && *frac);
  EXPECT_EQ(texts((*frac)->den), (std::vector<std::string>{"1", "-2"}));
}

// Under every step limit a report is the unstopped one or the stop: a stop
// in the integrator or the simplifier behind Euler–Maclaurin summation used
// to come back as a rejection by the numeric gate (E-ASYMPT-004) with the
// refusal pending (1/k from 1 at 2063 steps), and singularity analysis
// answered a report while a refusal was pending.
TEST(AsymptoticStops, UnderEveryStepLimitTheReportOrTheStop) {
  ExprPool pool;
  const ExprId z = pool.symbol("z", Domain::Real);
  const ExprId n = pool.symbol("n", Domain::Real);
  const ExprId k = pool.symbol("k", Domain::Real);
  const ExprId one = pool.integer_i32(1), m1 = pool.integer_i32(-1);
  const auto same_terms = [](const fps::AsymptoticReport& a, const fps::AsymptoticReport& b) {
    return a.terms == b.terms;
  };
  // 1/(1 − z − z²) and 1/(1 − 2z)²: a simple and a double dominant pole.
  const ExprId fibonacci =
      pool.pow(pool.add({one, pool.mul({m1, z}), pool.mul({m1, pool.pow(z, pool.integer_i32(2))})}), m1);
  const ExprId double_pole = pool.pow(pool.add({one, pool.mul({pool.integer_i32(-2), z})}), pool.integer_i32(-2));
  for (const ExprId gf : {fibonacci, double_pole})
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  200, [&] { return fps::singularity::coefficient_asymptotics(gf, z, n, pool); }, same_terms),
              0);
  // Σ 1/k and Σ sqrt(k) from k = 1.
  for (const ExprId summand : {pool.pow(k, m1), pool.func("sqrt", {k})})
    EXPECT_GT(testing_support::expect_the_answer_or_the_stop(
                  2200, [&] { return fps::euler_maclaurin::euler_maclaurin(summand, k, 1, n, 3, pool); }, same_terms),
              0);
}

// Under every step limit Euler–Maclaurin summation answers the unstopped
// report (its terms and derivation) or the stop carrying the refusal left
// pending: never a rejected gate for a summand value a stop left
// unevaluated, and never a report while a refusal is pending.
TEST(AsymptoticStops, EulerMaclaurinAnswersTheReportOrTheStop) {
  ExprPool pool;
  const ExprId n = pool.symbol("n", Domain::Real);
  const ExprId k = pool.symbol("k", Domain::Real);
  const ExprId m1 = pool.integer_i32(-1);
  struct Case {
    const char* name;
    ExprId summand;
    uint64_t corrections;
  };
  const std::vector<Case> cases = {
      {"1/k^2", pool.pow(k, pool.integer_i32(-2)), 2},
      {"1/(k+1)", pool.pow(pool.add({k, pool.integer_i32(1)}), m1), 1},
      {"log(k)/k^2", pool.mul({pool.func("log", {k}), pool.pow(k, pool.integer_i32(-2))}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int stops = testing_support::expect_the_answer_or_the_stop(
        2048,
        [&] { return fps::euler_maclaurin::euler_maclaurin(c.summand, k, 1, n, c.corrections, pool); },
        [](const fps::AsymptoticReport& a, const fps::AsymptoticReport& b) {
          return a.terms == b.terms && a.derivation == b.derivation;
        });
    EXPECT_GT(stops, 0);
  }
}

}  // namespace
}  // namespace tessaryn::asymptotic_test
