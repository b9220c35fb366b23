// Decimal float literals: the precision they need and the Float node they give.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/pool.h"

namespace tessaryn::float_literal_test {
namespace {

TEST(FloatLiteral, PrecisionFromSignificantDigits) {
  struct Case {
    std::string text;
    uint32_t bits;
  };
  const Case cases[] = {
      {"1.5", 53},
      {"0.000", 53},                         // no non-zero digit
      {"12345678901234567", 53},             // 17 digits
      {"123456789012345678", 56},            // 18: floor(17 / log10 2)
      {"0.000123456789012345678", 56},       // leading zeros do not count
      {"-1234567890.12345678e-300", 56},     // sign, point and exponent skipped
      {"1000000000000000000000e5", 69},      // 22 digits, trailing zeros count
      {"1.2345678901234567E99999999999", 53},  // only the mantissa is read
  };
  for (const Case& c : cases) EXPECT_EQ(ExprPool::decimal_precision(c.text), c.bits) << c.text;
}

TEST(FloatLiteral, DoublesLongLiteralsAndRefusals) {
  ExprPool p;
  // Up to 17 digits: exactly the double the text reads as.
  auto a = p.float_literal("0.1");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, p.float_f64(53, 0.1));
  EXPECT_EQ(p.float_literal("+2.5"), p.float_f64(53, 2.5));
  EXPECT_EQ(p.float_literal(".5"), p.float_f64(53, 0.5));
  EXPECT_EQ(p.float_literal("-0.0"), p.float_f64(53, 0.0));
  EXPECT_EQ(p.float_literal("1.5"), p.float_literal("1.5"));  // interned once

  // More digits keep them: 3.14159265358979323846264338327950288 needs 116
  // bits, and its value differs from the nearest double.
  const char* pi36 = "3.14159265358979323846264338327950288";
  auto pi = p.float_literal(pi36);
  ASSERT_TRUE(pi);
  const ExprData& node = p.node(*pi);
  ASSERT_EQ(node.kind(), Kind::Float);
  EXPECT_EQ(node.prec(), 116u);
  Float expected(116);
  mpfr_set_str(expected.get(), pi36, 10, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(node.flt().get(), expected.get()), 0);
  EXPECT_NE(mpfr_cmp_d(node.flt().get(), M_PI), 0);

  // Outside the double range, 53 bits in MPFR's wider exponent range.
  auto tiny = p.float_literal("1e-400");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(p.node(*tiny).prec(), 53u);
  EXPECT_FALSE(p.node(*tiny).flt().is_zero());
  EXPECT_EQ(mpfr_get_exp(p.node(*tiny).flt().get()), -1328);  // 2^-1329 <= 1e-400 < 2^-1328
  EXPECT_TRUE(p.float_literal("1e400"));
  EXPECT_EQ(p.float_literal("0e999"), p.float_f64(53, 0.0));  // zero written as zero

  for (const char* bad : {"abc", "", "1e", "1_0", " 1.0", "1.0 ", "0x1p3", "1..2", ".", "e5", "--1", "inf",
                          "-Infinity", "nan", "1e99999999999999999999", "1e-99999999999999999999"}) {
    EXPECT_FALSE(p.float_literal(bad)) << bad;
  }
}

}  // namespace
}  // namespace tessaryn::float_literal_test
