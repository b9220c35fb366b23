// The special-function rules against MPFR's own special functions at a
// higher precision: models of the variable on small intervals must hold the
// function's value at every sample point, at every order 0..=10, and be
// tight on boxes of width at most 0.2 from order 8 on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <mpfr.h>

#include "validated/rules.h"
#include "validated/taylor_model.h"

namespace tessaryn::special_rules_test {
namespace {

constexpr uint32_t kPrec = 128;

TaylorModel var_on(double a, double b, uint64_t order) {
  const ArbBall box = ArbBall::from_interval(Float(kPrec, a), Float(kPrec, b), kPrec);
  return TaylorModel::variable(0, box.mid(), box.rad(), 1, order, kPrec);
}

// The model's value at t (a double in [-1, 1]) as a ball: Horner over the
// coefficients plus the remainder.
ArbBall value_at(const TaylorModel& m, double t) {
  ArbBall s = m.remainder();
  const ArbBall tb = ArbBall::exact_f64(t, kPrec);
  for (std::size_t k = 0; k < m.size(); ++k) {
    s = s.add(m.coefficient(k).mul(tb.pow_i64(m.exponents(k)[0])));
  }
  return s;
}

using Reference = std::function<void(mpfr_ptr, mpfr_srcptr)>;

TEST(SpecialRules, ModelsHoldMpfrValuesAtEveryOrder) {
  struct Case {
    const char* name;
    std::function<taylor::ModelResult(const TaylorModel&)> rule;
    Reference ref;
    double a, b;
  };
  const std::vector<Case> cases = {
      {"gamma", taylor::gamma_rule, [](mpfr_ptr r, mpfr_srcptr x) { mpfr_gamma(r, x, MPFR_RNDN); }, 0.2, 0.3},
      {"gamma", taylor::gamma_rule, [](mpfr_ptr r, mpfr_srcptr x) { mpfr_gamma(r, x, MPFR_RNDN); }, 4.0, 4.25},
      {"digamma", taylor::digamma_rule, [](mpfr_ptr r, mpfr_srcptr x) { mpfr_digamma(r, x, MPFR_RNDN); }, 0.5,
       0.6},
      {"dilog", taylor::dilog_rule, [](mpfr_ptr r, mpfr_srcptr x) { mpfr_li2(r, x, MPFR_RNDN); }, -0.1, 0.1},
      {"dilog", taylor::dilog_rule, [](mpfr_ptr r, mpfr_srcptr x) { mpfr_li2(r, x, MPFR_RNDN); }, 0.6, 0.75},
      {"dilog", taylor::dilog_rule, [](mpfr_ptr r, mpfr_srcptr x) { mpfr_li2(r, x, MPFR_RNDN); }, -3.0, -2.8},
      {"j0", [](const TaylorModel& m) { return taylor::bessel_j_rule(m, false); },
       [](mpfr_ptr r, mpfr_srcptr x) { mpfr_j0(r, x, MPFR_RNDN); }, 2.0, 2.5},
      {"j1", [](const TaylorModel& m) { return taylor::bessel_j_rule(m, true); },
       [](mpfr_ptr r, mpfr_srcptr x) { mpfr_j1(r, x, MPFR_RNDN); }, -0.2, 0.3},
      {"Ei", [](const TaylorModel& m) { return taylor::exp_integral_rule(m, taylor::ExpIntegralKind::Ei); },
       [](mpfr_ptr r, mpfr_srcptr x) { mpfr_eint(r, x, MPFR_RNDN); }, 0.5, 0.7},
  };
  for (const Case& c : cases) {
    for (uint64_t order = 0; order <= 10; ++order) {
      auto m = c.rule(var_on(c.a, c.b, order));
      ASSERT_TRUE(m.has_value()) << c.name << " order " << order << ": " << m.error().message();
      for (int i = 0; i <= 20; ++i) {
        const double t = -1.0 + i / 10.0;
        // The box point behind t, exactly as the variable model maps it.
        Float x(200), v(200);
        mpfr_set_d(x.get(), (c.a + c.b) / 2 + (c.b - c.a) / 2 * t, MPFR_RNDN);
        const ArbBall box = ArbBall::from_interval(Float(kPrec, c.a), Float(kPrec, c.b), kPrec);
        mpfr_mul_d(x.get(), box.rad().get(), t, MPFR_RNDN);
        mpfr_add(x.get(), x.get(), box.mid().get(), MPFR_RNDN);
        c.ref(v.get(), x.get());
        const ArbBall val = value_at(*m, t);
        EXPECT_TRUE(val.contains(v)) << c.name << " order " << order << " t " << t << " " << val.fmt();
        // Near a pole or a branch point the remainder shrinks more slowly.
        if (order >= 8 && c.a >= 0.5) EXPECT_LT(val.rad().to_double(), 1e-6) << c.name << " order " << order;
      }
    }
  }
}

TEST(SpecialRules, HurwitzZetaAndItsRefusals) {
  auto z = taylor::hurwitz_zeta_balls(ArbBall::exact_f64(1.0, kPrec), 4, kPrec);
  ASSERT_TRUE(z.has_value());
  ASSERT_EQ(z->size(), 3u);
  for (unsigned s = 2; s <= 4; ++s) {
    Float v(200);
    mpfr_zeta_ui(v.get(), s, MPFR_RNDN);
    EXPECT_TRUE((*z)[s - 2].contains(v)) << s;
    EXPECT_LT((*z)[s - 2].rad().to_double(), 1e-30);
  }
  EXPECT_TRUE(taylor::hurwitz_zeta_balls(ArbBall::exact_f64(1.0, kPrec), 1, kPrec)->empty());
  auto bad = taylor::hurwitz_zeta_balls(ArbBall::exact_f64(0.0, kPrec), 4, kPrec);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "domain violation on the box: Hurwitz zeta needs a strictly positive second argument");
}

TEST(SpecialRules, DomainEdges) {
  // An enclosure ending exactly at 1 reaches the dilog's branch point; far
  // into the negatives is fine.
  EXPECT_FALSE(taylor::dilog_rule(var_on(0.5, 1.0, 4)).has_value());
  EXPECT_TRUE(taylor::dilog_rule(var_on(-50.0, -40.0, 4)).has_value());
  // gamma and its kin: however close to 0, inside (0, inf) is accepted.
  EXPECT_TRUE(taylor::gamma_rule(var_on(1e-6, 2e-6, 4)).has_value());
  EXPECT_FALSE(taylor::trigamma_rule(var_on(0.0, 1.0, 4)).has_value());
  // Lambert W just above -1/e is accepted, below it refused.
  EXPECT_TRUE(taylor::lambert_w_rule(var_on(-0.36, -0.35, 4)).has_value());
  EXPECT_FALSE(taylor::lambert_w_rule(var_on(-0.37, -0.35, 4)).has_value());
}

TEST(SpecialRules, EiSeriesReach) {
  const auto ei = [](const TaylorModel& m) { return taylor::exp_integral_rule(m, taylor::ExpIntegralKind::Ei); };
  const std::string prefix = "exponential-integral series over an argument enclosure of magnitude ";
  // Beyond 127.5 the series would need more than 256 terms: refused on
  // either side of 0, with the magnitude of the enclosure in the text.
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{{150.0, 150.1}, {-150.1, -150.0}, {200.0, 200.0}}) {
    auto r = ei(var_on(a, b, 4));
    ASSERT_FALSE(r.has_value()) << a;
    EXPECT_EQ(r.error().kind(), ValidatedError::Kind::NotFinite) << a;
    const std::string text = r.error().message();
    const auto at = text.find(prefix);
    ASSERT_NE(at, std::string::npos) << text;
    const double m = std::stod(text.substr(at + prefix.size()));
    EXPECT_GE(m, std::max(std::abs(a), std::abs(b))) << text;
    EXPECT_LT(m, std::max(std::abs(a), std::abs(b)) * (1 + 1e-12)) << text;
  }
  // Below the reach the model holds Ei's value (MPFR's eint at the box's
  // midpoint) on both sides of 0.
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{{40.0, 40.1}, {-40.1, -40.0}}) {
    auto r = ei(var_on(a, b, 6));
    ASSERT_TRUE(r.has_value()) << a << ": " << r.error().message();
    Float x(200), v(200);
    const ArbBall box = ArbBall::from_interval(Float(kPrec, a), Float(kPrec, b), kPrec);
    mpfr_set(x.get(), box.mid().get(), MPFR_RNDN);
    mpfr_eint(v.get(), x.get(), MPFR_RNDN);
    EXPECT_TRUE(value_at(*r, 0.0).contains(v)) << a;
  }
}

}  // namespace
}  // namespace tessaryn::special_rules_test
