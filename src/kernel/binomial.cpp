/*
 * Computes exact binomial coefficients through GMP.
 */
#include "kernel/binomial.h"

#include <climits>

namespace tessaryn {

// A 32-bit unsigned long would truncate n and k in the casts below.
static_assert(sizeof(unsigned long) * CHAR_BIT >= 64, "GMP's word arguments hold 64-bit counts");

Integer binomial_coefficient(std::uint64_t n, std::uint64_t k) {
  // Stays zero when k > n.
  Integer out;
  // n·(n−1)···(n−k+1) / k!, exact, by GMP.
  if (k <= n) mpz_bin_uiui(out.get(), static_cast<unsigned long>(n), static_cast<unsigned long>(k));
  return out;
}

}  // namespace tessaryn
