// Trager's criterion for the logarithmic part when the residues are not all
// rational: the residues, written as coordinate rows over one ℚ-basis of a
// field containing them, span a ℚ-space with basis b₁ … b_s; with
// r_k = Σⱼ c_kj·bⱼ the logarithmic part can be elementary only if every
// component divisor Dⱼ = Σ_k c_kj·P_k is torsion. A decision, not a
// construction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/curves/records.h"

namespace tessaryn::trager_log {

// One residue's coordinates over the caller's basis.
using CoordinateRow = std::vector<Rational>;

struct LogPartVerdict {
  TorsionVerdict verdict = kUndecided;
  // With kTorsion: the lcm of the component orders (below 2³²).
  uint32_t multiplier = 0;
  // The budget's refusal when it stopped the criterion (the verdict is then
  // kUndecided).
  std::optional<budget::BudgetError> stop = std::nullopt;
  friend bool operator==(const LogPartVerdict&, const LogPartVerdict&) = default;
};

// The criterion on yⁿ = P: place k carries the residue row place_rows[k],
// family k the row family_rows[k]; rows are cut or padded with zeros to dim
// entries. kNonTorsion at the first component that is not torsion,
// kUndecided for mismatched lengths, no residue at all, an undecided
// component or a multiplier of 2³² or more, and for a budget stop (of the
// elimination, polled once per column, or of a component's test), which
// the verdict carries. Components on curves of genus
// 0 and 1 without families are decided by find_order::torsion_order, the
// others by jacobian_torsion::residue_divisor_torsion.
LogPartVerdict log_part(uint32_t n, const RatUniPoly& P, std::span<const ResiduePlace> places,
                        std::span<const CoordinateRow> place_rows, std::span<const ResidueFamily> families,
                        std::span<const CoordinateRow> family_rows, std::size_t dim);

// Every row restricted to the pivot columns, in pivot order.
std::vector<CoordinateRow> pivot_coordinates(std::span<const CoordinateRow> rows, std::span<const std::size_t> pivots);
// Copies of the places with residue c·Q (column j of the coordinates).
std::vector<ResiduePlace> weighted_places(std::span<const ResiduePlace> places,
                                          std::span<const CoordinateRow> coordinates, std::size_t j,
                                          const Integer& Q);
// Copies of the families with multiplicity numerator(c·Q), the family rows
// following the place rows in `coordinates`.
std::vector<ResidueFamily> weighted_families(std::span<const ResidueFamily> families,
                                             std::span<const CoordinateRow> coordinates, std::size_t offset,
                                             std::size_t j, const Integer& Q);

}  // namespace tessaryn::trager_log
