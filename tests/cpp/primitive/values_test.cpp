// Double-precision values of the primitives: accuracy against arb, and the
// domain rules and branch choices of each kernel.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "../support/arb_reference.h"
#include "primitive/primitive.h"

namespace tessaryn::values_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

std::optional<double> f64(std::string_view name, std::vector<double> args) {
  return PrimitiveRegistry::global_lookup().numeric_f64(name, args);
}

struct Accuracy {
  const char* name;
  double rel;  // allowed relative error
  std::vector<std::vector<double>> points;
};

TEST(Values, AgreeWithHighPrecisionReferences) {
  const std::vector<Accuracy> table = {
      {"sin", 4e-16, {{0.5}, {-3}, {100}, {1e-8}}},
      {"cos", 4e-16, {{0.5}, {-3}, {100}}},
      {"tan", 4e-16, {{0.5}, {1.5}, {-2}}},
      {"exp", 4e-16, {{1}, {-20}, {300}}},
      {"log", 4e-16, {{2}, {1e-100}, {1e300}}},
      {"sqrt", 4e-16, {{2}, {1e-10}}},
      {"sinh", 4e-16, {{0.1}, {5}, {-30}}},
      {"cosh", 4e-16, {{0.1}, {5}}},
      {"tanh", 4e-16, {{0.1}, {-5}}},
      {"asin", 4e-16, {{0.5}, {-0.99}}},
      {"acos", 4e-16, {{0.5}, {-0.99}}},
      {"atan", 4e-16, {{0.5}, {-1e5}}},
      {"asinh", 4e-16, {{0.5}, {-1e5}}},
      {"acosh", 4e-16, {{1.5}, {1e5}}},
      {"atanh", 4e-16, {{0.5}, {-0.9}, {1e-8}, {-0.99999999}, {-0.9999999999999999}, {0.99999999}}},
      {"erf", 4e-16, {{0.5}, {-2}, {1e-5}}},
      {"erfc", 4e-15, {{0.5}, {3}, {10}, {-1}}},
      {"EllipticK", 4e-16, {{0.5}, {-3}, {0.999}}},
      {"EllipticE", 4e-16, {{0.5}, {-3}, {0.999}}},
      {"EllipticE", 4e-16, {{1.0, 0.5}, {-2.0, 0.3}, {3.0, -1.0}}},
      {"EllipticF", 4e-16, {{1.0, 0.5}, {0.3, 2.0}, {-1.2, 0.9}, {5.0, 0.2}}},
      {"EllipticPi", 4e-16, {{0.3, 1.0, 0.5}, {-0.5, 0.7, 0.2}, {0.9, 1.2, 0.1}}},
      {"gamma", 1e-13, {{0.5}, {5.5}, {-2.5}, {30.2}, {1e-5}}},
      {"digamma", 4e-16, {{0.5}, {-2.5}, {20}}},
      {"trigamma", 4e-16, {{0.5}, {-2.5}, {20}, {1e-4}}},
      {"bessel_j0", 4e-16, {{0.5}, {10}, {-30}}},
      {"bessel_j1", 4e-16, {{0.5}, {10}, {-30}}},
      {"lambert_w", 1e-14, {{1}, {-0.2}, {10}, {1e10}, {-0.367}}},
      {"fresnels", 4e-16, {{0.5}, {3}, {-5.9}, {6}, {40}}},
      {"fresnelc", 4e-16, {{0.5}, {3}, {-5.9}, {6}, {40}}},
      {"dilog", 4e-15, {{-1}, {0.3}, {0.5}, {0.75}, {0.99}, {-10}, {-1e5}}},
      {"Ei", 2e-14, {{-0.5}, {-5}, {-50}, {0.1}, {10}, {45}, {80}}},
      {"li", 2e-14, {{0.5}, {2}, {100}, {1e10}}},
      {"Si", 2e-14, {{0.5}, {5.9}, {6.1}, {-20}, {100}}},
      {"Ci", 2e-14, {{0.5}, {5.9}, {6.1}, {20}, {100}}},
      {"Shi", 2e-14, {{0.5}, {5.9}, {6.1}, {-20}, {60}}},
      {"Chi", 2e-14, {{0.5}, {5.9}, {6.1}, {20}, {60}}},
  };
  for (const Accuracy& a : table) {
    for (const auto& pt : a.points) {
      auto v = f64(a.name, pt);
      auto ref = testing_ref::nearest(a.name, pt);
      ASSERT_TRUE(ref.has_value()) << a.name << " reference at " << pt[0];
      ASSERT_TRUE(v.has_value()) << a.name << " at " << pt[0];
      EXPECT_LE(std::fabs(*v - *ref), a.rel * std::fabs(*ref) + 1e-300)
          << a.name << "(" << pt[0] << (pt.size() > 1 ? ", ..." : "") << ") = " << *v << ", expected " << *ref;
    }
  }
}

TEST(Values, ElementaryFollowThePlatformAndCheckCounts) {
  EXPECT_TRUE(std::isnan(*f64("log", {-1})));
  EXPECT_TRUE(std::isnan(*f64("sqrt", {-1})));
  EXPECT_TRUE(std::isnan(*f64("asin", {2})));
  for (const char* name : {"sin", "cos", "exp", "log", "sqrt", "tan", "sinh", "cosh", "tanh", "asin",
                           "acos", "atan", "asinh", "erf", "gamma", "Ei", "dilog", "fresnels"}) {
    EXPECT_FALSE(PrimitiveRegistry::global_lookup().find(name)->numeric_f64(std::vector<double>{1, 2}))
        << name;
  }
  EXPECT_EQ(*f64("atanh", {1}), kInf);
  EXPECT_EQ(*f64("atanh", {-1}), -kInf);
  EXPECT_TRUE(std::isnan(*f64("atanh", {2})));
  EXPECT_TRUE(std::isnan(*f64("acosh", {0.5})));
  for (const char* name : {"re", "im", "arg", "conjugate", "diracdelta"}) {
    EXPECT_FALSE(f64(name, {1})) << name;
  }
}

TEST(Values, EllipticDomainsAndBranches) {
  EXPECT_FALSE(f64("EllipticK", {1}));
  EXPECT_EQ(*f64("EllipticK", {0}), M_PI / 2);
  EXPECT_FALSE(f64("EllipticK", {kNaN}));
  EXPECT_EQ(*f64("EllipticE", {1}), 1.0);
  // Above m = 1 the integrand of E(m) turns imaginary near pi/2.
  EXPECT_FALSE(f64("EllipticE", {std::nextafter(1.0, 2.0)}));
  EXPECT_FALSE(f64("EllipticE", {1.1}));
  for (double m : {0.1, 0.5, 0.9, -2.0}) {
    // The double nearest pi/2 lies 6e-17 below it: F and E there differ
    // from K(m) and E(m) by about an ulp at most.
    EXPECT_NEAR(*f64("EllipticF", {M_PI / 2, m}), *f64("EllipticK", {m}), 1e-15) << m;
    EXPECT_NEAR(*f64("EllipticE", {M_PI / 2, m}), *f64("EllipticE", {m}), 1e-15) << m;
  }
  EXPECT_FALSE(f64("EllipticF", {1, 2}));     // 2 sin^2(1) > 1: imaginary
  EXPECT_TRUE(f64("EllipticF", {0.3, 2}));
  EXPECT_FALSE(f64("EllipticF", {2, 1.5}));   // the interval reaches pi/2
  EXPECT_EQ(*f64("EllipticF", {0, 0.5}), 0.0);
  EXPECT_EQ(*f64("EllipticE", {0, 5}), 0.0);
  EXPECT_TRUE(f64("EllipticF", {10, -5}));
  // Past pi/2 with m = 1 the integrand 1/|cos t| is not integrable, while
  // E(phi, 1) = int |cos t| dt stays finite: E(pi, 1) = 2.
  EXPECT_FALSE(f64("EllipticF", {std::nextafter(M_PI / 2, 4.0), 1.0}));
  EXPECT_FALSE(f64("EllipticPi", {0.5, std::nextafter(M_PI / 2, 4.0), 1.0}));
  EXPECT_NEAR(*f64("EllipticE", {M_PI, 1.0}), 2.0, 4e-16);
  // Pi's factor 1 - n sin^2 t must stay positive on [0, phi]: n = 1 past
  // pi/2, and n sin^2 phi = 1 at the end, are not integrable.
  EXPECT_FALSE(f64("EllipticPi", {1, 2.0, 0.5}));
  EXPECT_FALSE(f64("EllipticPi", {4, M_PI / 6 + 1e-12, 0.5}));
  EXPECT_TRUE(f64("EllipticPi", {4, M_PI / 6 - 1e-12, 0.5}));
  EXPECT_FALSE(f64("EllipticF", {kNaN, 0.5}));
  EXPECT_FALSE(f64("EllipticF", {1, kNaN}));
  EXPECT_FALSE(f64("EllipticF", {kInf, 0.5}));
  EXPECT_FALSE(f64("EllipticPi", {1, 2}));
  EXPECT_FALSE(f64("EllipticF", {1}));
}

TEST(Values, EllipticIntegralsToTheLastBit) {
  // References from mpmath at 50 digits (ellipf, ellipe, ellippi, ellipk of
  // the exact double arguments), rounded to the nearest double. Quadrature
  // gave EllipticF(1, -1e6) to 2e-12 only, and no value at all near the
  // logarithmic peak of F(pi/2, m -> 1) or for E(pi/2, 1).
  struct Case {
    const char* name;
    std::vector<double> args;
    double expected;
  };
  const double half_pi = M_PI / 2;  // 1.5707963267948966, below pi/2
  const std::vector<Case> cases = {
      {"EllipticF", {1.0, -1e6}, 0.007689465712559277},
      {"EllipticF", {half_pi, 1 - 1e-10}, 12.899219785011292},
      {"EllipticK", {1 - 1e-10}, 12.899219785017415},
      {"EllipticE", {half_pi, 1.0}, 1.0},
      // Finite because the double is below pi/2: atanh(sin phi) and
      // tan(phi)/Delta(phi) there.
      {"EllipticF", {half_pi, 1.0}, 38.025003373828866},
      {"EllipticPi", {1.0, half_pi, 0.5}, 2.3095860183650104e+16},
      {"EllipticPi", {0.5, 0.7, 0.5}, 0.7928917701543347},
      // 1e10 = 3183098861 pi + psi: the half periods add 2 j K(m).
      {"EllipticF", {1e10, 0.5}, 11803405990.241737},
  };
  for (const Case& c : cases) {
    auto v = f64(c.name, c.args);
    ASSERT_TRUE(v.has_value()) << c.name << "(" << c.args[0] << ", ...)";
    EXPECT_LE(std::fabs(*v - c.expected), std::fabs(c.expected) * 0x1p-52)
        << c.name << "(" << c.args[0] << ", ...) = " << *v << ", expected " << c.expected;
  }
}

TEST(Values, NonSmoothAndRounding) {
  EXPECT_EQ(*f64("sign", {kNaN}), 0.0);
  EXPECT_EQ(*f64("sign", {-0.0}), 0.0);
  EXPECT_EQ(*f64("sign", {-3}), -1.0);
  EXPECT_EQ(*f64("heaviside", {0.0}), 0.5);
  EXPECT_EQ(*f64("heaviside", {kNaN}), 0.5);
  EXPECT_EQ(*f64("heaviside", {-1e-300}), 0.0);
  EXPECT_EQ(*f64("round", {0.5}), 1.0);
  EXPECT_EQ(*f64("round", {-0.5}), -1.0);
  EXPECT_EQ(*f64("round", {2.5}), 3.0);
  EXPECT_EQ(*f64("round", {-2.5}), -3.0);
  EXPECT_EQ(*f64("floor", {-2.5}), -3.0);
  EXPECT_EQ(*f64("ceil", {-2.5}), -2.0);
  EXPECT_EQ(*f64("abs", {-2.5}), 2.5);
  EXPECT_EQ(*f64("min", {kNaN, 2.0}), 2.0);
  EXPECT_EQ(*f64("max", {1.0, kNaN}), 1.0);
  EXPECT_TRUE(std::isnan(*f64("max", {kNaN, kNaN})));
  EXPECT_EQ(*f64("min", {3, -1}), -1.0);
  EXPECT_FALSE(f64("atan2", {1}));
  EXPECT_EQ(*f64("atan2", {1, 0}), M_PI / 2);
  EXPECT_EQ(*f64("atan2", {-1, -1}), std::atan2(-1.0, -1.0));
  // The registry look-up gates min/max at two or more values; the
  // implementer itself takes exactly two.
  EXPECT_FALSE(f64("min", {1}));
  EXPECT_FALSE(f64("min", {1, 2, 3}));
}

TEST(Values, LambertWBranchPointAndRange) {
  // -1/e = -0.3678794411714423216: the double nearest it,
  // -0.36787944117144233, lies 1.2e-17 below (no real W there), the next
  // one up 4.3e-17 above. References: mpmath lambertw at 50 digits.
  EXPECT_FALSE(f64("lambert_w", {-0.36787944117144233}));
  EXPECT_FALSE(f64("lambert_w", {-0.3678794411714430}));
  EXPECT_FALSE(f64("lambert_w", {-0.3679}));
  EXPECT_FALSE(f64("lambert_w", {kNaN}));
  EXPECT_EQ(*f64("lambert_w", {0}), 0.0);
  EXPECT_EQ(*f64("lambert_w", {kInf}), kInf);
  const std::vector<std::pair<double, double>> cases = {
      {-0.36787944117144227, -0.9999999846957459},  // W + 1 ~ sqrt(2(1 + e x))
      {-0.3678794411714422, -0.9999999768481082},
      {1.0, 0.5671432904097838},
      {1e100, 224.8431064451185},
      {3e154, 349.8392428668757},  // where a Halley denominator in doubles overflowed
      {1e160, 362.5205337614975},
      {1e165, 374.00227845449723},
      {1.7976931348623157e308, 703.2270331047702},
      {-1e-300, -1e-300},
      {5e-324, 5e-324},
  };
  for (const auto& [x, w] : cases) {
    auto v = f64("lambert_w", {x});
    ASSERT_TRUE(v.has_value()) << x;
    EXPECT_LE(std::fabs(*v - w), std::fabs(w) * 0x1p-53) << x << ": " << *v << ", expected " << w;
  }
  // Near 0 the value keeps its relative accuracy (W(x) = x - x^2 + ...).
  for (double x : {-1e-300, -1e-20, -1e-8, 1e-10, 3e-8, 1e-5}) {
    auto ref = testing_ref::nearest("lambert_w", std::vector<double>{x});
    ASSERT_TRUE(ref.has_value());
    EXPECT_NEAR(*f64("lambert_w", {x}), *ref, 0x1p-53 * std::fabs(*ref)) << x;
  }
}

TEST(Values, LambertWThresholdIsTheLastDoubleBelowMinusOneOverE) {
  Float one_over_e(256);
  mpfr_set_ui(one_over_e.get(), 1, MPFR_RNDN);
  mpfr_exp(one_over_e.get(), one_over_e.get(), MPFR_RNDN);
  mpfr_ui_div(one_over_e.get(), 1, one_over_e.get(), MPFR_RNDN);
  mpfr_neg(one_over_e.get(), one_over_e.get(), MPFR_RNDN);  // -1/e to 256 bits
  const double below = -0.36787944117144233;
  const double above = std::nextafter(below, 0.0);
  EXPECT_LT(mpfr_cmp_d(one_over_e.get(), above), 0);  // -1/e < above
  EXPECT_GT(mpfr_cmp_d(one_over_e.get(), below), 0);  // below < -1/e
  EXPECT_FALSE(f64("lambert_w", {below}));
  EXPECT_TRUE(f64("lambert_w", {above}));
}

TEST(Values, GammaFamily) {
  EXPECT_EQ(*f64("gamma", {0}), kInf);
  EXPECT_EQ(*f64("gamma", {-3}), kInf);
  EXPECT_TRUE(std::isnan(*f64("gamma", {kNaN})));
  // The Lanczos sum of the double-precision gamma, checked against mpmath
  // gamma at 60 digits at the accuracy it delivers (a relative error below
  // 6e-13 measured on [-170.6, 171.6]; integers are not rounded to integers).
  EXPECT_NEAR(*f64("gamma", {5}), 24.0, 24.0 * 1e-12);
  const std::vector<std::pair<double, double>> gammas = {
      {30.784082011314979, 1.2691165710113368e+32}, {-154.90883560868207, -3.678465907365301e-273},
      {171.6, 1.5858969096672565e+308}, {-0.5, -3.544907701811032},
      {1e-300, 9.999999999999999e+299},  {-170.6, -2.0829008361502997e-308},
  };
  for (const auto& [x, g] : gammas) {
    auto v = f64("gamma", {x});
    ASSERT_TRUE(v.has_value()) << x;
    EXPECT_LE(std::fabs((*v - g) / g), 1e-12) << "gamma(" << x << ") = " << *v;
  }
  // Below about -170.624 Gamma(1 - x) overflows, and the values are
  // subnormal (normal only next to a pole). mpmath gamma at 50 digits; a
  // subnormal must lie within 4 units of 2^-1074 of it, a normal value within
  // 1e-14, and a value below half of 2^-1074 is the zero with its sign.
  const std::vector<std::pair<double, double>> beyond = {
      {-171.3, 6.6837594768698896e-310},       {-172.53, -9.6365868149945816e-313},
      {-174.41, -6.1305368401263005e-317},     {-175.25, 1.0853709574911053e-318},
      {-177.7, 2.9493643658252437e-324},       {-178.0000000001, -1.6040137277617941e-315},
      {-171.0000001, 8.0578967293720842e-303}, {-182.5, -0.0},  // -3.5e-335
  };
  for (const auto& [x, g] : beyond) {
    auto v = f64("gamma", {x});
    ASSERT_TRUE(v.has_value()) << x;
    if (std::fabs(g) >= DBL_MIN)
      EXPECT_LE(std::fabs((*v - g) / g), 1e-14) << "gamma(" << x << ") = " << *v;
    else
      EXPECT_LE(std::fabs(*v - g), 4 * 0x1p-1074) << "gamma(" << x << ") = " << *v;
    EXPECT_EQ(std::signbit(*v), std::signbit(g)) << "gamma(" << x << ") = " << *v;
  }
  EXPECT_EQ(*f64("gamma", {171.7}), kInf);
  EXPECT_FALSE(f64("digamma", {0.0}));
  EXPECT_FALSE(f64("digamma", {-2.0}));
  EXPECT_TRUE(f64("digamma", {-2.5}));
  EXPECT_FALSE(f64("trigamma", {0.0}));
  EXPECT_FALSE(f64("trigamma", {-3.0}));
  EXPECT_FALSE(f64("trigamma", {kInf}));
  EXPECT_NEAR(*f64("trigamma", {1}), M_PI * M_PI / 6, 1e-15);
}

TEST(Values, DilogBranches) {
  EXPECT_EQ(*f64("dilog", {1}), 1.6449340668482264);
  EXPECT_FALSE(f64("dilog", {1.0000000000000002}));
  EXPECT_FALSE(f64("dilog", {-kInf}));
  EXPECT_FALSE(f64("dilog", {kNaN}));
  EXPECT_NEAR(*f64("dilog", {-1}), -M_PI * M_PI / 12, 1e-15);
  EXPECT_NEAR(*f64("dilog", {0.5}), M_PI * M_PI / 12 - std::log(2.0) * std::log(2.0) / 2, 1e-15);
  EXPECT_EQ(*f64("dilog", {0}), 0.0);
}

TEST(Values, ExponentialAndTrigonometricIntegrals) {
  EXPECT_EQ(*f64("Ei", {0}), -kInf);
  EXPECT_FALSE(f64("Ei", {kNaN}));
  EXPECT_EQ(*f64("Ei", {1000}), kInf);
  // e^x overflows just before Ei(x), Shi(x) and Chi(x) do: between the two
  // the values are finite.
  for (const char* name : {"Ei", "Shi", "Chi"}) {
    for (double x : {709.0, 710.0, 716.0}) {
      auto v = f64(name, {x});
      auto ref = testing_ref::nearest(name, std::vector<double>{x});
      ASSERT_TRUE(v && ref) << name << " " << x;
      EXPECT_NEAR(*v, *ref, 1e-14 * *ref) << name << " " << x;
    }
  }
  EXPECT_EQ(*f64("Ei", {717}), kInf);
  // Correctly rounded references (mpmath shi, chi, ei, li, ci at 60 digits,
  // rounded to the nearest double): Shi and Chi stay finite up to about
  // 717.3 while Ei(x) = Shi + Chi is already beyond the double range; near
  // the zeros of Ei, li, Ci and Chi the sums cancel completely, and li of
  // tiny or huge x must not go through e^(ln x).
  struct Exact {
    const char* name;
    double x;
    double value;
  };
  const std::vector<Exact> exact = {
      {"Shi", 717.0, 1.7108083299905491e+308},     {"Chi", 717.0, 1.7108083299905491e+308},
      {"Shi", -717.0, -1.7108083299905491e+308},   {"Shi", 15.450714040296134, 178545.73346313508},
      {"Ei", 0.3725074107813666, -5.1196989365556847e-17},
      {"li", 1.451369234883381, 1.2958497702998693e-16},
      {"li", 4.980023323860801e-232, -9.333009524823291e-235},
      {"li", 1e+300, 1.4497500526693365e+297},
      {"Ci", 0.6165054856207162, -9.121512798937272e-17},
      {"Ci", 6.427047744050688, 4.9127952485871805e-14},
      {"Ci", 4.8145360570704565e+253, 1.776933530662082e-254},
      // The doubles nearest three zeros of Ci beyond the series' reach
      // (mpmath findroot, then ci at the double).
      {"Ci", 9999.689516379412, 2.4093505263837437e-18},
      {"Ci", 124545.29916694298, 4.396832477182901e-17},
      {"Ci", 30000001.302147087, -5.245780726090058e-17},
      {"Chi", 0.5238225713898644, 5.806356010173174e-17},
  };
  for (const Exact& e : exact) {
    auto v = f64(e.name, {e.x});
    ASSERT_TRUE(v.has_value()) << e.name << " " << e.x;
    EXPECT_EQ(*v, e.value) << e.name << "(" << e.x << ")";
  }
  EXPECT_EQ(*f64("Shi", {717.5}), kInf);
  EXPECT_EQ(*f64("Chi", {717.9}), kInf);
  // Each side of every branch switch agrees with its neighbour.
  auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a)); };
  EXPECT_TRUE(close(*f64("Ei", {-1}), *f64("Ei", {std::nextafter(-1.0, 0.0)})));
  EXPECT_TRUE(close(*f64("Ei", {45}), *f64("Ei", {45.000001}) - std::exp(45.0) / 45.0 * 1e-6));
  EXPECT_TRUE(close(*f64("Si", {6}), *f64("Si", {6.0000001}) - std::sin(6.0) / 6.0 * 1e-7));
  EXPECT_TRUE(close(*f64("Ci", {6}), *f64("Ci", {6.0000001}) - std::cos(6.0) / 6.0 * 1e-7));
  EXPECT_TRUE(close(*f64("Shi", {6}), *f64("Shi", {6.0000001}) - std::sinh(6.0) / 6.0 * 1e-7));
  EXPECT_EQ(*f64("li", {1}), -kInf);
  EXPECT_EQ(*f64("li", {0}), 0.0);
  EXPECT_FALSE(f64("li", {-1}));
  EXPECT_NEAR(*f64("li", {2}), 1.045163780117493, 1e-15);
  EXPECT_EQ(*f64("Si", {3.5}), -*f64("Si", {-3.5}));
  EXPECT_EQ(*f64("Si", {kInf}), M_PI / 2);
  EXPECT_EQ(*f64("Si", {-kInf}), -M_PI / 2);
  EXPECT_TRUE(std::isnan(*f64("Si", {kNaN})));
  EXPECT_EQ(*f64("Ci", {0}), -kInf);
  EXPECT_EQ(*f64("Ci", {kInf}), 0.0);
  EXPECT_FALSE(f64("Ci", {-1}));
  EXPECT_EQ(*f64("Shi", {-3}), -*f64("Shi", {3}));
  EXPECT_FALSE(f64("Chi", {-1}));
  EXPECT_EQ(*f64("Chi", {0}), -kInf);
  // The limits at the infinities, not the inf/inf of the series.
  EXPECT_EQ(*f64("Ei", {kInf}), kInf);
  EXPECT_EQ(*f64("Ei", {-kInf}), 0.0);
  EXPECT_EQ(*f64("li", {kInf}), kInf);
  EXPECT_EQ(*f64("Shi", {kInf}), kInf);
  EXPECT_EQ(*f64("Shi", {-kInf}), -kInf);
  EXPECT_EQ(*f64("Chi", {kInf}), kInf);
}

TEST(Values, FresnelIsOddAndRefusesNonFinite) {
  EXPECT_EQ(*f64("fresnels", {-1.25}), -*f64("fresnels", {1.25}));
  EXPECT_EQ(*f64("fresnelc", {-7}), -*f64("fresnelc", {7}));
  EXPECT_EQ(*f64("fresnels", {0}), 0.0);
  EXPECT_FALSE(f64("fresnels", {kInf}));
  EXPECT_FALSE(f64("fresnelc", {kNaN}));
}

}  // namespace
}  // namespace tessaryn::values_test
