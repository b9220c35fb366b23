/*
 * Rounds an affine function of n exactly in GMP rationals, prints a * n + b as text, and words the
 * refusal of an n-shift. Both roundings go through floor_of.
 */
#include "holonomic/q_support_window.h"

#include <climits>
#include <cstdint>
#include <utility>

namespace tessaryn::qzeil {

namespace {

// floor(v), and whether v is an integer.
std::pair<Integer, bool> floor_of(const Rational& v) {
  Integer q;
  // fdiv rounds toward minus infinity, so -1/2 gives -1, where truncation would give 0.
  mpz_fdiv_q(q.get(), v.num_ptr(), mpq_denref(v.get()));
  return {std::move(q), v.is_integer()};
}

}  // namespace

int64_t affine_floor_at(const Rational& s, const Rational& t, int64_t n) {
  const Integer f = floor_of(s * Rational(n, 1) + t).first;
  return f.fits_i64() ? f.to_i64() : 0;
}

int64_t affine_ceil_at(const Rational& s, const Rational& t, int64_t n) {
  const auto [f, integral] = floor_of(s * Rational(n, 1) + t);
  const int64_t base = f.fits_i64() ? f.to_i64() : 0;
  if (integral) return base;
  // With s = 1/2, t = 0, n = 3 the floor is 1 and the result 2. At INT64_MAX the addition would be
  // signed overflow.
  return base == INT64_MAX ? 1 : base + 1;
}

std::string format_linear_form(const Rational& a, const Rational& b) {
  if (a.is_zero()) return b.to_string();
  std::string out;
  if (a == Rational(1, 1)) out = "n";
  else if (a == Rational(-1, 1)) out = "-n";
  else out = a.to_string() + "*n";
  if (b.sign() > 0) out += " + " + b.to_string();
  else if (b.sign() < 0) out += " - " + (-b).to_string();
  return out;
}

std::string shift_refusal(uint64_t shift, const std::optional<std::string>& reason, const char* fallback) {
  return fmt::format("at the n-shift {}, {}", shift, reason && !reason->empty() ? *reason : std::string(fallback));
}

}  // namespace tessaryn::qzeil
