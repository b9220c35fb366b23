// The pipeline for ∫ B·√P dx with deg P ≥ 3 (declared with the weighted
// square roots in weighted.h): the texts of its verdicts, shared with the
// tests that re-check them.
#pragma once

#include <string_view>

namespace tessaryn::genus_zero {

inline constexpr std::string_view kTragerNonTorsion =
    "Trager ℚ-basis criterion: a residue component is non-torsion ⇒ no elementary logarithmic part";
inline constexpr std::string_view kPlacesNonTorsion =
    "residue divisor is non-torsion (FIND-ORDER): no elementary log part";
inline constexpr std::string_view kEmptyDivisorNoRde =
    "∫ B·√P over a genus ≥ 1 curve with no logarithmic part (certified-complete empty residue divisor) and no "
    "algebraic primitive (the Risch DE b' + (P'/2P)b = B provably has no rational solution): non-elementary";
inline constexpr std::string_view kEmptyDivisorRdeUndecided =
    "no logarithmic part, but the Risch DE b' + (P'/2P)b = B was not decided — an unsolved DE is not a proof that "
    "no algebraic primitive exists";
inline constexpr std::string_view kNotCertified =
    "residue divisor completeness could not be certified (a place over ∞ or an algebraic branch place is outside "
    "the enumerated scope) — no verdict is safe on a partial divisor";

}  // namespace tessaryn::genus_zero
