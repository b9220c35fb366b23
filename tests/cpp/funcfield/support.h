// Small builders shared by the function-field tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "funcfield/field.h"

namespace tessaryn::funcfield::testing {

// Turns short integer lists into the polynomials, places, fields and divisor terms used by the
// tests. Coefficients run from the constant term up and are stored as given, so trailing zeros
// survive and can serve as untrimmed input.
inline RatUniPoly Z(std::initializer_list<long> cs) {
  RatUniPoly p;
  for (long c : cs) p.push_back(Rational(c, 1));
  return p;
}
inline Rational R(long n, long d = 1) { return Rational(n, d); }
inline Place pt(long x, long y) { return Place::finite(R(x), R(y)); }
inline FunctionField hyp(const RatUniPoly& a) {
  auto F = FunctionField::hyperelliptic(a);
  EXPECT_TRUE(F.has_value());
  return *F;
}
// Order and repeated places are kept, which leaves sorting and merging to the code under test.
inline std::vector<std::pair<Place, Integer>> T(std::initializer_list<std::pair<Place, long>> ts) {
  std::vector<std::pair<Place, Integer>> out;
  for (const auto& [p, m] : ts) out.emplace_back(p, Integer(m));
  return out;
}
inline std::string code_of(const FunctionFieldError& e) { return e.code(); }

}  // namespace tessaryn::funcfield::testing
