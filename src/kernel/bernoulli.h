// The process-wide table of Bernoulli numbers divided by factorials.
//
// T[k] = B_k / k! for k = 0 .. 96, exact and in lowest terms, with the
// convention B_1 = -1/2, so that T[k] is the coefficient of t^k in
// t / (e^t - 1). The Euler-Maclaurin sums read it. The table is built on
// first use (one thread builds it while any others asking wait) and is
// read-only afterwards, so readers need no lock.
#pragma once

#include <cstddef>
#include <vector>

#include "kernel/numbers.h"

namespace tessaryn {

inline constexpr std::size_t kBernoulliScaledTableSize = 97;  // T[0] .. T[96]

// The 97 values T[0] .. T[96].
const std::vector<Rational>& bernoulli_scaled_table();

}  // namespace tessaryn
