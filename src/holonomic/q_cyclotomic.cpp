/*
 * Fetches a cyclotomic polynomial from the arithmetic library and lifts its integer coefficients
 * to rationals, refusing orders above the limit first.
 */
#include "holonomic/q_cyclotomic.h"

#include "nt/arith.h"

namespace tessaryn::qzeil {

std::optional<RatUniPoly> cyclotomic(uint32_t d) {
  if (d > kMaxRootOrder) return std::nullopt;
  auto coeffs = arith::cyclotomic_polynomial(d == 0 ? 1 : d);
  if (!coeffs) return std::nullopt;
  RatUniPoly out;
  out.reserve(coeffs->size());
  for (const Integer& c : *coeffs) out.emplace_back(c);
  return out;
}

}  // namespace tessaryn::qzeil
