/*
 * Hands the polynomial type's own gcd and exact division to a shared cancellation routine,
 * together with a test for the constant 1.
 */
#include "ode/cancel_fraction.h"

#include <optional>

#include "poly/common_factor.h"

namespace tessaryn::ode {

namespace {

bool is_constant_one(const poly::MultiPoly& p) {
  if (p.terms.size() != 1) return false;
  // Every exponent must be 0: the constant 1 passes, while x, also a single term with coefficient
  // 1, does not.
  for (std::uint32_t e : p.terms[0].exp)
    if (e != 0) return false;
  return p.terms[0].coeff == Integer(1);
}

}  // namespace

std::pair<poly::MultiPoly, poly::MultiPoly> cancel_common_factor(const poly::MultiPoly& numerator,
                                                                 const poly::MultiPoly& denominator) {
  using poly::MultiPoly;
  auto gcd = [](const MultiPoly& a, const MultiPoly& b) -> std::optional<MultiPoly> {
    auto g = MultiPoly::gcd(a, b);
    // A zero gcd is reported as no gcd, so it is not handed on as a divisor.
    if (!g || g->is_zero()) return std::nullopt;
    return g;
  };
  return poly::cancel_common_factor_with(numerator, denominator, is_constant_one, gcd, &MultiPoly::divides);
}

}  // namespace tessaryn::ode
