#include "poly/size_estimate.h"

#include <algorithm>
#include <cstdint>

#include "budget/budget.h"

namespace tessaryn::poly {

double term_bound(double t, double e, double S) {
  if (t < 2) return 1.0;
  double U = 1.0;
  for (double k = 1; k <= t - 1; ++k) {
    U = U * (e + k) / k;
    if (S <= U) return S;
  }
  return U;
}

bool bytes_admitted(double bytes) {
  if (bytes < 1048576.0) return true;
  if (bytes > 274877906944.0 && !budget::result_cap().enabled) return false;
  const double clamped = std::min(bytes, 1.8e19);
  return static_cast<bool>(budget::check_alloc_bytes(static_cast<uint64_t>(clamped)));
}

uint64_t steps_for_bytes(double bytes) {
  const double steps = bytes / 2048.0;
  if (!(steps >= 1.0)) return 1;
  if (steps >= 1.8e19) return UINT64_MAX;
  return static_cast<uint64_t>(steps);
}

double product_bytes(double na, double nb, double dense, double bits, double k) {
  const double terms = std::max(1.0, std::min(na * nb, dense));
  return terms * ((bits / 64.0 + 1.0) * 8.0 + 4.0 * k + 64.0);
}

}  // namespace tessaryn::poly
