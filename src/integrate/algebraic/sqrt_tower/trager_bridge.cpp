/*
 * Forwards its arguments to trager_log::log_part, with 2 for the square root in y² = P, and
 * flattens the result: a recorded stop becomes the error, and otherwise the verdict enum becomes
 * its integer code.
 */
#include "integrate/algebraic/sqrt_tower/trager_bridge.h"

#include "integrate/algebraic/torsion/trager_log.h"

namespace tessaryn::genus_zero {

std::expected<int32_t, budget::BudgetError> log_part_verdict_or_stop(
    const RatUniPoly& P, std::span<const ResiduePlace> places, std::span<const std::vector<Rational>> place_rows,
    std::span<const ResidueFamily> families, std::span<const std::vector<Rational>> family_rows, std::size_t dim) {
  const trager_log::LogPartVerdict v = trager_log::log_part(2, P, places, place_rows, families, family_rows, dim);
  if (v.stop) return std::unexpected(*v.stop);
  return static_cast<int32_t>(v.verdict);
}

bool trager_criterion_available() { return true; }

}  // namespace tessaryn::genus_zero
