// Decimal float literals as Float nodes whose precision keeps every digit.
#include <charconv>
#include <cmath>
#include <string>

#include "kernel/pool.h"

namespace tessaryn {

namespace {

std::string_view mantissa_of(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  return e == std::string_view::npos ? text : text.substr(0, e);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_nonzero_digit(std::string_view mantissa) {
  return mantissa.find_first_of("123456789") != std::string_view::npos;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// The decimal grammar of a floating-point literal: an optional sign, then
// "inf", "infinity" or "nan" in any case, or digits with at most one decimal
// point (at least one digit on either side) and an optional exponent "e" or
// "E" with an optional sign and at least one digit. Nothing else: no white
// space, no hexadecimal, no digit separators.
bool is_decimal_literal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::string_view rest = t.substr(i);
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity") ||
      equals_ignoring_case(rest, "nan"))
    return true;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

}  // namespace

uint32_t ExprPool::decimal_precision(std::string_view text) {
  const std::string_view m = mantissa_of(text);
  const std::size_t first = m.find_first_of("123456789");
  if (first == std::string_view::npos) return 53;
  uint64_t count = 0;
  for (std::size_t i = first; i < m.size(); ++i) count += is_digit(m[i]) ? 1 : 0;
  if (count <= 17) return 53;
  const double bits = std::floor(static_cast<double>(count - 1) / 0.3010299956639812);
  if (bits >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(bits);
}

std::optional<ExprId> ExprPool::float_literal(std::string_view text) {
  if (!is_decimal_literal(text)) return std::nullopt;
  const uint32_t prec = decimal_precision(text);
  const bool nonzero = has_nonzero_digit(mantissa_of(text));
  if (prec == 53) {
    // from_chars reads the same grammar, except that it refuses a leading
    // '+' and reports values outside the double range.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double d = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (ec == std::errc() && end == digits.data() + digits.size() && std::isfinite(d) && !(nonzero && d == 0))
      return float_f64(53, d);
    // Out of the double range (or not finite): read at 53 bits by MPFR,
    // whose exponent range holds what a double cannot.
  }
  if (prec > static_cast<uint64_t>(MPFR_PREC_MAX)) return std::nullopt;
  Float value(static_cast<mpfr_prec_t>(prec));
  const std::string owned(text);
  if (mpfr_set_str(value.get(), owned.c_str(), 10, MPFR_RNDN) != 0) return std::nullopt;
  if (value.is_nan() || value.is_inf() || (nonzero && value.is_zero())) return std::nullopt;
  return intern(ExprData::floating(std::move(value), prec));
}

}  // namespace tessaryn
