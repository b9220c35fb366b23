// Coefficient-level routines of truncated power series: a dense window of
// coefficients, the sum of two series over an exponent range, and 1 ± t.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn::fps {

// A truncated series as these routines read it: c[i] is the coefficient of
// x^(valuation + i); exponents below the valuation have coefficient 0; the
// series is known below x^precision.
struct TpsView {
  std::vector<Rational> coefficients;
  int64_t valuation = 0;
  int64_t precision = 0;
};

// The coefficients of the exponents lo … hi−1 (empty when hi ≤ lo). An
// exponent at or beyond valuation + length is a broken invariant (panic).
std::vector<Rational> coefficient_window(const TpsView& s, int64_t lo, int64_t hi);

// p_e + q_e for e = lo … hi−1, each read as by coefficient_window.
std::vector<Rational> add_range(const TpsView& p, const TpsView& q, int64_t lo, int64_t hi);

// Maps the coefficients of t, whose first entry has global index i0, to
// those of 1 + t (plus) or 1 − t. When i0 is above 0 the vector has no entry
// for the constant term: zeros are put in front so that it starts at index
// 0 and the 1 has a place; i0 then becomes 0. A negative i0 whose vector
// ends before index 0 is extended up to index 0 the same way.
void one_plus_or_minus(std::vector<Rational>& t, int64_t& i0, bool plus);

}  // namespace tessaryn::fps
