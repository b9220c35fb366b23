// The rational polynomial conversion: set_fmpq_poly builds the canonical
// fmpq_poly of any coefficient list (mixed denominators, interior and
// trailing zeros, a previous longer value in the output), equal to the one
// set coefficient by coefficient, and the coefficients read back are the
// given ones without trailing zeros.
#include <gtest/gtest.h>

#include <flint/fmpq_poly.h>

#include <string>
#include <vector>

#include "flint/fmpq_bridge.h"

namespace tessaryn::flint::fmpq_bridge_test {
namespace {

Rational q(const char* text) {
  Rational r;
  mpq_set_str(r.get(), text, 10);
  mpq_canonicalize(r.get());
  return r;
}

TEST(SetFmpqPoly, MatchesTheCoefficientwisePolynomial) {
  struct Case {
    const char* name;
    std::vector<const char*> coeffs;  // constant term first
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"zeros only", {"0", "0", "0"}},
      {"integers", {"3", "-4", "0", "12"}},
      {"mixed denominators", {"1/2", "0", "-3/4", "5/6"}},
      {"common factor with the lcm", {"2/3", "4/3", "-8/3"}},
      {"trailing zeros", {"7/5", "0", "1/10", "0", "0"}},
      {"large coprime denominators",
       {"1/340282366920938463463374607431768211507", "-5/18446744073709551557", "123456789012345678901234567890"}},
  };
  for (const Case& c : cases) {
    std::vector<Rational> coeffs;
    for (const char* t : c.coeffs) coeffs.push_back(q(t));
    ScopedFmpqPoly reference;
    for (std::size_t i = 0; i < coeffs.size(); ++i)
      fmpq_poly_set_coeff_mpq(reference.get(), static_cast<slong>(i), coeffs[i].get());
    // The output first holds a longer, different polynomial.
    ScopedFmpqPoly out;
    for (slong i = 0; i < 9; ++i) fmpq_poly_set_coeff_si(out.get(), i, i + 1);
    fmpq_poly_scalar_div_si(out.get(), out.get(), 7);
    set_fmpq_poly(out.get(), coeffs);
    EXPECT_TRUE(fmpq_poly_is_canonical(out.get())) << c.name;
    EXPECT_TRUE(fmpq_poly_equal(out.get(), reference.get())) << c.name;
    std::vector<Rational> back = rationals_from_fmpq_poly(out.get());
    while (!coeffs.empty() && coeffs.back().is_zero()) coeffs.pop_back();
    EXPECT_EQ(back, coeffs) << c.name;
    const ScopedFmpqPoly built(coeffs);
    EXPECT_TRUE(fmpq_poly_equal(built.get(), reference.get())) << c.name;
  }
}

}  // namespace
}  // namespace tessaryn::flint::fmpq_bridge_test
