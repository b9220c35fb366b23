// The cancellation of the common factor of a fraction of two polynomials,
// whatever their representation: the representation gives its test for the
// constant 1, its gcd and its exact division.
#pragma once

#include <optional>
#include <utility>

namespace tessaryn::poly {

// (a / g, b / g) for g = gcd(a, b); copies of a and b when either is the
// constant 1, when `gcd` answers nothing or a g that `is_one`, or when
// `divide` (the exact quotient, or nothing) fails for either.
template <class P, class IsOne, class Gcd, class Divide>
std::pair<P, P> cancel_common_factor_with(const P& a, const P& b, IsOne&& is_one, Gcd&& gcd, Divide&& divide) {
  if (is_one(a) || is_one(b)) return {a, b};
  std::optional<P> g = gcd(a, b);
  if (!g || is_one(*g)) return {a, b};
  std::optional<P> qa = divide(a, *g);
  std::optional<P> qb = divide(b, *g);
  if (!qa || !qb) return {a, b};
  return {std::move(*qa), std::move(*qb)};
}

}  // namespace tessaryn::poly
