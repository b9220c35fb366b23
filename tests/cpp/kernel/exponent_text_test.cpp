// The exponent form of doubles (display::exponent_text), checked against
// printf's "%.*e" over a table of values: the same digits, with the exponent
// read back as an integer and written without sign or padding.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kernel/display.h"

namespace tessaryn::exponent_text_test {
namespace {

std::string printf_e(double v, int decimals) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.*e", decimals, v);
  return buf;
}

// printf's text with its exponent ("e+05", "e-123") as a plain integer.
std::string plain_exponent(const std::string& printed) {
  const std::size_t e = printed.find('e');
  if (e == std::string::npos) return printed;  // nan, inf
  return printed.substr(0, e) + "e" + std::to_string(std::strtol(printed.c_str() + e + 1, nullptr, 10));
}

bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The fewest decimals after the point with which printf's exponent form reads
// back to v.
std::string shortest_printf_e(double v) {
  for (int d = 0; d <= 16; ++d) {
    const std::string t = printf_e(v, d);
    if (same_double(std::strtod(t.c_str(), nullptr), v)) return t;
  }
  return printf_e(v, 16);
}

const std::vector<double>& values() {
  static const std::vector<double> v = {
      0.0,     -0.0,    1.0,      -1.0,     0.5,      2.5e14,   1e13,     12345678.0, 1.2344e-9, 8.882e-16,
      9.9995,  9.99951, 0.00099995, 1.0625, -1.0625, 1e-5,     1e5,      1e100,    -1e-100,   1e300,
      1e23,    0.1,     1.0 / 3,  -2.0 / 3, 3.141592653589793, 6.02214076e23, 123456789012345678.0,
      9.5,     0.95,    99999.5,  2.0,      1e-310,
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  return v;
}

TEST(ExponentText, FixedDecimalsAsPrintf) {
  for (double v : values()) {
    for (int d : {0, 1, 3, 6, 17}) {
      const std::string printed = printf_e(v, d);
      // The printers this one replaces wrote fmt's "{:.3e}"; fmt and printf agree.
      EXPECT_EQ(fmt::format("{:.{}e}", v, d), printed) << v;
      EXPECT_EQ(display::exponent_text(v, d), plain_exponent(printed)) << printed;
    }
  }
}

TEST(ExponentText, ShortestDigitsReadBack) {
  for (double v : values()) {
    const std::string text = display::exponent_text(v);
    EXPECT_EQ(text, plain_exponent(shortest_printf_e(v))) << v;
    EXPECT_TRUE(same_double(std::strtod(text.c_str(), nullptr), v)) << text;
  }
}

}  // namespace
}  // namespace tessaryn::exponent_text_test
