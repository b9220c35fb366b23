// Shared helpers of the Risch kernel tests: polynomials from small rationals.
#pragma once

#include <initializer_list>
#include <utility>

#include "poly/ratunipoly.h"

namespace tessaryn::risch_test {

inline Rational q(long n, long d = 1) { return Rational(n, d); }

// Coefficients constant term first, kept exactly as given (not trimmed).
inline RatUniPoly P(std::initializer_list<Rational> cs) { return RatUniPoly(cs); }
inline RatUniPoly Pi(std::initializer_list<long> cs) {
  RatUniPoly out;
  for (long c : cs) out.push_back(Rational(c, 1));
  return out;
}

}  // namespace tessaryn::risch_test
