/*
 * Reduces a fraction of integer polynomials by giving the shared cancellation template MultiPoly's
 * gcd and exact division and a structural test for the constant 1.
 */
#include "poly/common_factor.h"

#include <cstdint>

namespace tessaryn::poly {

namespace {

// One term, every exponent 0, coefficient +1.
bool is_constant_one(const MultiPoly& p) {
  if (p.terms.size() != 1) return false;
  for (std::uint32_t e : p.terms[0].exp)
    if (e != 0) return false;
  return p.terms[0].coeff == Integer(1);
}

}  // namespace

std::pair<MultiPoly, MultiPoly> cancel_common_factor(MultiPoly numerator, MultiPoly denominator) {
  auto gcd = [](const MultiPoly& a, const MultiPoly& b) -> std::optional<MultiPoly> {
    auto g = MultiPoly::gcd(a, b);
    // A zero g cannot be divided by; answering nothing makes the template return both inputs
    // unchanged.
    if (!g || g->is_zero()) return std::nullopt;
    return g;
  };
  return cancel_common_factor_with(std::move(numerator), std::move(denominator), is_constant_one, gcd,
                                   &MultiPoly::divides);
}

}  // namespace tessaryn::poly
