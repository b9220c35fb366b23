// The simplification hooks (gamma, digamma, lambert_w, dilog) and the shared
// numeric kernels (trigamma, adaptive Simpson, complex doubles).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>

#include "../support/arb_reference.h"
#include "primitive/kernels.h"
#include "primitive/primitive.h"

namespace tessaryn::simplify_kernels_test {
namespace {

struct Simplify : ::testing::Test {
  ExprPool p;
  std::optional<ExprId> run(const char* name, ExprId arg) {
    return PrimitiveRegistry::global_unprobed().find(name)->simplify(std::vector{arg}, p);
  }
};

TEST_F(Simplify, GammaOfSmallPositiveIntegersIsAFactorial) {
  EXPECT_EQ(run("gamma", p.integer_i32(1)), p.integer_i32(1));
  EXPECT_EQ(run("gamma", p.integer_i32(5)), p.integer_i32(24));
  EXPECT_EQ(run("gamma", p.integer_i32(21)), p.integer_i64(2432902008176640000LL));
  for (ExprId arg : {p.integer_i32(22), p.integer_i32(0), p.integer_i32(-3), p.rational_i32(1, 2),
                     p.symbol("x", Domain::Real), p.float_f64(53, 3.0)}) {
    EXPECT_FALSE(run("gamma", arg).has_value());
  }
  Integer huge = Integer::pow2(80);
  EXPECT_FALSE(run("gamma", p.integer(huge)).has_value());
}

TEST_F(Simplify, DigammaOfSmallPositiveIntegersIsHarmonicMinusEuler) {
  ExprId gamma = p.float_f64(53, -0.5772156649015329);
  EXPECT_EQ(run("digamma", p.integer_i32(1)), p.add({p.integer_i32(0), gamma}));
  EXPECT_EQ(run("digamma", p.integer_i32(2)), p.add({p.integer_i32(1), gamma}));
  EXPECT_EQ(run("digamma", p.integer_i32(3)), p.add({p.integer_i32(1), p.rational_i32(1, 2), gamma}));
  EXPECT_EQ(p.node(*run("digamma", p.integer_i32(3))).args().size(), 3u);
  EXPECT_TRUE(run("digamma", p.integer_i32(20)).has_value());
  EXPECT_FALSE(run("digamma", p.integer_i32(21)).has_value());
  EXPECT_FALSE(run("digamma", p.integer_i32(0)).has_value());
}

TEST_F(Simplify, LambertWAndDilogFoldOnlyTheirSpecialPoints) {
  EXPECT_EQ(run("lambert_w", p.integer_i32(0)), p.integer_i32(0));
  // The double nearest -1/e lies 1.2e-17 below it: W there is -1 + 8.2e-9 i, not -1.
  EXPECT_FALSE(run("lambert_w", p.float_f64(53, -0.36787944117144233)).has_value());
  EXPECT_FALSE(run("lambert_w", p.float_f64(53, -0.36787944117144)).has_value());
  EXPECT_FALSE(run("lambert_w", p.integer_i32(1)).has_value());
  EXPECT_FALSE(run("lambert_w", p.float_f64(53, 0.0)).has_value());
  EXPECT_FALSE(run("lambert_w", p.rational_i32(-1, 3)).has_value());
  EXPECT_EQ(run("dilog", p.integer_i32(0)), p.integer_i32(0));
  EXPECT_FALSE(run("dilog", p.integer_i32(1)).has_value());
  EXPECT_FALSE(run("dilog", p.rational_i32(1, 2)).has_value());
  // The other primitives keep the default hook.
  EXPECT_FALSE(run("sin", p.integer_i32(0)).has_value());
  EXPECT_FALSE(run("exp", p.integer_i32(0)).has_value());
}

TEST(Trigamma, ArbitraryPrecisionValues) {
  for (double x : {1.0, 0.25, 3.5, 1e-3, 150.0, -0.5, -2.75, -1e5 + 0.3}) {
    for (mpfr_prec_t prec : {64, 200}) {
      Float v(prec, x);
      auto r = primitive::trigamma_mpfr(v);
      ASSERT_TRUE(r.has_value()) << x;
      EXPECT_EQ(mpfr_get_prec(r->get()), prec);
      auto ref = testing_ref::value("trigamma", std::span<const Float>(&v, 1), 4 * prec);
      ASSERT_TRUE(ref);
      Float diff(prec + 10);
      mpfr_sub(diff.get(), r->get(), ref->lo.get(), MPFR_RNDN);
      // Within a few units of the last place.
      EXPECT_LE(std::fabs(diff.to_double()), std::ldexp(std::fabs(r->to_double()), 3 - static_cast<int>(prec)))
          << x << " at " << prec;
    }
  }
  EXPECT_FALSE(primitive::trigamma_mpfr(Float(64, -2.0)).has_value());
  EXPECT_FALSE(primitive::trigamma_mpfr(Float(64, 0.0)).has_value());
  EXPECT_FALSE(primitive::trigamma_mpfr(Float(64, std::nan(""))).has_value());
  // A precision whose recurrence would exceed its step cap refuses.
  EXPECT_FALSE(primitive::trigamma_mpfr(Float(1000, 0.5)).has_value());
  EXPECT_NEAR(*primitive::trigamma_f64(1.0), M_PI * M_PI / 6, 1e-16);
}

TEST(EllipticValues, NearlySingularIntegrandsAreQuickAndExact) {
  // 1 - m sin^2 t comes within 1e-6 and 1e-12 of zero at t = pi/2: the
  // logarithmic peak costs the symmetric forms nothing, and the value is
  // exact to the last bit. (The double pi/2 lies 6e-17 below pi/2, which
  // puts F 6e-17 / sqrt(1 - m) below K(m).)
  const auto start = std::chrono::steady_clock::now();
  for (double m : {1 - 1e-4, 1 - 1e-6, 1 - 1e-12}) {
    auto v = PrimitiveRegistry::global_unprobed().numeric_f64("EllipticF", std::vector{M_PI / 2, m});
    ASSERT_TRUE(v.has_value()) << m;
    auto ref = testing_ref::nearest("EllipticF", std::vector{M_PI / 2, m});
    ASSERT_TRUE(ref.has_value());
    EXPECT_NEAR(*v, *ref, 0x1p-52 * *ref) << m;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(ComplexKernels, PowersRootsAndBranchCuts) {
  using complex_f64::Complex;
  auto code = [](const complex_f64::Result& r) { return r ? std::string_view("ok") : r.error().code(); };
  EXPECT_EQ(code(complex_f64::powi({0, 0}, -1)), "E-EVAL-004");
  EXPECT_EQ(*complex_f64::powi({0, 0}, 0), (Complex{1, 0}));
  EXPECT_EQ(*complex_f64::powi({0, 1}, 2), (Complex{-1, 0}));
  auto inv = complex_f64::powi({0, 2}, -1);
  EXPECT_EQ(*inv, (Complex{0, -0.5}));
  EXPECT_EQ(code(complex_f64::powi({1e-200, 0}, -2)), "E-EVAL-009");
  EXPECT_EQ(code(complex_f64::pow({0, 0}, {0, 0})), "E-EVAL-011");
  EXPECT_EQ(*complex_f64::pow({0, 0}, {2, 0}), (Complex{0, 0}));
  EXPECT_EQ(code(complex_f64::pow({0, 0}, {-1, 0})), "E-EVAL-004");
  EXPECT_EQ(code(complex_f64::pow({0, 0}, {1, 1})), "E-EVAL-004");
  auto r = complex_f64::pow({-1, 0}, {0.5, 0});
  EXPECT_NEAR(r->re, 0, 1e-15);
  EXPECT_NEAR(r->im, 1, 1e-15);
  EXPECT_EQ(*complex_f64::sqrt({0, 0}), (Complex{0, 0}));
  auto s = complex_f64::sqrt({-4, 0});
  EXPECT_NEAR(s->im, 2, 1e-15);
  auto a = complex_f64::acos({0.5, 0});
  EXPECT_NEAR(a->re, std::acos(0.5), 1e-15);
  EXPECT_NEAR(a->im, 0, 1e-15);
  // On the cut, 1 - z^2 = (1, 0) - z*z has the imaginary part 0 - 2*re*im,
  // +0 for both signs of im: acos(±2 ± 0i) is i*acosh 2 and pi - i*acosh 2
  // whatever the sign of the zero (mpmath's sides of the cut).
  for (double zero : {0.0, -0.0}) {
    auto a2 = complex_f64::acos({2, zero});
    EXPECT_NEAR(a2->re, 0, 1e-15) << zero;
    EXPECT_NEAR(a2->im, std::acosh(2.0), 1e-15) << zero;
    auto m2 = complex_f64::acos({-2, zero});
    EXPECT_NEAR(m2->re, M_PI, 1e-15) << zero;
    EXPECT_NEAR(m2->im, -std::acosh(2.0), 1e-15) << zero;
  }
  // Exact big exponents.
  Integer big = Integer::pow2(70);
  EXPECT_EQ(code(complex_f64::pow_exact_integer({1, 1}, big)), "E-EVAL-012");
  EXPECT_EQ(complex_f64::pow_exact_integer({-1, 0}, big)->re, 1.0);
  EXPECT_EQ(complex_f64::pow_exact_integer({-1, 0}, big + Integer(1))->re, -1.0);
  EXPECT_EQ(complex_f64::pow_exact_integer({2, 0}, Integer(10))->re, 1024.0);
  Integer most_negative(std::numeric_limits<long>::min());
  EXPECT_EQ(complex_f64::pow_exact_integer({1, 0}, most_negative)->re, 1.0);
}

TEST(ComplexKernels, AcosAgainstReference) {
  // acos z in each quadrant, next to the branch points ±1, next to the cuts,
  // with parts far below and far above 1 and at moduli where z·z leaves the
  // double range, and with subnormal parts. Reference values: mpmath's acos
  // of the exact double arguments, each part to 30 significant digits. Both
  // parts within a few ulps of the reference (a subnormal one within its
  // rounding unit).
  struct Case {
    double re, im, acos_re, acos_im;
  };
  const Case cases[] = {
      {1.0, 1e-20, 9.99999999999999972575802393771e-11, -9.99999999999999972577469060438e-11},
      {1.0, -1e-20, 9.99999999999999972575802393771e-11, 9.99999999999999972577469060438e-11},
      {-1.0, 1e-20, 3.14159265348979323846264338602, -9.99999999999999972577469060438e-11},
      {0.5, 1e-300, 1.04719755119659774615421446109, -1.15470053837925155795404439441e-300},
      {0.0, 1e+200, 1.57079632679489661923132169164, -461.210165779369082082748645271},
      {-1e+200, 1e+200, 2.35619449019234492884698253746, -461.556739369649054737457261332},
      {1e-20, 2.0, 1.57079632679489661922684955568, -1.44363547517881034249327674027},
      {2.0, 1e-30, 5.77350269189625812623453651592e-31, -1.31695789692481670862504634731},
      {-2.0, -1e-30, 3.14159265358979323846264338328, 1.31695789692481670862504634731},
      {0.9999999999, 1e-12, 1.41423129800609358873474500444e-5, -7.07097913504827943709694296816e-8},
      {1.0000000001, 1e-12, 7.07097913469472455876577583781e-8, -1.41423129798252424364779529651e-5},
      {-3.0, 4.0, 2.2047801924340733355501188067, -2.30550903124347694204183593813},
      {1e+155, 1e-05, 1.00000000000000007462682237312e-160, -357.593836594637026339382139138},
      {0.3, -0.7, 1.32506432069381690287619192404, 0.67033674298778970240891988437},
      {1e-300, 1e-300, 1.57079632679489661923132169164, -1.00000000000000002505909183521e-300},
      {1.7e+308, -1.7e+308, 0.78539816339744830961566084582, 710.766557664068159001916874558},
      {1.2, 0.3, 0.376648379786630668124624335889, -0.744840468245773340871430604832},
      {-0.7, 0.65, 2.15563899919845034216842644523, -0.716631105547223122936872454716},
      {1e-08, -1e-08, 1.57079631679489661923132181575, 1.00000000000000005425589416346e-8},
      {1000000.0, 1000000.0, 0.78539816339757330961566084582, -14.8552313288041920682337969337},
      {-1.5, -1e-17, 3.14159265358979322951837147328, 0.962423650119206894995517826849},
      {1.0, 5e-324, 2.22275874948507748344271341427e-162, -2.22275874948507748344271341427e-162},
      {-1.0, -1e-320, 3.14159265358979323846264338328, 9.99994433575848963792068034275e-161},
      {1.0000000000000002, 1e-320, 4.7452604525067057332534269756e-313, -2.10734242554470155035478037518e-8},
  };
  const double tol = 4 * std::numeric_limits<double>::epsilon();
  const double sub = std::numeric_limits<double>::denorm_min();
  for (const Case& c : cases) {
    auto a = complex_f64::acos({c.re, c.im});
    ASSERT_TRUE(a.has_value()) << c.re << " " << c.im;
    EXPECT_LE(std::fabs(a->re - c.acos_re), tol * std::fabs(c.acos_re) + sub) << c.re << " " << c.im << " re " << a->re;
    EXPECT_LE(std::fabs(a->im - c.acos_im), tol * std::fabs(c.acos_im) + sub) << c.re << " " << c.im << " im " << a->im;
  }
}

TEST(ComplexKernels, RootsAndPowersAtExtremeModuli) {
  // The square root and the principal power of a nonzero double are finite
  // and nonzero also where the square of the modulus leaves the double range;
  // std::complex (away from the cut) is the reference.
  using complex_f64::Complex;
  // The root is within an ulp or two; the power, exp(w log z), carries the
  // error of log |z| (about 700 here) times w.
  auto close = [](const complex_f64::Result& got, std::complex<double> want, double tol) {
    return got && std::abs(std::complex<double>(got->re, got->im) - want) <= tol * std::abs(want);
  };
  for (std::complex<double> z : {std::complex<double>(-1e-300, 0.0), {1e-200, 1e-200}, {3e-170, -2e-170},
                                 {1e200, -1e200}, {-1e308, 1e307}, {4e250, 3e250}}) {
    EXPECT_TRUE(close(complex_f64::sqrt({z.real(), z.imag()}), std::sqrt(z), 1e-15)) << z;
    EXPECT_TRUE(close(complex_f64::pow({z.real(), z.imag()}, {0.25, 0.0}), std::pow(z, 0.25), 1e-13)) << z;
  }
  // The two sides of the cut: the root of -4 -/+ 0i is exactly -/+ 2i.
  EXPECT_EQ(*complex_f64::sqrt({-4.0, -0.0}), (Complex{0.0, -2.0}));
  EXPECT_EQ(*complex_f64::sqrt({-4.0, 0.0}), (Complex{0.0, 2.0}));
}

TEST(Lanczos, GammaValues) {
  EXPECT_NEAR(gamma::lanczos_f64(0.5), std::sqrt(M_PI), 1e-14);
  EXPECT_NEAR(gamma::lanczos_f64(-0.5), -2 * std::sqrt(M_PI), 1e-14);
  EXPECT_EQ(gamma::lanczos_f64(-2.0), INFINITY);
  EXPECT_NEAR(gamma::lanczos_f64(171.5) / std::tgamma(171.5), 1.0, 1e-12);  // overflow-safe branch
}

}  // namespace
}  // namespace tessaryn::simplify_kernels_test
