// The FLINT-backed complex-ball services (pi enclosure, unary and binary
// operations) against MPFR references, and the accuracy measure of complex
// balls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "ball/ball.h"
#include "flint/acb/services.h"

namespace tessaryn::complex_services_test {
namespace {

// Eight times the 128 bits asked of the services, so rounding in the references stays far below
// the radii they are compared with. Where no rounding is needed, as in negation, the reference is
// exact, because the inputs are doubles and fit whole.
constexpr mpfr_prec_t kRef = 1024;  // precision of the reference values

Float pow2(long k, mpfr_prec_t prec = 53) {
  Float f(prec);
  mpfr_set_si_2exp(f.get(), 1, k, MPFR_RNDN);
  return f;
}

ArbBall part(double mid, double rad, uint32_t prec) { return ArbBall(Float(53, mid), Float(53, rad), prec); }

// Both parts get the same radius; the binary test leans on this when it looks at the real radius
// alone.
ComplexBall cball(double re, double im, double rad = 0.0, uint32_t prec = 53) {
  return {part(re, rad, prec), part(im, rad, prec), prec};
}

// --- pi -------------------------------------------------------------------------

TEST(PiEnclosure, PrecisionRange) {
  // 1 and 1048577 are the nearest values outside the accepted range of 2 to 1048576; 0 and the
  // largest uint32_t are the extremes.
  for (const uint32_t prec : {0u, 1u, 1048577u, std::numeric_limits<uint32_t>::max()}) {
    SCOPED_TRACE(prec);
    auto r = ball::pi_enclosure(prec);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ThetaError(ThetaError::PrecisionOutOfRange{prec, 1048576}));
    EXPECT_EQ(r.error().code(), "E-THETA-003");
  }
  EXPECT_EQ(ball::pi_enclosure(1).error().message(), "working precision 1 is outside 2..=1048576 bits");
}

TEST(PiEnclosure, EnclosesPiTightlyAtEveryPrecision) {
  for (const uint32_t prec : {2u, 53u, 1000u, 1048576u}) {
    SCOPED_TRACE(prec);
    auto r = ball::pi_enclosure(prec);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->prec(), prec);
    // The ball is tested against a rounded pi; 256 extra bits keep that rounding error far smaller
    // than the radius, so a correct ball is not rejected for it.
    Float ref(prec + 256);
    mpfr_const_pi(ref.get(), MPFR_RNDN);
    EXPECT_TRUE(r->contains(ref));
    // Not a trivial ball: the radius is within a few units of the last place.
    ASSERT_FALSE(r->rad().is_zero());
    // An MPFR exponent E means a value below 2^E. At 53 bits the radius must stay below 2^-49,
    // four units in the last place of pi, which is 2^-51 there. The zero check comes first because
    // mpfr_get_exp has no defined result for zero.
    EXPECT_LE(mpfr_get_exp(r->rad().get()), 4 - static_cast<long>(prec));
  }
}

// --- reference values -------------------------------------------------------------

struct Point {
  Float re{kRef};
  Float im{kRef};
};

// Radii are dropped. The midpoint lies in the input ball, so its image must lie in the result
// ball; checking it is a necessary condition, not a proof for the whole ball.
Point point(const ComplexBall& z) {
  Point p;
  mpfr_set(p.re.get(), z.re.mid().get(), MPFR_RNDN);
  mpfr_set(p.im.get(), z.im.mid().get(), MPFR_RNDN);
  return p;
}

Point ref_exp(const Point& z) {
  Point r;
  Float e(kRef), c(kRef), s(kRef);
  mpfr_exp(e.get(), z.re.get(), MPFR_RNDN);
  mpfr_sin_cos(s.get(), c.get(), z.im.get(), MPFR_RNDN);
  mpfr_mul(r.re.get(), e.get(), c.get(), MPFR_RNDN);
  mpfr_mul(r.im.get(), e.get(), s.get(), MPFR_RNDN);
  return r;
}

Point ref_log(const Point& z) {
  Point r;
  Float h(kRef);
  mpfr_hypot(h.get(), z.re.get(), z.im.get(), MPFR_RNDN);
  mpfr_log(r.re.get(), h.get(), MPFR_RNDN);
  // atan2 takes y first and honours the sign of zero: for -4 with an imaginary part of +0 it gives
  // +pi, the value on the upper side of the cut.
  mpfr_atan2(r.im.get(), z.im.get(), z.re.get(), MPFR_RNDN);
  return r;
}

Point ref_sqrt(const Point& z) {
  // sqrt((|z| + x)/2) + i sign(y) sqrt((|z| - x)/2), the principal branch.
  Point r;
  Float h(kRef), t(kRef);
  mpfr_hypot(h.get(), z.re.get(), z.im.get(), MPFR_RNDN);
  // Close to the negative axis this sum cancels: for -4 + 2^-60 i it is about 2^-123, a loss of
  // some 125 bits, which 1024 bits absorb.
  mpfr_add(t.get(), h.get(), z.re.get(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
  mpfr_sqrt(r.re.get(), t.get(), MPFR_RNDN);
  mpfr_sub(t.get(), h.get(), z.re.get(), MPFR_RNDN);
  mpfr_div_2ui(t.get(), t.get(), 1, MPFR_RNDN);
  mpfr_sqrt(r.im.get(), t.get(), MPFR_RNDN);
  // The root is non-negative, so the sign has to come from y; a +0 keeps it positive, so -4 gives
  // 0 + 2i.
  mpfr_copysign(r.im.get(), r.im.get(), z.im.get(), MPFR_RNDN);
  return r;
}

// For (0.75 - 1.25i)(-2 + 0.5i) the real part is -1.5 + 0.625 = -0.875 and the imaginary part
// 0.375 + 2.5 = 2.875. The result is built in its own Point, so a and b may be the same object.
Point ref_mul(const Point& a, const Point& b) {
  Point r;
  Float t(kRef);
  mpfr_mul(r.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
  mpfr_mul(t.get(), a.im.get(), b.im.get(), MPFR_RNDN);
  mpfr_sub(r.re.get(), r.re.get(), t.get(), MPFR_RNDN);
  mpfr_mul(r.im.get(), a.re.get(), b.im.get(), MPFR_RNDN);
  mpfr_mul(t.get(), a.im.get(), b.re.get(), MPFR_RNDN);
  mpfr_add(r.im.get(), r.im.get(), t.get(), MPFR_RNDN);
  return r;
}

// Multiplies by the conjugate of b and divides by |b|^2: 3 / -4 becomes -12 / 16 = -0.75. b must
// not be zero, which every ball from inputs() meets.
Point ref_div(const Point& a, const Point& b) {
  Point conj_b;
  mpfr_set(conj_b.re.get(), b.re.get(), MPFR_RNDN);
  mpfr_neg(conj_b.im.get(), b.im.get(), MPFR_RNDN);
  Point r = ref_mul(a, conj_b);
  Float n(kRef), t(kRef);
  mpfr_sqr(n.get(), b.re.get(), MPFR_RNDN);
  mpfr_sqr(t.get(), b.im.get(), MPFR_RNDN);
  mpfr_add(n.get(), n.get(), t.get(), MPFR_RNDN);
  mpfr_div(r.re.get(), r.re.get(), n.get(), MPFR_RNDN);
  mpfr_div(r.im.get(), r.im.get(), n.get(), MPFR_RNDN);
  return r;
}

// The numbers follow the codes passed to acb_unary_op: negation, conjugate, square root,
// exponential, and the logarithm for 4 and above.
Point ref_unary(uint8_t code, const Point& z) {
  Point r;
  switch (code) {
    case 0:
      mpfr_neg(r.re.get(), z.re.get(), MPFR_RNDN);
      mpfr_neg(r.im.get(), z.im.get(), MPFR_RNDN);
      return r;
    case 1:
      mpfr_set(r.re.get(), z.re.get(), MPFR_RNDN);
      mpfr_neg(r.im.get(), z.im.get(), MPFR_RNDN);
      return r;
    case 2: return ref_sqrt(z);
    case 3: return ref_exp(z);
    default: return ref_log(z);
  }
}

Point ref_binary(uint8_t code, const Point& a, const Point& b) {
  Point r;
  switch (code) {
    case 0:
      mpfr_add(r.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
      mpfr_add(r.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
      return r;
    case 1:
      mpfr_sub(r.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
      mpfr_sub(r.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
      return r;
    case 2: return ref_mul(a, b);
    case 3: return ref_div(a, b);
    // The principal logarithm picks the branch, so a negative base with a +0 imaginary part takes
    // the angle +pi. a must not be zero.
    default: return ref_exp(ref_mul(b, ref_log(a)));  // a^b = exp(b log a)
  }
}

// The result is a finite ball of working precision prec around the
// reference value, with at least `min_bits` of accuracy.
void ExpectEncloses(const ComplexBall& got, const Point& want, uint32_t prec, int64_t min_bits) {
  EXPECT_EQ(got.prec, prec);
  EXPECT_EQ(got.re.prec(), prec);
  EXPECT_EQ(got.im.prec(), prec);
  // Finiteness is asserted first, since an infinite radius would contain any finite reference and
  // make the two containment checks below meaningless.
  ASSERT_TRUE(got.is_finite());
  EXPECT_TRUE(got.re.contains(want.re)) << got.re.fmt();
  EXPECT_TRUE(got.im.contains(want.im)) << got.im.fmt();
  EXPECT_GE(got.accuracy_bits(), min_bits);
}

// Inputs: exact points and balls of radius 2^-40, one on the negative real
// axis (the branch cut of sqrt, log and pow, approached from above).
std::vector<ComplexBall> inputs(uint32_t prec) {
  const double r = std::ldexp(1.0, -40);
  return {cball(0.75, -1.25, 0.0, prec), cball(-2.0, 0.5, r, prec), cball(3.0, 0.0, 0.0, prec),
          cball(-4.0, 0.0, 0.0, prec), cball(1e-3, 2e3, r, prec)};
}

TEST(ComplexServices, UnaryOperationsEncloseTheirValues) {
  const uint32_t prec = 128;
  for (const ComplexBall& z : inputs(prec)) {
    const bool exact = z.re.rad().is_zero() && z.im.rad().is_zero();
    for (uint8_t code = 0; code <= 4; ++code) {
      SCOPED_TRACE(testing::Message() << "code " << int{code} << " z " << z.re.fmt() << " " << z.im.fmt());
      auto r = ball::acb_unary_op(code, z, prec);
      ASSERT_TRUE(r);
      // An exact input leaves just the rounding at 128 bits, hence 100 bits; a radius of 2^-40
      // carried through the function leaves far less, hence 20.
      ExpectEncloses(*r, ref_unary(code, point(z)), prec, exact ? 100 : 20);
    }
  }
}

TEST(ComplexServices, BinaryOperationsEncloseTheirValues) {
  const uint32_t prec = 128;
  const std::vector<ComplexBall> zs = inputs(prec);
  for (std::size_t i = 0; i < zs.size(); ++i) {
    const ComplexBall& x = zs[i];
    // Each ball is paired with the next and the last with the first. Pair 2, made of 3 and -4, is
    // the one with both operands exact.
    const ComplexBall& y = zs[(i + 1) % zs.size()];
    const bool exact = x.re.rad().is_zero() && y.re.rad().is_zero();
    for (uint8_t code = 0; code <= 4; ++code) {
      SCOPED_TRACE(testing::Message() << "code " << int{code} << " pair " << i);
      auto r = ball::acb_binary_op(code, x, y, prec);
      ASSERT_TRUE(r);
      ExpectEncloses(*r, ref_binary(code, point(x), point(y)), prec, exact ? 90 : 10);
    }
  }
}

TEST(ComplexServices, BallsAcrossTheBranchCutEncloseBothSides) {
  // -4 + [-2^-60, 2^-60] i meets the negative real axis: log must cover
  // log 4 +/- pi i, sqrt both +2i and -2i, and the cube root both
  // 2 e^(+/- i pi/3), each taken at 1024 bits just above and below the cut.
  const uint32_t prec = 128;
  const double r = std::ldexp(1.0, -60);
  const ComplexBall z{part(-4.0, 0.0, prec), part(0.0, r, prec), prec};
  ComplexBall third{ArbBall::from_rational(Rational(1, 3), prec), part(0.0, 0.0, prec), prec};
  const auto log = ball::acb_unary_op(ball::UnaryCode::kLog, z, prec);
  const auto sqrt = ball::acb_unary_op(ball::UnaryCode::kSqrt, z, prec);
  const auto cbrt = ball::acb_binary_op(ball::BinaryCode::kPow, z, third, prec);
  ASSERT_TRUE(log && sqrt && cbrt);
  // Both ends of the imaginary interval belong to z, so a result that follows one branch alone
  // fails for one of the sides.
  for (const double side : {r, -r}) {
    SCOPED_TRACE(side);
    const Point p = point(ComplexBall{part(-4.0, 0.0, prec), part(side, 0.0, prec), prec});
    const Point want_log = ref_log(p);
    const Point want_sqrt = ref_sqrt(p);
    Point third_point;
    mpfr_set_ui(third_point.re.get(), 1, MPFR_RNDN);
    mpfr_div_ui(third_point.re.get(), third_point.re.get(), 3, MPFR_RNDN);
    const Point want_cbrt = ref_exp(ref_mul(third_point, ref_log(p)));
    for (const auto& [got, want] : {std::pair{&*log, &want_log}, {&*sqrt, &want_sqrt}, {&*cbrt, &want_cbrt}}) {
      EXPECT_TRUE(got->re.contains(want->re)) << got->re.fmt();
      EXPECT_TRUE(got->im.contains(want->im)) << got->im.fmt();
    }
  }
}

bool same_ball(const ComplexBall& a, const ComplexBall& b) {
  auto eq = [](const Float& u, const Float& v) { return mpfr_equal_p(u.get(), v.get()) != 0; };
  // Midpoints and radii must agree exactly, not merely overlap; a NaN in any of them makes the
  // balls unequal.
  return a.prec == b.prec && eq(a.re.mid(), b.re.mid()) && eq(a.re.rad(), b.re.rad()) &&
         eq(a.im.mid(), b.im.mid()) && eq(a.im.rad(), b.im.rad());
}

TEST(ComplexServices, CodesAboveFourActAsLogarithmAndPower) {
  const ComplexBall z = cball(-2.0, 0.5, std::ldexp(1.0, -40), 96);
  const ComplexBall w = cball(0.75, -1.25, 0.0, 96);
  const auto log = ball::acb_unary_op(ball::UnaryCode::kLog, z, 96);
  const auto pow = ball::acb_binary_op(ball::BinaryCode::kPow, z, w, 96);
  ASSERT_TRUE(log && pow);
  for (const uint8_t code : {uint8_t{5}, uint8_t{255}}) {
    SCOPED_TRACE(int{code});
    EXPECT_TRUE(same_ball(*ball::acb_unary_op(code, z, 96), *log));
    EXPECT_TRUE(same_ball(*ball::acb_binary_op(code, z, w, 96), *pow));
  }
}

void ExpectIndeterminate(const ComplexBall& r, uint32_t prec) {
  EXPECT_FALSE(r.is_finite());
  EXPECT_EQ(r.prec, prec);
  for (const ArbBall* p : {&r.re, &r.im}) {
    EXPECT_TRUE(p->mid().is_zero());
    EXPECT_TRUE(p->rad().is_inf());
  }
}

TEST(ComplexServices, UnboundedResultsComeBackIndeterminate) {
  // log 0, 1 / (0 +/- 2^-10), and any function of a NaN part.
  auto log0 = ball::acb_unary_op(ball::UnaryCode::kLog, cball(0, 0), 64);
  ASSERT_TRUE(log0);
  ExpectIndeterminate(*log0, 64);
  // The divisor's ball contains zero, so the quotient has no bound; this is reported as a
  // successful, infinite ball and not as an error.
  auto q = ball::acb_binary_op(ball::BinaryCode::kDiv, cball(1, 0), cball(0, 0, std::ldexp(1.0, -10)), 64);
  ASSERT_TRUE(q);
  ExpectIndeterminate(*q, 64);
  ComplexBall nan = cball(1, 1);
  // The midpoint is handed out for reading, so the cast lets NaN be written into it in place; the
  // imaginary part stays 1.
  mpfr_set_nan(const_cast<mpfr_ptr>(nan.re.mid().get()));
  auto e = ball::acb_unary_op(ball::UnaryCode::kExp, nan, 64);
  ASSERT_TRUE(e);
  ExpectIndeterminate(*e, 64);
  auto s = ball::acb_binary_op(ball::BinaryCode::kAdd, cball(2, 3), nan, 64);
  ASSERT_TRUE(s);
  ExpectIndeterminate(*s, 64);
}

TEST(ComplexServices, OperandsThatCannotMoveAreExponentErrors) {
  ComplexBall huge = cball(1, 1);
  huge.im = ArbBall(pow2(long{1} << 29), Float(53), 53);
  const ThetaError want = ThetaError::ExponentOutOfRange{"midpoint or radius"};
  auto u = ball::acb_unary_op(ball::UnaryCode::kNeg, huge, 53);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error(), want);
  // The float that cannot move is tried on each side, so an operand whose error is ignored shows
  // up.
  for (int first = 0; first < 2; ++first) {
    auto b = first ? ball::acb_binary_op(0, huge, cball(1, 0), 53) : ball::acb_binary_op(0, cball(1, 0), huge, 53);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), want);
  }
}

TEST(ComplexServices, PrecisionsOutsideTheRangeAreRefusedBeforeFlint) {
  // FLINT's exponential aborts the process at precision 0.
  const ComplexBall z = cball(2, 1);
  for (const uint32_t prec : {0u, 1u, 1048577u}) {
    SCOPED_TRACE(prec);
    const ThetaError want = ThetaError::PrecisionOutOfRange{prec, 1048576};
    for (uint8_t code = 0; code <= 4; ++code) {
      auto u = ball::acb_unary_op(code, z, prec);
      ASSERT_FALSE(u);
      EXPECT_EQ(u.error(), want);
      auto b = ball::acb_binary_op(code, z, z, prec);
      ASSERT_FALSE(b);
      EXPECT_EQ(b.error(), want);
    }
  }
  // 2 is the smallest accepted precision, so the range check must not refuse the limit itself.
  EXPECT_TRUE(ball::acb_unary_op(ball::UnaryCode::kExp, z, 2));
}

TEST(ComplexServices, ThreadsComputeTheSameBalls) {
  const ComplexBall z = cball(0.75, -1.25, std::ldexp(1.0, -60), 2000);
  const auto want = ball::acb_unary_op(ball::UnaryCode::kExp, z, 2000);
  Float pi(4000);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  // Checked before any thread starts: returning from the test with joinable threads would call
  // std::terminate.
  ASSERT_TRUE(want);
  // Ints and not bools: std::vector<bool> packs several flags into one word, and threads writing
  // neighbours would race. The size is fixed up front, so no element moves.
  std::vector<int> ok(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < ok.size(); ++t) {
    // t is copied because the loop changes it; the rest is captured by reference and outlives the
    // threads through the joins below.
    threads.emplace_back([&, t] {
      auto r = ball::acb_unary_op(ball::UnaryCode::kExp, z, 2000);
      auto p = ball::pi_enclosure(3000 + static_cast<uint32_t>(t));
      ok[t] = r && same_ball(*r, *want) && p && p->contains(pi);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
}

// --- accuracy ------------------------------------------------------------------------

TEST(ComplexBallAccuracy, FromTheExponentsOfMidpointsAndRadii) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const double nan = std::nan("");
  struct Case {
    ComplexBall z;
    int64_t bits;
  };
  // The finite, inexact cases expect E_mid - E_rad - 1, each the largest exponent over both parts.
  // For 8 and 0.5 +/- 2^-4 the midpoint comes from the real part and the radius from the imaginary
  // one: 4 - (-3) - 1 = 6. Later checks pick cases by index, so their order matters.
  const Case cases[] = {
      {cball(3, -2, 0), kMax},                                                           // exact
      {cball(0, 0, 0), kMax},                                                            // exact zero
      {cball(0, 0, 1), kMin},                                                            // 0 +/- 1
      {{part(nan, 0, 53), part(1, 0, 53), 53}, kMin},                                    // NaN midpoint
      {{part(1, INFINITY, 53), part(1, 0, 53), 53}, kMin},                               // infinite radius
      {{part(1, std::ldexp(1.0, -10), 53), part(0, 0, 53), 53}, 9},                      // 1 +/- 2^-10
      {{part(8, 0, 53), part(0.5, std::ldexp(1.0, -4), 53), 53}, 6},                     // E_mid 4, E_rad -3
      {{part(-0.75, std::ldexp(3.0, -20), 53), part(0.25, std::ldexp(1.0, -30), 53), 53}, 17},  // 0 - (-18) - 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z.re.fmt() + " " + c.z.im.fmt());
    EXPECT_EQ(c.z.accuracy_bits(), c.bits);
  }
  // A lower bound for floor(log2(m / r)): 1 / 2^-10 has exactly 10.
  EXPECT_LE(cases[5].z.accuracy_bits(), 10);

  // An empty list gives the largest value, the neutral start for a minimum.
  EXPECT_EQ(worst_accuracy_bits({}), kMax);
  EXPECT_FALSE(any_not_finite({}));
  const std::vector<ComplexBall> list = {cases[0].z, cases[5].z, cases[6].z};
  EXPECT_EQ(worst_accuracy_bits(list), 6);
  EXPECT_FALSE(any_not_finite(list));
  const std::vector<ComplexBall> with_nan = {cases[0].z, cases[3].z};
  EXPECT_EQ(worst_accuracy_bits(with_nan), kMin);
  EXPECT_TRUE(any_not_finite(with_nan));
}

}  // namespace
}  // namespace tessaryn::complex_services_test
