// The cancellation of the common factor of a fraction of two polynomials,
// whatever their representation: the representation gives its test for the
// constant 1, its gcd and its exact division.
#pragma once

#include <optional>
#include <utility>

#include "poly/multipoly.h"

namespace tessaryn::poly {

// (a / g, b / g) for g = gcd(a, b); a and b unchanged when either is the
// constant 1, when `gcd` answers nothing or a g that `is_one`, or when
// `divide` (the exact quotient, or nothing) fails for either.
template <class P, class IsOne, class Gcd, class Divide>
std::pair<P, P> cancel_common_factor_with(P a, P b, IsOne&& is_one, Gcd&& gcd, Divide&& divide) {
  if (is_one(a) || is_one(b)) return {std::move(a), std::move(b)};
  std::optional<P> g = gcd(a, b);
  if (!g || is_one(*g)) return {std::move(a), std::move(b)};
  std::optional<P> qa = divide(a, *g);
  std::optional<P> qb = divide(b, *g);
  if (!qa || !qb) return {std::move(a), std::move(b)};
  return {std::move(*qa), std::move(*qb)};
}

// The fraction numerator / denominator of two integer polynomials over one
// variable list with their gcd (its integer content included) cancelled:
// (numerator / g, denominator / g); the two unchanged when either is the
// constant 1, when g is 1, or when the gcd or an exact division cannot be
// formed. The reduction of RationalFunction goes through it.
std::pair<MultiPoly, MultiPoly> cancel_common_factor(MultiPoly numerator, MultiPoly denominator);

}  // namespace tessaryn::poly
