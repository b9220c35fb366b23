// The support window of a q-telescoping summand: before q-creative
// telescoping may claim a recurrence for S(n) = sum over all integers k of
// F(n, k), the summand must be finite at every integer k and vanish outside
// a finite range of k for every n-shift the recurrence uses. The check runs
// shift by shift through the caller's support query; for shift 0 it writes
// the proved range of k as two affine texts in n.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kernel/numbers.h"

namespace tessaryn::qzeil {

// a * n + b.
struct AffineForm {
  Rational a;
  Rational b;
};

// What the support query knows of the summand shifted by i in n.
struct SummandSupport {
  std::optional<std::string> reason;  // why a property could not be shown
  std::optional<AffineForm> lower;    // the support's least k, when affine
  std::optional<AffineForm> upper;    // its greatest k
  bool bounded_below = false;
  bool bounded_above = false;
  bool finite_everywhere = false;  // finite at every integer k
};

// The proved support (lo, hi) in k, as texts in n.
struct SupportWindow {
  std::string lo;
  std::string hi;
};

// The rounding of the affine function s * n + t at the integer n, computed
// exactly: affine_floor_at is the floor, affine_ceil_at the floor plus 1 when
// the value is not an integer. A floor outside the signed 64-bit range reads
// as 0 (and a ceiling outside it as 0 + 1).
int64_t affine_floor_at(const Rational& s, const Rational& t, int64_t n);
int64_t affine_ceil_at(const Rational& s, const Rational& t, int64_t n);

// The text of a * n + b, rationals in GMP's form ("n/d", or "n" for d = 1):
// b alone when a = 0; otherwise "n", "-n" or "<a>*n", then " + <b>",
// " - <-b>" or nothing for b = 0. (1, 0) -> "n", (-1, 3) -> "-n + 3",
// (2, -1/2) -> "2*n - 1/2".
std::string format_linear_form(const Rational& a, const Rational& b);

// The refusal of shift i: "at the n-shift <i>, <reason>".
std::string shift_refusal(uint64_t shift, const std::optional<std::string>& reason, const char* fallback);

// Shifts 0 ... order, in order: the first shift whose summand is not finite
// at every integer k, or whose support is not bounded on both sides,
// refuses; otherwise the window of shift 0 (absent when either of its
// bounds is not affine) and the bound parameter, passed through unchanged.
template <class Param>
std::expected<std::pair<std::optional<SupportWindow>, Param>, std::string> support_window(
    const std::function<SummandSupport(uint64_t shift, const Param& bound)>& support_at, uint64_t order,
    Param bound) {
  std::optional<SupportWindow> window;
  for (uint64_t i = 0; i <= order; ++i) {
    const SummandSupport s = support_at(i, bound);
    if (!s.finite_everywhere)
      return std::unexpected(shift_refusal(i, s.reason, "the summand could not be proved finite at every integer k"));
    if (!s.bounded_below || !s.bounded_above)
      return std::unexpected(
          shift_refusal(i, s.reason, "the summand's support in k could not be bounded on both sides"));
    if (i == 0 && s.lower && s.upper)
      window = SupportWindow{format_linear_form(s.lower->a, s.lower->b), format_linear_form(s.upper->a, s.upper->b)};
    if (i == order) break;  // order may be the largest word
  }
  return std::pair{std::move(window), std::move(bound)};
}

}  // namespace tessaryn::qzeil
