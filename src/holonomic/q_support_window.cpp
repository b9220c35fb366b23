#include "holonomic/q_support_window.h"

namespace tessaryn::qzeil {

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
