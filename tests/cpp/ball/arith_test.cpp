// Ball construction, endpoints, padding, arithmetic and text form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <mpfr.h>

#include "ball/ball.h"
#include "base/panic.h"

namespace tessaryn::arith_test {
namespace {

// Midpoint and radius are stored with at least 53 bits, so the double arguments stay exact even
// when `prec` is smaller; the ball itself keeps the requested `prec`.
ArbBall ball(double mid, double rad, uint32_t prec = 53) {
  return ArbBall(Float(std::max<uint32_t>(prec, 53), mid), Float(std::max<uint32_t>(prec, 53), rad), prec);
}

double lo(const ArbBall& b) { return b.lower_f64(); }
double hi(const ArbBall& b) { return b.upper_f64(); }

// The ball covers [a, b].
void ExpectCovers(const ArbBall& x, double a, double b) {
  // Only coverage is tested: a far wider ball passes too, so tests that care about tightness add
  // their own bounds on `lo` or `hi`.
  EXPECT_LE(lo(x), a) << x.fmt();
  EXPECT_GE(hi(x), b) << x.fmt();
}

TEST(BallEndpoints, RoundOutwardAndCoverNonFiniteBalls) {
  // 1 +/- 2^-60 at 53 bits: the neighbours of 1, not 1 twice.
  ArbBall b(Float(53, 1.0), Float(53, std::ldexp(1.0, -60)), 53);
  // Doubles are 2^-53 apart just below 1 and 2^-52 just above, so rounding 1 -/+ 2^-60 to nearest
  // would give 1 at both ends and lose the radius.
  EXPECT_EQ(lo(b), std::nextafter(1.0, 0.0));
  EXPECT_EQ(hi(b), std::nextafter(1.0, 2.0));
  ArbBall nan_mid(Float(53, std::nan("")), Float(53, 0.0), 53);
  // A NaN midpoint reads as the whole line despite its radius of 0, so it also contains zero and
  // can never serve as proof that a value is non-zero.
  EXPECT_EQ(lo(nan_mid), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(hi(nan_mid), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(nan_mid.contains_zero());
  ArbBall inf_rad(Float(53, 1.0), Float(53, INFINITY), 53);
  EXPECT_EQ(lo(inf_rad), -INFINITY);
}

TEST(BallArithmetic, EveryResultIsPadded) {
  ArbBall s = ball(1, 0).add(ball(2, 0));
  EXPECT_EQ(s.mid().to_double(), 3.0);
  // 1 + 2 is exact at 53 bits, yet the radius is 3 * 2^-51, about 1.3e-15: the padding scales with
  // the result and does not depend on a rounding error having occurred.
  EXPECT_EQ(s.rad().to_double(), 3.0 * std::ldexp(1.0, -51));
  // A NaN midpoint makes any result indeterminate.
  ArbBall n(Float(53, std::nan("")), Float(53, 0.0), 53);
  // NaN is tried as left operand, right operand and sole operand; each time the result is 0 +/-
  // inf, so the NaN does not travel on in the midpoint.
  for (const ArbBall& r : {n.add(ball(1, 0)), ball(1, 0).mul(n), n.neg(), ball(2, 1).sub(n)}) {
    EXPECT_TRUE(r.mid().is_zero());
    EXPECT_TRUE(r.rad().is_inf());
  }
  // The result precision is the larger one.
  EXPECT_EQ(ball(1, 0, 53).mul(ball(3, 0, 200)).prec(), 200u);
}

TEST(BallArithmetic, ProductsQuotientsAndPowersCoverTheirRanges) {
  ArbBall p = ball(2, 1).mul(ball(-3, 0.5));  // [1,3] * [-3.5,-2.5]
  ExpectCovers(p, -10.5, -2.5);
  EXPECT_FALSE(ArbBall::checked_div(ball(1, 0), ball(0, 1)).has_value());
  auto q = ArbBall::checked_div(ball(1, 0), ball(1.5, 0.5));
  ASSERT_TRUE(q.has_value());
  ExpectCovers(*q, 0.5, 1.0);
  // The indeterminate ball is the whole line, so as a divisor it contains zero and is refused like
  // [-1, 1] above.
  EXPECT_FALSE(ArbBall::checked_div(ball(1, 0), ArbBall::indeterminate(53)).has_value());

  // Integer powers: even powers of a ball around zero start at 0.
  ArbBall sq = ball(-1, 2).pow_i64(2);
  // The base is [-3, 1]. Multiplying it by itself as two independent factors would reach -3 * 1 =
  // -3, while the true range is [0, 9]; the 1e-12 leaves room for padding below 0.
  EXPECT_LE(lo(sq), 0.0);
  EXPECT_GE(lo(sq), -1e-12);
  EXPECT_GE(hi(sq), 9.0);
  EXPECT_TRUE(ball(2, 1).pow_i64(int64_t{1} << 32).rad().is_inf());
  // The base [-1, 1] contains the pole of 1/x, so the answer is the whole line. The next case uses
  // the one exponent whose negation does not fit in int64_t.
  EXPECT_TRUE(ball(0, 1).pow_i64(-1).rad().is_inf());
  EXPECT_TRUE(ball(2, 1).pow_i64(std::numeric_limits<int64_t>::min()).rad().is_inf());
  ArbBall inv = ball(2, 0).pow_i64(-3);
  ExpectCovers(inv, 0.125, 0.125);
  // Power 0 gives radius exactly 0, without padding, although the base covers [2, 8].
  EXPECT_EQ(ball(5, 3).pow_i64(0).rad().to_double(), 0.0);

  // Ball powers: corner rule, integer rule, whole line.
  ExpectCovers(ball(2.5, 0.5).pow(ball(1.5, 0.5)), 2.0, 9.0);
  ArbBall unit = ball(0.5, 0.5).pow(ball(0.5, 0.5));
  ExpectCovers(unit, 0.0, 1.0);
  EXPECT_LE(hi(unit), 1.0 + 1e-12);
  // An exact integer exponent allows a negative base: [-2, -1]^3 is [-8, -1]. The exponent range
  // [2, 3] below includes non-integers, where a negative base has no real power, and 2^70 is an
  // integer beyond int64_t; both give the whole line.
  ArbBall cube = ball(-1.5, 0.5).pow(ball(3, 0));
  ExpectCovers(cube, -8.0, -1.0);
  EXPECT_LE(hi(cube), -1.0 + 1e-12);
  EXPECT_TRUE(ball(-1.5, 0.5).pow(ball(2.5, 0.5)).rad().is_inf());
  EXPECT_TRUE(ball(-1.5, 0.5).pow(ball(std::ldexp(1.0, 70), 0)).rad().is_inf());
}

// Results below MPFR's smallest positive float round to zero; the ball must
// still cover the positive true value instead of claiming exactly 0.
TEST(BallArithmetic, ResultsThatUnderflowStillCoverTheTrueValue) {
  // 2^-700000000 is itself representable, but its square, 2^-1400000000, falls below MPFR's
  // default exponent range, as does its quotient by 2^700000000.
  Float tiny(53);
  mpfr_set_ui_2exp(tiny.get(), 1, -700000000, MPFR_RNDN);  // 2^-700000000
  const ArbBall t = ArbBall::exact(tiny, 53);
  Float big(53);
  mpfr_set_ui_2exp(big.get(), 1, 700000000, MPFR_RNDN);
  const ArbBall half = ball(0.5, 0);
  const struct {
    const char* what;
    ArbBall value;
  } cases[] = {
      {"exp(-2e9)", ball(-2e9, 0).exp()},
      {"0.5^[4e9]", half.pow(ball(4e9, 0.5))},
      {"0.5^4000000000", half.pow_i64(4000000000LL)},
      {"tiny * tiny", t.mul(t)},
      {"tiny / 2^700000000", ArbBall::checked_div(t, ArbBall::exact(big, 53)).value()},
      {"erfc(1e5)", ball(1e5, 0).erfc()},
  };
  for (const auto& c : cases) {
    // A midpoint rounded to 0 with radius 0 would exclude the positive true value, so the upper
    // end must be strictly positive. The signs are read from the MPFR values because these sizes
    // lie far below the double range.
    EXPECT_GT(mpfr_sgn(c.value.upper().get()), 0) << c.what << ": " << c.value.fmt();
    EXPECT_LE(mpfr_sgn(c.value.lower().get()), 0) << c.what << ": " << c.value.fmt();
  }
  // The caller's underflow flag is left as it was, and ordinary results are
  // unchanged.
  mpfr_clear_underflow();
  // The result is discarded because only the side effect matters: this call underflows internally,
  // and the flag cleared just before must still be clear afterwards.
  static_cast<void>(ball(-2e9, 0).exp());
  EXPECT_EQ(mpfr_underflow_p(), 0);
  EXPECT_EQ(ball(1, 0).add(ball(2, 0)).rad().to_double(), 3.0 * std::ldexp(1.0, -51));
}

TEST(BallArithmetic, MagnitudesHullAndAbs) {
  ArbBall b = ball(-1, 2);
  // The ball is [-3, 1], so the smallest magnitude is exactly 0 and the largest is 3, rounded
  // strictly up. For [-6, -4] below, the smallest magnitude 4 is rounded strictly down.
  EXPECT_EQ(b.mag_lower().to_double(), 0.0);
  EXPECT_GT(b.mag_upper().to_double(), 3.0);
  EXPECT_LT(b.mag_upper().to_double(), 3.0 + 1e-12);
  EXPECT_NEAR(ball(-5, 1).mag_lower().to_double(), 4.0, 1e-12);
  EXPECT_LT(ball(-5, 1).mag_lower().to_double(), 4.0);
  // The hull of [-1, 1] and [4, 6] is one ball, so it also covers the gap between them.
  ArbBall u = ball(0, 1).union_(ball(5, 1));
  ExpectCovers(u, -1.0, 6.0);
  // abs of a ball around zero is the hull of 0 and the larger end.
  ArbBall a = ball(-1, 2).abs();
  // [-3, 1] becomes [0, 3], exactly 1.5 +/- 1.5 with no padding, whereas [-6, -4] keeps its
  // midpoint's magnitude and gets a radius slightly above 1.
  EXPECT_EQ(a.mid().to_double(), 1.5);
  EXPECT_EQ(a.rad().to_double(), 1.5);
  ArbBall a2 = ball(-5, 1).abs();
  EXPECT_EQ(a2.mid().to_double(), 5.0);
  EXPECT_GT(a2.rad().to_double(), 1.0);
  EXPECT_TRUE(ArbBall::indeterminate(53).abs().rad().is_inf());
}

TEST(BallConstruction, RoundedValuesAndEnclosuresOfPi) {
  ArbBall third = ArbBall::from_rational(Rational(1, 3), 53);
  EXPECT_GT(third.rad().to_double(), 0.0);
  EXPECT_TRUE(third.contains(Float(53, 1.0 / 3.0)));
  Float exact_third(400);
  mpfr_set_q(exact_third.get(), Rational(1, 3).get(), MPFR_RNDN);
  EXPECT_TRUE(third.contains(exact_third));
  EXPECT_EQ(ArbBall::from_rational(Rational(3, 4), 53).rad().to_double(), 0.0);

  for (uint32_t p : {2u, 53u, 200u}) {
    ArbBall pi = ball::pi(p);
    Float expected(p + 10);
    // The radius of pi is pinned to exactly 2^(4-p): 4 at 2 bits, and 2^-49, about 1.776e-15, at
    // 53 bits, which is the radius the text test prints.
    mpfr_set_ui_2exp(expected.get(), 1, 4 - static_cast<long>(p), MPFR_RNDN);
    EXPECT_TRUE(mpfr_equal_p(pi.rad().get(), expected.get())) << p;
    Float truth(p + 200);
    mpfr_const_pi(truth.get(), MPFR_RNDN);
    EXPECT_TRUE(pi.contains(truth));
    EXPECT_TRUE(ArbBall::pi(p).contains(truth));
  }
  Float up = ArbBall::two_over_sqrt_pi_upper(20);
  EXPECT_GE(up.to_double(), 2.0 / std::sqrt(M_PI));
  EXPECT_THROW(ball::check_prec(0), InternalFailure);
  EXPECT_THROW(ball::check_prec(UINT32_MAX - 31), InternalFailure);
}

TEST(BallConstruction, EndpointsAndFloatsAreCovered) {
  Float lo_f(53, 0.1), hi_f(53, 0.7);
  // The 53-bit ends do not fit a 10-bit result, so the radius has to absorb the rounding for both
  // to stay inside.
  ArbBall e = ArbBall::from_endpoints(lo_f, hi_f, 10);
  EXPECT_TRUE(e.contains(lo_f));
  EXPECT_TRUE(e.contains(hi_f));
  Float x(300);
  mpfr_const_log2(x.get(), MPFR_RNDN);
  for (const ArbBall& b : {ArbBall::from_float(x, 20), ArbBall::from_mpfr(x, 20)}) {
    EXPECT_TRUE(b.contains(x));
    EXPECT_EQ(b.prec(), 20u);
  }
  ArbBall r = ArbBall::from_rounded(Float(53, 1.5), 1, 53);
  // The second argument acts as MPFR's ternary value: non-zero means the midpoint was rounded,
  // which costs 2^(1-53) for 1.5. A rounded zero has no exponent to scale an error by, so its
  // radius is infinite; a zero with ternary 0 is exact.
  EXPECT_EQ(r.rad().to_double(), std::ldexp(1.0, 1 - 53));
  EXPECT_TRUE(ArbBall::from_rounded(Float(53, 0.0), -1, 53).rad().is_inf());
  EXPECT_EQ(ArbBall::from_rounded(Float(53, 0.0), 0, 53).rad().to_double(), 0.0);
  ArbBall s = ArbBall::symmetric(Float(53, -2.0), 53);
  ExpectCovers(s, -2.0, 2.0);
}

TEST(BallText, MidpointAndRadius) {
  EXPECT_EQ(ball(1.5, 0).fmt(), "[1.5000000000000000 +/- 0.000e0]");
  EXPECT_EQ(ArbBall::indeterminate(53).fmt(), "[0.0 +/- inf]");
  ArbBall pi = ball::pi(53);
  EXPECT_EQ(pi.fmt(), "[3.1415926535897931 +/- 1.776e-15]");
  ArbBall n(Float(53, std::nan("")), Float(53, 0), 53);
  // The text keeps the NaN midpoint but shows an infinite radius, although the ball was built with
  // radius 0.
  EXPECT_EQ(n.fmt(), "[NaN +/- inf]");
}

TEST(ComplexBall, SumsProductsAndPowers) {
  ComplexBall z{ball(1, 0), ball(1, 0), 53};
  ComplexBall w = z.mul(z);  // 2i
  ExpectCovers(w.re, 0.0, 0.0);
  ExpectCovers(w.im, 2.0, 2.0);
  auto p = z.powi(4);  // -4
  ASSERT_TRUE(p.has_value());
  ExpectCovers(p->re, -4.0, -4.0);
  auto inv = z.powi(-1);  // (1 - i)/2
  ASSERT_TRUE(inv.has_value());
  ExpectCovers(inv->re, 0.5, 0.5);
  ExpectCovers(inv->im, -0.5, -0.5);
  ComplexBall zero{ball(0, 0.1), ball(0, 0.1), 53};
  // Both parts contain 0, so the box contains the complex zero and a negative power has no value.
  EXPECT_FALSE(zero.powi(-2).has_value());
  ComplexBall s = z.add(w);
  ExpectCovers(s.im, 3.0, 3.0);
}

}  // namespace
}  // namespace tessaryn::arith_test

namespace tessaryn::arith_test {
namespace {

TEST(BallDivisionAndConstants, DivAndFactorial) {
  // div: the quotient, or the domain refusal for a divisor containing 0.
  auto q = ArbBall::exact_f64(1.0, 53).div(ArbBall::from_interval(Float(53, 1.0), Float(53, 2.0), 53));
  ASSERT_TRUE(q);
  EXPECT_LE(q->lower_f64(), 0.5);
  EXPECT_GE(q->upper_f64(), 1.0);
  auto z = ArbBall::exact_f64(1.0, 53).div(ArbBall(Float(53, 0.0), Float(53, 1.0), 53));
  ASSERT_FALSE(z);
  // Unlike `checked_div`, which just returns no value, `div` says why it refused; code and message
  // are both pinned.
  EXPECT_EQ(z.error().code(), "E-VALIDATED-003");
  EXPECT_EQ(z.error().message(), "domain violation on the box: division by an interval containing zero");
  // k! is exact while it fits the precision, else one ulp around it.
  const ArbBall f20 = ArbBall::factorial(20, 64);
  // 20! is below 2^63 and fits 64 bits. 30! still needs about 82 bits after its factors of two are
  // removed, so at 53 bits it is rounded, while the 200-bit reference holds it exactly.
  EXPECT_TRUE(f20.is_exact());
  EXPECT_EQ(f20.mid().to_double(), 2432902008176640000.0);
  const ArbBall f30 = ArbBall::factorial(30, 53);
  EXPECT_FALSE(f30.is_exact());
  Float exact30(200);
  mpfr_fac_ui(exact30.get(), 30, MPFR_RNDN);
  EXPECT_TRUE(f30.contains(exact30));
  EXPECT_TRUE(ArbBall::factorial(0, 53).is_exact());
}

}  // namespace
}  // namespace tessaryn::arith_test
