// Conversion of exact numbers to doubles: correct rounding everywhere,
// checked against an exact reference, plus the numeric-leaf query.
#include <gtest/gtest.h>

#include <gmp.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "kernel/numeric.h"
#include "kernel/pool.h"

namespace tessaryn::numeric_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Integer pow2(unsigned long k) {
  Integer r;
  mpz_setbit(r.get(), k);
  return r;
}

Rational exact(double d) {
  Rational r;
  mpq_set_d(r.get(), d);
  return r;
}

// Whether `d` is the double nearest to `q`, ties to even, with magnitudes
// from the midpoint between DBL_MAX and 2^1024 upwards going to infinity.
::testing::AssertionResult correctly_rounded(const Rational& q, double d) {
  const Rational overflow = Rational(pow2(1024) - pow2(970));  // DBL_MAX + half an ulp
  const Rational aq = q.abs();
  if (std::isnan(d)) return ::testing::AssertionFailure() << "NaN";
  if (std::isinf(d)) {
    if (aq < overflow) return ::testing::AssertionFailure() << "infinity for a finite value";
    if ((d < 0) != (q.sign() < 0)) return ::testing::AssertionFailure() << "wrong sign of infinity";
    return ::testing::AssertionSuccess();
  }
  if (aq >= overflow) return ::testing::AssertionFailure() << d << " instead of infinity";
  if (d != 0 && (d < 0) != (q.sign() < 0)) return ::testing::AssertionFailure() << "wrong sign";
  auto neighbour = [&](double toward) {
    const double n = std::nextafter(d, toward);
    return std::isinf(n) ? Rational(std::signbit(n) ? -pow2(1024) : pow2(1024)) : exact(n);
  };
  const Rational err = (q - exact(d)).abs();
  const Rational err_lo = (q - neighbour(-kInf)).abs();
  const Rational err_hi = (q - neighbour(kInf)).abs();
  if (err > err_lo || err > err_hi) {
    return ::testing::AssertionFailure() << d << " is not the nearest double to " << q.to_string();
  }
  if (err == err_lo || err == err_hi) {
    // A tie: the chosen double must have an even significand.
    int exp2 = 0;
    std::frexp(std::fabs(d), &exp2);
    const int shift = exp2 < -1021 ? 1074 : 53 - exp2;  // subnormals have a fixed scale
    const double units = std::ldexp(std::fabs(d), shift);
    if (std::fmod(units, 2.0) != 0.0) {
      return ::testing::AssertionFailure() << "tie for " << q.to_string() << " went to odd " << d;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(NumericConversion, IntegerEdgeCases) {
  EXPECT_EQ(numeric::integer_to_f64(Integer(0)), 0.0);
  EXPECT_EQ(numeric::integer_to_f64(Integer(-7)), -7.0);
  EXPECT_EQ(numeric::integer_to_f64(pow2(53) + Integer(1)), 9007199254740992.0);  // tie to even
  EXPECT_EQ(numeric::integer_to_f64(pow2(53) + Integer(3)), 9007199254740996.0);
  EXPECT_EQ(numeric::integer_to_f64(-(pow2(53) + Integer(3))), -9007199254740996.0);
  EXPECT_EQ(numeric::integer_to_f64(pow2(1023)), std::ldexp(1.0, 1023));
  // The largest finite double, just below and at the overflow midpoint.
  EXPECT_EQ(numeric::integer_to_f64(pow2(1024) - pow2(970) - Integer(1)), DBL_MAX);
  EXPECT_EQ(numeric::integer_to_f64(pow2(1024) - pow2(970)), kInf);
  EXPECT_EQ(numeric::integer_to_f64(pow2(1024)), kInf);
  const Integer big = pow2(1999) + Integer(12345);  // 2000 bits
  EXPECT_EQ(numeric::integer_to_f64(big), kInf);
  EXPECT_EQ(numeric::integer_to_f64(-big), -kInf);
}

TEST(NumericConversion, RationalEdgeCases) {
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(1), Integer(3))), 1.0 / 3.0);
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(-2), Integer(7))), -2.0 / 7.0);
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(0), Integer(5))), 0.0);
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(1), pow2(1074))), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(-1), pow2(1074))), -std::numeric_limits<double>::denorm_min());
  // Exactly half the smallest subnormal ties to zero; a hair more rounds up.
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(1), pow2(1075))), 0.0);
  // (2^60 + 1) / 2^1135 is 2^-1075 (1 + 2^-60): rounding to 53 bits first
  // would give the tie 2^-1075 and then 0; the single correct rounding is the
  // smallest subnormal.
  EXPECT_EQ(numeric::rational_to_f64(Rational(pow2(60) + Integer(1), pow2(1135))),
            std::numeric_limits<double>::denorm_min());
  // (3 * 2^60 - 1) / 2^1135 lies just below the midpoint 1.5 * 2^-1074;
  // rounding to 53 bits first would land on the midpoint and tie to 2^-1073.
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(3) * pow2(60) - Integer(1), pow2(1135))),
            std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(numeric::rational_to_f64(Rational(pow2(60) + Integer(1), pow2(60))), 1.0);  // the MPFR path
  EXPECT_EQ(numeric::rational_to_f64(Rational(pow2(1100), Integer(3))), kInf);
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(1), pow2(1100) + Integer(1))), 0.0);
  EXPECT_TRUE(correctly_rounded(Rational(Integer(1), Integer(3)), numeric::rational_to_f64(Rational(Integer(1), Integer(3)))));
}

TEST(NumericConversion, ExactIntegers) {
  EXPECT_TRUE(numeric::integer_is_exact_f64(Integer(0)));
  EXPECT_TRUE(numeric::integer_is_exact_f64(pow2(53) - Integer(1)));
  EXPECT_TRUE(numeric::integer_is_exact_f64(pow2(60)));
  EXPECT_TRUE(numeric::integer_is_exact_f64(-pow2(60)));
  EXPECT_TRUE(numeric::integer_is_exact_f64(pow2(1023)));
  EXPECT_TRUE(numeric::integer_is_exact_f64(pow2(1024) - pow2(971)));  // DBL_MAX
  EXPECT_FALSE(numeric::integer_is_exact_f64(pow2(60) + Integer(1)));
  EXPECT_FALSE(numeric::integer_is_exact_f64(pow2(53) + Integer(1)));
  EXPECT_FALSE(numeric::integer_is_exact_f64(pow2(1024)));
  EXPECT_FALSE(numeric::integer_is_exact_f64(-pow2(1024)));
}

TEST(NumericConversion, LeavesOnly) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  EXPECT_EQ(eval_const::node_to_f64(p, p.integer_i32(-3)), -3.0);
  EXPECT_EQ(eval_const::node_to_f64(p, p.rational_i32(1, 3)), 1.0 / 3.0);
  EXPECT_EQ(eval_const::node_to_f64(p, p.integer(pow2(53) + Integer(1))), 9007199254740992.0);
  EXPECT_EQ(eval_const::node_to_f64(p, p.float_f64(53, 2.5)), 2.5);
  // A float of higher precision rounds to the nearest double.
  Float third(200);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  EXPECT_EQ(eval_const::node_to_f64(p, p.intern(ExprData::floating(third, 200))), 1.0 / 3.0);
  EXPECT_EQ(eval_const::node_to_f64(p, x), std::nullopt);
  EXPECT_EQ(eval_const::node_to_f64(p, p.add({x, p.integer_i32(1)})), std::nullopt);
  EXPECT_EQ(eval_const::node_to_f64(p, p.func("sin", {p.integer_i32(1)})), std::nullopt);
  EXPECT_EQ(eval_const::node_to_f64(p, p.pi()), std::nullopt);
}

// A random integer of up to `max_bits` bits; often one that lies exactly on
// or next to a midpoint between two doubles.
Integer random_integer(gmp_randstate_t rs, unsigned long max_bits) {
  Integer z;
  const unsigned long bits = 1 + gmp_urandomm_ui(rs, max_bits);
  switch (gmp_urandomm_ui(rs, 4)) {
    case 0:
      mpz_urandomb(z.get(), rs, bits);
      break;
    case 1:
      mpz_rrandomb(z.get(), rs, bits);  // long runs of ones and zeros
      break;
    default: {
      // A 54-bit odd significand shifted up: exactly halfway between two
      // doubles, give or take `delta`.
      mpz_urandomb(z.get(), rs, 53);
      mpz_setbit(z.get(), 53);
      mpz_setbit(z.get(), 0);
      mpz_mul_2exp(z.get(), z.get(), gmp_urandomm_ui(rs, max_bits));
      const long delta = static_cast<long>(gmp_urandomm_ui(rs, 3)) - 1;
      if (delta > 0) mpz_add_ui(z.get(), z.get(), 1);
      if (delta < 0) mpz_sub_ui(z.get(), z.get(), 1);
      break;
    }
  }
  if (gmp_urandomm_ui(rs, 2)) mpz_neg(z.get(), z.get());
  return z;
}

TEST(NumericConversion, RandomizedAgainstExactReference) {
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  gmp_randseed_ui(rs, 20261215);
  for (int i = 0; i < 20000; ++i) {
    const Integer n = random_integer(rs, 1100);
    ASSERT_TRUE(correctly_rounded(Rational(n), numeric::integer_to_f64(n))) << n.to_string();
    const bool exact_back = !std::isinf(numeric::integer_to_f64(n)) &&
                            exact(numeric::integer_to_f64(n)) == Rational(n);
    ASSERT_EQ(numeric::integer_is_exact_f64(n), exact_back) << n.to_string();
  }
  for (int i = 0; i < 20000; ++i) {
    // Numerators and denominators from 1 to 1200 bits reach overflow,
    // underflow and the subnormal range, and both conversion paths.
    Integer num = random_integer(rs, i % 2 ? 60 : 1200);
    Integer den = random_integer(rs, i % 3 ? 60 : 1200).abs();
    if (i % 5 == 0) den = pow2(gmp_urandomm_ui(rs, 1200));  // dyadic: exact ties in the subnormals
    if (den.is_zero()) den = Integer(1);
    const Rational q(num, den);
    ASSERT_TRUE(correctly_rounded(q, numeric::rational_to_f64(q))) << q.to_string();
  }
  gmp_randclear(rs);
}

TEST(NumericConversion, ExponentRangeIsRestored) {
  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  mpfr_clear_flags();
  EXPECT_EQ(numeric::rational_to_f64(Rational(Integer(1), pow2(1100))), 0.0);  // underflows inside
  EXPECT_EQ(numeric::integer_to_f64(pow2(2000)), kInf);                          // overflows inside
  EXPECT_EQ(mpfr_get_emin(), emin);
  EXPECT_EQ(mpfr_get_emax(), emax);
  EXPECT_FALSE(mpfr_underflow_p());
  EXPECT_FALSE(mpfr_overflow_p());
}

TEST(NumericConversion, ConcurrentConversionsAgree) {
  // The narrowed exponent range is per thread (MPFR keeps it thread-local),
  // so conversions on many threads do not disturb each other.
  ASSERT_TRUE(mpfr_buildopt_tls_p());
  const Rational tiny(pow2(60) + Integer(1), pow2(1135));
  const Integer big = pow2(1023) + pow2(970) + Integer(1);
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (numeric::rational_to_f64(tiny) != std::numeric_limits<double>::denorm_min()) ++bad[t];
        if (numeric::integer_to_f64(big) != std::ldexp(1.0, 1023) + std::ldexp(1.0, 971)) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0);
}

}  // namespace
}  // namespace tessaryn::numeric_test
