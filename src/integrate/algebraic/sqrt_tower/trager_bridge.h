// The one call into the ℚ-basis criterion on conjugate places (kept in one
// place so the residue-field and pipeline code do not depend on its form).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/curves/records.h"

namespace tessaryn::genus_zero {

// The criterion's verdict (0 torsion, 1 a basis divisor is not torsion, 2
// undecided) on y² = P, or −1 when the criterion is not available; the
// budget's refusal when it stopped the criterion.
std::expected<int32_t, budget::BudgetError> log_part_verdict_or_stop(
    const RatUniPoly& P, std::span<const ResiduePlace> places, std::span<const std::vector<Rational>> place_rows,
    std::span<const ResidueFamily> families, std::span<const std::vector<Rational>> family_rows, std::size_t dim);

// Whether the criterion is available in this build.
bool trager_criterion_available();

}  // namespace tessaryn::genus_zero
