// Residue fields and conjugate places for the ℚ-basis criterion on the
// logarithmic part of ∫ B·√P dx (deg P ≥ 3): the residue divisor's
// algebraic components are written out as conjugate places over one
// explicit number field, and every residue as its coordinate vector on a
// ℚ-basis of that field, so that the criterion's linear algebra over ℚ
// sees the true linear relations among the residues.
//
// Two shapes are handled: components whose x-coordinates are rational (the
// residue field is ℚ(√d₁, …, √d_k), basis 1, √d₁, …, √d_k, with the d_i
// distinct squarefree integers other than 0 and 1), and a single component
// with a quadratic x-coordinate (the field of degree 4 or 8 holding its
// four places, power basis of an irreducible minimal polynomial).
//
// Soundness: a basis element √1 would repeat 1 (a dependent "basis" makes
// the criterion see relations that are not there), so a component over a
// rational x where P(x) is a rational square is turned into two rational
// places; and a minimal polynomial that factors over ℚ would make its power
// basis dependent, so it is factored first and the shape declined when it
// is reducible.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/curves/records.h"
#include "integrate/algebraic/curves/residues.h"
#include "poly/ratunipoly.h"

namespace tessaryn::genus_zero {

// The largest bit length of a value whose squarefree kernel is computed.
inline constexpr std::size_t kMaxKernelBits = 256;

// The inputs of the criterion: the rational places with their rows
// [ρ, 0, …, 0], the conjugate places (multiplicity 0, all_roots false,
// every family over the same generator) with the rows of their residues,
// and the dimension of the basis.
struct ResidueFieldData {
  std::vector<ResiduePlace> places;
  std::vector<std::vector<Rational>> place_rows;
  std::vector<ResidueFamily> families;
  std::vector<std::vector<Rational>> family_rows;
  std::size_t dim = 0;
};

// The data, nothing when the shape is not handled, or the budget's refusal
// (also recorded in the thread's slot) when it stops a factorisation, a
// product or a division of the construction.
using FieldOrStop = std::expected<std::optional<ResidueFieldData>, budget::BudgetError>;
FieldOrStop rational_x_residue_field_or_stop(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                             std::span<const residues::AlgebraicResidue> components);
FieldOrStop quadratic_x_residue_field_or_stop(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                              std::span<const residues::AlgebraicResidue> components);

// The criterion's verdict on the data (0 torsion, 1 some basis divisor is
// not torsion, 2 undecided), or −1 when the data could not be built or the
// criterion is not available; the budget's refusal when it stops the
// construction of the data or the criterion.
using VerdictOrStop = std::expected<int32_t, budget::BudgetError>;
VerdictOrStop rational_x_residue_verdict_or_stop(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                                 std::span<const residues::AlgebraicResidue> components);
VerdictOrStop quadratic_x_residue_verdict_or_stop(const RatUniPoly& P, std::span<const ResiduePlace> places,
                                                  std::span<const residues::AlgebraicResidue> components);
VerdictOrStop criterion_verdict_or_stop(const RatUniPoly& P, const ResidueFieldData& data);

// The squarefree integer d with q = d·(rational)², sign kept; 0 for 0;
// nothing when |num·den| exceeds kMaxKernelBits bits; the budget's refusal
// (also recorded in the thread's slot) when it stops the factorisation.
std::expected<std::optional<Integer>, budget::BudgetError> squarefree_kernel_or_stop(const Rational& q);
// One row per place: [residue, 0, …, 0] of length n.
std::vector<std::vector<Rational>> embed_place_residues(std::span<const ResiduePlace> places, std::size_t n);

// Small helpers on dense polynomials: [c0 + c1·s, c1] (the linear
// polynomial c evaluated at w + s, read in w); (c0 + c1·p) mod m, the
// budget's refusal (also recorded) when it stops the division; a with s
// added to its constant coefficient.
RatUniPoly shift_linear(const Rational& s, std::span<const Rational> c);
std::expected<RatUniPoly, budget::BudgetError> eval_linear_mod_or_stop(std::span<const Rational> m,
                                                                       std::span<const Rational> c,
                                                                       std::span<const Rational> p);
RatUniPoly add_constant(const Rational& s, std::span<const Rational> a);

}  // namespace tessaryn::genus_zero
