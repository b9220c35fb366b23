// Small builders shared by the curve-toolkit tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "kernel/numbers.h"
#include "poly/ratfn.h"

namespace tessaryn::curves_test {

inline RatUniPoly poly(std::initializer_list<long> cs) {
  RatUniPoly p;
  for (long c : cs) p.emplace_back(c, 1);
  return qgcd::trimmed(p);
}
inline Rational q(long n, long d = 1) { return Rational(n, d); }
inline RatFn frac(const RatUniPoly& n, const RatUniPoly& d) { return RatFn::make(n, d); }
// (x - r)^k as a polynomial.
inline RatUniPoly linear_power(long r, int k) {
  RatUniPoly p{Rational(1, 1)};
  for (int i = 0; i < k; ++i) p = qgcd::mul_charged(p, poly({-r, 1}));
  return p;
}

}  // namespace tessaryn::curves_test
