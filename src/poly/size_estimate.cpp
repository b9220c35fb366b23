/*
 * Estimates how large a polynomial result would be and turns a byte estimate into an admission or
 * a step charge. The figures are doubles, so huge estimates lose precision instead of wrapping.
 */
#include "poly/size_estimate.h"

#include <algorithm>
#include <cstdint>

#include "budget/budget.h"

namespace tessaryn::poly {

double term_bound(double t, double e, double S) {
  if (t < 2) return 1.0;
  double U = 1.0;
  for (double k = 1; k <= t - 1; ++k) {
    // For t = 3 and e = 2, U becomes 3, then 3 * 4 / 2 = 6 = C(4, 2).
    U = U * (e + k) / k;
    if (S <= U) return S;
  }
  return U;
}

bool bytes_admitted(double bytes) { return !bytes_refusal(bytes); }

std::optional<budget::BudgetError> bytes_refusal(double bytes) {
  if (bytes < 1048576.0) return std::nullopt;
  // Converting a double of 2^64 or more to uint64_t is undefined, so estimates from 1.8e19 up
  // become UINT64_MAX.
  const double clamped = std::min(bytes, 1.8e19);
  constexpr double kNoCapCeiling = 274877906944.0;
  if (bytes > kNoCapCeiling && !budget::result_cap().enabled)
    return budget::BudgetError(budget::BudgetError::ResultTooLarge{
        clamped >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(clamped), static_cast<uint64_t>(kNoCapCeiling)});
  auto r = budget::check_alloc_bytes(clamped >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(clamped));
  if (r) return std::nullopt;
  return r.error();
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
