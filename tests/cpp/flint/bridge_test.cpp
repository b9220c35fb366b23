// Exact float and ball conversions between the library's balls and FLINT's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "flint/acb/bridge.h"
#include "base/panic.h"

namespace tessaryn::acb::bridge_test {
namespace {

// The tests treat this bound as inclusive on both sides: an exponent of 2^28 or -2^28 converts,
// one step further is refused.
constexpr long kE = long{1} << 28;  // the exponent bound

// 2^k at `prec` bits.
Float pow2(long k, mpfr_prec_t prec = 53) {
  Float f(prec);
  mpfr_set_si_2exp(f.get(), 1, k, MPFR_RNDN);
  return f;
}

Float num(double v, mpfr_prec_t prec = 53) { return Float(prec, v); }

// mpfr_equal_p compares values, not precisions, so a 300-bit 1.5 equals a 2-bit 1.5; a NaN on
// either side gives false.
bool same_value(const Float& a, const Float& b) { return mpfr_equal_p(a.get(), b.get()) != 0; }

ComplexBall cball(Float re_mid, Float re_rad, Float im_mid, Float im_rad, uint32_t prec = 53) {
  return {ArbBall(std::move(re_mid), std::move(re_rad), prec), ArbBall(std::move(im_mid), std::move(im_rad), prec),
          prec};
}

// The arf 2^k (odd mantissa 1, exponent k).
void set_arf_pow2(arf_t x, long k) { arf_set_si_2exp_si(x, 1, k); }

void ExpectExponentError(const ThetaError& e, const char* what) {
  EXPECT_EQ(e.code(), "E-THETA-012");
  // The null check is an ASSERT so that the helper returns before the dereference below; it does
  // not stop the calling test.
  ASSERT_NE(e.get_if<ThetaError::ExponentOutOfRange>(), nullptr);
  EXPECT_EQ(e.get_if<ThetaError::ExponentOutOfRange>()->what, what);
}

// The returned precision depends on the value, not on the source's precision: 1.5 at 300 bits is 3
// * 2^-1 and needs 2 bits, -0.625 is -5 * 2^-3 and needs 3. A power of two has a one-bit mantissa
// but comes back at the floor of 2.
TEST(FloatBridge, MpfrFloatsRoundTripExactlyWithTheirMantissaBits) {
  struct Case {
    Float f;
    mpfr_prec_t back_prec;  // bits of the odd mantissa, at least 2
  };
  Float third(300);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  // 1/3 is 1010... in binary, so bit 300 is a 0 followed by 1010..., more than half a unit.
  // Rounding up turns that last bit into 1, which leaves no trailing zero to strip.
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);  // 300 significant bits, odd after the split
  std::vector<Case> cases;
  cases.push_back({num(0.0), 2});
  cases.push_back({num(1.5, 300), 2});
  cases.push_back({num(-3.0), 2});
  cases.push_back({num(-0.625), 3});
  cases.push_back({pow2(300), 2});
  cases.push_back({pow2(-300), 2});
  cases.push_back({third, 300});
  for (Case& c : cases) {
    Arf a;
    ASSERT_TRUE(float_to_arf(c.f, a.get()));
    std::optional<Float> back = float_from_arf(a.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_value(*back, c.f));
    EXPECT_EQ(back->precision(), c.back_prec);
  }
}

TEST(FloatBridge, ExponentAndMantissaBoundsIntoFlint) {
  Arf a;
  // At 2 bits, 2^k splits into 2 * 2^(k-1): the exponent bound is met at
  // k - 1 = +-2^28.
  EXPECT_TRUE(float_to_arf(pow2(kE + 1, 2), a.get()));
  EXPECT_FALSE(float_to_arf(pow2(kE + 2, 2), a.get()));
  EXPECT_TRUE(float_to_arf(pow2(-kE + 1, 2), a.get()));
  // This splits into 2 * 2^(-2^28 - 1), one below the bound. The exponent tested belongs to the
  // full-width mantissa, so 2^(-2^28) is refused here at 2 bits although the opposite direction
  // accepts the arf of that value.
  EXPECT_FALSE(float_to_arf(pow2(-kE, 2), a.get()));
  // A 2^24-bit float moves; one bit more is refused whatever its value, but
  // a zero moves at any precision.
  Float wide(mpfr_prec_t{1} << 24);
  mpfr_set_ui(wide.get(), 1, MPFR_RNDN);
  // Stepping up from 1 sets the last of the 2^24 bits, so the mantissa is odd and uses the full
  // width; the round trip below would expose a single dropped bit.
  mpfr_nextabove(wide.get());
  ASSERT_TRUE(float_to_arf(wide, a.get()));
  EXPECT_TRUE(same_value(*float_from_arf(a.get()), wide));
  // The value 1.0 needs one bit, yet it is refused: the limit is on the declared precision, not on
  // the bits in use.
  EXPECT_FALSE(float_to_arf(num(1.0, (mpfr_prec_t{1} << 24) + 1), a.get()));
  EXPECT_TRUE(float_to_arf(Float((mpfr_prec_t{1} << 24) + 1), a.get()));
  EXPECT_TRUE(arf_is_zero(a.get()));
  Float nan(53), inf(53);
  mpfr_set_nan(nan.get());
  mpfr_set_inf(inf.get(), -1);
  EXPECT_FALSE(float_to_arf(nan, a.get()));
  EXPECT_FALSE(float_to_arf(inf, a.get()));
}

TEST(FloatBridge, ExponentAndMantissaBoundsOutOfFlint) {
  Arf a;
  // An arf holds an odd mantissa, so for 2^k the tested exponent is k itself, and the limits come
  // out at exactly 2^28 and -2^28 without the shift by one seen for 2-bit floats.
  set_arf_pow2(a.get(), kE);
  ASSERT_TRUE(float_from_arf(a.get()));
  EXPECT_TRUE(same_value(*float_from_arf(a.get()), pow2(kE, 2)));
  set_arf_pow2(a.get(), kE + 1);
  EXPECT_FALSE(float_from_arf(a.get()));
  set_arf_pow2(a.get(), -kE);
  EXPECT_TRUE(float_from_arf(a.get()));
  set_arf_pow2(a.get(), -kE - 1);
  EXPECT_FALSE(float_from_arf(a.get()));
  // Odd mantissas of 2^24 and 2^24 + 1 bits: 2^n - 1.
  for (const long bits : {long{1} << 24, (long{1} << 24) + 1}) {
    fmpz_t m;
    fmpz_init(m);
    fmpz_one(m);
    // Shifting 1 left by n and subtracting 1 gives n one bits, as 8 - 1 = 7 = 111 for n = 3: an
    // odd number, so no bit can be stripped and it needs exactly n.
    fmpz_mul_2exp(m, m, static_cast<ulong>(bits));
    fmpz_sub_ui(m, m, 1);
    arf_set_fmpz(a.get(), m);
    fmpz_clear(m);
    std::optional<Float> f = float_from_arf(a.get());
    EXPECT_EQ(f.has_value(), bits == (long{1} << 24));
    if (f) {
      EXPECT_EQ(f->precision(), bits);
    }
  }
  arf_pos_inf(a.get());
  EXPECT_FALSE(float_from_arf(a.get()));
  arf_nan(a.get());
  EXPECT_FALSE(float_from_arf(a.get()));
}

// The radius r2 came back from FLINT for r: rounded up to a 30-bit
// magnitude, so r <= r2 < r * (1 + 2^-28).
void ExpectRoundedUpRadius(const Float& r2, const Float& r) {
  // A zero radius needs its own branch, since the strict upper comparison below would fail on 0 <
  // 0.
  if (r.is_zero()) {
    EXPECT_TRUE(r2.is_zero());
    return;
  }
  EXPECT_GE(mpfr_cmp(r2.get(), r.get()), 0);
  Float bound(128);
  // 1 + 2^-28 is an exact double of 29 bits; times a radius of up to 64 bits it needs at most 93,
  // so the product at 128 bits is exact.
  mpfr_mul_d(bound.get(), r.get(), 1.0 + std::ldexp(1.0, -28), MPFR_RNDU);
  EXPECT_LT(mpfr_cmp(r2.get(), bound.get()), 0);
}

TEST(BallBridge, HugeMidpointTinyRadiusRoundTrip) {
  // 2^300 +/- 2^-300 and -2^300 +/- (1 + 2^-40) * 2^-300: midpoints come back
  // identical, radii rounded up to FLINT's magnitudes.
  Float odd_rad(64);
  // The sum 1 + 2^-40 spans 41 bits, so 64 bits hold it exactly but a 30-bit magnitude cannot;
  // that forces the rounding the last check looks for. Scaling by 2^-300 changes just the
  // exponent.
  mpfr_set_ui_2exp(odd_rad.get(), 1, -40, MPFR_RNDN);
  mpfr_add_ui(odd_rad.get(), odd_rad.get(), 1, MPFR_RNDN);
  mpfr_mul_2si(odd_rad.get(), odd_rad.get(), -300, MPFR_RNDN);
  Float neg(53);
  mpfr_neg(neg.get(), pow2(300).get(), MPFR_RNDN);
  ComplexBall z = cball(pow2(300), pow2(-300), neg, odd_rad, 200);
  auto a = from_complex_ball(z);
  ASSERT_TRUE(a);
  auto back = to_complex_ball(a->get(), 200);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->prec, 200u);
  EXPECT_EQ(back->re.prec(), 200u);
  EXPECT_EQ(back->im.prec(), 200u);
  EXPECT_TRUE(same_value(back->re.mid(), z.re.mid()));
  EXPECT_TRUE(same_value(back->im.mid(), z.im.mid()));
  EXPECT_EQ(back->re.mid().precision(), 2);  // exactly the mantissa's bits
  ExpectRoundedUpRadius(back->re.rad(), z.re.rad());
  ExpectRoundedUpRadius(back->im.rad(), z.im.rad());
  // Strictly greater: the conversion has to move 1 + 2^-40 outward, because rounding it down to 1
  // would shrink the ball and lose points of the original.
  EXPECT_GT(mpfr_cmp(back->im.rad().get(), z.im.rad().get()), 0);
}

TEST(BallBridge, FloatsThatCannotMoveAreExponentErrors) {
  // 2^(2^29) is a valid MPFR float, far beyond what moves exactly.
  const Float huge = pow2(long{1} << 29);
  // The three rounds put the offending float in the real midpoint, the imaginary radius and the
  // imaginary midpoint; the last has an ordinary value, 0.5, and fails by its 2^24 + 1 bits. All
  // give the same error text.
  for (int where = 0; where < 3; ++where) {
    SCOPED_TRACE(where);
    ComplexBall z = cball(num(1), num(0), num(1), num(0));
    if (where == 0) z.re = ArbBall(huge, num(0), 53);
    if (where == 1) z.im = ArbBall(num(1), huge, 53);
    if (where == 2) z.im = ArbBall(num(0.5, (mpfr_prec_t{1} << 24) + 1), num(0), 53);
    auto a = from_complex_ball(z);
    ASSERT_FALSE(a);
    ExpectExponentError(a.error(), "midpoint or radius");
  }
  // Out of FLINT, the failing part is named.
  Arb x;
  set_arf_pow2(arb_midref(x.get()), kE + 1);
  auto m = arb_to_real_ball(x.get(), 53);
  ASSERT_FALSE(m);
  ExpectExponentError(m.error(), "midpoint");
  arf_one(arb_midref(x.get()));
  mag_set_ui_2exp_si(arb_radref(x.get()), 1, long{1} << 29);
  auto r = arb_to_real_ball(x.get(), 53);
  ASSERT_FALSE(r);
  ExpectExponentError(r.error(), "radius");
  // The imaginary part's error comes through the complex conversion too.
  Acb z;
  acb_set_d_d(z.get(), 1.0, 2.0);
  set_arf_pow2(arb_midref(acb_imagref(z.get())), -kE - 5);
  auto c = to_complex_ball(z.get(), 53);
  ASSERT_FALSE(c);
  ExpectExponentError(c.error(), "midpoint");
}

TEST(BallBridge, NonFinitePartsBecomeIndeterminate) {
  Float nan(53), inf(53);
  mpfr_set_nan(nan.get());
  mpfr_set_inf(inf.get(), 1);
  // Into FLINT: each non-finite part alone becomes an indeterminate FLINT
  // ball, the other part is kept exactly.
  for (ComplexBall z : {cball(nan, num(0), num(2), num(0)), cball(num(1), inf, num(2), num(0)),
                        cball(inf, num(1), num(2), num(0))}) {
    // float_to_arf refuses NaN and infinity, but the ball conversion reports success: a non-finite
    // part is a valid, unbounded result, unlike a finite float that is too large.
    auto a = from_complex_ball(z);
    ASSERT_TRUE(a);
    EXPECT_FALSE(arb_is_finite(acb_realref(a->get())));
    EXPECT_TRUE(arb_is_exact(acb_imagref(a->get())));
    EXPECT_EQ(arf_get_d(arb_midref(acb_imagref(a->get())), ARF_RND_NEAR), 2.0);
  }
  // Out of FLINT: an infinite imaginary radius makes both parts 0 +/- inf,
  // with floats of max(prec, 53) bits.
  for (const uint32_t prec : {30u, 200u}) {
    Acb z;
    acb_set_d_d(z.get(), 1.0, 2.0);
    mag_inf(arb_radref(acb_imagref(z.get())));
    auto c = to_complex_ball(z.get(), prec);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->prec, prec);
    for (const ArbBall* p : {&c->re, &c->im}) {
      EXPECT_TRUE(p->mid().is_zero());
      EXPECT_TRUE(p->rad().is_inf() && !p->rad().sign_bit());
      EXPECT_EQ(p->prec(), prec);
      // At prec 30 the floats have 53 bits while the part still reports 30; at prec 200 both are
      // 200.
      EXPECT_EQ(p->mid().precision(), std::max<mpfr_prec_t>(prec, 53));
      EXPECT_EQ(p->rad().precision(), std::max<mpfr_prec_t>(prec, 53));
    }
    EXPECT_FALSE(c->is_finite());
  }
}

TEST(BallBridge, RadiiAreMagnitudes) {
  // A negative radius goes in as its absolute value; a zero radius stays
  // exact.
  auto b = real_ball_to_arb(num(1), num(-0.25));
  ASSERT_TRUE(b);
  EXPECT_GE(mag_get_d(arb_radref(b->get())), 0.25);
  auto e = real_ball_to_arb(num(3), num(0));
  ASSERT_TRUE(e);
  EXPECT_TRUE(arb_is_exact(e->get()));
  Float inf(53);
  mpfr_set_inf(inf.get(), 1);
  auto i = real_ball_to_arb(num(3), inf);
  ASSERT_TRUE(i);
  EXPECT_FALSE(arb_is_finite(i->get()));
  auto back = arb_to_real_ball(b->get(), 64);
  ASSERT_TRUE(back);
  ExpectRoundedUpRadius(back->rad(), num(0.25));
  EXPECT_EQ(back->mid().to_double(), 1.0);
  EXPECT_EQ(back->prec(), 64u);
}

// Later tests count on exactly three balls: index 3 is the first out of range, and one more makes
// a 2 x 2 matrix. The radius 1e-9 has more bits than a 30-bit magnitude, so rounding up is
// exercised.
std::vector<ComplexBall> sample_balls() {
  return {cball(num(1), num(0), num(-2), num(0.5)), cball(pow2(-80), pow2(-100), num(0), num(0)),
          cball(num(-7.25), num(1e-9), pow2(90), num(3))};
}

// Not symmetric: got is the converted ball and want the original, because radii may grow but not
// shrink. Precisions are left to the caller.
void ExpectSameBall(const ComplexBall& got, const ComplexBall& want) {
  EXPECT_TRUE(same_value(got.re.mid(), want.re.mid()));
  EXPECT_TRUE(same_value(got.im.mid(), want.im.mid()));
  ExpectRoundedUpRadius(got.re.rad(), want.re.rad());
  ExpectRoundedUpRadius(got.im.rad(), want.im.rad());
}

TEST(BallBridge, VectorsInOrder) {
  auto empty = complex_balls_to_vec({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(empty->data(), nullptr);

  const std::vector<ComplexBall> balls = sample_balls();
  auto v = complex_balls_to_vec(balls);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), balls.size());
  auto back = vec_to_complex_balls(v->data(), v->size(), 99);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), balls.size());
  for (std::size_t i = 0; i < balls.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameBall((*back)[i], balls[i]);
    EXPECT_EQ((*back)[i].prec, 99u);
  }
  EXPECT_THROW(v->at(3), InternalFailure);

  std::vector<ComplexBall> bad = balls;
  bad[2].im = ArbBall(pow2(long{1} << 29), num(0), 53);
  auto refused = complex_balls_to_vec(bad);
  ASSERT_FALSE(refused);
  ExpectExponentError(refused.error(), "midpoint or radius");
  // Back out of FLINT, the first failing element's error.
  set_arf_pow2(arb_midref(acb_realref(v->at(1))), kE + 1);
  auto failed = vec_to_complex_balls(v->data(), v->size(), 53);
  ASSERT_FALSE(failed);
  ExpectExponentError(failed.error(), "midpoint");
}

TEST(BallBridge, SquareMatricesRowMajor) {
  std::vector<ComplexBall> entries = sample_balls();
  entries.push_back(cball(num(4), num(0), num(5), num(0)));
  auto m = square_matrix_to_acb_mat(entries, 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rows(), 2u);
  EXPECT_EQ(m->cols(), 2u);
  for (std::size_t r = 0; r < 2; ++r) {
    for (std::size_t c = 0; c < 2; ++c) {
      auto e = to_complex_ball(m->entry(r, c), 53);
      ASSERT_TRUE(e);
      // Entry (r, c) is item r * 2 + c of the list, so row 1, column 0 is item 2.
      ExpectSameBall(*e, entries[r * 2 + c]);
      EXPECT_EQ(m->entry(r, c), acb_mat_entry(m->get(), r, c));
    }
  }
  EXPECT_THROW(m->entry(2, 0), InternalFailure);
  // Row and column are bounded separately: flattened, (0, 2) would be index 2 and still land
  // inside the four entries.
  EXPECT_THROW(m->entry(0, 2), InternalFailure);

  auto empty = square_matrix_to_acb_mat({}, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rows(), 0u);

  entries[3].re = ArbBall(num(1), pow2(long{1} << 29), 53);
  auto refused = square_matrix_to_acb_mat(entries, 2);
  ASSERT_FALSE(refused);
  ExpectExponentError(refused.error(), "midpoint or radius");
  // A list that is not g*g long is the caller's broken invariant.
  EXPECT_THROW(static_cast<void>(square_matrix_to_acb_mat(std::span(entries).first(3), 2)), InternalFailure);
}

TEST(BallOwners, RealMatricesAreCheckedAndMoveTheirEntries) {
  ArbMat m(2, 3);
  EXPECT_EQ(m.rows(), 2u);
  EXPECT_EQ(m.cols(), 3u);
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_TRUE(arb_is_zero(m.entry(r, c)));
  arb_set_si(m.entry(1, 2), -7);
  EXPECT_EQ(m.entry(1, 2), arb_mat_entry(m.get(), 1, 2));
  EXPECT_THROW(m.entry(2, 0), InternalFailure);
  EXPECT_THROW(m.entry(0, 3), InternalFailure);

  ArbMat moved(std::move(m));
  EXPECT_EQ(moved.rows(), 2u);
  EXPECT_TRUE(arb_equal_si(moved.entry(1, 2), -7));
  EXPECT_EQ(m.rows(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from matrix is 0 x 0
  // With zero rows even (0, 0) is out of range, so access through a moved-from matrix throws.
  EXPECT_THROW(m.entry(0, 0), InternalFailure);
  ArbMat other(1, 1);
  other = std::move(moved);
  EXPECT_EQ(other.cols(), 3u);
  EXPECT_TRUE(arb_equal_si(other.entry(1, 2), -7));

  Arf a;
  arf_set_si(a.get(), 5);
  Arf b(std::move(a));
  EXPECT_EQ(arf_cmp_si(b.get(), 5), 0);
  EXPECT_TRUE(arf_is_zero(a.get()));  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace tessaryn::acb::bridge_test
