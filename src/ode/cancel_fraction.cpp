#include "ode/cancel_fraction.h"

namespace tessaryn::ode {

namespace {

bool is_constant_one(const poly::MultiPoly& p) {
  if (p.terms.size() != 1) return false;
  for (std::uint32_t e : p.terms[0].exp)
    if (e != 0) return false;
  return p.terms[0].coeff == Integer(1);
}

}  // namespace

std::pair<poly::MultiPoly, poly::MultiPoly> cancel_common_factor(const poly::MultiPoly& numerator,
                                                                 const poly::MultiPoly& denominator) {
  if (is_constant_one(numerator) || is_constant_one(denominator)) return {numerator, denominator};
  auto g = poly::MultiPoly::gcd(numerator, denominator);
  if (!g || g->is_zero() || is_constant_one(*g)) return {numerator, denominator};
  auto n = poly::MultiPoly::divides(numerator, *g);
  auto d = poly::MultiPoly::divides(denominator, *g);
  if (!n || !d) return {numerator, denominator};
  return {std::move(*n), std::move(*d)};
}

}  // namespace tessaryn::ode
