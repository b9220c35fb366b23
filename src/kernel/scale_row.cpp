/*
 * Multiplies integers by one rational through GMP, in row order.
 */
#include "kernel/scale_row.h"

namespace tessaryn::lattice {

std::vector<Rational> scale_row(std::span<const int64_t> row, const Rational& scale) {
  std::vector<Rational> out;
  out.reserve(row.size());
  for (int64_t v : row) {
    Rational r;
    // Denominator 1 keeps r canonical, as mpq_mul requires; 4 times 1/6 then gives 2/3.
    mpq_set_si(r.get(), static_cast<long>(v), 1);
    mpq_mul(r.get(), r.get(), scale.get());
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tessaryn::lattice
