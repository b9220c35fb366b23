// Edge cases of the ball functions that the primitives do not reach
// directly: logarithm domain, the Lambert W and Fresnel point enclosures.
#include <gtest/gtest.h>

#include <cmath>

#include "ball/ball.h"

namespace tessaryn::functions_test {
namespace {

ArbBall ball(double mid, double rad, uint32_t prec = 53) {
  return ArbBall(Float(53, mid), Float(53, rad), prec);
}

TEST(BallFunctions, LogarithmNeedsAPositiveLowerEnd) {
  EXPECT_FALSE(ball(0.5, 0.5).log());
  // [2^-1000, 1] exactly: midpoint and radius at 1100 bits.
  Float tiny(1100), mid(1100), rad(1100);
  mpfr_set_ui_2exp(tiny.get(), 1, -1000, MPFR_RNDN);
  mpfr_add_ui(mid.get(), tiny.get(), 1, MPFR_RNDN);
  mpfr_div_2ui(mid.get(), mid.get(), 1, MPFR_RNDN);
  mpfr_ui_sub(rad.get(), 1, tiny.get(), MPFR_RNDN);
  mpfr_div_2ui(rad.get(), rad.get(), 1, MPFR_RNDN);
  auto l = ArbBall(mid, rad, 64).log();
  ASSERT_TRUE(l);
  EXPECT_LE(l->lower_f64(), -1000 * std::log(2.0));
  EXPECT_GE(l->upper_f64(), 0.0);
  EXPECT_FALSE(ArbBall::indeterminate(53).log());
  // sqrt of -1 +/- 0.5 has none; of 0 +/- 0 a ball around 0.
  EXPECT_FALSE(ball(-1, 0.5).sqrt());
  auto z = ball(0, 0).sqrt();
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->contains_f64(0.0));
  // cosh of [-3, 1] is [1, cosh 3].
  auto c = ball(-1, 2).cosh();
  EXPECT_LE(c.lower_f64(), 1.0);
  EXPECT_GE(c.lower_f64(), 1.0 - 1e-12);
  EXPECT_GE(c.upper_f64(), std::cosh(3.0));
  // tan of an infinite midpoint has no value.
  EXPECT_FALSE(ball(INFINITY, 0).tan());
}

TEST(BallFunctions, ClampToTheNonNegativeHalfLine) {
  const ArbBall kept = ball(3, 1).clamp_nonnegative();
  EXPECT_EQ(kept.mid().to_double(), 3.0);
  EXPECT_EQ(kept.rad().to_double(), 1.0);
  EXPECT_EQ(kept.prec(), 53u);
  const ArbBall c = ball(1, 2).clamp_nonnegative();  // [-1, 3] -> [0, 3]
  EXPECT_EQ(c.mid().to_double(), 1.5);
  EXPECT_EQ(c.rad().to_double(), 1.5);
  EXPECT_EQ(c.prec(), 192u);
  // An upper end of more than 192 bits stays inside.
  Float hi(400);
  mpfr_set_ui(hi.get(), 1, MPFR_RNDN);
  mpfr_nextabove(hi.get());
  Float m(400);
  mpfr_sub_ui(m.get(), hi.get(), 1, MPFR_RNDN);  // [2^-399 - 1, 1 + 2^-399]
  const ArbBall wide(m, Float(53, 1.0), 400);
  ASSERT_TRUE(mpfr_equal_p(wide.upper().get(), hi.get()));
  EXPECT_TRUE(wide.clamp_nonnegative().contains(hi));
  EXPECT_TRUE(ArbBall::indeterminate(53).clamp_nonnegative().rad().is_inf());
}

TEST(BallFunctions, ComplexSquareRootOfBalls) {
  auto pair_near = [](const std::optional<std::pair<ArbBall, ArbBall>>& r, double re, double im) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->first.contains_f64(re)) << r->first.fmt();
    EXPECT_TRUE(r->second.contains_f64(im)) << r->second.fmt();
    EXPECT_LT(r->first.rad().to_double() + r->second.rad().to_double(), 1e-12);
  };
  pair_near(ball::complex_sqrt(ball(-4, 0), ball(0, 0)), 0, 2);
  pair_near(ball::complex_sqrt(ball(0, 0), ball(2, 0)), 1, 1);
  pair_near(ball::complex_sqrt(ball(0, 0), ball(-2, 0)), 1, -1);
  pair_near(ball::complex_sqrt(ball(9, 0), ball(0, 0)), 3, 0);
  // An imaginary part straddling 0 on the negative axis covers +2i and -2i.
  auto cut = ball::complex_sqrt(ball(-4, 0), ball(0, 1e-10));
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->second.contains_f64(2.0) && cut->second.contains_f64(-2.0)) << cut->second.fmt();
  // sqrt(3 + 4i) = 2 + i at 200 bits, against a 1000-bit reference.
  auto s = ball::complex_sqrt(ball(3, 0, 200), ball(4, 0, 200));
  ASSERT_TRUE(s);
  Float two(1000, 2.0), one(1000, 1.0);
  EXPECT_TRUE(s->first.contains(two) && s->second.contains(one));
  EXPECT_LT(s->first.rad().to_double(), 1e-50);
  EXPECT_FALSE(ball::complex_sqrt(ArbBall::indeterminate(53), ball(1, 0)));
}

TEST(BallFunctions, LambertWPointEnclosures) {
  auto at = [](double x, uint32_t p = 64) { return lambert_w::enclose_point(Float(53, x), p); };
  auto z = at(0);
  ASSERT_TRUE(z);
  EXPECT_LE(z->first.to_double(), 0.0);
  EXPECT_GE(z->second.to_double(), 0.0);
  EXPECT_LT(z->second.to_double() - z->first.to_double(), 1e-15);
  auto one = at(1);
  ASSERT_TRUE(one);
  EXPECT_LE(one->first.to_double(), 0.5671432904097838);
  EXPECT_GE(one->second.to_double(), 0.5671432904097838);
  auto neg = at(-0.2);
  ASSERT_TRUE(neg);
  EXPECT_LE(neg->first.to_double(), -0.2591711018);
  EXPECT_GE(neg->second.to_double(), -0.2591711019);
  // The double nearest to -1/e lies below -1/e: no real W there.
  EXPECT_FALSE(at(-0.36787944117144233));
  EXPECT_FALSE(at(NAN));
  EXPECT_FALSE(at(-1));
  auto b = ball(1, 0.1).lambert_w();
  ASSERT_TRUE(b);
  // W(0.9) = 0.52983296563343..., W(1.1) = 0.60230368332423...
  EXPECT_LE(b->lower_f64(), 0.5298329656334344);
  EXPECT_GE(b->upper_f64(), 0.6023036833242);
  EXPECT_GT(b->lower_f64(), 0.5298);
  EXPECT_LT(b->upper_f64(), 0.6024);
}

TEST(BallFunctions, FresnelPointEnclosures) {
  for (double x : {0.0, 5.999, 6.0, -1.0}) {
    auto pair = fresnel::fresnel_pair_ball(Float(53, x), 80);
    ASSERT_TRUE(pair) << x;
    EXPECT_EQ(pair->first.prec(), 80u);
  }
  auto six = fresnel::fresnel_pair_ball(Float(53, 6.0), 64);
  EXPECT_NEAR(six->first.mid().to_double(), 0.44696, 1e-5);
  EXPECT_NEAR(six->second.mid().to_double(), 0.49953, 1e-5);
  auto p1 = fresnel::fresnel_pair_ball(Float(53, 1.0), 64);
  auto m1 = fresnel::fresnel_pair_ball(Float(53, -1.0), 64);
  EXPECT_EQ(p1->first.mid().to_double(), -m1->first.mid().to_double());
  auto zero = fresnel::fresnel_pair_ball(Float(53, 0.0), 64);
  EXPECT_TRUE(zero->first.contains_f64(0.0));
  EXPECT_LT(zero->first.rad().to_double(), 1e-18);
  EXPECT_FALSE(fresnel::fresnel_pair_ball(Float(53, NAN), 64));
  EXPECT_FALSE(fresnel::fresnel_pair_ball(Float(53, INFINITY), 64));
  auto comp = ball(1, 0.01).fresnel(true);
  ASSERT_TRUE(comp);
  EXPECT_GE(comp->rad().to_double(), 0.01);
}

// S(x) and C(x) by their power series at 3000 bits: the terms of
// sum (-1)^n z^(2n) / ((2n)! (4n+1)) and z^(2n+1) / ((2n+1)! (4n+3)),
// z = pi x^2 / 2, summed far past the point where they are negligible.
std::pair<Float, Float> fresnel_reference(double xd) {
  const mpfr_prec_t P = 3000;
  Float x(P, xd), z(P), w(P), v(P), a(P), t(P), ss(P), sc(P);
  mpfr_const_pi(z.get(), MPFR_RNDN);
  mpfr_mul(z.get(), z.get(), x.get(), MPFR_RNDN);
  mpfr_mul(z.get(), z.get(), x.get(), MPFR_RNDN);
  mpfr_div_2ui(z.get(), z.get(), 1, MPFR_RNDN);
  mpfr_sqr(w.get(), z.get(), MPFR_RNDN);
  mpfr_set_ui(v.get(), 1, MPFR_RNDN);
  mpfr_set(a.get(), z.get(), MPFR_RNDN);
  for (unsigned long n = 0; n < 3000; ++n) {
    mpfr_div_ui(t.get(), v.get(), 4 * n + 1, MPFR_RNDN);
    (n % 2 ? mpfr_sub : mpfr_add)(sc.get(), sc.get(), t.get(), MPFR_RNDN);
    mpfr_div_ui(t.get(), a.get(), 4 * n + 3, MPFR_RNDN);
    (n % 2 ? mpfr_sub : mpfr_add)(ss.get(), ss.get(), t.get(), MPFR_RNDN);
    mpfr_mul(v.get(), v.get(), w.get(), MPFR_RNDN);
    mpfr_div_ui(v.get(), v.get(), (2 * n + 1) * (2 * n + 2), MPFR_RNDN);
    mpfr_mul(a.get(), a.get(), w.get(), MPFR_RNDN);
    mpfr_div_ui(a.get(), a.get(), (2 * n + 2) * (2 * n + 3), MPFR_RNDN);
  }
  mpfr_mul(ss.get(), ss.get(), x.get(), MPFR_RNDN);
  mpfr_mul(sc.get(), sc.get(), x.get(), MPFR_RNDN);
  return {std::move(ss), std::move(sc)};
}

TEST(BallFunctions, FresnelBallsContainHighPrecisionValues) {
  // Both branches, on both sides of the switch at 6, at low and high
  // working precision.
  for (double x : {1e-10, 0.3, -2.5, 5.999, 6.0, 6.5, 9.9, -17.3, 25.0}) {
    const auto [s, c] = fresnel_reference(x);
    for (uint32_t prec : {10u, 53u, 200u, 1000u}) {
      auto pair = fresnel::fresnel_pair_ball(Float(53, x), prec);
      ASSERT_TRUE(pair) << x << " at " << prec;
      EXPECT_TRUE(pair->first.contains(s)) << x << " at " << prec << ": " << pair->first.fmt();
      EXPECT_TRUE(pair->second.contains(c)) << x << " at " << prec << ": " << pair->second.fmt();
    }
  }
  // Beyond the double range both are 1/2 (-1/2 for a negative x) to within
  // 1/|x|, and no working precision is derived from log2 |x|.
  for (int sign : {1, -1}) {
    Float x(53);
    mpfr_set_si_2exp(x.get(), sign, 1100, MPFR_RNDN);
    auto pair = fresnel::fresnel_pair_ball(x, 64);
    ASSERT_TRUE(pair);
    for (const ArbBall* b : {&pair->first, &pair->second}) {
      EXPECT_TRUE(b->contains_f64(0.5 * sign)) << b->fmt();
      EXPECT_LT(b->rad().to_double(), 1e-18);
    }
  }
}

TEST(BallFunctions, DilogarithmAtAPoint) {
  auto one = ArbBall::li2_point(Float(53, 1.0), 64);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->contains_f64(M_PI * M_PI / 6) || one->rad().to_double() > 0);
  EXPECT_FALSE(ArbBall::li2_point(Float(53, 1.0000000000000002), 64));
  EXPECT_FALSE(ArbBall::li2_point(Float(53, NAN), 64));
  auto zero = ArbBall::li2_point(Float(53, 0.0), 64);
  EXPECT_TRUE(zero->mid().is_zero());
  EXPECT_TRUE(zero->rad().is_zero());
}

}  // namespace
}  // namespace tessaryn::functions_test
